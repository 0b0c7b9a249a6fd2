#!/usr/bin/env bash
# vantorel-check against the driver's floor (bench/compile_floor.cpp: an EGL
# context and one compile, nothing else) on the same shader, a small one
# (the viewer's default fragment shader) and a large one
# (bench/shaders/lighting.frag, 5.5 KB), round after round, alternating,
# without any display; the medians of the processor time (user + system)
# and of the wall time, and the ratios. Beside them the floor with GLEW
# loaded (compile_floor_glew: the same, linked with the library the manager
# loads its functions with, which it never initialises), to tell GLEW's
# part, and the checker on an empty file and on a missing one, which need
# no context. With a second BIN_DIR, the checker of that build too.
#
#   bench/check_floor.sh BIN_DIR [ROUNDS [OTHER_BIN_DIR]]    (default 101 rounds)
set -euo pipefail
BENCH_NAME=check_floor
. "$(dirname "$0")/check_common.sh"
export LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY
bin=$(cd "$1" && pwd)
rounds=${2:-101}
other=${3:+$(cd "$3" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
enter_work_folder
printf '#version 330 core\nin vec3 theColor;\nout vec4 FragColor;\nvoid main()\n{\n    FragColor = vec4(theColor, 1.0);\n}\n' >small.frag
cp "$here/shaders/lighting.frag" large.frag
for name in small large; do
    { echo "#beginglsl fragmentshader $name"; cat "$name.frag"; echo '#endglsl'; } >"$name.glsl"
done
: >empty.glsl

commands=()
for name in small large; do
    commands+=("$name:floor" "$bin/compile_floor fragment $name.frag"
               "$name:floor+GLEW" "$bin/compile_floor_glew fragment $name.frag"
               "$name:check" "$bin/vantorel-check $name.glsl")
    [ -z "$other" ] || commands+=("$name:before" "$other/vantorel-check $name.glsl")
done
commands+=("empty:check" "$bin/vantorel-check empty.glsl" "missing:check"
           "$bin/vantorel-check missing.glsl")
python3 "$here/cpu_times.py" "$rounds" "${commands[@]}" >medians.txt

printf '%-30s %14s %11s %14s %11s\n' "median of $rounds rounds" "processor" "/ floor" "wall" "/ floor"
awk '{ split($1, part, ":"); if (part[2] == "floor") { cpu[part[1]] = $2; wall[part[1]] = $3 }
       f = cpu[part[1]]; w = wall[part[1]]
       if (f == "") printf "%-30s %11.2f ms %11s %11.2f ms\n", $1, $2, "", $3
       else printf "%-30s %11.2f ms %11.3f %11.2f ms %11.3f\n", $1, $2, $2 / f, $3, $3 / w }' medians.txt
