#!/usr/bin/env bash
# Sizes of the page build: every asset raw and brotli-compressed as the program embeds it.
#   bench/pages/bundle_size.sh <dist folder>
set -euo pipefail
dist=${1:-build/app-windows/web/dist}
node -e '
const fs = require("fs"), path = require("path"), zlib = require("zlib");
const dist = process.argv[1]; let raw = 0, br = 0; const rows = [];
const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).forEach((e) => e.isDirectory() ? walk(path.join(d, e.name)) : rows.push(path.join(d, e.name)));
walk(dist);
const out = rows.sort().map((f) => { const b = fs.readFileSync(f); const c = zlib.brotliCompressSync(b).length; raw += b.length; br += c;
  return `${path.relative(dist, f).replace(/-[\w-]{8}\./, ".")}\t${b.length}\t${c}`; });
console.log(out.join("\n")); console.log(`total\t${raw}\t${br}`);
' "$dist"
