#!/usr/bin/env bash
# What a moving picture costs in vantorel-live, and what it draws when
# nothing can change: on the X server of DISPLAY, run after run,
# alternating, frame_meter counts from outside the frames a program puts on
# the screen and the processor time it uses.
#
#   cost of a frame: vantorel-live showing image 0 (and image 9) of a file
#                    whose shaders read u_time, against bare_frames drawing
#                    the same image, with u_time, in a window of the same
#                    size and samples, at the same rate;
#   redraw rules:    the shipped file (no uniform) with the pointer moving
#                    over it 125 times a second; the u_time file with a
#                    flood of pointer moves (1000 a second); the u_time file
#                    with its window unmapped, and iconified by a window
#                    manager (openbox).
#
# With BEFORE_BIN_DIR, every vantorel-live case runs also with the
# vantorel-live of that build, alternating with this one. Prints each run,
# then the medians side by side.
#
#   bench/live_frames.sh BIN_DIR [BEFORE_BIN_DIR] [RUNS] [SECONDS]   (defaults: none, 5, 5)
set -euo pipefail
bin=$(cd "$1" && pwd)
before=${2:+$(cd "$2" && pwd)}
runs=${3:-5}
seconds=${4:-5}
warmup=2

work=$(mktemp -d)
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cp "$bin/Vantorel.glsl" still.glsl
# Both programs' colours times fract(u_time): every frame a new picture.
awk '{ print } /^#beginglsl fragmentshader fragmentShader_(Vantorel|BrightColor)$/ { mark = 1 }
    mark && /^#version/ { print "uniform float u_time;"; mark = 0 }' "$bin/Vantorel.glsl" |
    sed -e 's|^    FragColor = vec4(theColor, 1.0);$|    FragColor = vec4(theColor * fract(u_time), 1.0);|' \
        -e 's|^    FragColor = vec4(bright, 1.0);$|    FragColor = vec4(bright * fract(u_time), 1.0);|' >moving.glsl
[ "$(grep -c 'fract(u_time)' moving.glsl)" = 2 ]

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
field() {
    sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"
}

# measure NAME OPTIONS...: one run of frame_meter, its line kept in NAME.runs.
measure() {
    local name=$1
    shift
    "$bin/frame_meter" "$@" | tee -a "$name.runs" | sed "s/^/$name: /"
}

# The vantorel-live builds measured: this one, and the one before.
builds=(now)
[ -n "$before" ] && builds+=(before)
live_of() {
    if [ "$1" = now ]; then echo "$bin/vantorel-live"; else echo "$before/vantorel-live"; fi
}

cases=(bare-0 bare-9)
for build in "${builds[@]}"; do
    cases+=("$build-time-0" "$build-time-9" "$build-still-pointer" "$build-time-flood" "$build-time-unmapped"
        "$build-time-iconified")
done
for name in "${cases[@]}"; do : >"$name.runs"; done

for run in $(seq "$runs"); do
    echo "== run $run"
    measure bare-0 'Bare frames' "$warmup" "$seconds" "$bin/bare_frames" moving.glsl 0
    measure bare-9 'Bare frames' "$warmup" "$seconds" "$bin/bare_frames" moving.glsl 9
    for build in "${builds[@]}"; do
        live=$(live_of "$build")
        measure "$build-time-0" 'Vantorel live' "$warmup" "$seconds" "$live" moving.glsl
        measure "$build-time-9" --keys 9 'Vantorel live' "$warmup" "$seconds" "$live" moving.glsl
        measure "$build-still-pointer" --pointer 125 'Vantorel live' "$warmup" "$seconds" "$live" still.glsl
        measure "$build-time-flood" --pointer 1000 'Vantorel live' "$warmup" "$seconds" "$live" moving.glsl
        measure "$build-time-unmapped" --hidden unmap 'Vantorel live' "$warmup" "$seconds" "$live" moving.glsl
    done
done

# Iconified: with a window manager, started for these runs alone.
openbox --sm-disable >openbox.out 2>&1 &
wm=$!
sleep 1
for run in $(seq "$runs"); do
    for build in "${builds[@]}"; do
        measure "$build-time-iconified" --hidden iconify 'Vantorel live' "$warmup" "$seconds" \
            "$(live_of "$build")" moving.glsl
    done
done

echo
printf '%-22s %10s %12s %14s\n' "median of $runs" "frames/s" "processor %" "ms per frame"
for name in "${cases[@]}"; do
    printf '%-22s %10s %12s %14s\n' "$name" "$(field fps <"$name.runs" | median)" \
        "$(field cpu_percent <"$name.runs" | median)" "$(field cpu_ms_per_frame <"$name.runs" | median)"
done
for image in 0 9; do
    awk -v l="$(field cpu_ms_per_frame <"now-time-$image.runs" | median)" \
        -v b="$(field cpu_ms_per_frame <"bare-$image.runs" | median)" -v i="$image" \
        'BEGIN { printf "image %d: a u_time frame of vantorel-live costs %.2f times the bare window'"'"'s\n", i, l / b }'
done
