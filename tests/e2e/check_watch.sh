#!/usr/bin/env bash
# vantorel-check --watch: after the first check it waits, using no processor
# time, and checks again on every save, whether the file is written in place
# or a new file is renamed over it.
#
#   check_watch.sh CHECK SHADER_FILE
set -u
export LC_ALL=C
check=$1
shader_file=$2

fail() {
    echo "FAIL (watch): $*" >&2
    [ -f out.txt ] && { echo "--- out.txt:" >&2; cat out.txt >&2; }
    [ -f err.txt ] && { echo "--- err.txt:" >&2; cat err.txt >&2; }
    exit 1
}

# The checker compiles on a hidden OpenGL context: an X server of its own.
if [ -z "${VANTOREL_E2E_SERVER:-}" ]; then
    if ! command -v xvfb-run >/dev/null; then
        [ -n "${CI:-}" ] && fail "xvfb-run is not installed"
        echo "skipped: xvfb-run is not installed"
        exit 77
    fi
    export VANTOREL_E2E_SERVER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# wait_for TEXT COUNT: standard output comes to hold COUNT lines with TEXT.
wait_for() {
    local tries=0
    while [ "$(grep -c -F -- "$1" out.txt)" -lt "$2" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "no $2 lines with '$1'"
        kill -0 "$pid" 2>/dev/null || fail "the checker ended"
        sleep 0.1
    done
}

# The processor time the checker has used, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$pid/stat"
}

cp "$shader_file" watched.glsl
"$check" --watch watched.glsl >out.txt 2>err.txt &
pid=$!
wait_for "watched.glsl: 5 of 5 shaders compile" 1

# Waiting for a change costs nothing: under 5 ticks (50 ms) in 2 s.
before=$(cpu_ticks)
sleep 2
used=$(($(cpu_ticks) - before))
[ "$used" -le 5 ] || fail "the idle watch used $used clock ticks in 2 s"

# Saved in place, with a mistake.
sed 's/FragColor = vec4(theColor, 1.0);/FragColor = vec4(undeclaredColor, 1.0);/' \
    "$shader_file" >edited.glsl
mistake_line=$(grep -n -F 'undeclaredColor' edited.glsl | cut -d: -f1)
[ -n "$mistake_line" ] || fail "the edit did not apply"
cat edited.glsl >watched.glsl
wait_for "watched.glsl: 1 of 5 shaders do not compile" 1
grep -q "^watched.glsl:$mistake_line: " out.txt || fail "no diagnostic at line $mistake_line"
[ "$(grep -c -E '^==== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ====$' out.txt)" = 1 ] ||
    fail "not one separator with the time"

# A new file renamed over the old one, as many editors save.
cp "$shader_file" replacement.glsl
mv replacement.glsl watched.glsl
wait_for "watched.glsl: 5 of 5 shaders compile" 2
[ "$(grep -c '^==== ' out.txt)" = 2 ] || fail "not two separators"
[ "$(grep -c ' blocks$' out.txt)" = 3 ] || fail "not three checks"
[ -s err.txt ] && fail "something on standard error"
echo "passed: watch"
