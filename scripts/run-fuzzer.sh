#!/usr/bin/env bash
# Fuzzes with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, for
# a bounded time (default 60 s), every target at once, each for that time:
#   - the shader file reader, from the seed files in fuzz/seeds and the
#     shipped shader file (log in build-fuzz/fuzz.log);
#   - the checker's mapping of compiler logs to file lines, from the logs in
#     fuzz/log-seeds (log in build-fuzz/log-fuzz.log);
#   - vantorel-lsp's message reader, framing and JSON, from the streams in
#     fuzz/lsp-seeds (log in build-fuzz/lsp-fuzz.log).
# Fails on any crash, leak, broken promise or sanitizer report; the input
# that caused it is left in build-fuzz/ as crash-*, leak-* or timeout-* (the
# mapping's as log-crash-* and so on, the message reader's as lsp-crash-*).
# Runs on Debian and Ubuntu (it installs clang).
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
cmake --build build-fuzz --parallel "$(nproc)" --target reader_fuzzer log_fuzzer lsp_fuzzer

# fuzz NAME LOG PREFIX SEEDS...: one target for the time given, from a fresh
# working corpus each run (the seeds stay as they are), its findings named
# PREFIX*. libFuzzer reports every new input it keeps; that goes to LOG,
# shown whole only when something is found.
fuzz() {
    local name=$1 log=$2 prefix=$3
    shift 3
    rm -rf "corpus-$name" && mkdir -p "corpus-$name"
    if "./bin/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$prefix" \
        "corpus-$name" "$@" >"$log" 2>&1; then
        echo "$name:"
        grep -a -E '^(Done|stat::)' "$log"
    else
        cat "$log"
        echo "run-fuzzer: the $name fuzzer found a problem; the input is in build-fuzz/" >&2
        return 1
    fi
}

cd build-fuzz
echo "Fuzzing the reader, the compiler-log mapping and the LSP message reader for $seconds s each" \
    "(logs in build-fuzz/)"
fuzz reader fuzz.log ./ ../fuzz/seeds ../shaders &
reader=$!
fuzz lsp lsp-fuzz.log lsp- ../fuzz/lsp-seeds &
messages=$!
status=0
fuzz log log-fuzz.log log- ../fuzz/log-seeds || status=1
wait "$reader" || status=1
wait "$messages" || status=1
exit "$status"
