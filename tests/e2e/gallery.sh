#!/usr/bin/env bash
# End-to-end tests of the gallery: its pictures against screenshots of the
# running viewer, runs that write one folder at the same time, another shader
# file at another size, and a full disk.
#
#   gallery.sh CASE GALLERY VIEWER SHADER_FILE
#
# The gallery always runs without a display (DISPLAY and WAYLAND_DISPLAY
# unset), except where a case chooses the hidden window. Exit status 0 is a
# pass, 77 a skip (outside CI only, except where the place lacks a privilege
# a case needs), anything else a failure.
set -u
export LC_ALL=C

case_name=$1
gallery=$2
viewer=$3
shader_file=$4

fail() {
    echo "FAIL ($case_name): $*" >&2
    for f in out.txt err.txt a.err b.err; do
        [ -s "$f" ] && { echo "--- $f:" >&2; cat -A "$f" >&2; }
    done
    exit 1
}

. "$(dirname "$0")/common.sh"

# Skips the case, in CI too: the place lacks a privilege it needs (root, a
# mount namespace, a tmpfs), which is no fault of the program's.
lacks() {
    echo "skipped: $1"
    exit 77
}

# The viewer needs an X server of the case's own, so that its window is the
# only one called Vantorel.
[ "$case_name" != matches-viewer ] || own_x_server "" "$@"

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    # A tmpfs of the full-disk case lives in a mount namespace of its own
    # and has gone with it.
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

pictures=(image-0.png image-1.png image-2.png image-3.png image-4.png image-5.png image-6.png
    image-7.png image-8.png image-9.png contact-sheet.png)

# gallery FOLDER [NAME=VALUE ...]: a run without any display.
run_gallery() {
    local folder=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY "$@" "$gallery" "$folder"
}

# The lines a whole run prints for FOLDER.
expected_output() {
    local titles=("six points" "three separate lines" "a line strip" "a line loop"
        "two separate triangles" "the same two triangles, through an index buffer"
        "a triangle fan, front faces outlined" "a triangle strip, front faces outlined"
        "a triangle with a colour per corner" "the same triangle, brightened") i
    for i in 0 1 2 3 4 5 6 7 8 9; do
        printf '%s/image-%d.png: %s\n' "$1" "$i" "${titles[$i]}"
    done
    printf '%s/contact-sheet.png: all ten\nThe gallery is in %s\n' "$1" "$1"
}

# The files in FOLDER, one name a line, sorted.
listing() {
    (cd "$1" && ls -A | sort)
}

# ---- the gallery draws what the viewer shows ----

# The number of pixels in which two pictures differ, or "?" when one cannot
# be read.
differing_pixels() {
    compare -metric AE "$1" "$2" null: 2>&1 || true
}

# Every picture of the gallery is the viewer's window, pixel for pixel: both
# draw the same calls with the same driver, in a 600x900 frame with the same
# number of samples and the first row at the top, so nothing may differ. The
# viewer is stepped with real key presses; each screenshot is taken again
# until it shows the picture, since a frame takes a moment to reach the
# screen (30 s at most).
case_matches_viewer() {
    cp "$shader_file" Vantorel.glsl
    run_gallery egl >out.txt 2>err.txt || fail "the gallery failed through EGL"
    VANTOREL_GL_CONTEXT=glfw "$gallery" glfw >out.txt 2>err.txt ||
        fail "the gallery failed through the hidden window"
    local picture
    for picture in "${pictures[@]}"; do
        cmp -s "egl/$picture" "glfw/$picture" || fail "$picture differs between the two ways"
    done

    "$viewer" >out.txt 2>err.txt &
    pids+=($!)
    local window
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vantorel$' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    xdotool windowfocus --sync "$window" || fail "cannot focus the window"
    local image deadline seen
    for image in 0 1 2 3 4 5 6 7 8 9; do
        deadline=$((SECONDS + 30))
        while true; do
            import -window "$window" shot.png || fail "no screenshot"
            seen=$(differing_pixels shot.png "egl/image-$image.png")
            [ "$seen" = 0 ] && break
            [ "$SECONDS" -lt "$deadline" ] ||
                fail "image $image: the window differs from the gallery's picture in $seen pixels"
            sleep 0.1
        done
        echo "image $image: the same as the window"
        xdotool key space || fail "xdotool key space"
    done
    xdotool key Escape
    wait "${pids[0]}" || fail "the viewer ended with status $?"
    pids=()
}

