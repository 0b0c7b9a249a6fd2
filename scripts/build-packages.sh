#!/usr/bin/env bash
# Builds the Debian packages as Debian builds them: a fresh build installed
# under /usr (so that the library lands in the multiarch folder) with the
# manuals, configured as Debian's CMake helper (dh_auto_configure) does: the
# build type None, so that the distribution's flags (dpkg-buildflags, all
# hardening on) are the only ones, then stripped and packed with cpack. The packages (vantorel, libglshadermgr-dev) land in DIR, by default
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
# A build type of None adds no flags of its own (Release would put its -O3
# after dpkg's -O2); the C preprocessor's flags go with the compiler's, as
# debhelper passes them.
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_SHARED_LIBS=OFF -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_MAN_PAGES=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags $cppflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    "${maintainer[@]}"
cmake --build "$build" --parallel "$(nproc)"
(cd "$build" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
