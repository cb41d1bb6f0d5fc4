#!/usr/bin/env bash
# Runs every benchmark program and prints its figures; bench/RESULTS.md records them.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build/bin/bench_*; do [ -x "$b" ] && "$b"; done
[ -x bench/shell/startup.sh ] && bench/shell/startup.sh
[ -x bench/pages/run.sh ] && bench/pages/run.sh
[ -x bench/sync/run.sh ] && bench/sync/run.sh
