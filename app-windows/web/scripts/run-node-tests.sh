#!/usr/bin/env bash
# Bundles the runtime's node tests (TypeScript) for node and runs them with node's test runner.
#   run-node-tests.sh <work folder>
set -euo pipefail
web=$(cd "$(dirname "$0")/.." && pwd)
out=$1
export PEMROW_LOCALES="$out/locales"
node "$web/../i18n/catalogue/generate.mjs" --pages "$PEMROW_LOCALES" >/dev/null
node "$web/scripts/bundle-tests.mjs" "$out/tests"
node --test "$out"/tests/*.test.mjs
