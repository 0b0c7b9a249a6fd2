#!/usr/bin/env bash
# Builds the Debian packages as Debian builds them: a fresh Release build
# installed under /usr (so that the library lands in the multiarch folder),
# with the distribution's hardening flags and the manuals, stripped, then
# cpack. The packages (vantorel, libglshadermgr-dev) land in DIR, by default
# build-packages/; the build itself is in DIR/build.
#
#   scripts/build-packages.sh [DIR]
#
# Needs what the build needs, and dpkg-dev, file and scdoc
# (scripts/install-deps.sh --packages). VANTOREL_PACKAGE_MAINTAINER, when
# set, is the packages' Maintainer ("NAME <ADDRESS>").
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$source_dir/build-packages}")
build="$out/build"

for tool in dpkg-buildflags dpkg-shlibdeps file scdoc; do
    command -v "$tool" >/dev/null ||
        { echo "build-packages: $tool is needed (scripts/install-deps.sh --packages)" >&2; exit 1; }
done

# Every hardening feature Debian has, bindnow included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)

maintainer=()
[ -n "${VANTOREL_PACKAGE_MAINTAINER:-}" ] &&
    maintainer=("-DVANTOREL_PACKAGE_MAINTAINER=$VANTOREL_PACKAGE_MAINTAINER")

rm -rf "$build"
rm -f "$out"/*.deb
mkdir -p "$out"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_SHARED_LIBS=OFF -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_MAN_PAGES=ON \
    -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" "${maintainer[@]}"
cmake --build "$build" --parallel "$(nproc)"
(cd "$build" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
