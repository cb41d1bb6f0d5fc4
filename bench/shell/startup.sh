#!/usr/bin/env bash
# Start-up and memory of pemrow-app beside the floor of its stack (one WebKitGTK window with one
# static page), measured in the same run under one Xvfb and session bus. Each round starts each
# program once, one after the other (each round beginning with the next one, and each start waiting
# until the previous one's processes have all ended), with a fresh HOME and XDG_RUNTIME_DIR, so that
# a change of the machine's load falls on both alike; a first round warms the session (its
# accessibility bus, the page cache) and is not counted. Times are from the spawn to the mark, memory is the resident and
# proportional set of the program and every process it started (the web and network processes),
# read one second after the first paint, and their dirty private pages (heaps, stacks, the script
# engine's heap, relocated library data). The proportional set divides each shared library page
# among every process on the machine that maps it, so it moves with whatever else runs (and so does
# the clean private part); compare it within one round, or use the dirty private figure. Each start's figures go to stderr; medians to stdout.
# BEFORE=PATH adds another pemrow-app build (one saved aside) to each round, for a before/after.
#   bench/shell/startup.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=$PWD/build/bin
RUNS=${1:-5}
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -s "$BIN" "$RUNS" "${BEFORE:-}" <<'INNER'
set -euo pipefail
BIN=$1 RUNS=$2 BEFORE=$3
export WEBKIT_DISABLE_COMPOSITING_MODE=1

tree() {  # a pid and all its descendants
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}
memory_kib() {  # "rss pss dirty_private" summed over the tree
  local rss=0 pss=0 own=0 pid r p o
  for pid in $(tree "$1"); do
    read -r r p o < <(awk '/^Rss:/{r=$2} /^Pss:/{p=$2} /^Private_Dirty:/{o=$2} END{print r+0, p+0, o+0}' \
      /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0 0 0)
    rss=$((rss + ${r:-0})); pss=$((pss + ${p:-0})); own=$((own + ${o:-0}))
  done
  echo "$rss $pss $own"
}
mark_ms() { grep "\"mark\":\"$2\"" "$1" | head -1 | sed -E 's/.*"epoch_ms":([0-9]+).*/\1/'; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

run_one() {  # kind -> "setup_ms paint_ms rss_kib pss_kib dirty_private_kib"
  local kind=$1 app=$BIN/pemrow-app dir log start pid setup paint mem procs alive p
  [ "$kind" = before ] && app=$BEFORE
  dir=$(mktemp -d); mkdir -m 700 "$dir/run"; log=$dir/marks
  start=$(date +%s%3N)
  if [ "$kind" = floor ]; then
    HOME=$dir XDG_RUNTIME_DIR=$dir/run "$BIN/pemrow-webview-floor" "$log" >/dev/null 2>&1 &
  else
    HOME=$dir XDG_RUNTIME_DIR=$dir/run PEMROW_BENCH_LOG=$log PEMROW_BENCH_PAINT=1 "$app" >/dev/null 2>&1 &
  fi
  pid=$!
  for _ in $(seq 1 300); do grep -q first_paint "$log" 2>/dev/null && break; sleep 0.05; done
  sleep 1
  mem=$(memory_kib "$pid")
  procs=$(tree "$pid")
  paint=$(( $(mark_ms "$log" first_paint) - start ))
  setup=-
  if [ "$kind" != floor ]; then
    setup=$(( $(mark_ms "$log" setup) - start ))
    HOME=$dir XDG_RUNTIME_DIR=$dir/run "$app" --quit >/dev/null 2>&1 || true
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # The web and network processes end after the program; the next start waits for them.
  for _ in $(seq 1 200); do
    alive=0
    for p in $procs; do [ -e /proc/"$p" ] && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.05
  done
  rm -rf "$dir"
  echo "$setup $paint $mem"
}

kinds=(floor app)
[ -n "$BEFORE" ] && kinds+=(before)
for kind in "${kinds[@]}"; do run_one "$kind" >/dev/null; done  # the warm-up round
declare -A results
for round in $(seq 1 "$RUNS"); do
  # Each round starts with the next program, so that none always follows the same one.
  order=("${kinds[@]:round % ${#kinds[@]}}" "${kinds[@]:0:round % ${#kinds[@]}}")
  for kind in "${order[@]}"; do
    line=$(run_one "$kind")
    printf 'round %s %-6s %s\n' "$round" "$kind" "$line" >&2
    results[$kind]+="$line"$'\n'
  done
done
for kind in "${kinds[@]}"; do
  col() { printf '%s' "${results[$kind]}" | awk -v c="$1" '{print $c}' | median; }
  printf '%-6s setup_ms=%s first_paint_ms=%s rss_mib=%s pss_mib=%s dirty_private_mib=%s\n' "$kind" "$(col 1)" "$(col 2)" \
    "$(( $(col 3) / 1024 ))" "$(( $(col 4) / 1024 ))" "$(( $(col 5) / 1024 ))"
done
# Each round's figure over the floor's of the same round, median over the rounds: the load changes
# between rounds more than within one.
for kind in "${kinds[@]:1}"; do
  ratio() {
    paste <(printf '%s' "${results[$kind]}" | awk -v c="$1" '{print $c}') \
      <(printf '%s' "${results[floor]}" | awk -v c="$1" '{print $c}') | awk '{printf "%.3f\n", $1 / $2}' | median
  }
  printf '%-6s over floor, per round: first_paint=%s pss=%s dirty_private=%s\n' "$kind" "$(ratio 2)" "$(ratio 4)" "$(ratio 5)"
done
INNER
