#!/usr/bin/env bash
# cpack -G DEB: a Debian package with everything installed, and its run-time
# libraries declared.
#
#   package_test.sh BUILD_DIR
set -u
build=$1

fail() {
    echo "FAIL (package): $*" >&2
    exit 1
}

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
    [ -n "${CI:-}" ] && fail "dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed"
    echo "skipped: no dpkg-deb or dpkg-shlibdeps here"
    exit 77
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; fail "cpack failed"; }
package=$(ls "$out"/vantorel_*.deb 2>/dev/null | head -n 1)
[ -n "$package" ] || fail "no package made"

contents=$(dpkg-deb -c "$package" | awk '{ print $6 }')
for file in ./usr/bin/vantorel ./usr/bin/vantorel-gallery ./usr/bin/vantorel-check \
    ./usr/libexec/vantorel/vantorel ./usr/share/vantorel/Vantorel.glsl \
    ./usr/include/GlShaderMgr.h; do
    grep -qx -- "$file" <<<"$contents" || fail "$file is not in the package"
done
grep -q '^\./usr/lib.*/libshadermgr\.a$' <<<"$contents" || fail "the library is not in the package"
grep -q '^\./usr/lib.*/cmake/GlShaderMgr/GlShaderMgrConfig\.cmake$' <<<"$contents" ||
    fail "the CMake package is not in the package"

depends=$(dpkg-deb -f "$package" Depends)
for library in libglfw3 libglew libpng16-16 libstdc++6; do
    grep -q "$library" <<<"$depends" || fail "$library is not among the dependencies: $depends"
done
[ "$(dpkg-deb -f "$package" Package)" = vantorel ] || fail "wrong package name"
echo "passed: package"
