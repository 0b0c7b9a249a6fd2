#!/usr/bin/env bash
# Builds this project against an installed shader manager, once with CMake
# (find_package) and once with nothing but the flags pkg-config gives, each
# time a program with the manager linked in and a shared library of its own
# with the manager inside, and checks that every program lists the blocks of
# the viewer's shader file. With the static manager it checks too that each
# module the pkg-config file requires is needed: without it, the program
# does not link.
#
#   check_consumer.sh WORK_DIR SHADER_FILE [PREFIX]
#
# PREFIX is where the manager is installed when that is not a place the
# tools look by themselves (cmake --install --prefix).
set -u
sources=$(cd "$(dirname "$0")" && pwd)
work=$1
shader_file=$2
prefix=${3:-}

fail() {
    echo "FAIL (consumer): $*" >&2
    exit 1
}

expected="vertexshader vertexShader_Vantorel
fragmentshader fragmentShader_Vantorel
vertexshader vertexShader_FlatVantorel
fragmentshader fragmentShader_FlatVantorel
fragmentshader fragmentShader_BrightColor"
expect_listing() {
    local listed
    listed=$("$1" "$shader_file") || fail "$1 cannot read $shader_file"
    [ "$listed" = "$expected" ] || fail "$1 listed: $listed"
}

cmake_options=()
if [ -n "$prefix" ]; then
    cmake_options=(-DCMAKE_PREFIX_PATH="$prefix")
    pc_file=$(find "$prefix" -name glshadermgr.pc | head -n 1)
    [ -n "$pc_file" ] || fail "no glshadermgr.pc under $prefix"
    export PKG_CONFIG_PATH
    PKG_CONFIG_PATH=$(dirname "$pc_file")
    # A shared manager needed by another shared library, where the linker
    # and the loader do not look by themselves.
    export LD_LIBRARY_PATH
    LD_LIBRARY_PATH=$(dirname "$PKG_CONFIG_PATH")
fi
mkdir -p "$work" && cd "$work" || exit 1

cmake -S "$sources" -B with-cmake "${cmake_options[@]}" >cmake.log 2>&1 &&
    cmake --build with-cmake >>cmake.log 2>&1 ||
    { cat cmake.log >&2; fail "the project does not build with CMake"; }
expect_listing with-cmake/list-blocks
expect_listing with-cmake/list-blocks-shared

flags=$(pkg-config --cflags --libs glshadermgr) || fail "pkg-config does not know glshadermgr"
mkdir -p with-pkg-config
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++17 -o with-pkg-config/list-blocks "$sources/list_blocks.cpp" \
    "$sources/block_printer.cpp" $flags >pkg-config.log 2>&1 &&
    c++ -std=c++17 -shared -fPIC -o with-pkg-config/libblock-printer.so \
        "$sources/block_printer.cpp" $flags >>pkg-config.log 2>&1 &&
    c++ -std=c++17 -o with-pkg-config/list-blocks-shared "$sources/list_blocks.cpp" \
        -Lwith-pkg-config -lblock-printer -Wl,-rpath,"$work/with-pkg-config" \
        >>pkg-config.log 2>&1 ||
    { cat pkg-config.log >&2; fail "the project does not build with pkg-config's flags: $flags"; }
expect_listing with-pkg-config/list-blocks
expect_listing with-pkg-config/list-blocks-shared

# A module required and not needed is a package that users must install
# for nothing, and that their system may not have.
if [ -f "$(pkg-config --variable=libdir glshadermgr)/libshadermgr.a" ]; then
    pc_file=$(pkg-config --path glshadermgr)
    mkdir -p without
    requires=$(pkg-config --print-requires glshadermgr)
    for module in $(awk '{ print $1 }' <<<"$requires"); do
        others=$(awk -v module="$module" '$1 != module' <<<"$requires" | paste -sd, -)
        sed "s/^Requires:.*/Requires: $others/" "$pc_file" >without/glshadermgr.pc
        # shellcheck disable=SC2046 # the flags are words
        ! c++ -std=c++17 -o without/list-blocks "$sources/list_blocks.cpp" \
            "$sources/block_printer.cpp" $(PKG_CONFIG_PATH="$work/without:${PKG_CONFIG_PATH:-}" \
            pkg-config --cflags --libs glshadermgr) >without.log 2>&1 ||
            fail "$pc_file requires $module, yet the program links without it"
    done
fi
echo "$flags"
