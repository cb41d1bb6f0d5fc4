#!/usr/bin/env bash
# The pages' benchmarks: bundle sizes of the page build, and frame and update times of the container
# list in Chromium with the bridge double, each beside its peer from the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=build/app-windows/web/dist
echo "== pages: bundle size (bytes raw, brotli)"
bench/pages/bundle_size.sh "$dist"
echo "== pages: frame times and update times (ms)"
PEMROW_FIXTURES=build/app-windows/web/fixtures node bench/pages/frames.mjs "$dist"
echo "== pages: engine event to row on screen, through the real program (ms)"
out=$(mktemp) log=$(mktemp)
# In the end-to-end tests' own environment; the test run's report is shown only when it fails.
if ! PEMROW_BENCH_OUT=$out tests/e2e/run.sh build pemrow-app 160 tests/e2e/pages.test.mjs --test-name-pattern=latency \
  >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$out" "$log"
  exit 1
fi
cat "$out"
rm -f "$out" "$log"
