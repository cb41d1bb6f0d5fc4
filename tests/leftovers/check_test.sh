#!/usr/bin/env bash
# The leftover check against a run that left a process tree and a folder behind: it names both,
# ends the processes and removes the folder, and fails; against a clean run it passes quietly.
set -uo pipefail
here=$(dirname "$0")
run=$(mktemp -d "${TMPDIR:-/tmp}/pemrow-leftovers-XXXXXX")
trap 'rm -rf "$run"' EXIT

"$here/check.sh" "$run" 2>"$run.out" || { echo "a clean run failed: $(cat "$run.out")"; exit 1; }
[ -s "$run.out" ] && { echo "a clean run said: $(cat "$run.out")"; exit 1; }

mkdir -p "$run/pemrow-test-x/root"
# A monitor that names the run's folder, with a child that does not (as a container's process).
setsid bash -c 'sleep 300 & wait' "$run/pemrow-test-x/monitor" </dev/null >/dev/null 2>&1 &
monitor=$!
# Checked only once the child runs `sleep`: a child just forked still carries bash's command line.
# No limit of its own here: the test's time limit bounds a start that never comes.
until child=$(pgrep -P "$monitor" -x sleep); do sleep 0.05; done

if "$here/check.sh" "$run" 2>"$run.out"; then echo "a run with leftovers passed"; exit 1; fi
said=$(cat "$run.out"); rm -f "$run.out"
for text in "left running: $monitor " "left running: $child sleep 300" "left behind: $run/pemrow-test-x"; do
  [[ "$said" == *"$text"* ]] || { echo "missing \"$text\" in: $said"; exit 1; }
done
wait "$monitor" 2>/dev/null
# The check has signalled it; it is gone once the kernel has delivered that (the time limit bounds it).
while kill -0 "$child" 2>/dev/null; do sleep 0.05; done
[ -e "$run/pemrow-test-x" ] && { echo "the folder is still there"; exit 1; }
exit 0
