# What the checker's benchmarks share; sourced with BENCH_NAME set.

# Microseconds that the command takes, its output dropped; fails the run when
# the command does.
elapsed() {
    local start=$EPOCHREALTIME end
    "$@" >/dev/null 2>&1 || { echo "$BENCH_NAME: $* failed" >&2; exit 1; }
    end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}

# The median of the microseconds in FILE, in milliseconds.
median_ms() {
    sort -n "$1" | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.1f", m / 1000 }'
}

# Ends the run unless glslangValidator is there.
need_glslang() {
    command -v glslangValidator >/dev/null && return 0
    echo "$BENCH_NAME: glslangValidator is missing (scripts/install-deps.sh --bench)" >&2
    exit 1
}

# Goes into a fresh folder, removed when the run ends.
enter_work_folder() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
}
