#!/usr/bin/env bash
# The install test again, on a build of its own with the shared manager
# (BUILD_SHARED_LIBS=ON): libshadermgr.so with its SONAME and links, found
# by the installed programs and by other projects.
#
#   shared_install_test.sh SOURCE_DIR
set -u
source=$(realpath "$1")

build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
{
    cmake -S "$source" -B "$build" -DBUILD_SHARED_LIBS=ON -DVANTOREL_BUILD_TESTS=OFF \
        -DVANTOREL_WARNINGS_AS_ERRORS=ON &&
        cmake --build "$build" --parallel 4
} >"$build/build.log" 2>&1 || {
    cat "$build/build.log" >&2
    echo "FAIL (install, shared): the build failed" >&2
    exit 1
}
bash "$source/tests/install/install_test.sh" "$build" "$source"
