#!/usr/bin/env bash
# Fuzzes the JSON record readers with libFuzzer: a clang build (address and undefined-behaviour
# sanitizers) of the fuzz target in build-fuzz, run from the seed corpus for SECONDS (default 600).
#   tools/fuzz_json.sh [SECONDS] [extra libFuzzer arguments]
# Clang 16 is the first that compiles libstdc++ 12's std::expected, which it still hides because it
# checks the concepts feature level clang reports: the level is set by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
flags="-U__cpp_concepts -D__cpp_concepts=202002L -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
if [ ! -f build-fuzz/build.ninja ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_CXX_FLAGS="$flags -Wno-builtin-macro-redefined" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DPEMROW_FUZZ=ON -DPEMROW_BENCH=OFF -DPEMROW_TEST_HOOKS=OFF >/dev/null
fi
cmake --build build-fuzz --target json_fuzz
work=build-fuzz/json-corpus
mkdir -p "$work"
exec build-fuzz/bin/json_fuzz "$work" tests/fuzz/corpus app-windows/resources/records/testdata \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@"
