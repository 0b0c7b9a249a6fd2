#!/usr/bin/env bash
# Sets up, builds and starts the viewer on this machine's display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DVANTOREL_BUILD_TESTS=OFF
cmake --build build --parallel --target vantorel

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "The viewer is built (build/bin/vantorel), but this machine has no display to show" >&2
    echo "its window on: neither DISPLAY nor WAYLAND_DISPLAY is set. Run this command again" >&2
    echo "from a desktop session, or over ssh -X." >&2
    exit 1
fi

# The viewer reads Vantorel.glsl from the folder it starts in.
cd build/bin
exec ./vantorel
