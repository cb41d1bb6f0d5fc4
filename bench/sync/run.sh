#!/usr/bin/env bash
# Measures the mirroring agent beside its peers on generated trees, on tmpfs and on disk, and writes
# the "Sync agent" section of bench/RESULTS.md. Everything it generates is removed when it ends.
#   SYNC_BENCH_FILES (100000) files in SYNC_BENCH_DIRS (10000) folders (mirrored, then overwritten), a SYNC_BENCH_BIG_MIB (1024)
#   MiB file, SYNC_BENCH_EDITS (1000) edits, Scan memory at 10k, 100k and 1M entries, and removals
#   from one folder of 10k and 100k entries.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
B=$ROOT/build/bin/sync-bench
AGENT=$ROOT/build/bin/pemrow-sync
FILES=${SYNC_BENCH_FILES:-100000}
DIRS=${SYNC_BENCH_DIRS:-10000}
BIG=${SYNC_BENCH_BIG_MIB:-1024}
EDITS=${SYNC_BENCH_EDITS:-1000}
RESULTS=$ROOT/bench/RESULTS.md

WORK_TMPFS=$(mktemp -d /dev/shm/pemrow-sync-bench-XXXXXX)
WORK_DISK=$(mktemp -d /var/tmp/pemrow-sync-bench-XXXXXX)
trap 'rm -rf "$WORK_TMPFS" "$WORK_DISK"' EXIT

