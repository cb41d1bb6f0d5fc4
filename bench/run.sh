#!/usr/bin/env bash
# Runs every benchmark and prints its figures; bench/RESULTS.md records them. Each benchmark is
# headed by its command, the machine and the load it ran under (a figure read beside its load).
# A failing benchmark is reported and the rest still run; the exit status is then non-zero.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
machine="$(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(free -g | awk '/^Mem:/ {print $2}') GiB"

run() { # command...
  printf '\n==== %s\n==== machine: %s; load average before: %s\n' "$*" "$machine" "$(cut -d' ' -f1-3 /proc/loadavg)"
  if ! "$@"; then
    printf '==== FAILED: %s\n' "$*" >&2
    failed+=("$*")
  fi
}

# The page benchmarks read view models recorded from the native presenters, as the page tests do.
fixtures=build/app-windows/web/fixtures
if [ ! -d "$fixtures" ] || [ -z "$(ls -A "$fixtures" 2>/dev/null)" ]; then
  run build/bin/record_fixtures app-windows/web/tests/fixtures "$fixtures"
fi

for b in build/bin/bench_*; do
  [ -x "$b" ] && run "$b"
done
run bench/shell/startup.sh
run bench/shell/engine_idle.sh
run bench/pages/run.sh
run bench/terminal/page_output.sh
run bench/sync/run.sh

if [ ${#failed[@]} -gt 0 ]; then
  printf '\nbenchmarks that failed:\n' >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
