#!/usr/bin/env bash
# Fuzzes the shader file reader with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer for a bounded time (default 60 s), starting from
# the seed files in fuzz/seeds and the shipped shader file. Fails on any
# crash, leak or sanitizer report; the input that caused it is left in
# build-fuzz/ as crash-*, leak-* or timeout-*. Runs on Debian and Ubuntu (it
# installs clang).
#
#   scripts/run-fuzzer.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/install-deps.sh --fuzz
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_FUZZ=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
cmake --build build-fuzz --parallel --target reader_fuzzer

# A fresh working corpus each run: the seeds stay as they are. libFuzzer
# reports every new input it keeps; that goes to fuzz.log, shown whole only
# when something is found.
corpus=build-fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
cd build-fuzz
echo "Fuzzing the reader for $seconds s (log in build-fuzz/fuzz.log)"
if ./bin/reader_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 corpus ../fuzz/seeds ../shaders >fuzz.log 2>&1; then
    grep -E '^(Done|stat::)' fuzz.log
else
    cat fuzz.log
    echo "run-fuzzer: the fuzzer found a problem; the input is in build-fuzz/" >&2
    exit 1
fi
