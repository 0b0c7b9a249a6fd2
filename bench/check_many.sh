#!/usr/bin/env bash
# vantorel-check on many files in one call, as a project's CI checks its
# shaders: 100 block files of one fragment shader each, each shader a little
# different, without any display and with Mesa's shader cache off (as the
# checker runs). Alternating, run after run:
#   - the checker given the 100 files in one call (--jobs at its default:
#     more threads only once the check lasts; --jobs 1; and --jobs 8), and
#     at its default with three -D, which every shader is given;
#   - glslangValidator (package glslang-tools) given the 100 shaders in one call;
#   - the checker called 100 times, a file each;
#   - the checker in one call with llvmpipe's drawing threads, which it
#     otherwise turns off (LP_NUM_THREADS=0).
# Prints the medians and the ratios to glslangValidator's time and to the 100
# calls.
#
#   bench/check_many.sh BIN_DIR [RUNS [SHAPE]]    (default 15 of each, small)
#
# SHAPE small: the viewer's default fragment shader, seven lines; large: a
# shader of twenty functions with loops (about 110 lines), nearer the size
# of a real project's shaders, where the compilers' work outweighs the
# driver's start-up.
set -euo pipefail
BENCH_NAME=check_many
. "$(dirname "$0")/check_common.sh"
export LC_ALL=C # EPOCHREALTIME with a point
unset DISPLAY WAYLAND_DISPLAY
export MESA_SHADER_CACHE_DISABLE=true
bin=$(cd "$1" && pwd)
runs=${2:-15}
shape=${3:-small}
case $shape in
small | large) ;;
*) echo "$BENCH_NAME: SHAPE is small or large, not $shape" >&2; exit 2 ;;
esac
check="$bin/vantorel-check"
files=100
need_glslang
enter_work_folder
# The shader numbered $1, of the shape asked for.
shader_text() {
    local f
    echo "#version 330 core"
    echo "in vec3 theColor;"
    echo "out vec4 FragColor;"
    if [ "$shape" = small ]; then
        printf 'void main()\n{\n    FragColor = vec4(theColor * 0.%s, 1.0);\n}\n' "$1"
        return
    fi
    echo "uniform float t;"
    for f in $(seq 0 19); do
        printf 'vec3 f%s(vec3 p, float k) {\n' "$f"
        printf '    vec3 q = p * %s.0 + vec3(k, 0.%s, sin(k));\n' "$((f + 1))" "$1"
        printf '    for (int j = 0; j < 4; ++j) { q = abs(q) / dot(q, q) - vec3(0.5); }\n'
        printf '    return mix(q, p, clamp(k * 0.%s, 0.0, 1.0));\n}\n' "$((f + 1))"
    done
    printf 'void main()\n{\n    vec3 c = theColor;\n'
    for f in $(seq 0 19); do
        printf '    c = f%s(c, t + %s.0);\n' "$f" "$f"
    done
    printf '    FragColor = vec4(c, 1.0);\n}\n'
}
for i in $(seq -w 1 "$files"); do
    shader=$(shader_text "$i")
    printf '#beginglsl fragmentshader shader%s\n%s\n#endglsl\n' "$i" "$shader" >"s$i.glsl"
    printf '%s\n' "$shader" >"s$i.frag"
done
"$check" s*.glsl >check.out || { cat check.out; exit 1; }
glslangValidator s*.frag >glslang.out || { cat glslang.out; exit 1; }

each_alone() {
    local file
    for file in s*.glsl; do
        "$check" "$file" || return 1
    done
}

: >one-call.times
: >defines.times
: >one-job.times
: >eight-jobs.times
: >glslang.times
: >alone.times
: >threads.times
for run in $(seq "$runs"); do
    elapsed "$check" s*.glsl >>one-call.times
    elapsed "$check" -D QUALITY=2 -D HIGH_QUALITY -D 'TINT=vec3(0.5)' s*.glsl >>defines.times
    elapsed "$check" --jobs 1 s*.glsl >>one-job.times
    elapsed "$check" --jobs 8 s*.glsl >>eight-jobs.times
    elapsed glslangValidator s*.frag >>glslang.times
    elapsed env LP_NUM_THREADS="$(nproc)" "$check" s*.glsl >>threads.times
    elapsed each_alone >>alone.times
done

glslang=$(median_ms glslang.times)
alone=$(median_ms alone.times)
printf '%-44s %10s %16s %14s\n' "$files $shape files, median of $runs runs" "time" "/ glslang" "/ 100 calls"
row() {
    local time
    time=$(median_ms "$2")
    printf '%-44s %7s ms %16.2f %14.2f\n' "$1" "$time" \
        "$(awk -v a="$time" -v b="$glslang" 'BEGIN { print a / b }')" \
        "$(awk -v a="$time" -v b="$alone" 'BEGIN { print a / b }')"
}
row "vantorel-check, one call (default --jobs)" one-call.times
row "  the same with three -D" defines.times
row "vantorel-check, one call, --jobs 1" one-job.times
row "vantorel-check, one call, --jobs 8" eight-jobs.times
row "  the same with llvmpipe's $(nproc) threads" threads.times
row "glslangValidator, one call" glslang.times
row "vantorel-check, $files calls" alone.times
