#!/usr/bin/env bash
# cmake --install into a temporary prefix: the files land where they should,
# another project builds against the installed shader manager, and the
# installed commands start from any folder.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2

fail() {
    echo "FAIL (install): $*" >&2
    exit 1
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >"$prefix/install.log" 2>&1 ||
    { cat "$prefix/install.log" >&2; fail "cmake --install failed"; }
cd "$prefix/usr" || exit 1
for file in bin/vantorel bin/vantorel-gallery bin/vantorel-check libexec/vantorel/vantorel \
    share/vantorel/Vantorel.glsl include/GlShaderMgr.h; do
    [ -f "$file" ] || fail "$file is not installed"
done
for program in bin/vantorel bin/vantorel-gallery bin/vantorel-check libexec/vantorel/vantorel; do
    [ -x "$program" ] || fail "$program cannot be run"
done
ls lib*/libshadermgr.a >/dev/null 2>&1 || fail "the library is not installed"
ls lib*/cmake/GlShaderMgr/GlShaderMgrConfig.cmake >/dev/null 2>&1 || fail "no CMake package"

# Another project, configured and built against the installed tree only.
consumer="$prefix/consumer"
cmake -S "$source/tests/install/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix/usr" \
    >"$prefix/consumer.log" 2>&1 &&
    cmake --build "$consumer" >>"$prefix/consumer.log" 2>&1 ||
    { cat "$prefix/consumer.log" >&2; fail "the consumer project does not build"; }
listed=$("$consumer/list-blocks" "$prefix/usr/share/vantorel/Vantorel.glsl") ||
    fail "the consumer cannot read the installed shader file"
expected="vertexshader vertexShader_Vantorel
fragmentshader fragmentShader_Vantorel
vertexshader vertexShader_FlatVantorel
fragmentshader fragmentShader_FlatVantorel
fragmentshader fragmentShader_BrightColor"
[ "$listed" = "$expected" ] || fail "the consumer listed: $listed"

# The installed commands find the shader file from anywhere, here a folder
# of their own without one.
bash "$source/tests/e2e/viewer.sh" launcher "$prefix/usr/bin/vantorel" "" ||
    fail "the installed viewer does not start well from another folder"
mkdir "$prefix/elsewhere" && cd "$prefix/elsewhere" || exit 1
if command -v xvfb-run >/dev/null; then
    xvfb-run -a "$prefix/usr/bin/vantorel-gallery" pictures >gallery.log 2>&1 ||
        { cat gallery.log >&2; fail "the installed gallery does not run from another folder"; }
    [ -f pictures/contact-sheet.png ] || fail "the installed gallery made no contact sheet"
fi
echo "passed: install"
