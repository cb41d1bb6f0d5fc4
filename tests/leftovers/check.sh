#!/usr/bin/env bash
# What a test run left behind in its temporary folder: processes that name the folder on their
# command line (engines, their container monitors and clean-ups, supervisors, agents) with all
# their descendants (the containers' own processes), mounts beneath it, and the folders in it.
# Each is named on stderr, then ended or removed, so that the next run starts clean; the exit
# status is 1 when anything was found.
#   tests/leftovers/check.sh RUN_TMPDIR
set -uo pipefail
dir=${1:?usage: check.sh RUN_TMPDIR}
[ -d "$dir" ] || exit 0
dir=$(realpath "$dir")
found=0

# Processes: those naming the folder, then their descendants, found through /proc.
declare -A parent_of
named=()
for proc in /proc/[0-9]*; do
  pid=${proc#/proc/}
  [ "$pid" = $$ ] && continue
  stat=$(cat "$proc/stat" 2>/dev/null) || continue
  rest=${stat##*) }
  parent_of[$pid]=$(echo "$rest" | cut -d' ' -f2)
  if tr '\0' ' ' 2>/dev/null <"$proc/cmdline" | grep -qF -- "$dir/"; then named+=("$pid"); fi
done
left=("${named[@]}")
grown=1
while [ "$grown" = 1 ]; do
  grown=0
  for pid in "${!parent_of[@]}"; do
    [[ " ${left[*]} " == *" $pid "* ]] && continue
    if [[ " ${left[*]} " == *" ${parent_of[$pid]} "* ]]; then left+=("$pid"); grown=1; fi
  done
done
for pid in "${left[@]}"; do
  line=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -c1-160) || continue
  [ -n "$line" ] || continue
  echo "left running: $pid $line" >&2
  found=1
done
for pid in "${left[@]}"; do kill -KILL "$pid" 2>/dev/null; done

# Mounts (an engine's layers and shared memory), deepest first, then the folders.
mapfile -t mounts < <(grep -F " $dir/" /proc/self/mountinfo | cut -d' ' -f5 | sort -r)
for point in "${mounts[@]}"; do
  echo "left mounted: $point" >&2
  found=1
  umount -l "$point" 2>/dev/null
done
for entry in "$dir"/* "$dir"/.[!.]*; do
  [ -e "$entry" ] || continue
  echo "left behind: $entry" >&2
  found=1
  rm -rf "$entry" 2>/dev/null
done
exit $found
