#!/usr/bin/env bash
# Short OpenGL test runs against one X server, with the server resetting when
# its last client leaves (Xvfb's default) and with -noreset, side by side,
# while every processor is kept busy: how many runs fail to open the display,
# and how long they take. Then connections in quick succession (the test
# xserver_tests makes, 1,000 of them), which meet a resetting server far more
# often than whole test programs do.
#
#   bench/xserver_reset.sh BIN_DIR [RUNS]    (default 1000 runs per server)
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-1000}
loops=${XSERVER_RESET_LOOPS:-2} # runs going on at once: clients come and go, and the server is often left with none

# Inside a server: the runs, in $loops loops at once; prints how many failed.
if [ "${3:-}" = --inside ]; then
    out=$(mktemp -d)
    for loop in $(seq "$loops"); do
        (
            failed=0
            for _ in $(seq $((runs / loops))); do
                "$bin/gl_tests" --gtest_filter=StartupTest.AllEntryPointsPresentOnThisContext >/dev/null 2>&1 ||
                    failed=$((failed + 1))
            done
            echo "$failed" >"$out/$loop"
        ) &
    done
    wait
    failed=$(cat "$out"/* | awk '{ total += $1 } END { print total }')
    rm -rf "$out"
    # Connections: 200 in each of 5 repeats; a repeat reports how many failed
    # (and fails, which is what is measured here).
    refused=$({ "$bin/xserver_tests" --gtest_repeat=5 2>&1 || true; } |
        sed -n 's/^\([0-9]*\) of 200 connections.*/\1/p' | awk '{ total += $1 } END { print total + 0 }')
    echo "$failed $refused"
    exit 0
fi

# The load: one busy loop per processor, for the length of the measurement.
load_pids=()
for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    load_pids+=($!)
done
trap 'kill "${load_pids[@]}" 2>/dev/null' EXIT

printf '%-36s %22s %12s %26s\n' "X server" "GL test runs failed" "seconds" "connections refused"
for options in "-screen 0 1280x1024x24" "-screen 0 1280x1024x24 -noreset"; do
    start=$(date +%s)
    read -r failed refused < <(xvfb-run -a -s "$options" bash "$0" "$bin" "$runs" --inside)
    printf '%-36s %13d of %-6d %12d %16d of 1000\n' "Xvfb $options" "$failed" "$runs" \
        $(($(date +%s) - start)) "$refused"
done
