#!/usr/bin/env bash
# The install test again, on a build of its own with the shared manager
# (BUILD_SHARED_LIBS=ON): libshadermgr.so with its SONAME and links, found
# by the installed programs and by other projects; and cpack on that build
# makes Debian packages with the library in one of its own.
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
bash "$source/tests/install/install_test.sh" "$build" "$source" || exit 1

fail() {
    echo "FAIL (install, shared): $*" >&2
    exit 1
}
missing=()
for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ -n "${CI:-}" ] && fail "these are needed: ${missing[*]}"
    echo "the packages are not checked: no ${missing[*]} here"
    exit 0
fi
(cd "$build" && cpack -G DEB -B "$build/packages") >"$build/cpack.log" 2>&1 ||
    { cat "$build/cpack.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
major=${version%%.*}
arch=$(dpkg --print-architecture)
lib_deb="$build/packages/libshadermgr${major}_${version}_$arch.deb"
programs_deb="$build/packages/vantorel_${version}_$arch.deb"
dev_deb="$build/packages/libglshadermgr-dev_${version}_$arch.deb"
for deb in "$lib_deb" "$programs_deb" "$dev_deb"; do
    [ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$build/packages")"
done
contents() {
    dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|^\./||'
}
contents "$lib_deb" | grep -qE "^usr/lib/(.*/)?libshadermgr\.so\.$version\$" ||
    fail "the library's package holds no libshadermgr.so.$version: $(contents "$lib_deb")"
! contents "$programs_deb" | grep -q libshadermgr || fail "the programs' package holds the library"
contents "$dev_deb" | grep -qE '^usr/lib/(.*/)?libshadermgr\.so$' ||
    fail "the development package holds no libshadermgr.so"
needed="libshadermgr$major (= $version)"
for deb in "$programs_deb" "$dev_deb"; do
    grep -qF "$needed" <<<"$(dpkg-deb -f "$deb" Depends)" ||
        fail "$(basename "$deb") does not depend on $needed: $(dpkg-deb -f "$deb" Depends)"
done
echo "passed: install, shared, and its packages"