# ---- runs that write one folder at the same time ----

# Two shader files that draw every picture differently: the second moves
# everything 0.02 to the right.
make_shader_files() {
    mkdir -p a b
    cp "$shader_file" a/Vantorel.glsl
    sed 's/vec4(vertPos.x - 1.0,/vec4(vertPos.x - 0.98,/' "$shader_file" >b/Vantorel.glsl
    cmp -s a/Vantorel.glsl b/Vantorel.glsl && fail "the second shader file is the same"
    (cd a && run_gallery ../reference-a >../out.txt 2>../err.txt) || fail "run a failed"
    (cd b && run_gallery ../reference-b >../out.txt 2>../err.txt) || fail "run b failed"
    local picture
    for picture in "${pictures[@]}"; do
        cmp -s "reference-a/$picture" "reference-b/$picture" &&
            fail "$picture is the same from both shader files"
    done
}

# Which run's picture FILE is: a, b, or "neither".
whose() {
    if cmp -s "$1" "reference-a/${1##*/}"; then
        echo a
    elif cmp -s "$1" "reference-b/${1##*/}"; then
        echo b
    else
        echo neither
    fi
}

# Rounds of two runs, each with its own shader file, into one folder at the
# same time (the folder kept from round to round, so that sets replace
# sets). Both runs succeed and say so; afterwards the folder holds the eleven
# pictures and nothing else, each the whole picture of one run, and all
# eleven of the same run: sets do not mix.
case_race() {
    make_shader_files
    local rounds=${VANTOREL_RACE_ROUNDS:-30} round picture first owner seen_a=0 seen_b=0
    local expected
    expected=$(expected_output ../shared)
    for round in $(seq "$rounds"); do
        (cd a && run_gallery ../shared >../a.out 2>../a.err) &
        local pid_a=$!
        (cd b && run_gallery ../shared >../b.out 2>../b.err) &
        local pid_b=$!
        wait "$pid_a" || fail "round $round: run a ended with status $?"
        wait "$pid_b" || fail "round $round: run b ended with status $?"
        [ "$(cat a.out)" = "$expected" ] && [ "$(cat b.out)" = "$expected" ] ||
            fail "round $round: a run printed something else"
        [ -s a.err ] || [ -s b.err ] && fail "round $round: a run wrote to standard error"
        [ "$(listing shared)" = "$(printf '%s\n' "${pictures[@]}" | sort)" ] ||
            fail "round $round: the folder holds $(listing shared | tr '\n' ' ')"
        first=""
        for picture in "${pictures[@]}"; do
            owner=$(whose "shared/$picture")
            [ "$owner" = neither ] && fail "round $round: $picture is neither run's picture"
            [ -z "$first" ] && first=$owner
            [ "$owner" = "$first" ] ||
                fail "round $round: $picture is run $owner's, image-0.png run $first's"
        done
        [ "$first" = a ] && seen_a=$((seen_a + 1))
        [ "$first" = b ] && seen_b=$((seen_b + 1))
    done
    echo "$rounds rounds: run a's set last $seen_a times, run b's $seen_b times"
}

# The count of temporary files in FOLDER.
temporaries() {
    find "$1" -maxdepth 1 -name '*.partial-*' | wc -l
}

# While another process holds the folder's lock, a run writes all its
# pictures under temporary names and waits: no final name appears until the
# lock is free, and then all of them do. A lock shared with readers
# (flock -s) keeps it waiting as an exclusive one does: the run's own lock
# must be exclusive, or two runs would rename at once.
case_waits_for_commit() {
    cp "$shader_file" Vantorel.glsl
    local held
    for held in -x -s; do
        waits_for_lock "$held"
    done
}

