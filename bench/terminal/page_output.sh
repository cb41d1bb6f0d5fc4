#!/usr/bin/env bash
# Terminal output through the real program: 64 MiB a container writes to its terminal, from the
# exec connection to the page's terminal, beside the same bytes written straight into the terminal
# library in the same page (the floor), three rounds each (tests/e2e/terminal_bytes.test.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
echo "== terminal: 64 MiB of output to the page, program beside the floor (ms, MB/s, floor time / program time)"
out=$(mktemp)
log=$(mktemp)
status=0
# In the end-to-end tests' own environment.
PEMROW_BENCH_OUT=$out tests/e2e/run.sh build pemrow-app-e2e 450 tests/e2e/terminal_bytes.test.mjs \
  --test-name-pattern="throughput" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
else
  cat "$out"
fi
rm -f "$out" "$log"
exit "$status"
