#!/usr/bin/env bash
# vantorel-lsp in a second real editor: Debian's Emacs with eglot, in batch,
# driven by tests/lsp/eglot_client.el on a block file with a mistake. What
# the client saw is compared byte for byte with what is expected.
#
#   eglot.sh LSP
#
# Exit status 0 is a pass, 77 a skip (no Emacs or eglot, or no OpenGL
# context without a display, outside CI), anything else a failure.
set -u
export LC_ALL=C.UTF-8
lsp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL (eglot): $*" >&2
    for file in result.txt err.txt emacs.out; do
        [ -f "$file" ] && { echo "--- $file:" >&2; cat "$file" >&2; }
    done
    exit 1
}

. "$here/../e2e/common.sh"

command -v emacs >/dev/null || skip "Emacs is not installed (scripts/install-deps.sh --tests)"
[ -d /usr/share/emacs/site-lisp/elpa/eglot-1.9 ] || ls -d /usr/share/emacs/site-lisp/elpa/eglot-* \
    >/dev/null 2>&1 || skip "eglot is not installed (package elpa-eglot)"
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
cat >expected.txt <<'TEXT'
diagnostic 4:38 eglot-error: vantorel: `x' undeclared
fixed: no diagnostics
diagnostic 4:38 eglot-error: vantorel: `y' undeclared
symbol #beginglsl fragmentshader fs
definition 8: out vec4 color;
reference 8: out vec4 color;
reference 9: void main() { color = vec4(1.0); }
renamed on line 8
renamed on line 9
exit status 0
TEXT

: >err.txt
HOME=$work/home VANTOREL_LSP=$lsp SHADER_FILE=$work/scene.glsl RESULT_FILE=$work/result.txt \
    ERR_FILE=$work/err.txt timeout 180 emacs -Q --batch -l "$here/eglot_client.el" \
    </dev/null >emacs.out 2>&1
status=$?
grep -q "shaders are not compiled" err.txt && skip "$(cat err.txt)"
[ "$status" -eq 0 ] || fail "emacs ended with status $status"
cmp -s expected.txt result.txt || fail "the client saw otherwise: $(diff expected.txt result.txt)"
echo "pass"
