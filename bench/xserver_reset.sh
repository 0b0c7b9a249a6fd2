#!/usr/bin/env bash
# Short OpenGL test runs against one X server, with the server resetting when
# its last client leaves (Xvfb's default) and with -noreset, side by side,
# while every processor is kept busy: how many runs fail to open the display.
#
#   bench/xserver_reset.sh BIN_DIR [RUNS]    (default 1000 runs per server)
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-1000}
loops=4 # runs going on at once, so that clients come and go all the time

# Inside a server: the runs, in $loops loops at once; prints how many failed.
if [ "${3:-}" = --inside ]; then
    out=$(mktemp -d)
    for loop in $(seq "$loops"); do
        (
            failed=0
            for _ in $(seq $((runs / loops))); do
                "$bin/gl_tests" --gtest_filter=StartupTest.RenderStateIsSet >/dev/null 2>&1 ||
                    failed=$((failed + 1))
            done
            echo "$failed" >"$out/$loop"
        ) &
    done
    wait
    cat "$out"/* | awk '{ total += $1 } END { print total }'
    rm -rf "$out"
    exit 0
fi

# The load: one busy loop per processor, for the length of the measurement.
load_pids=()
for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    load_pids+=($!)
done
trap 'kill "${load_pids[@]}" 2>/dev/null' EXIT

for options in "-screen 0 1280x1024x24" "-screen 0 1280x1024x24 -noreset"; do
    failed=$(xvfb-run -a -s "$options" bash "$0" "$bin" "$runs" --inside)
    printf '%-38s %5d of %d runs failed\n' "Xvfb $options:" "$failed" "$runs"
done
