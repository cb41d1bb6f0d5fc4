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

# Processes: those naming the folder, then their descendants, from one reading of the process
# table (a fork per process is slow on a loaded machine). This script and its own children name the
# folder too and are left out.
scan() {
  mapfile -t left < <(ps -eo pid=,ppid=,args= | LEFT_DIR="$dir/" SELF=$$ awk '
    { pid = $1; parent[pid] = $2; $1 = ""; $2 = ""; args[pid] = substr($0, 3) }
    END {
      ours[ENVIRON["SELF"]] = 1
      do { grown = 0; for (p in parent) if (!(p in ours) && (parent[p] in ours)) { ours[p] = 1; grown = 1 } } while (grown)
      for (p in args) if (!(p in ours) && index(args[p], ENVIRON["LEFT_DIR"])) left[p] = 1
      do { grown = 0; for (p in parent) if (!(p in left) && !(p in ours) && (parent[p] in left)) { left[p] = 1; grown = 1 } } while (grown)
      for (p in left) print p "\t" substr(args[p], 1, 400)
    }')
}
# A process the last test ended may still be on its way out (an X server told to quit by its
# wrapper, which does not wait for it): what is left is what still runs after half a minute.
for _ in $(seq 1 30); do
  scan
  [ "${#left[@]}" = 0 ] && break
  sleep 1
done
for entry in "${left[@]}"; do
  echo "left running: ${entry%%$'\t'*} ${entry#*$'\t'}" >&2
  found=1
done
for entry in "${left[@]}"; do kill -KILL "${entry%%$'\t'*}" 2>/dev/null; done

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
