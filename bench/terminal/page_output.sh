#!/usr/bin/env bash
# Terminal output through the real program: 64 MiB a container writes to its terminal, from the
# exec connection to the page's terminal, beside the same bytes written straight into the terminal
# library in the same page (the floor), three rounds each (tests/e2e/terminal_bytes.test.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
echo "== terminal: 64 MiB of output to the page, program beside the floor (ms, MB/s, floor time / program time)"
out=$(mktemp)
log=$(mktemp)
artefacts=$(mktemp -d)
status=0
PEMROW_BENCH_OUT=$out PEMROW_APP=build/bin/pemrow-app PEMROW_BIN=$PWD/build/bin PEMROW_WEB=$PWD/app-windows/web \
  PEMROW_ARTEFACTS=$artefacts xvfb-run -a -n 450 -s "-screen 0 1280x800x24" dbus-run-session -- \
  node --test --test-name-pattern="throughput" tests/e2e/terminal_bytes.test.mjs >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
else
  cat "$out"
fi
rm -rf "$out" "$log" "$artefacts"
exit "$status"
