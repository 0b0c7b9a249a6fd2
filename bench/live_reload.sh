#!/usr/bin/env bash
# What seeing an edit of the shader file costs the user: with vantorel-live,
# the time from saving the file to the new picture on the screen; without it,
# the time from starting vantorel again to its first frame. Run after run,
# alternating, on the X server of DISPLAY. Each save and each start reads a
# default fragment shader the driver has not compiled before (a comment in it
# changes), as after an edit; the other blocks are as the driver's shader
# cache keeps them. Then all again with Mesa's shader cache off, so that
# every shader is compiled afresh. Prints each run, then the medians side by
# side.
#
#   bench/live_reload.sh BIN_DIR [RUNS] [SAVES] [IDLE_SECONDS]   (defaults 5, 10 and 10)
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-5}
saves=${3:-10}
idle=${4:-10}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The shader file with the default fragment shader's colour line edited: its
# colour, and a comment (for the saves with the marker that first_frame
# numbers).
edited() {
    sed "s|^    FragColor = vec4(theColor, 1.0);\$|    FragColor = vec4($1, 1.0); // edit $2|" \
        "$bin/Vantorel.glsl"
}
edited "0.0, 0.0, 1.0" test >blue.glsl
grep -q -F 'vec4(0.0, 0.0, 1.0, 1.0); // edit test' blue.glsl

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
field() {
    sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"
}

for cache in on off; do
    if [ "$cache" = off ]; then
        export MESA_SHADER_CACHE_DISABLE=true
    fi
    : >"restart.$cache"
    : >"live.$cache"
    for run in $(seq "$runs"); do
        stamp="$cache $run $(date +%s%N)"
        edited theColor "start $stamp" >Vantorel.glsl
        "$bin/first_frame" Vantorel 150 600 255,128,51 0 "$bin/vantorel" | tee -a "restart.$cache" |
            sed "s/^/cache $cache, restart run $run: /"
        edited theColor "@SAVE@ $stamp" >live.glsl
        edited "0.0, 0.0, 1.0" "@SAVE@ $stamp" >blue.glsl
        "$bin/first_frame" --saves "$saves" live.glsl blue.glsl 0,0,255 'Vantorel live: 0 GL_POINTS' \
            150 600 255,128,51 "$idle" "$bin/vantorel-live" live.glsl | tee -a "live.$cache" |
            sed "s/^/cache $cache, live run $run:    /"
    done
done

echo
printf '%-14s %22s %22s %8s %20s\n' "median of $runs" "restart: first frame" "live: save to picture" \
    "ratio" "live: idle CPU"
for cache in on off; do
    restart=$(field first_frame_ms <"restart.$cache" | median)
    reload=$(field reload_ms <"live.$cache" | median)
    live_idle=$(field idle_cpu_ms <"live.$cache" | median)
    awk -v c="shader cache $cache" -v r="$restart" -v l="$reload" -v i="$live_idle" -v s="$idle" \
        'BEGIN { printf "%-14s %19.1f ms %19.1f ms %8.2f %12s ms in %d s\n", c, r, l, l / r, i, s }'
done
echo "(live: the median over runs of each run's median of $saves saves; the goal is a ratio of at most 0.33)"
