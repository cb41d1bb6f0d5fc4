#!/usr/bin/env bash
# Runs one end-to-end test file against the real program, in the environment every end-to-end run
# has: the program and the stand-in's programs from the build, the pages' packages, the build's
# folder for screenshots, a display of Xvfb and a private session bus. CTest's entries and the
# benchmarks both start their runs here, so that the two cannot drift apart.
#   tests/e2e/run.sh BUILD_DIR PROGRAM DISPLAY TEST_FILE [node --test options...]
# PROGRAM is a program's name in BUILD_DIR/bin; DISPLAY is where xvfb-run starts its search for a
# free display (each entry has its own, so that two searches at once do not pick the same one).
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
program=$2 display=$3 file=$4
shift 4
export PEMROW_APP=$build/bin/$program PEMROW_BIN=$build/bin PEMROW_WEB=$source/app-windows/web \
  PEMROW_ARTEFACTS=$build/tests/e2e/screenshots
exec xvfb-run -a -n "$display" -s "-screen 0 1280x800x24" dbus-run-session -- node --test "$@" "$file"
