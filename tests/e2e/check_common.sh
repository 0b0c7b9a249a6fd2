# What the checker's end-to-end scripts share; sourced by them with
# SCRIPT_KIND set ("watch", "formats") and $1 CASE, $2 CHECK, $3 SHADER_FILE.
# Defines fail MESSAGE, which shows out.txt and err.txt, and skips the case
# (common.sh) when there is no OpenGL context without a display.
set -u
export LC_ALL=C
case_name=$1
check=$2
shader_file=$3

fail() {
    echo "FAIL ($SCRIPT_KIND $case_name): $*" >&2
    [ -f out.txt ] && { echo "--- out.txt:" >&2; cat out.txt >&2; }
    [ -f err.txt ] && { echo "--- err.txt:" >&2; cat err.txt >&2; }
    exit 1
}

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The checker needs no display server: it makes its OpenGL context through
# EGL, without one.
unset DISPLAY WAYLAND_DISPLAY
"$check" --version >/dev/null || fail "the checker does not start"
if ! "$check" "$shader_file" >/dev/null 2>context.err; then
    grep -q "no OpenGL context" context.err && skip "$(cat context.err)"
fi
rm -f context.err
