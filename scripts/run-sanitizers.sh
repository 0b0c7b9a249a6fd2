#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test there, each in an X server as usual. Leak
# checking stays on; tests/sanitizers/lsan.supp lists the only leaks let
# through, all inside the OpenGL driver. Extra arguments go to ctest.
#
# Mesa unloads its driver when a program closes its display, and memory the
# driver still held then shows as leaked from a module that is gone, which no
# suppression can name. Preloading the driver keeps it loaded to the end, so
# its memory stays reachable and any real leak keeps a stack that names it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
warnings_as_errors=OFF
[ -n "${CI:-}" ] && warnings_as_errors=ON
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_SANITIZE=ON -DVANTOREL_BUILD_TESTS=ON \
    -DVANTOREL_WARNINGS_AS_ERRORS="$warnings_as_errors"
cmake --build build-asan --parallel "$(nproc)"

driver=$(ls /usr/lib/*/dri/swrast_dri.so /usr/lib64/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so \
    2>/dev/null | head -n 1 || true)
if [ -n "$driver" ]; then
    export LD_PRELOAD="$driver"
else
    echo "run-sanitizers: Mesa's swrast_dri.so was not found; driver memory may show as leaks" >&2
fi

export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
cd build-asan
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$(nproc)" "$@"
