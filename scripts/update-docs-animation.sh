#!/usr/bin/env bash
# Renders the short sequence the README shows of an animation exported by
# the gallery: image 8 with a fragment shader that moves its colours with
# u_time, five frames half a second apart (--frames 5 --fps 2), side by side,
# into docs/animation.png. Run it after changing what the gallery draws.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
cmake -S . -B build
cmake --build build --parallel --target vantorel-gallery

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '{ print } /^#beginglsl fragmentshader fragmentShader_Vantorel$/ { mark = 1 }
    mark && /^#version/ { print "uniform float u_time;"; mark = 0 }' build/bin/Vantorel.glsl |
    sed 's|^    FragColor = vec4(theColor, 1.0);$|    FragColor = vec4(0.5 + 0.5 * cos(u_time * 3.1416 + theColor * 6.2832 + vec3(0.0, 2.0, 4.0)), 1.0);|' \
        >"$work/moving.glsl"
grep -q 'cos(u_time' "$work/moving.glsl"
env -u DISPLAY -u WAYLAND_DISPLAY build/bin/vantorel-gallery --file "$work/moving.glsl" --size 150x225 \
    --image 8 --frames 5 --fps 2 "$work/frames"
mkdir -p docs
convert "$work"/frames/image-8-000[0-4].png -bordercolor '#606060' -border 4 +append \
    -strip docs/animation.png
echo "docs/animation.png is up to date."
