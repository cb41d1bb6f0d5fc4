#!/usr/bin/env bash
# Fuzzes one reader of outside bytes with libFuzzer: a clang build (address and undefined-behaviour
# sanitizers) of its target in build-fuzz, run from its seed inputs for SECONDS (default 600).
#   tools/fuzz.sh TARGET [SECONDS] [extra libFuzzer arguments]
# The targets are those of tests/fuzz/CMakeLists.txt; their seeds are listed here as there.
# Clang 16 is the first that compiles libstdc++ 12's std::expected, which it still hides because it
# checks the concepts feature level clang reports: the level is set by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?"usage: tools/fuzz.sh TARGET [SECONDS] [libFuzzer arguments]"}
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
case "$target" in
  json) seeds=(tests/fuzz/corpus app-windows/resources/records/testdata) max_len=65536 ;;
  manifest) seeds=(tests/fuzz/corpus-manifest) max_len=65536 ;;
  minisig) seeds=(tests/fuzz/corpus-minisig) max_len=4096 ;;
  # Long enough to pass the readers' 16 KiB limit.
  git_file) seeds=(tests/fuzz/corpus-git-file) max_len=17000 ;;
  mount_table) seeds=(tests/fuzz/corpus-mount-table platform/linux/testdata) max_len=65536 ;;
  *) echo "tools/fuzz.sh: no fuzz target $target" >&2; exit 2 ;;
esac
flags="-U__cpp_concepts -D__cpp_concepts=202002L -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
if [ ! -f build-fuzz/build.ninja ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_CXX_FLAGS="$flags -Wno-builtin-macro-redefined" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DPEMROW_FUZZ=ON -DPEMROW_BENCH=OFF -DPEMROW_TEST_HOOKS=OFF >/dev/null
fi
cmake --build build-fuzz --parallel "${PEMROW_JOBS:-$(nproc)}" --target "${target}_fuzz"
# New inputs go to a folder of the build; the committed seeds are only read.
work=build-fuzz/${target}-corpus
mkdir -p "$work"
exec "build-fuzz/bin/${target}_fuzz" "$work" "${seeds[@]}" \
  -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@"
