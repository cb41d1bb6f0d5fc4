#!/usr/bin/env bash
# Runs the Windows build's tests under wine: a prefix of its own in a temporary folder, no debug
# output, and one wineserver kept alive for the whole run (started before, ended after), so that
# each test program neither waits for a server to start nor leaves one holding CTest's output.
# Usage: run_tests.sh <build folder> [ctest arguments...]
set -euo pipefail
build=$1
shift
wine_bin=/usr/lib/wine
prefix=$(mktemp -d "${TMPDIR:-/tmp}/pemrow-wine-XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# No display, and no Gecko or Mono installers offered while the prefix is made.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
finish() {
  # Ends the server and every wine process of this prefix (the services wineboot started).
  "$wine_bin/wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap finish EXIT
"$wine_bin/wineserver" -p
# Make the prefix once, before the tests start in parallel.
"$wine_bin/wine64" wineboot --init >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"