# One run against a lock held with flock HELD (-x or -s).
waits_for_lock() {
    local held=$1
    rm -rf shared
    mkdir shared
    exec 9<shared
    flock "$held" 9 || fail "cannot lock the folder (flock $held)"
    run_gallery shared >out.txt 2>err.txt 9<&- &
    local pid=$!
    pids+=($pid)
    local deadline=$((SECONDS + 30))
    until [ "$(temporaries shared)" = 11 ]; do
        kill -0 "$pid" 2>/dev/null || fail "flock $held: the gallery ended while the folder was locked"
        [ "$SECONDS" -lt "$deadline" ] || fail "flock $held: no eleven temporary files appeared"
        sleep 0.05
    done
    sleep 0.5 # time in which a run that did not wait would rename
    kill -0 "$pid" 2>/dev/null || fail "flock $held: the gallery did not wait for the lock"
    [ "$(find shared -maxdepth 1 -name '*.png' | wc -l)" = 0 ] ||
        fail "flock $held: pictures took their names while the folder was locked"
    exec 9<&-
    wait "$pid" || fail "flock $held: the gallery ended with status $?"
    pids=()
    [ "$(listing shared)" = "$(printf '%s\n' "${pictures[@]}" | sort)" ] ||
        fail "flock $held: the folder holds $(listing shared | tr '\n' ' ')"
    echo "flock $held: the run waited, then put its eleven pictures in place"
}

# ---- any file at any size ----

# The shipped file with the default fragment shader giving u_resolution
# (divided by 1000) as red and green, and full blue.
sized_shader() {
    awk '{ print } /^#beginglsl fragmentshader fragmentShader_Vantorel$/ { mark = 1 }
        mark && /^#version/ { print "uniform vec2 u_resolution;"; mark = 0 }' "$shader_file" |
        sed 's|^    FragColor = vec4(theColor, 1.0);$|    FragColor = vec4(u_resolution / 1000.0, 1.0, 1.0);|'
}

# --size and --file: the ten pictures of another file, at another size, the
# sheet made of them, u_resolution the frame's size; the defaults stay the
# viewer's size and ./Vantorel.glsl; a wrong size is refused in one line
# before anything is made; a file that is not there fails and makes nothing.
case_size_and_file() {
    mkdir shaders
    sized_shader >shaders/sized.glsl
    grep -q 'u_resolution / 1000.0' shaders/sized.glsl || fail "no sized shader"
    env -u DISPLAY -u WAYLAND_DISPLAY "$gallery" --size 300x450 --file shaders/sized.glsl sized \
        >out.txt 2>err.txt || fail "the gallery failed at 300x450"
    [ "$(cat out.txt)" = "$(expected_output sized)" ] || fail "not the lines of a whole run"
    [ -s err.txt ] && fail "something on standard error"
    local picture
    for picture in "${pictures[@]}"; do
        [ "$picture" = contact-sheet.png ] && continue
        [ "$(identify -format '%wx%h' "sized/$picture")" = 300x450 ] || fail "$picture is not 300x450"
    done
    # Five by two at half size, 8 pixels around and between.
    [ "$(identify -format '%wx%h' sized/contact-sheet.png)" = 798x474 ] || fail "not the sheet's size"
    local seen
    seen=$(convert sized/image-0.png -format '%[fx:round(255*p{75,300}.r)],%[fx:round(255*p{75,300}.g)],%[fx:round(255*p{75,300}.b)]' info:)
    [ "$seen" = 77,115,255 ] || [ "$seen" = 76,115,255 ] ||
        fail "the point of image 0 is $seen, not u_resolution's 0.3, 0.45 and blue"

    cp "$shader_file" Vantorel.glsl
    run_gallery default >out.txt 2>err.txt || fail "the default run failed"
    env -u DISPLAY -u WAYLAND_DISPLAY "$gallery" --size 600x900 --file=Vantorel.glsl given \
        >out.txt 2>err.txt || fail "the run with the defaults given failed"
    for picture in "${pictures[@]}"; do
        cmp -s "default/$picture" "given/$picture" || fail "$picture differs from the default's"
    done
    [ "$(identify -format '%wx%h' default/image-0.png)" = 600x900 ] || fail "the default is not 600x900"

    local size status
    for size in 0x900 600 600x 600x900x1 -5x5 16385x10 axb " 600x900" ""; do
        env -u DISPLAY -u WAYLAND_DISPLAY "$gallery" --size "$size" wrong >out.txt 2>err.txt
        status=$?
        [ "$status" = 2 ] || fail "--size '$size': status $status, not 2"
        [ "$(cat err.txt)" = "vantorel-gallery: --size takes WIDTHxHEIGHT, each from 1 to 16384, not \"$size\" (see vantorel-gallery --help)" ] ||
            fail "--size '$size': not the one line"
        [ -s out.txt ] && fail "--size '$size': something on standard output"
    done
    env -u DISPLAY -u WAYLAND_DISPLAY "$gallery" --file shaders/missing.glsl wrong >out.txt 2>err.txt
    status=$?
    [ "$status" = 1 ] || fail "a missing --file: status $status, not 1"
    [ "$(tail -n 1 err.txt)" = "vantorel-gallery: the shader programs could not be built from shaders/missing.glsl" ] ||
        fail "a missing --file is not named"
    [ -e wrong ] && fail "a run that failed made its folder"
    return 0
}

