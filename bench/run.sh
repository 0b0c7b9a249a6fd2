#!/usr/bin/env bash
# Every measurement of docs/performance.md, on this machine, in one run:
# the reader against a bare getline loop, the cost of a frame, start-up, idle
# and memory against a bare GLFW program, the checker's start-up against
# glslangValidator, vantorel-live's time from a save to the new picture
# against starting vantorel again, the processor time of vantorel-live's
# moving frames against a bare window's and what it draws when nothing
# changes, vantorel-lsp's time from a change to its diagnostics against a
# vantorel-check process, the GLSL index's queries and updates against the
# driver's compile, and vantorel-lsp's hover, definition and completion
# against a trivial request. Takes about 15 minutes.
#
#   bench/run.sh [RUNS] [IDLE_SECONDS]    (defaults 5 and 10)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
idle=${2:-10}

bash scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=OFF \
    -DVANTOREL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench --parallel >/dev/null

echo "== Machine"
uname -srm
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'
echo "$(nproc) processors, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
echo

echo "== Reading shader files"
(cd build-bench/bin && ./reader_bench --benchmark_min_time=0.5 --benchmark_color=false)
echo

echo "== A frame, per image"
(cd build-bench/bin && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ./frame_bench \
    --benchmark_min_time=0.5 --benchmark_color=false)
echo

echo "== Start-up, idle and memory"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash bench/startup_idle.sh build-bench/bin "$runs" "$idle"
echo

echo "== The checker's start-up against glslangValidator"
bash bench/check_startup.sh build-bench/bin 200
echo
echo "== The checker against the driver's floor (an EGL context and one compile)"
bash bench/check_floor.sh build-bench/bin 101
echo
echo "== The checker on 100 files in one call against glslangValidator and 100 calls"
bash bench/check_many.sh build-bench/bin 15 small
bash bench/check_many.sh build-bench/bin 15 large
echo

echo "== A save in vantorel-live against starting vantorel again"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash bench/live_reload.sh build-bench/bin "$runs" 10 \
    "$idle"
echo

echo "== A moving picture in vantorel-live against a bare window, and what it draws when nothing changes"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash bench/live_frames.sh build-bench/bin "" "$runs" 5
echo

echo "== A change in vantorel-lsp against a vantorel-check process"
(unset DISPLAY WAYLAND_DISPLAY && build-bench/bin/lsp_change build-bench/bin/vantorel-lsp \
    build-bench/bin/vantorel-check 100)
echo

echo "== The GLSL index on 1,001 blocks, and its update against the driver's compile"
(unset DISPLAY WAYLAND_DISPLAY && build-bench/bin/glsl_index_bench 2000 200)
echo

echo "== vantorel-lsp's language on 1,001 blocks, idle and while a 2 s compile runs"
(unset DISPLAY WAYLAND_DISPLAY && build-bench/bin/lsp_language build-bench/bin/vantorel-lsp 500 200)
