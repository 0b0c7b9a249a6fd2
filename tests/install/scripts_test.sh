#!/usr/bin/env bash
# The set-up scripts and the README's commands, run as a new user runs them.
#
#   scripts_test.sh CASE SOURCE_DIR
#
#   install-deps  scripts/install-deps.sh reads every option and refuses an
#                 unknown one, before it does anything (--list: it installs
#                 nothing here);
#   readme-build  after scripts/run-viewer.sh's configuration (no tests), the
#                 README's "Building by hand" configures a build with tests,
#                 and runs them on an X server as the test command does.
set -u
export LC_ALL=C
case_name=$1
source=$(realpath "$2")

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs install-deps.sh with ARGS; its status, standard output and standard
# error go to status, out and err.
install_deps() {
    bash "$source/scripts/install-deps.sh" "$@" >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

case_install_deps() {
    local usage="usage: $source/scripts/install-deps.sh [--tests] [--xvfb] [--fuzz] [--bench]"
    usage+=" [--packages] [--fresh-debian] [--list]"
    install_deps --list
    [ "$status" = 0 ] && [ -z "$err" ] || fail "--list: status $status, '$err'"
    local alone=$out
    grep -qx cmake <<<"$alone" || fail "--list does not list cmake: $alone"
    # Every option counts, in any order, and each package comes once.
    install_deps --fuzz --list --tests
    [ "$status" = 0 ] && [ -z "$err" ] || fail "--fuzz --list --tests: status $status, '$err'"
    local package
    for package in cmake clang libgtest-dev xvfb; do
        grep -qx "$package" <<<"$out" || fail "--fuzz --list --tests does not list $package"
    done
    [ -z "$(sort <<<"$out" | uniq -d)" ] || fail "a package listed twice: $(sort <<<"$out" | uniq -d)"
    # An unknown option anywhere is named, with the usage, and nothing done.
    local options
    for options in "--bogus" "--list --bogus" "--list --tests --bogus"; do
        # shellcheck disable=SC2086 # the options are words
        install_deps $options
        [ "$status" = 2 ] && [ -z "$out" ] &&
            [ "$err" = "install-deps: unknown option --bogus"$'\n'"$usage" ] ||
            fail "$options: status $status, said '$out', '$err'"
    done
}

# The "Building by hand" commands of the README, one a line.
readme_commands() {
    sed -n '/^## Building by hand/,/^## /p' "$source/README.md" |
        sed -n '/^```sh/,/^```/p' | grep -v '^```'
}

case_readme_build() {
    command -v cmake >/dev/null || fail "cmake is needed"
    local build="$work/build" viewer_configure readme_configure
    viewer_configure=$(grep -E '^cmake -S \. -B build( |$)' "$source/scripts/run-viewer.sh")
    readme_configure=$(readme_commands | grep -E '^cmake -S \. -B build( |$)')
    [ -n "$viewer_configure" ] || fail "no configuration in scripts/run-viewer.sh"
    [ -n "$readme_configure" ] || fail "no configuration in the README's Building by hand"
    cd "$source" || exit 1
    local command
    for command in "$viewer_configure" "$readme_configure"; do
        eval "${command/ -B build/ -B \"\$build\"}" >"$work/configure.log" 2>&1 ||
            { cat "$work/configure.log" >&2; fail "$command failed"; }
    done
    local tests
    tests=$(cd "$build" && ctest -N | sed -n 's/^Total Tests: //p')
    [ "${tests:-0}" -gt 0 ] ||
        fail "after scripts/run-viewer.sh, '$readme_configure' configures no test"
    # The X server of the README's test command is the test command's.
    local server_options='-s "[^"]*"'
    local readme_server script_server
    readme_server=$(readme_commands | grep -E '^\(cd build && xvfb-run' | grep -oE -- "$server_options")
    script_server=$(grep -E 'xvfb-run' "$source/scripts/run-tests.sh" | grep -oE -- "$server_options")
    [ -n "$script_server" ] || fail "no xvfb-run in scripts/run-tests.sh"
    [ "$readme_server" = "$script_server" ] ||
        fail "the README runs the tests under xvfb-run ${readme_server:-with no server options}, the test command $script_server"
}

case "$case_name" in
install-deps | readme-build) "case_${case_name//-/_}" ;;
*) fail "unknown case" ;;
esac
echo "passed: $case_name"
