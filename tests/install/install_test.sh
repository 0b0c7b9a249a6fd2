#!/usr/bin/env bash
# cmake --install into a temporary prefix: the files land where they should,
# other projects build against the installed shader manager with CMake and
# with pkg-config alone, the installed commands start from any folder and
# answer their options, and each has its manual.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
#
# The build may make the manager static (the default) or shared
# (BUILD_SHARED_LIBS=ON); the test checks the library it made.
set -u
export LC_ALL=C
build=$(realpath "$1")
source=$(realpath "$2")

fail() {
    echo "FAIL (install): $*" >&2
    exit 1
}

cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
version=$(cached CMAKE_PROJECT_VERSION)
shared=$(cached BUILD_SHARED_LIBS)
case "$shared" in ON | on | TRUE | true | 1 | YES | yes) shared=yes ;; *) shared=no ;; esac

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >"$prefix/install.log" 2>&1 ||
    { cat "$prefix/install.log" >&2; fail "cmake --install failed"; }
cd "$prefix/usr" || exit 1
for file in bin/vantorel bin/vantorel-gallery bin/vantorel-check libexec/vantorel/vantorel \
    share/vantorel/Vantorel.glsl include/GlShaderMgr/GlShaderMgr.h; do
    [ -f "$file" ] || fail "$file is not installed"
done
[ ! -e include/GlShaderMgr.h ] || fail "the header is loose in include/, not in a folder of its own"
# The licence, in the project's documentation folder; the copyright and
# changelog files in Debian's form, in folders named after the packages, are
# the packages' alone.
[ -f share/doc/Vantorel/LICENSE ] || fail "the licence is not in share/doc/Vantorel"
for folder in share/doc/vantorel share/doc/libglshadermgr-dev; do
    [ ! -e "$folder" ] || fail "$folder, a Debian package's, is installed"
done
for program in bin/vantorel bin/vantorel-gallery bin/vantorel-check libexec/vantorel/vantorel; do
    [ -x "$program" ] || fail "$program cannot be run"
