#!/usr/bin/env bash
# vantorel-lsp's language features in a real editor: Debian's Neovim,
# headless, its built-in LSP client driven by tests/lsp/nvim_language.lua
# with the programs of the README's configuration, once counting positions
# in UTF-16 and once in UTF-8 (offered, so agreed). What the client saw is
# compared byte for byte with what is expected.
#
#   nvim_language.sh LSP
#
# Exit status 0 is a pass, 77 a skip (no Neovim, or no OpenGL context
# without a display, outside CI), anything else a failure.
set -u
export LC_ALL=C
lsp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL (nvim, language): $*" >&2
    for file in result.txt err.txt nvim.out; do
        [ -f "$file" ] && { echo "--- $file:" >&2; cat "$file" >&2; }
    done
    exit 1
}

. "$here/../e2e/common.sh"

command -v nvim >/dev/null || skip "Neovim is not installed (scripts/install-deps.sh --tests)"
unset DISPLAY WAYLAND_DISPLAY # the server needs no display

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir home
# The fragment shader's main has a mistake after characters of more bytes
# than UTF-16 units.
cat >original.glsl <<'GLSL'
A vertex shader joined to a code block, a fragment and a geometry shader.
#beginglsl codeblock common
#version 330 core
float shade(vec3 n, float k) { return dot(n, n) * k; }
#endglsl
#beginglsl vertexshader vs
layout (location = 0) in vec3 pos;
out vec3 theColor;
void main() { theColor = pos * shade(pos, 2.0); gl_Position = vec4(pos, 1.0); }
#endglsl
#beginglsl fragmentshader fs
#version 330 core
in vec3 theColor;
out vec4 FragColor;
uniform sampler2D tex;
void main() { /* ü😀 */ FragColor = texture(tex, theColor.xy) * vec4(theColr, 1.0); }
#endglsl
#beginglsl geometryshader gs
#version 330 core
layout(points) in;
layout(points, max_vertices = 1) out;
void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }
#endglsl
GLSL

# Lines and columns as Neovim gives them (bytes, from 1), whatever the
# encoding agreed.
cat >expected.txt <<'TEXT'
diagnostics: `theColr' undeclared; cannot construct `vec4' from a non-numeric data type; operands to arithmetic operators must be numeric
hover on a built-in: 57 lines: vec4 texture(sampler1D, float) ... built-in
hover on a joined block's function: 2 lines: float shade(vec3 n, float k) ... in block `common`, line 4
definition of shade: line 4, byte 6
reference 8:10 out vec3 theColor;
reference 9:15 void main() { theColor = pos * shade(pos, 2.0); gl_Position = vec4(pos, 1.0); }
reference 13:9 in vec3 theColor;
reference 16:53 void main() { /* ü😀 */ FragColor = texture(tex, theColor.xy) * vec4(theColr, 1.0); }
completion of Emi in the geometry shader: EmitVertex=Function, EmitStreamVertex none
completion of gl_ in the vertex shader: gl_Position=Variable, gl_VertexID=Variable, gl_in none
completion of gl_ in the geometry shader: gl_Position=Variable, gl_VertexID none, gl_in=Variable
completion of sh in the vertex shader: shade=Function
signature float shade(vec3 n, float k), parameter 1: float k
signature help shown: 1 lines: float shade(vec3 n, float k) ... float shade(vec3 n, float k)
quick fixes offered: Change `theColr' to `theColor'
fixed: void main() { /* ü😀 */ FragColor = texture(tex, theColor.xy) * vec4(theColor, 1.0); }
no diagnostics
renamed on line 8: 1
renamed on line 9: 1
renamed on line 13: 1
renamed on line 16: 2
diagnostics after the rename: 0
exit status 0
TEXT

for encoding in utf-16 utf-8; do
    cp original.glsl scene.glsl
    : >err.txt
    rm -f result.txt
    HOME=$work/home XDG_STATE_HOME=$work/home XDG_CACHE_HOME=$work/home \
        NVIM_LOG_FILE=$work/nvim.log ENCODING=$encoding VANTOREL_LSP=$lsp \
        SHADER_FILE=$work/scene.glsl RESULT_FILE=$work/result.txt ERR_FILE=$work/err.txt \
        timeout 180 nvim --headless -u NONE -i NONE -n \
        -c "luafile $here/nvim_language.lua" </dev/null >nvim.out 2>&1
    status=$?
    grep -q "shaders are not compiled" err.txt && skip "$(cat err.txt)"
    [ "$status" -eq 0 ] || fail "nvim ($encoding) ended with status $status"
    cmp -s expected.txt result.txt ||
        fail "the client ($encoding) saw otherwise: $(diff expected.txt result.txt)"
done
echo "pass"
