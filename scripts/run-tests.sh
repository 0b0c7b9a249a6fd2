#!/usr/bin/env bash
# Sets up, builds and runs every test. The tests get an X server of their own
# (Xvfb), so that their windows and key presses never reach your desktop.
# Extra arguments go to ctest, for example -R reader or -L e2e.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests

# In CI a new warning fails the build.
warnings_as_errors=OFF
[ -n "${CI:-}" ] && warnings_as_errors=ON
cmake -S . -B build -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_WARNINGS_AS_ERRORS="$warnings_as_errors"
cmake --build build --parallel "$(nproc)"

# The server does not reset when its last client leaves (-noreset): a test
# connecting at that moment would fail to open the display.
cd build
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$(nproc)" "$@"
