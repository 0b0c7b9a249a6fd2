#!/usr/bin/env bash
# Installs, from the distribution's packages, what Vantorel needs to build and
# run, and with --tests what its tests need too. Only what is missing is
# installed, so running it again is quick and changes nothing.
#
#   scripts/install-deps.sh [--tests] [--xvfb] [--fuzz] [--bench] [--packages]
#                           [--fresh-debian] [--list]
#
# --xvfb adds a virtual X server, for the viewer's window on a machine without
# a display (the tools draw through EGL and need none); --fuzz clang with
# libFuzzer; --bench Google Benchmark and what the measurements use;
# --packages what scripts/build-packages.sh needs (the manuals' scdoc,
# dpkg-dev); --fresh-debian that and debootstrap, for
# tests/install/fresh_debian_test.sh. Options add up: --tests --fuzz installs
# both. --list prints the packages chosen, one a line, and installs nothing.
# An unknown option is named, with the usage, on standard error (status 2),
# before anything is done.
set -euo pipefail

build_packages=(cmake g++ make libglfw3-dev libglew-dev libgl-dev libegl-dev libgl1-mesa-dri
    libpng-dev nlohmann-json3-dev glslang-dev)
xvfb_packages=(xvfb xauth)
deb_packages=(scdoc dpkg-dev file)
test_packages=("${xvfb_packages[@]}" "${deb_packages[@]}" libgtest-dev xdotool imagemagick
    mesa-utils apitrace perl pkg-config lintian man-db neovim python3-jsonschema vim glslang-tools
    git pre-commit python3-yaml emacs-nox elpa-eglot strace xterm)
fuzz_packages=(clang libclang-rt-dev)
bench_packages=("${test_packages[@]}" libbenchmark-dev libx11-dev glslang-tools)
fresh_debian_packages=("${deb_packages[@]}" debootstrap)

usage="usage: $0 [--tests] [--xvfb] [--fuzz] [--bench] [--packages] [--fresh-debian] [--list]"
packages=("${build_packages[@]}")
list=no
for option in "$@"; do
    case "$option" in
    --tests) packages+=("${test_packages[@]}") ;;
    --xvfb) packages+=("${xvfb_packages[@]}") ;;
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    --bench) packages+=("${bench_packages[@]}") ;;
    --packages) packages+=("${deb_packages[@]}") ;;
    --fresh-debian) packages+=("${fresh_debian_packages[@]}") ;;
    --list) list=yes ;;
    -h | --help)
        echo "$usage"
        exit 0
        ;;
    *)
        printf 'install-deps: unknown option %s\n%s\n' "$option" "$usage" >&2
        exit 2
        ;;
    esac
done
# Each package once, in the order first named.
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')
if [ "$list" = yes ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

# Debian and Ubuntu, and the distributions built on them, are known here.
os_family=""
if [ -r /etc/os-release ]; then
    # shellcheck disable=SC1091
    os_family=$(. /etc/os-release && echo "${ID:-} ${ID_LIKE:-}")
fi
case " $os_family " in
*" debian "* | *" ubuntu "*) ;;
*)
    cat >&2 <<MSG
install-deps: this script knows Debian and Ubuntu (apt-get), not this system${os_family:+ ($os_family)}.
Install these yourself, then build with CMake as the README shows:
  to build: CMake 3.16 or newer, a C++17 compiler, GLFW 3, GLEW, libpng, nlohmann-json, EGL and
            glslang with their development files, OpenGL (Mesa or your GPU's driver)
  to test:  GoogleTest, Xvfb with xauth, xdotool, ImageMagick, glxinfo, perl, Neovim,
            Emacs with eglot, strace, xterm (the README's editor picture),
            pkg-config, scdoc and man for the manuals, python3-jsonschema, vim and
            glslangValidator for the checker's formats, git, pre-commit and
            python3-yaml for its pipelines, and dpkg-dev (dpkg-deb,
            dpkg-shlibdeps, dpkg-buildflags), file and lintian for the packages
MSG
    exit 1
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: everything needed is installed."
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps: these packages are missing: ${missing[*]}" >&2
        echo "install-deps: installing them needs root, and sudo is not here." >&2
        exit 1
    fi
    as_root=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
