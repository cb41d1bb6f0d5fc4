#!/usr/bin/env bash
# The program's main job: the stand-in supervisor (once it is built) and pemrow-app on the default
# data root. Without a display the program runs under Xvfb and a screenshot of its main window is
# written to build/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=$ROOT/build/bin

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

# The stand-in supervisor of the default data root: one per user, so a running one is reused;
# its engine is started either way. The stand-in wsl and wslc come first on PATH, so the program
# finds the engine's prerequisites present and makes its own first start as it would for a user.
export PATH=$BIN:$PATH
if [ -x "$BIN/pemrow-supervisor" ]; then
  "$BIN/pemrow" init >/dev/null
  if "$BIN/pemrow" status --json | grep -q '"live":true'; then
    echo "reusing the running stand-in supervisor" >&2
  else
    "$BIN/pemrow-supervisor" &
    pids+=($!)
    for _ in $(seq 1 100); do "$BIN/pemrow" status --json | grep -q '"live":true' && break; sleep 0.1; done
  fi
  "$BIN/pemrow" start --no-wait --json >/dev/null || echo "the engine did not start; see logs/engine.log in the data root" >&2
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$BIN/pemrow-app"
  exit $?
fi

# No display: one private X server and session bus for the program, a screenshot once its main
# window has painted, then the program is asked to quit.
shot=$ROOT/build/screenshot.png
marks=$(mktemp)
rm -f "$shot"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 PEMROW_BENCH_LOG=$marks PEMROW_BENCH_PAINT=1
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
  "$1/pemrow-app" &
  app=$!
  for _ in $(seq 1 300); do grep -q first_paint "$3" 2>/dev/null && break; sleep 0.1; done
  sleep 1  # let the first views settle after the first paint
  "$1/pemrow-screenshot" "$2"
  "$1/pemrow-app" --quit || kill "$app"
  wait "$app"
' run "$BIN" "$shot" "$marks"
rm -f "$marks"
echo "screenshot: $shot" >&2
