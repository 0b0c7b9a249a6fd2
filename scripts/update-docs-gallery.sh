#!/usr/bin/env bash
# Renders the ten images again and puts the contact sheet the README shows
# into docs/. Run it after changing what the viewer draws.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
cmake -S . -B build
cmake --build build --parallel --target vantorel-gallery

pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
(cd build/bin && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ./vantorel-gallery "$pictures")
mkdir -p docs
cp "$pictures/contact-sheet.png" docs/contact-sheet.png
echo "docs/contact-sheet.png is up to date."
