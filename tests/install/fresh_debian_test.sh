#!/usr/bin/env bash
# The Debian packages on a fresh minimal Debian 12, as a new user gets them:
# a debootstrap chroot (minbase) where
#   1. libglshadermgr-dev alone, with cmake and a compiler, lets another
#      project build against the manager, with find_package and with
#      pkg-config;
#   2. vantorel installs with apt from its own Depends, and its programs are
#      complete: every library they need is there, the tools answer, and
#      those that can make an OpenGL context through EGL work with no display;
#   3. with an X server (Xvfb) added, every program runs: the viewer shows its
#      window and quits on Escape, the gallery renders, the checker compiles;
# and after each, apt-get purge and autoremove leave the system exactly as
# it was: no file added, none removed.
#
#   fresh_debian_test.sh SOURCE_DIR [PACKAGE_DIR]
#
# The packages are PACKAGE_DIR's, else built here by scripts/build-packages.sh.
# Needs root (debootstrap, chroot), debootstrap, and a Debian mirror:
# VANTOREL_DEBIAN_MIRROR, by default http://deb.debian.org/debian (and
# VANTOREL_DEBIAN_SECURITY_MIRROR for the security updates). Takes one to
# two minutes with a near mirror; CI runs it as a step of its own.
set -u
export LC_ALL=C
source=$(realpath "$1")
packages=${2:-}
mirror=${VANTOREL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${VANTOREL_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
suite=bookworm

fail() {
    echo "FAIL (fresh Debian): $*" >&2
    exit 1
}

[ "$(id -u)" = 0 ] || fail "needs root, for debootstrap and chroot"
command -v debootstrap >/dev/null ||
    fail "needs debootstrap (scripts/install-deps.sh --fresh-debian)"

work=$(mktemp -d /var/tmp/vantorel-fresh-debian.XXXXXX)
root="$work/root"
log="$work/log.txt"
cleanup() {
    if mountpoint -q "$root/proc"; then
        umount "$root/proc" || umount -l "$root/proc"
    fi
    # Never across into a file system still mounted in the chroot.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM # interrupted, it cleans up all the same
started=$SECONDS

# Shows the log of the step that failed.
fail_with_log() {
    tail -n 40 "$log" >&2
    fail "$*"
}

# Times a step: "name: N s".
step_started=$SECONDS
step_done() {
    echo "$1: $((SECONDS - step_started)) s"
    step_started=$SECONDS
}

if [ -z "$packages" ]; then
    packages="$work/packages"
    bash "$source/scripts/build-packages.sh" "$packages" >>"$log" 2>&1 ||
        fail_with_log "scripts/build-packages.sh failed"
    step_done "building the packages"
fi
programs_deb=$(ls "$packages"/vantorel_*.deb 2>/dev/null | head -n 1)
dev_deb=$(ls "$packages"/libglshadermgr-dev_*.deb 2>/dev/null | head -n 1)
[ -n "$programs_deb" ] && [ -n "$dev_deb" ] || fail "no packages in $packages"

debootstrap --variant=minbase "$suite" "$root" "$mirror" >>"$log" 2>&1 ||
    fail_with_log "debootstrap failed"
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security_mirror $suite-security main
SOURCES
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" || fail "cannot mount /proc in the chroot"
mkdir -p "$root/tmp/debs" "$root/tmp/work" "$root/tmp/home"
cp "$programs_deb" "$dev_deb" "$root/tmp/debs/"

# A command in the chroot, in a clean environment. The user's files are in
# /tmp, so that the caches programs keep for their user (Mesa's compiled
# shaders) are not taken for leftovers of a package.
in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home \
        XDG_CACHE_HOME=/tmp/home/.cache LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
apt_get() {
    in_root apt-get -y -q --no-install-recommends "$@" >>"$log" 2>&1 ||
        fail_with_log "apt-get $* failed"
}
apt_get update
step_done "debootstrap of a minimal Debian 12"

# Every path on the system but the package manager's own records, caches
# and logs, and what is made and gone at run time.
snapshot() {
    in_root find / -xdev \( -path /proc -o -path /dev -o -path /sys -o -path /run -o \
        -path /tmp -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o \
        -path /var/log \) -prune -o -print | sort >"$work/$1"
}
expect_as_before() {
    apt_get autoremove --purge
    snapshot after
    if ! diff "$work/$1" "$work/after" >"$work/difference"; then
        cat "$work/difference" >&2
        fail "$2 left the system changed (> added, < removed)"
    fi
}

# 1. The development package alone, and a project of someone else's.
snapshot fresh
cp -r "$source/tests/install/consumer" "$root/tmp/work/consumer"
cp "$source/shaders/Vantorel.glsl" "$root/tmp/work/"
consumer_tools=(cmake g++ make pkg-config)
apt_get install "/tmp/debs/$(basename "$dev_deb")" "${consumer_tools[@]}"
in_root bash /tmp/work/consumer/check_consumer.sh /tmp/work/built /tmp/work/Vantorel.glsl \
    >>"$log" 2>&1 || fail_with_log "another project does not build with libglshadermgr-dev alone"
apt_get purge libglshadermgr-dev "${consumer_tools[@]}"
expect_as_before fresh "libglshadermgr-dev and the consumer's tools"
step_done "1. libglshadermgr-dev: find_package and pkg-config"

# 2. The programs' package with nothing but what it depends on.
apt_get install "/tmp/debs/$(basename "$programs_deb")"
in_root dpkg -L vantorel >"$work/files"
version=$(in_root dpkg-query -W -f='${Version}' vantorel)
while read -r file; do
    [ -f "$root$file" ] && [ -x "$root$file" ] || continue
    head -c 4 "$root$file" | grep -q 'ELF' || continue
    missing=$(in_root ldd "$file" | grep 'not found')
    [ -z "$missing" ] || fail "$file needs what the package does not depend on: $missing"
done <"$work/files"
for program in "$root"/usr/bin/vantorel-*; do
    name=$(basename "$program")
    said=$(in_root "/usr/bin/$name" --version) && [ "$said" = "$name (Vantorel) $version" ] ||
        fail "$name --version said: $said"
done
# Tools that make their OpenGL context through EGL need no X server at all:
# there the package alone must bring the driver.
if in_root ldd /usr/bin/vantorel-check | grep -q 'libEGL\.so'; then
    in_root env VANTOREL_GL_CONTEXT=egl vantorel-check /usr/share/vantorel/Vantorel.glsl \
        >>"$log" 2>&1 || fail_with_log "vantorel-check does not run through EGL without a display"
    in_root env VANTOREL_GL_CONTEXT=egl vantorel-gallery /tmp/work/egl-pictures >>"$log" 2>&1 &&
        [ -f "$root/tmp/work/egl-pictures/contact-sheet.png" ] ||
        fail_with_log "vantorel-gallery does not run through EGL without a display"
fi
apt_get purge vantorel
expect_as_before fresh "vantorel"
step_done "2. vantorel from its own Depends"

# 3. The programs at work, under an X server. The server and the tools that
# drive it come first, and a first run of it makes its own caches, so that
# all that changes afterwards is the programs' doing.
display_tools=(xvfb xauth xdotool)
apt_get install "${display_tools[@]}"
in_root xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" true >>"$log" 2>&1 ||
    fail_with_log "Xvfb does not start in the chroot"
snapshot with-display
apt_get install "/tmp/debs/$(basename "$programs_deb")"
cat >"$root/tmp/work/programs.sh" <<'SCRIPT'
set -u
cd /tmp/work
fail() { echo "$*" >&2; exit 1; }
vantorel-gallery pictures || fail "vantorel-gallery failed"
[ -f pictures/contact-sheet.png ] || fail "vantorel-gallery made no contact sheet"
vantorel-check /usr/share/vantorel/Vantorel.glsl || fail "vantorel-check failed"
vantorel >viewer.out 2>viewer.err &
viewer=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vantorel$' | head -n 1)
[ -n "$window" ] || fail "the viewer shows no window"
xdotool windowfocus --sync "$window" && xdotool key Escape || fail "cannot press Escape"
wait "$viewer" || fail "the viewer ended with status $?"
grep -qx "Press ESCAPE or 'X' or 'x' to exit." viewer.out || fail "the viewer printed no banner"
[ ! -s viewer.err ] || fail "the viewer complained: $(cat viewer.err)"
SCRIPT
in_root xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash /tmp/work/programs.sh >>"$log" 2>&1 ||
    fail_with_log "the installed programs do not run"
apt_get purge vantorel
expect_as_before with-display "vantorel, run under an X server,"
step_done "3. every program run under Xvfb"

echo "fresh Debian: $((SECONDS - started)) s in all"
echo "passed: fresh Debian"
