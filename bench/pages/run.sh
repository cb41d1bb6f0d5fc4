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
out=$(mktemp)
PEMROW_BENCH_OUT=$out PEMROW_APP=build/bin/pemrow-app PEMROW_BIN=$PWD/build/bin PEMROW_WEB=$PWD/app-windows/web \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node --test --test-name-pattern="latency" tests/e2e/pages.test.mjs >/dev/null
cat "$out"
rm -f "$out"
