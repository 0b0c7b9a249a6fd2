#!/usr/bin/env bash
# Sets up, builds and starts the viewer on this machine's display. Without a
# display, it renders the ten images into PNG files instead (the gallery
# draws off screen, with no display server) and says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."

have_display=yes
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && have_display=no

bash scripts/install-deps.sh
cmake -S . -B build -DVANTOREL_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)" --target vantorel vantorel-gallery

# The viewer reads Vantorel.glsl from the folder it starts in.
cd build/bin
if [ "$have_display" = yes ]; then
    exec ./vantorel
fi

echo
echo "This machine has no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the viewer"
echo "cannot show its window here. Rendering its ten images as pictures instead:"
./vantorel-gallery ../gallery
echo
echo "The pictures are in $(cd ../gallery && pwd)/ (contact-sheet.png shows all ten)."
echo "On a desktop, this command opens the viewer itself."
