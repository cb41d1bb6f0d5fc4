#!/usr/bin/env bash
# Builds the pages into <dist> and writes the asset table <table.cpp> from them. The translation
# tables come from the catalogue's generator, written beside <dist>.
set -euo pipefail
web=$(cd "$(dirname "$0")/.." && pwd)
dist=$1 table=$2
if [ ! -x "$web/node_modules/.bin/vite" ]; then
  echo "app-windows/web: npm packages missing; run ./x deps" >&2
  exit 1
fi
export PEMROW_LOCALES="$(dirname "$dist")/locales"
node "$web/../i18n/catalogue/generate.mjs" --pages "$PEMROW_LOCALES" >/dev/null
"$web/node_modules/.bin/vite" build "$web" --outDir "$dist" --emptyOutDir --logLevel warn
node "$web/scripts/embed-assets.mjs" "$dist" "$table"
