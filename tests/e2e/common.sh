# What the end-to-end scripts share; sourced after the script has defined
# fail MESSAGE.

# Skips the case (exit status 77), unless CI is set: there it fails.
skip() {
    [ -n "${CI:-}" ] && fail "$1"
    echo "skipped: $1"
    exit 77
}

# Runs this script again, with the arguments given, in an X server of its
# own, unless it runs in one already; EXTRA_OPTIONS go to the server. The
# server does not reset when its last client leaves (-noreset): a client
# connecting while it resets would fail.
#
#   own_x_server EXTRA_OPTIONS "$@"
own_x_server() {
    local extra=$1
    shift
    [ -n "${VANTOREL_E2E_SERVER:-}" ] && return 0
    command -v xvfb-run >/dev/null || skip "xvfb-run is not installed"
    export VANTOREL_E2E_SERVER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset${extra:+ $extra}" bash "$0" "$@"
}

# color_near "R,G,B" "R,G,B" TOLERANCE: whether two colours are within
# TOLERANCE of each other in every channel.
color_near() {
    local a b i d
    IFS=, read -r -a a <<<"$1"
    IFS=, read -r -a b <<<"$2"
    for i in 0 1 2; do
        d=$((a[i] - b[i]))
        [ "${d#-}" -le "$3" ] || return 1
    done
}