say() { printf 'sync bench: %s\n' "$*" >&2; }
field() { sed -n "s/.*\\b$1 \\([^ ]*\\).*/\\1/p" <<<"$2"; }
# Wall seconds and peak resident KiB of a command: "seconds kib".
timed() { /usr/bin/time -f '%e %M' -o "$WORK_TMPFS/time" "$@" >/dev/null 2>&1; cat "$WORK_TMPFS/time"; }
# The best wall time of three runs of a command.
best_of_3() {
  local best=999999 t
  for _ in 1 2 3; do
    t=$(timed "$@" | cut -d' ' -f1)
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ROWS=()
row() { ROWS+=("| $* |"); }

measure_tree() { # label work-dir
  local label=$1 w=$2
  say "$label: generating $FILES files in $DIRS folders"
  mkdir -p "$w/src"
  "$B" generate "$w/src" "$FILES" "$DIRS" 1 4096
  find "$w/src" -printf '' # warm the cache so that every contender starts alike

  local find_s scan scan_s
  find_s=$(best_of_3 find "$w/src" -printf '%p %s %T@ %m\n')
  scan=""
  for _ in 1 2 3; do
    local line s
    line=$("$B" scan "$w/src")
    s=$(field seconds "$line")
    if [ -z "$scan" ] || awk -v a="$s" -v b="$scan_s" 'BEGIN { exit !(a < b) }'; then scan=$line; scan_s=$s; fi
  done
  row "$label | Scan to Done, $(field entries "$scan") entries | ${scan_s} s ($(field per_second "$scan") entries/s) | find -printf: ${find_s} s | $(ratio "$scan_s" "$find_s")x find"

  say "$label: first mirror and overwrites"
  # The overwrites' peer replaces every file too, through a temporary file and a rename: rsync of a
  # tree of the same names (the same seed) holding 0-100 bytes each, over the copy rsync made.
  "$B" generate "$w/new" "$FILES" "$DIRS" 1 100
  local mirror="" mirror_s cp_t rsync_t=999999 unison_t over="" over_s over_rsync_t=999999
  # The agents and rsync take turns, three runs each, into fresh copies; the best of each counts, so
  # that a burst of load from the rest of the machine spoils neither alone. Each round's copies
  # then take the overwrites, the agent's and rsync's in turn.
  for _ in 1 2 3; do
    local line s t
    rm -rf "$w/m1" "$w/m3"
    line=$("$B" mirror "$w/src" "$(mkdir -p "$w/m1" && echo "$w/m1")")
    diff -r "$w/src" "$w/m1" >/dev/null || { say "mirror differs from its source"; exit 1; }
    s=$(field seconds "$line")
    if [ -z "$mirror" ] || awk -v a="$s" -v b="$mirror_s" 'BEGIN { exit !(a < b) }'; then mirror=$line; mirror_s=$s; fi
    t=$(timed rsync -a "$w/src/" "$w/m3/" | cut -d' ' -f1)
    rsync_t=$(awk -v a="$rsync_t" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
    line=$("$B" overwrite "$w/m1")
    s=$(field seconds "$line")
    if [ -z "$over" ] || awk -v a="$s" -v b="$over_s" 'BEGIN { exit !(a < b) }'; then over=$line; over_s=$s; fi
    t=$(timed rsync -a "$w/new/" "$w/m3/" | cut -d' ' -f1)
    over_rsync_t=$(awk -v a="$over_rsync_t" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
  done
  cp_t=$(timed cp -a "$w/src" "$w/m2" | cut -d' ' -f1)
  mkdir -p "$w/uhome"
  unison_t=$(HOME=$w/uhome timed unison "$w/src" "$w/m4" -batch -auto -silent -times | cut -d' ' -f1)
  row "$label | first mirror through two agents, $(field files "$mirror") files, $(field mib "$mirror") MiB (best of 3) | $(field seconds "$mirror") s | cp -a: ${cp_t} s; rsync -a (best of 3): ${rsync_t} s; unison -batch: ${unison_t} s | $(ratio "$(field seconds "$mirror")" "$rsync_t")x rsync"
  row "$label | a Put with its base over every agreed file after a Scan, $(field files "$over") files of 100 bytes (best of 3) | ${over_s} s ($(field puts_per_second "$over") Puts/s) | rsync -a of a tree of the same names, 0-100 bytes each, over a copy (best of 3): ${over_rsync_t} s | $(ratio "$over_s" "$over_rsync_t")x rsync"
  rm -rf "$w/m1" "$w/m2" "$w/m3" "$w/m4" "$w/new" "$w/uhome"

  say "$label: change-to-frame latency"
  mkdir -p "$w/edits" "$w/edits-copy"
  local lat peer floor
  lat=$("$B" latency "$w/edits" "$EDITS")
  peer=$("$B" latency-peer "$w/edits" "$w/edits-copy" "$((EDITS / 10))")
  # What the kernel's notification and the two wake-ups cost alone, beside the agent in the same run.
  floor=$("$B" latency-floor "$w/edits" "$EDITS")
  row "$label | write-and-close to Put, $(field count "$lat") edits | p50 $(field p50_ms "$lat") ms, p99 $(field p99_ms "$lat") ms | inotifywait + rsync per file ($(field count "$peer") edits): p50 $(field p50_ms "$peer") ms, p99 $(field p99_ms "$peer") ms; a process answering each close with a byte (the floor): p50 $(field p50_ms "$floor") ms, p99 $(field p99_ms "$floor") ms | "
  rm -rf "$w/edits" "$w/edits-copy"

  say "$label: content throughput of a $BIG MiB file"
  mkdir -p "$w/big" "$w/in"
  "$B" bigfile "$w/big/file" "$BIG"
  cat "$w/big/file" >/dev/null
  local out="" in cat_s=999999 cat_file_s cat_mib cat_file_mib
  # The Fetch and its peer take turns, three each; the best of each counts.
  for _ in 1 2 3; do
    local line t
    line=$("$B" outbound "$w/big/file")
    if [ -z "$out" ] || awk -v a="$(field mib_per_second "$line")" -v b="$(field mib_per_second "$out")" 'BEGIN { exit !(a > b) }'; then out=$line; fi
    t=$(timed sh -c "cat '$w/big/file' | cat >/dev/null" | cut -d' ' -f1)
    cat_s=$(awk -v a="$cat_s" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
  done
  in=$("$B" inbound "$w/in" "$BIG")
  # A Put writes a new file; its peer writes one too, on the same file system.
  cat_file_s=$(best_of_3 sh -c "rm -f '$w/in/peer'; cat '$w/big/file' | cat > '$w/in/peer'")
  cat_mib=$(awk -v m="$BIG" -v s="$cat_s" 'BEGIN { printf "%.0f", m / s }')
  cat_file_mib=$(awk -v m="$BIG" -v s="$cat_file_s" 'BEGIN { printf "%.0f", m / s }')
  row "$label | $BIG MiB out (Fetch, best of 3) / in (Put) | out $(field mib_per_second "$out") MiB/s, in $(field mib_per_second "$in") MiB/s | cat FILE \| cat (best of 3): $cat_mib MiB/s; cat FILE \| cat > NEW: $cat_file_mib MiB/s | out $(ratio "$(field mib_per_second "$out")" "$cat_mib") of cat; in $(ratio "$(field mib_per_second "$in")" "$cat_mib") of cat, $(ratio "$(field mib_per_second "$in")" "$cat_file_mib") of cat > NEW"
  rm -rf "$w/big" "$w/in" "$w/src"
}

measure_memory() {
  local w=$WORK_TMPFS base="" base_entries="" slope_from="" slope_entries=""
  for files in 9100 91000 910000; do
    say "memory: Scan of $((files * 11 / 10)) entries"
    mkdir -p "$w/mem"
    "$B" generate "$w/mem" "$files" "$((files / 10))" 3 0
    local r
    r=$("$B" rss "$w/mem")
    row "tmpfs | resident memory after Scan, $(field entries "$r") entries | $(field rss_kib "$r") KiB | | "
    if [ "$files" = 91000 ]; then
      slope_from=$(field rss_kib "$r"); slope_entries=$(field entries "$r")
      local rs un
      rs=$(timed rsync -a "$w/mem/" "$w/mem-rsync/" | cut -d' ' -f2)
      mkdir -p "$w/uhome"
      un=$(HOME=$w/uhome timed unison "$w/mem" "$w/mem-unison" -batch -auto -silent -times | cut -d' ' -f2)
      PEER_MEM="rsync -a peak: ${rs} KiB; unison peak: ${un} KiB (same tree)"
      rm -rf "$w/mem-rsync" "$w/mem-unison" "$w/uhome"
    fi
    if [ "$files" = 910000 ]; then
      local per
      per=$(awk -v a="$(field rss_kib "$r")" -v b="$slope_from" -v n="$(field entries "$r")" -v m="$slope_entries" \
        'BEGIN { printf "%.0f", (a - b) * 1024 / (n - m) }')
      row "tmpfs | memory per known entry (slope from 100k to 1M entries) | $per bytes | $PEER_MEM | aim: at most 64 bytes"
    fi
    rm -rf "$w/mem"
  done
}

# Removal from one large folder must stay linear: the same removals at 10k and 100k entries.
measure_removals() {
  local w=$WORK_TMPFS small large
  for n in 10000 100000; do
    mkdir -p "$w/removals"
    local r
    r=$("$B" removals "$w/removals" "$n")
    if [ "$n" = 10000 ]; then small=$r; else large=$r; fi
    rm -rf "$w/removals"
  done
  row "tmpfs | removal of every file of one folder, runs of 1000 | 10000: $(field seconds "$small") s; 100000: $(field seconds "$large") s | | $(ratio "$(field seconds "$large")" "$(field seconds "$small")")x for 10x the entries"
}

LOAD_START=$(cut -d' ' -f1 /proc/loadavg)
CPU=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
# Writes the section with the rows measured so far, so that a long run leaves what it has.
write_section() { # what is still to come, if anything
  {
    echo "## Sync agent"
    echo
    echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores ($CPU), $(uname -r), load average $LOAD_START at the"
    echo "start and $(cut -d' ' -f1 /proc/loadavg) at the end, with \`./x bench\` (script: \`bench/sync/run.sh\`; one figure alone: \`build/bin/sync-bench\`,"
    echo "commands at the top of \`bench/sync/sync_bench.cpp\`). Tree: $FILES files of 0-4 KiB in $DIRS folders,"
    echo "relative paths of 40-80 bytes; tmpfs is /dev/shm, disk is /var/tmp (ext4 on a virtual disk, page"
    echo "cache warm: every contender reads cached data). Peers run on the same tree in the same run."
    [ -n "${1:-}" ] && echo "Not measured in this run: $1."
    echo
    echo "| where | measure | agent | peers | ratio |"
    echo "|---|---|---|---|---|"
    printf '%s\n' "${ROWS[@]}"
    echo
  } > "$WORK_TMPFS/section.md"
  # Replace this section only; other areas' sections stay as they are.
  touch "$RESULTS"
  awk -v section="$WORK_TMPFS/section.md" '
    /^## / { if (skip) skip = 0; if ($0 == "## Sync agent") { skip = 1; while ((getline line < section) > 0) print line; done = 1; next } }
    !skip { print }
    END { if (!done) { print ""; while ((getline line < section) > 0) print line } }
  ' "$RESULTS" > "$WORK_TMPFS/results.md"
  cp "$WORK_TMPFS/results.md" "$RESULTS"
}

measure_tree tmpfs "$WORK_TMPFS"
write_section "memory per entry, the disk rows"
measure_memory
measure_removals
write_section "the disk rows"
measure_tree disk "$WORK_DISK"
write_section
cat "$WORK_TMPFS/section.md"