done
config=$(ls lib*/cmake/GlShaderMgr/GlShaderMgrConfig.cmake \
    lib*/*/cmake/GlShaderMgr/GlShaderMgrConfig.cmake 2>/dev/null | head -n 1)
[ -n "$config" ] || fail "no CMake package"
libdir=${config%/cmake/GlShaderMgr/GlShaderMgrConfig.cmake}
[ -f "$libdir/pkgconfig/glshadermgr.pc" ] || fail "no pkg-config file in $libdir/pkgconfig"

# The library, as the build made it: an archive, or a shared library named
# by its major version with the usual links.
if [ "$shared" = yes ]; then
    major=${version%%.*}
    [ -f "$libdir/libshadermgr.so.$version" ] && [ ! -L "$libdir/libshadermgr.so.$version" ] ||
        fail "no libshadermgr.so.$version"
    [ "$(readlink "$libdir/libshadermgr.so.$major")" = "libshadermgr.so.$version" ] ||
        fail "libshadermgr.so.$major is not a link to libshadermgr.so.$version"
    [ "$(readlink "$libdir/libshadermgr.so")" = "libshadermgr.so.$major" ] ||
        fail "libshadermgr.so is not a link to libshadermgr.so.$major"
    soname=$(objdump -p "$libdir/libshadermgr.so.$version" | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "libshadermgr.so.$major" ] || fail "the library's SONAME is '$soname'"
    [ ! -e "$libdir/libshadermgr.a" ] || fail "a shared build installed the archive too"
else
    [ -f "$libdir/libshadermgr.a" ] || fail "the library is not installed"
    ! ls "$libdir"/libshadermgr.so* >/dev/null 2>&1 ||
        fail "a static build installed a shared library"
fi

shader_file="$prefix/usr/share/vantorel/Vantorel.glsl"

# Another project, built against the installed tree only, with CMake and
# with pkg-config.
flags=$(bash "$source/tests/install/consumer/check_consumer.sh" "$prefix/consumer" "$shader_file" \
    "$prefix/usr") || fail "another project cannot use the installed manager"
grep -q -- "-I$prefix/usr/include/GlShaderMgr\b" <<<"$flags" ||
    fail "pkg-config does not point at the installed header's folder: $flags"

# The installed commands find the shader file from anywhere, here a folder
# of their own without one.
bash "$source/tests/e2e/viewer.sh" launcher "$prefix/usr/bin/vantorel" "" ||
    fail "the installed viewer does not start well from another folder"
mkdir "$prefix/elsewhere" && cd "$prefix/elsewhere" || exit 1
# The tools need no display server where they were built with EGL; else
# they open a hidden window on an X server of their own.
with_display=()
if ldd "$prefix/usr/bin/vantorel-check" | grep -q 'libEGL\.so'; then
    with_display=(env -u DISPLAY -u WAYLAND_DISPLAY)
elif command -v xvfb-run >/dev/null; then
    with_display=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
elif [ -n "${CI:-}" ]; then
    fail "xvfb-run is needed"
fi
if [ ${#with_display[@]} -gt 0 ]; then
    "${with_display[@]}" "$prefix/usr/bin/vantorel-gallery" pictures >gallery.log 2>&1 ||
        { cat gallery.log >&2; fail "the installed gallery does not run from another folder"; }
    [ -f pictures/contact-sheet.png ] || fail "the installed gallery made no contact sheet"
fi

# Runs a command; its status, standard output and standard error go to
# status, out and err.
run() {
    "$@" >out.txt 2>err.txt
    status=$?
    out=$(cat out.txt)
    err=$(cat err.txt)
}

# Every installed tool answers --help, --version and an unknown option alike.
for program in "$prefix"/usr/bin/vantorel-*; do
    name=$(basename "$program")
    run "$program" --version
    [ "$status" = 0 ] && [ "$out" = "$name (Vantorel) $version" ] && [ -z "$err" ] ||
        fail "$name --version: status $status, said '$out', '$err'"
    run "$program" --bogus
    [ "$status" = 2 ] && [ -z "$out" ] &&
        [ "$err" = "$name: unknown option --bogus (see $name --help)" ] ||
        fail "$name --bogus: status $status, said '$out', '$err'"
    run "$program" --help
    [ "$status" = 0 ] && [[ "$out" == "usage: $name "* ]] && [ -z "$err" ] ||
        fail "$name --help: status $status, said '$out', '$err'"
done

# "--" ends the options: a file or a folder whose name starts with a dash.
if [ ${#with_display[@]} -gt 0 ]; then
    cp "$shader_file" ./-blocks.glsl
    run "$prefix/usr/bin/vantorel-check" -blocks.glsl
    [ "$status" = 2 ] &&
        [ "$err" = "vantorel-check: unknown option -blocks.glsl (see vantorel-check --help)" ] ||
        fail "vantorel-check -blocks.glsl: status $status, said '$err'"
    run "${with_display[@]}" "$prefix/usr/bin/vantorel-check" -- -blocks.glsl
    [ "$status" = 0 ] && [ "$(head -n 1 out.txt)" = "-blocks.glsl: 5 blocks" ] ||
        fail "vantorel-check -- -blocks.glsl: status $status, said '$out', '$err'"
    run "${with_display[@]}" "$prefix/usr/bin/vantorel-gallery" -- -pictures
    [ "$status" = 0 ] && [ -f ./-pictures/contact-sheet.png ] ||
        fail "vantorel-gallery -- -pictures: status $status, said '$out', '$err'"
fi

# A manual for every command, which man reads without a complaint.
if grep -q '^VANTOREL_SCDOC:FILEPATH=/' "$build/CMakeCache.txt"; then
    manuals=yes
elif [ -n "${CI:-}" ]; then
    fail "the build made no manuals: scdoc is needed"
else
    manuals=no
    echo "the manuals are not checked: the build had no scdoc"
fi
if [ "$manuals" = yes ]; then
    for program in "$prefix"/usr/bin/*; do
        name=$(basename "$program")
        page="$prefix/usr/share/man/man1/$name.1.gz"
        [ -f "$page" ] || fail "no manual for $name"
        if command -v man >/dev/null; then
            text=$(MANWIDTH=80 man --warnings -l "$page" 2>man.err) || fail "man cannot read $page"
            [ ! -s man.err ] || { cat man.err >&2; fail "man complains about $page"; }
            grep -q "^ *$name - " <<<"$text" || fail "the manual of $name does not name it"
            # The installed files at the folders of this prefix.
            wide=$(MANWIDTH=1000 man -l "$page" 2>/dev/null)
            elsewhere=$(grep -oE '[^ ]*/(share|libexec)/vantorel/' <<<"$wide" |
                grep -vxE "$prefix/usr/(share|libexec)/vantorel/")
            [ -z "$elsewhere" ] || fail "the manual of $name names $elsewhere"
        elif [ -n "${CI:-}" ]; then
            fail "man (man-db) is needed"
        fi
    done
fi
if [ "$manuals" = yes ] && command -v man >/dev/null; then
    MANWIDTH=1000 man -l "$prefix/usr/share/man/man1/vantorel.1.gz" 2>/dev/null |
        grep -qF "$prefix/usr/share/vantorel/Vantorel.glsl" ||
        fail "the manual of vantorel does not name the installed shader file"
fi
echo "passed: install"
