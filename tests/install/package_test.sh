#!/usr/bin/env bash
# The Debian packages, built as users build them (scripts/build-packages.sh):
# what each holds and where, what each depends on, and what lintian, Debian's
# package checker, says of them: no error and no warning but the maintainer's
# address, which the packager sets.
#
#   package_test.sh SOURCE_DIR
set -u
export LC_ALL=C
source=$(realpath "$1")

fail() {
    echo "FAIL (package): $*" >&2
    exit 1
}

missing=()
for tool in dpkg-deb dpkg-shlibdeps dpkg-buildflags file scdoc lintian; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ -n "${CI:-}" ] && fail "these are needed: ${missing[*]}"
    echo "skipped: no ${missing[*]} here"
    exit 77
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash "$source/scripts/build-packages.sh" "$out" >"$out/build.log" 2>&1 ||
    { cat "$out/build.log" >&2; fail "scripts/build-packages.sh failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$out/build/CMakeCache.txt")
maintainer=$(sed -n 's/^VANTOREL_PACKAGE_MAINTAINER:[A-Z]*=//p' "$out/build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
programs_deb="$out/vantorel_${version}_$arch.deb"
dev_deb="$out/libglshadermgr-dev_${version}_$arch.deb"
for deb in "$programs_deb" "$dev_deb"; do
    [ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$out")"
done
[ "$(ls "$out"/*.deb | wc -l)" = 2 ] || fail "other packages made: $(ls "$out"/*.deb)"

# The files of a package, one path a line, without the leading "./".
contents() {
    dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|^\./||'
}

expect_files() {
    local deb=$1 listing file
    listing=$(contents "$deb")
    shift
    for file in "$@"; do
        grep -qx -- "$file" <<<"$listing" || fail "$file is not in $(basename "$deb")"
    done
}

# Every program the build made, with its manual; nothing of the library.
programs=(usr/bin/vantorel usr/libexec/vantorel/vantorel)
for target in vantorel-gallery vantorel-check vantorel-live; do
    [ -x "$out/build/bin/$target" ] && programs+=("usr/bin/$target")
done
manuals=()
for program in "${programs[@]}"; do
    [[ "$program" == usr/bin/* ]] && manuals+=("usr/share/man/man1/$(basename "$program").1.gz")
done
expect_files "$programs_deb" "${programs[@]}" "${manuals[@]}" usr/share/vantorel/Vantorel.glsl \
    usr/share/doc/vantorel/copyright usr/share/doc/vantorel/changelog.gz
! contents "$programs_deb" | grep -q -e '^usr/include' -e 'libshadermgr' ||
    fail "the programs' package holds parts of the library"

# The library in the multiarch folder, with everything a user builds with.
expect_files "$dev_deb" usr/include/GlShaderMgr/GlShaderMgr.h \
    "usr/lib/$multiarch/libshadermgr.a" \
    "usr/lib/$multiarch/cmake/GlShaderMgr/GlShaderMgrConfig.cmake" \
    "usr/lib/$multiarch/pkgconfig/glshadermgr.pc" \
    usr/share/doc/libglshadermgr-dev/copyright usr/share/doc/libglshadermgr-dev/changelog.gz
! contents "$dev_deb" | grep -q -e '^usr/bin' -e '^usr/share/vantorel' ||
    fail "the development package holds parts of the programs"

# Run-time libraries from what the programs are linked with; the development
# files of what the header includes and the library links.
depends=$(dpkg-deb -f "$programs_deb" Depends)
for library in libglfw3 libglew libpng16-16 libstdc++6; do
    grep -q "$library" <<<"$depends" || fail "$library is not among the dependencies: $depends"
done
[ "$(dpkg-deb -f "$dev_deb" Depends)" = "libglew-dev, libgl-dev" ] ||
    fail "the development package depends on: $(dpkg-deb -f "$dev_deb" Depends)"

# The licence is the one in LICENSE, in Debian's machine-readable form.
unpacked="$out/unpacked"
dpkg-deb -x "$programs_deb" "$unpacked"
copyright="$unpacked/usr/share/doc/vantorel/copyright"
dep5='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
[ "$(head -n 1 "$copyright")" = "$dep5" ] ||
    fail "the copyright file is not in the machine-readable format"
# The text of the last paragraph, the licence's own.
licence_in_copyright=$(tac "$copyright" | sed '/^License: Expat$/q' | tac | tail -n +2 |
    sed 's/^ //; s/^\.$//')
licence=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")
[ "$licence_in_copyright" = "$licence" ] ||
    fail "the copyright file does not hold the licence of LICENSE"
gzip -dc "$unpacked/usr/share/doc/vantorel/changelog.gz" >"$out/changelog"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest version is not $version"

# The manuals name the folders of /usr, where the package puts the files.
for manual in "${manuals[@]}"; do
    ! gzip -dc "$unpacked/$manual" | grep -qE '/usr/local|/tmp/' ||
        fail "$manual names a folder outside /usr"
done
gzip -dc "$unpacked/usr/share/man/man1/vantorel.1.gz" | grep -qF '/usr/share/vantorel/Vantorel.' ||
    fail "the manual of vantorel does not name /usr/share/vantorel/Vantorel.glsl"

# The description and the changelog name every program.
description=$(dpkg-deb -f "$programs_deb" Description)
for program in "${programs[@]}"; do
    [[ "$program" == usr/bin/vantorel-* ]] || continue
    name=$(basename "$program")
    grep -qw -- "$name" <<<"$description" || fail "the package's description omits $name"
    grep -qw -- "$name" "$out/changelog" || fail "the changelog omits $name"
done

# Built as Debian's CMake helper builds (build type None): dpkg's
# optimisation is the compiler's last word, not a build type's -O3 after it.
cxxflags_level=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS |
    grep -oE -- '-O[0-9s]' | tail -n 1)
for program in "${programs[@]}"; do
    built="$out/build/bin/$(basename "$program")"
    file -b "$built" | grep -q '^ELF' || continue
    levels=$(readelf --debug-dump=info "$built" 2>/dev/null | grep DW_AT_producer |
        grep -F 'GNU C++' |
        awk '{ level = ""; for (i = 1; i <= NF; i++) if ($i ~ /^-O[0-9s]$/) level = $i; print level }' |
        sort -u)
    [ "$levels" = "$cxxflags_level" ] ||
        fail "$(basename "$program") is compiled with ${levels:-no -O}, not dpkg's $cxxflags_level"
done

# Every binary stripped and hardened as Debian's own are.
for program in "${programs[@]}"; do
    file -b "$unpacked/$program" | grep -q '^ELF' || continue
    file -b "$unpacked/$program" | grep -q ', stripped' || fail "$program is not stripped"
    readelf -d "$unpacked/$program" | grep -q 'BIND_NOW' ||
        fail "$program is not linked with -z now"
    readelf -lW "$unpacked/$program" | grep -q 'GNU_RELRO' || fail "$program has no RELRO"
done

# lintian: nothing at all but the maintainer's address, which is a
# placeholder until a packager sets VANTOREL_PACKAGE_MAINTAINER.
address=$(sed 's/.*<\(.*\)>.*/\1/' <<<"$maintainer")
lintian --display-info --pedantic --display-experimental "$programs_deb" "$dev_deb" \
    >"$out/lintian.txt" 2>&1
tags=$(grep -E '^[EWIPX]: ' "$out/lintian.txt")
echo "lintian says:"
echo "${tags:-  (nothing)}"
faults=$(grep -E '^[EW]: ' <<<"$tags" | grep -vF -- " $address")
[ -z "$faults" ] || fail "lintian finds: $faults"
hardening=$(grep -E 'hardening-' <<<"$tags")
[ -z "$hardening" ] || fail "lintian finds the hardening incomplete: $hardening"
other=$(grep -v -E '^[EWIPX]: |running with root privileges' "$out/lintian.txt")
[ -z "$other" ] || fail "lintian did not run well: $other"
echo "passed: package"
