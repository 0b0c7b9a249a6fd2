#!/usr/bin/env bash
# Makes docs/live-reload.png, the README's picture of the edit-save-see loop:
# vantorel-live under a virtual X server showing image 8, then the same
# window after a save that changes the fragment shader, then after a save
# with a typing mistake (the error panel over the last good picture), then
# with the panel hidden by Tab, each with the window's title under it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/install-deps.sh --tests
cmake -S . -B build
cmake --build build --parallel --target vantorel-live

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp shaders/Vantorel.glsl "$work/Vantorel.glsl"

cat >"$work/shots.sh" <<'SCRIPT'
set -euo pipefail
cd "$1"
program=$2
line='    FragColor = vec4(theColor, 1.0);'
# The shader file with the default fragment shader's colour line replaced.
save_with() {
    awk -v line="$1" -v from="$line" '$0 == from { print line; next } { print }' original.glsl \
        >Vantorel.glsl.new
    mv Vantorel.glsl.new Vantorel.glsl
}
# Waits until the file has been read $1 times and the window's title is $2,
# then takes the shot $3.
shot() {
    local tries=0
    until [ "$(grep -c -e '^Vantorel.glsl: built$' -e ' did not build; ' out.txt)" -ge "$1" ] &&
        [ "$(xdotool getwindowname "$window")" = "$2" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || { echo "no read $1 with the title '$2'" >&2; exit 1; }
        sleep 0.1
    done
    sleep 1 # the frame after the title
    import -window "$window" "$3"
    printf '%s\n' "$2" >"$3.title"
}
cp Vantorel.glsl original.glsl
line_number=$(grep -n -x -F -- "$line" original.glsl | cut -d: -f1)
"$program" >out.txt 2>&1 &
live=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vantorel live' | head -n 1)
for _ in 1 2 3 4 5 6 7 8; do xdotool key --window "$window" space; done
shot 1 "Vantorel live: 8 GL_TRIANGLES" 1.png
save_with '    FragColor = vec4(1.0 - theColor, 1.0);'
shot 2 "Vantorel live: 8 GL_TRIANGLES" 2.png
save_with '    FragColor = vec4(1.0 - theColr, 1.0);'
shot 3 "Vantorel live: 8 GL_TRIANGLES: Vantorel.glsl:$line_number: error" 3.png
xdotool key --window "$window" Tab
shot 3 "Vantorel live: 8 GL_TRIANGLES: Vantorel.glsl:$line_number: error" 4.png
# The press alone: the window is gone by the time a release would come.
xdotool keydown --window "$window" Escape
wait "$live"
SCRIPT
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$work/shots.sh" "$work" \
    "$repo/build/bin/vantorel-live"

cd "$work"
# Half size, framed, in 128 colours: a small file for the README.
montage -font DejaVu-Sans -pointsize 13 -background white \
    -label "as shipped\n$(cat 1.png.title)" 1.png \
    -label "saved: FragColor = vec4(1.0 - theColor, 1.0);\n$(cat 2.png.title)" 2.png \
    -label "saved with a typing mistake: theColr\n$(cat 3.png.title)" 3.png \
    -label "the same, Tab pressed\n$(cat 4.png.title)" 4.png \
    -tile 4x1 -geometry 300x450+50+10 -bordercolor gray70 -border 1 sheet.png
convert sheet.png -depth 8 -colors 128 "$repo/docs/live-reload.png"
echo "docs/live-reload.png is up to date."
