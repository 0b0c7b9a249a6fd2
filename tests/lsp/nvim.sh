#!/usr/bin/env bash
# vantorel-lsp in a real editor: Debian's Neovim, headless, its built-in LSP
# client driven by tests/lsp/nvim_client.lua, on a block file with a mistake,
# once counting positions in UTF-16 and once in UTF-8 (offered, so agreed).
# What the client saw is compared byte for byte with what is expected.
#
#   nvim.sh LSP
#
# Exit status 0 is a pass, 77 a skip (no Neovim, or no OpenGL context
# without a display, outside CI), anything else a failure.
set -u
export LC_ALL=C
lsp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL (nvim): $*" >&2
    for file in result.txt err.txt nvim.log; do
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
cat >scene.glsl <<'GLSL'
Two blocks; the vertex shader has a mistake on line 4, after characters of more bytes than UTF-16 units.
#beginglsl vertexshader vs
#version 330 core
void main() { /* ü😀 */ gl_Position = x; }
#endglsl
#beginglsl fragmentshader fs
#version 330 core
out vec4 color;
void main() { color = vec4(1.0); }
#endglsl
GLSL
cp scene.glsl original.glsl

# The columns Neovim gives are bytes, whatever the encoding agreed.
for encoding in utf-16 utf-8; do
    cp original.glsl scene.glsl
    cat >expected.txt <<TEXT
position encoding $encoding
diagnostic 4:42 severity 1: \`x' undeclared
fixed: no diagnostics
diagnostic 4:42 severity 1: \`y' undeclared
symbol vs vertexshader lines 2-5
symbol fs fragmentshader lines 6-10
workspace symbol fs fragmentshader line 6
exit status 0
TEXT
    : >err.txt
    rm -f result.txt
    HOME=$work/home XDG_STATE_HOME=$work/home XDG_CACHE_HOME=$work/home \
        NVIM_LOG_FILE=$work/nvim.log ENCODING=$encoding VANTOREL_LSP=$lsp \
        SHADER_FILE=$work/scene.glsl RESULT_FILE=$work/result.txt ERR_FILE=$work/err.txt \
        timeout 180 nvim --headless -u NONE -i NONE -n \
        -c "luafile $here/nvim_client.lua" </dev/null >nvim.out 2>&1
    status=$?
    grep -q "shaders are not compiled" err.txt && skip "$(cat err.txt)"
    [ "$status" -eq 0 ] || fail "nvim ($encoding) ended with status $status"
    cmp -s expected.txt result.txt ||
        fail "the client ($encoding) saw otherwise: $(diff expected.txt result.txt)"
done
echo "pass"
