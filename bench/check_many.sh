#!/usr/bin/env bash
# vantorel-check on many files in one call, as a project's CI checks its
# shaders: 100 block files of one fragment shader each, each shader a little
# different, without any display and with Mesa's shader cache off (as the
# checker runs). Alternating, run after run:
#   - the checker given the 100 files in one call (--jobs at its default:
#     more threads only once the check lasts; and --jobs 1);
#   - glslangValidator (package glslang-tools) given the 100 shaders in one call;
#   - the checker called 100 times, a file each;
#   - the checker in one call with llvmpipe's drawing threads, which it
#     otherwise turns off (LP_NUM_THREADS=0).
# Prints the medians and the ratios to glslangValidator's time and to the 100
# calls.
#
#   bench/check_many.sh BIN_DIR [RUNS]    (default 15 of each)
set -euo pipefail
BENCH_NAME=check_many
. "$(dirname "$0")/check_common.sh"
export LC_ALL=C # EPOCHREALTIME with a point
unset DISPLAY WAYLAND_DISPLAY
export MESA_SHADER_CACHE_DISABLE=true
bin=$(cd "$1" && pwd)
runs=${2:-15}
check="$bin/vantorel-check"
files=100
need_glslang
enter_work_folder
for i in $(seq -w 1 "$files"); do
    shader="#version 330 core
in vec3 theColor;
out vec4 FragColor;
void main()
{
    FragColor = vec4(theColor * 0.$i, 1.0);
}"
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
: >one-job.times
: >glslang.times
: >alone.times
: >threads.times
for run in $(seq "$runs"); do
    elapsed "$check" s*.glsl >>one-call.times
    elapsed "$check" --jobs 1 s*.glsl >>one-job.times
    elapsed glslangValidator s*.frag >>glslang.times
    elapsed env LP_NUM_THREADS="$(nproc)" "$check" s*.glsl >>threads.times
    elapsed each_alone >>alone.times
done

glslang=$(median_ms glslang.times)
alone=$(median_ms alone.times)
printf '%-44s %10s %16s %14s\n' "$files files, median of $runs runs" "time" "/ glslang" "/ 100 calls"
row() {
    local time
    time=$(median_ms "$2")
    printf '%-44s %7s ms %16.2f %14.2f\n' "$1" "$time" \
        "$(awk -v a="$time" -v b="$glslang" 'BEGIN { print a / b }')" \
        "$(awk -v a="$time" -v b="$alone" 'BEGIN { print a / b }')"
}
row "vantorel-check, one call (default --jobs)" one-call.times
row "vantorel-check, one call, --jobs 1" one-job.times
row "  the same with llvmpipe's $(nproc) threads" threads.times
row "glslangValidator, one call" glslang.times
row "vantorel-check, $files calls" alone.times
