#!/usr/bin/env bash
# The tools with a standard stream closed: the next file a tool opens (its
# connection to the X server, a picture it writes) must not take the
# stream's place, or what the tool prints would go into it. Each run must end
# by itself, with the same result as with every stream open.
#
#   tool_streams.sh CHECK GALLERY SHADER_FILE
set -u
export LC_ALL=C
check=$1
gallery=$2
shader_file=$3

fail() {
    echo "FAIL (tool streams): $*" >&2
    exit 1
}

# Through the hidden window on an X server of its own, the path that opens a
# connection; the X server does not reset when its last client leaves.
. "$(dirname "$0")/common.sh"
own_x_server "" "$@"
export VANTOREL_GL_CONTEXT=glfw

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$shader_file" Vantorel.glsl

# run_closed STREAM COMMAND...: runs COMMAND with STREAM closed and the other
# two on /dev/null, for at most a minute; sets status.
run_closed() {
    local stream=$1
    shift
    case $stream in
    stdout) timeout 60 "$@" >&- 2>/dev/null </dev/null ;;
    stderr) timeout 60 "$@" 2>&- >/dev/null </dev/null ;;
    stdin) timeout 60 "$@" <&- >/dev/null 2>/dev/null ;;
    esac
    status=$?
}

"$gallery" expected >/dev/null 2>&1 || fail "the gallery does not run with every stream open"
for closed in stdout stderr stdin; do
    run_closed $closed "$check" Vantorel.glsl
    [ "$status" = 0 ] || fail "the checker ended with status $status with $closed closed"
    # A block that is not there: a message on standard error too.
    run_closed $closed "$check" Vantorel.glsl nope
    [ "$status" = 2 ] || fail "the checker ended with status $status, not 2, with $closed closed"

    rm -rf pictures
    run_closed $closed "$gallery" pictures
    [ "$status" = 0 ] || fail "the gallery ended with status $status with $closed closed"
    for picture in expected/*.png; do
        cmp -s "$picture" "pictures/${picture#expected/}" ||
            fail "pictures/${picture#expected/} differs with $closed closed"
    done
done
echo "passed: tool streams"