# ---- a full disk ----

# On a file system of 64 KB the pictures (about 170 KB) do not fit: the run
# names the picture that did not fit and the system's reason, the old
# pictures in the folder stay as they were, and nothing else is left. Needs
# root for the mount, in a mount namespace of its own.
case_full_disk() {
    [ "$(id -u)" = 0 ] || lacks "mounting a small file system needs root"
    command -v unshare >/dev/null || lacks "unshare is not installed"
    # A chroot whose / is not a mount point (as package builders run) or a
    # container may give no mount namespace, or no tmpfs in one.
    local why
    why=$(unshare --mount true 2>&1) || lacks "no mount namespace here: $why"
    why=$(unshare --mount mount -t tmpfs -o size=64k vantorel-test "$work" 2>&1) ||
        lacks "no tmpfs here: $why"
    cp "$shader_file" Vantorel.glsl
    mkdir small
    # shellcheck disable=SC2016
    unshare --mount bash -c '
        mount -t tmpfs -o size=64k vantorel-test small || exit 99
        printf "the old image 0" >small/image-0.png
        printf "the old sheet" >small/contact-sheet.png
        env -u DISPLAY -u WAYLAND_DISPLAY "$1" small >out.txt 2>err.txt
        echo $? >status.txt
        (cd small && ls -A | sort) >listing.txt
        cat small/image-0.png >image-0.txt
        cat small/contact-sheet.png >sheet.txt' bash "$gallery"
    [ $? = 99 ] && fail "cannot mount a tmpfs"
    [ "$(cat status.txt)" = 1 ] || fail "status $(cat status.txt), not 1"
    [ ! -s out.txt ] || fail "the run printed pictures"
    grep -qxE 'vantorel-gallery: cannot write small/(image-[0-9]|contact-sheet)\.png: No space left on device' err.txt ||
        fail "not one line naming the picture and the reason"
    [ "$(wc -l <err.txt)" = 1 ] || fail "more than one line"
    [ "$(cat listing.txt)" = "$(printf 'contact-sheet.png\nimage-0.png')" ] ||
        fail "the folder holds $(tr '\n' ' ' <listing.txt)"
    [ "$(cat image-0.txt)" = "the old image 0" ] || fail "the old image-0.png changed"
    [ "$(cat sheet.txt)" = "the old sheet" ] || fail "the old contact-sheet.png changed"
    cat err.txt
}

case "$case_name" in
matches-viewer | race | waits-for-commit | full-disk | size-and-file)
    "case_${case_name//-/_}"
    ;;
*) fail "unknown case" ;;
esac
echo "passed: $case_name"
