#!/usr/bin/env bash
# The start-up cost of vantorel-check against glslangValidator (Khronos'
# reference GLSL front end, package glslang-tools) on the same one-shader
# file, run after run, alternating, without any display. Prints the medians
# and the ratio, with Mesa's shader cache off (as the checker runs) and on,
# and the checker's cost without a context (--version) as the floor of
# starting the program at all.
#
#   bench/check_startup.sh BIN_DIR [RUNS]    (default 200 of each)
set -euo pipefail
BENCH_NAME=check_startup
. "$(dirname "$0")/check_common.sh"
export LC_ALL=C # EPOCHREALTIME with a point
unset DISPLAY WAYLAND_DISPLAY
bin=$(cd "$1" && pwd)
runs=${2:-200}
check="$bin/vantorel-check"
need_glslang
enter_work_folder
# The viewer's default fragment shader, as a file of one block and by itself.
shader='#version 330 core
in vec3 theColor;
out vec4 FragColor;
void main()
{
    FragColor = vec4(theColor, 1.0);
}'
printf '#beginglsl fragmentshader fragmentShader_Vantorel\n%s\n#endglsl\n' "$shader" >one.glsl
printf '%s\n' "$shader" >one.frag
"$check" one.glsl >check.out || { cat check.out; exit 1; }
glslangValidator one.frag >glslang.out || { cat glslang.out; exit 1; }


# measure NAME: RUNS alternating runs of both, into NAME.check and NAME.glslang.
measure() {
    : >"$1.check"
    : >"$1.glslang"
    local run
    for run in $(seq "$runs"); do
        elapsed "$check" one.glsl >>"$1.check"
        elapsed glslangValidator one.frag >>"$1.glslang"
    done
}

export MESA_SHADER_CACHE_DISABLE=true
measure cache-off
: >floor.check
for run in $(seq "$runs"); do
    elapsed "$check" --version >>floor.check
done
unset MESA_SHADER_CACHE_DISABLE
"$check" one.glsl >/dev/null # the cache holds the shader from here on
measure cache-on

printf '%-30s %16s %18s %8s\n' "median of $runs runs" "vantorel-check" "glslangValidator" "ratio"
for name in cache-off cache-on; do
    checker=$(median_ms "$name.check")
    reference=$(median_ms "$name.glslang")
    printf '%-30s %13s ms %15s ms %8.2f\n' "Mesa's shader cache ${name#cache-}" "$checker" \
        "$reference" "$(awk -v a="$checker" -v b="$reference" 'BEGIN { print a / b }')"
done
printf '%-30s %13s ms\n' "vantorel-check --version" "$(median_ms floor.check)"
