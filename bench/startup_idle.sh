#!/usr/bin/env bash
# Start-up, idle processor time and peak memory of the viewer against the bare
# GLFW and GLEW program, run after run, alternating, on the X server of
# DISPLAY. Prints each run, then the medians and how the viewer compares.
#
#   bench/startup_idle.sh BIN_DIR [RUNS] [IDLE_SECONDS]
set -euo pipefail
bin=$1
runs=${2:-5}
idle=${3:-10}
cd "$bin"

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
field() {
    sed -n "s/.*$1=\([-0-9.]*\).*/\1/p"
}

: >viewer.runs
: >bare.runs
for run in $(seq "$runs"); do
    # Both show the orange (1.0, 0.5, 0.2) at (150, 600) in their first frame.
    ./first_frame Vantorel 150 600 255,128,51 "$idle" ./vantorel | tee -a viewer.runs |
        sed "s/^/viewer run $run: /"
    ./first_frame Bare 150 600 255,128,51 "$idle" ./bare_glfw | tee -a bare.runs |
        sed "s/^/bare   run $run: /"
done

echo
printf '%-16s %12s %12s %12s\n' "median of $runs" "first frame" "idle CPU" "peak memory"
for who in viewer bare; do
    printf '%-16s %9s ms %9s ms %9s kB\n' "$who" \
        "$(field first_frame_ms <$who.runs | median)" \
        "$(field idle_cpu_ms <$who.runs | median)" \
        "$(field peak_rss_kb <$who.runs | median)"
done
viewer_frame=$(field first_frame_ms <viewer.runs | median)
bare_frame=$(field first_frame_ms <bare.runs | median)
viewer_rss=$(field peak_rss_kb <viewer.runs | median)
bare_rss=$(field peak_rss_kb <bare.runs | median)
awk -v vf="$viewer_frame" -v bf="$bare_frame" -v vr="$viewer_rss" -v br="$bare_rss" 'BEGIN {
    printf "first frame: %.2f times the bare program\n", vf / bf
    printf "peak memory: %.1f MB above the bare program\n", (vr - br) / 1024
}'
echo "idle CPU over ${idle} s: the viewer's median above"
