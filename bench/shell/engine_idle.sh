#!/usr/bin/env bash
# Whole-program idle use: processor time of pemrow-app and every process it started (its web and
# network processes) over a minute while 20 containers run, first with no window open, then with
# the main window open; beside the floor of its stack (one WebKitGTK window with one static page)
# over the same minute length, all in one invocation under one Xvfb and session bus. The engine is
# the stand-in supervisor's own Podman; its processor time in each window is printed as context.
#   bench/shell/engine_idle.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=$PWD/build/bin
SECONDS_IDLE=${1:-60}
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -s "$BIN" "$SECONDS_IDLE" <<'INNER'
set -euo pipefail
BIN=$1 IDLE=$2
export WEBKIT_DISABLE_COMPOSITING_MODE=1 PATH=$BIN:$PATH
dir=$(mktemp -d /tmp/pemrow-idle-XXXXXX)
mkdir -m 700 "$dir/run"
export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/home/.config XDG_DATA_HOME=$dir/home/.local/share
mkdir -p "$HOME"
pids=()
cleanup() {
  "$BIN/pemrow-app" --quit >/dev/null 2>&1 || true
  "$BIN/pemrow" stop --json >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

tree() {  # a pid and all its descendants
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}
ticks() {  # user + system clock ticks of the processes named, summed
  local total=0 pid t
  for pid in "$@"; do
    t=$(awk '{print $14 + $15}' /proc/"$pid"/stat 2>/dev/null || echo 0)
    total=$((total + ${t:-0}))
  done
  echo "$total"
}
hz=$(getconf CLK_TCK)
# Processor use of two process trees over IDLE seconds, in percent of one core: "a b".
measure() {
  local a=$1 b=$2 a0 b0 a1 b1
  a0=$(ticks $(tree "$a")); b0=$(ticks $(tree "$b"))
  sleep "$IDLE"
  a1=$(ticks $(tree "$a")); b1=$(ticks $(tree "$b"))
  awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v hz="$hz" -v s="$IDLE" \
    'BEGIN { printf "%.3f %.3f", 100 * a / hz / s, 100 * b / hz / s }'
}

# The machine with its engine, and 20 containers that sleep.
"$BIN/pemrow" init >/dev/null
"$BIN/pemrow-supervisor" >"$dir/supervisor.log" 2>&1 &
supervisor=$!
pids+=("$supervisor")
until "$BIN/pemrow" status --json 2>/dev/null | grep -q '"live":true'; do sleep 0.1; done
"$BIN/pemrow" start --json >/dev/null
docker=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name '*docker' | head -1)
image=$dir/image
mkdir -p "$image/bin"
cp /bin/busybox "$image/bin/busybox"
for applet in sh sleep; do ln -s busybox "$image/bin/$applet"; done
tar -C "$image" -cf "$dir/image.tar" .
api() { curl -sf --unix-socket "$docker" "$@"; }
api -X POST -H 'Content-Type: application/x-tar' --data-binary @"$dir/image.tar" \
  'http://d/images/create?fromSrc=-&repo=localhost/idle' >/dev/null
for n in $(seq 1 20); do
  id=$(api -X POST -H 'Content-Type: application/json' \
    -d '{"Image":"localhost/idle:latest","Cmd":["sleep","3600"]}' "http://d/containers/create?name=idle-$n" |
    sed -E 's/.*"Id":"([0-9a-f]+)".*/\1/')
  api -X POST "http://d/containers/$id/start" >/dev/null
done
engine=$(pgrep -f "podman.*system service" | head -1)

# The program with no window, then with its main window.
"$BIN/pemrow-app" --background >"$dir/app.log" 2>&1 &
app=$!
pids+=("$app")
sleep 20  # start-up settles: the engine's first answers, the tray's icon
read -r closed engine_closed <<<"$(measure "$app" "$engine")"
"$BIN/pemrow-app" >/dev/null 2>&1
sleep 20  # the window's first views
read -r open engine_open <<<"$(measure "$app" "$engine")"

# The floor: one WebKitGTK window with one static page.
"$BIN/pemrow-webview-floor" "$dir/floor-marks" >/dev/null 2>&1 &
floor=$!
pids+=("$floor")
sleep 20
read -r floor_open _ <<<"$(measure "$floor" "$floor")"

printf 'idle_%ss  app_no_window=%s%%  app_main_window=%s%%  floor_one_page=%s%%  engine_during_no_window=%s%%  engine_during_window=%s%%\n' \
  "$IDLE" "$closed" "$open" "$floor_open" "$engine_closed" "$engine_open"
INNER
