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
    [ "$(cat err.txt)" = "vantorel-gallery: cannot read shaders/missing.glsl: No such file or directory" ] ||
        fail "a missing --file is not one line with the system's reason"
    [ -s out.txt ] && fail "a missing --file: something on standard output"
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

# ---- animations ----

# draw_gallery ARGUMENT...: a run without any display.
draw_gallery() {
    env -u DISPLAY -u WAYLAND_DISPLAY "$gallery" "$@"
}

# The shipped file with the default fragment shader's colour line replaced by
# $1, after the declarations of vantorel-live's uniforms.
animated_shader() {
    awk '{ print } /^#beginglsl fragmentshader fragmentShader_Vantorel$/ { mark = 1 }
        mark && /^#version/ { print "uniform float u_time;"; print "uniform int u_frame;"
                              print "uniform float u_delta;"; print "uniform vec4 u_date;"
                              mark = 0 }' "$shader_file" |
        awk -v line="    FragColor = vec4($1, 1.0);" '$0 == "    FragColor = vec4(theColor, 1.0);" { print line; next } { print }'
}

# rgb FILE X Y: the pixel's "R,G,B".
rgb() {
    convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:
}

# --time T draws with u_time T, u_frame 0 and u_delta 0; --frames N --fps F
# writes frame k at u_time T + k/F with u_frame k and u_delta 1/F, as
# numbered pictures of the ten images and the sheet, or of image K alone;
# u_date is the run's moment moved on by u_time. Point 0 of image 0 (at 30,
# 60 of 60x90) shows u_time / 10, u_frame / 10 and u_delta * 2.
case_animation() {
    animated_shader "u_time / 10.0, float(u_frame) / 10.0, u_delta * 2.0" >anim.glsl
    draw_gallery --size 60x90 --file anim.glsl --time 2.5 still >out.txt 2>err.txt ||
        fail "--time failed"
    [ -s err.txt ] && fail "something on standard error"
    [ "$(cat out.txt)" = "$(expected_output still)" ] || fail "--time: not the lines of a still set"
    color_near "$(rgb still/image-0.png 15 60)" 64,0,0 1 || fail "--time 2.5: $(rgb still/image-0.png 15 60)"

    draw_gallery --size 60x90 --file anim.glsl --time 0.5 --frames 4 --fps 5 frames >out.txt 2>err.txt ||
        fail "--frames failed"
    [ -s err.txt ] && fail "something on standard error"
    local k expected_lines="" expected_files="" i
    for k in 0 1 2 3; do
        expected_lines+="frames/contact-sheet-000$k.png: frame $k at $(awk -v k=$k 'BEGIN { printf "%.3f", 0.5 + k / 5 }') s, with image-0-000$k.png to image-9-000$k.png"$'\n'
        expected_files+="contact-sheet-000$k.png"$'\n'
        for i in 0 1 2 3 4 5 6 7 8 9; do
            expected_files+="image-$i-000$k.png"$'\n'
        done
    done
    [ "$(cat out.txt)" = "${expected_lines}The gallery is in frames" ] || fail "--frames: not the lines"
    [ "$(listing frames)" = "$(printf '%s' "$expected_files" | sort)" ] ||
        fail "--frames: the folder holds $(listing frames | tr '\n' ' ')"
    for k in 0 1 2 3; do
        local want
        want=$(awk -v k=$k 'BEGIN { printf "%d,%d,%d", (0.5 + k / 5) / 10 * 255 + 0.5, k / 10 * 255 + 0.5, 0.4 * 255 + 0.5 }')
        color_near "$(rgb "frames/image-0-000$k.png" 15 60)" "$want" 1 ||
            fail "frame $k: $(rgb "frames/image-0-000$k.png" 15 60), not $want"
    done

    # Image K alone: only its pictures, the pixels of the full set's.
    draw_gallery --size 60x90 --file anim.glsl --time 0.5 --frames 4 --fps 5 --image 7 one \
        >out.txt 2>err.txt || fail "--image 7 failed"
    [ "$(listing one)" = "$(printf 'image-7-%04d.png\n' 0 1 2 3)" ] ||
        fail "--image 7: the folder holds $(listing one | tr '\n' ' ')"
    for k in 0 1 2 3; do
        cmp -s "one/image-7-000$k.png" "frames/image-7-000$k.png" ||
            fail "--image 7, frame $k: not the full set's picture (image 6's outlines kept?)"
    done
    [ "$(head -n 1 out.txt)" = "one/image-7-0000.png: frame 0 at 0.500 s" ] ||
        fail "--image 7: not the lines"
    draw_gallery --size 60x90 --file anim.glsl --image 9 nine >out.txt 2>err.txt ||
        fail "--image 9 failed"
    [ "$(cat out.txt)" = "nine/image-9.png: the same triangle, brightened"$'\n'"The gallery is in nine" ] ||
        fail "--image 9: not the lines"
    draw_gallery --size 60x90 --file anim.glsl all >/dev/null 2>&1 || fail "the full set failed"
    cmp -s nine/image-9.png all/image-9.png || fail "--image 9 is not the full set's image 9"

    # u_date: the date of the run, the seconds of the day moved on by u_time.
    animated_shader "(u_date.x - 2000.0) / 100.0, u_date.y / 12.0, u_date.z / 31.0" >date.glsl
    local before after
    before=$(date -u +%s)
    TZ=UTC0 draw_gallery --size 60x90 --file date.glsl --image 0 dated >out.txt 2>err.txt ||
        fail "the date run failed"
    after=$(date -u +%s)
    local seen ok=no moment
    seen=$(rgb dated/image-0.png 15 60)
    for moment in "$before" "$after"; do
        local want
        want=$(date -u -d "@$moment" '+%Y %-m %-d' |
            awk '{ printf "%d,%d,%d", ($1 - 2000) / 100 * 255 + 0.5, $2 / 12 * 255 + 0.5, $3 / 31 * 255 + 0.5 }')
        [ "$seen" = "$want" ] && ok=yes
    done
    [ "$ok" = yes ] || fail "u_date shows $seen on $(date -u -d "@$before")"
    animated_shader "fract(u_date.w / 60.0), 0.0, 0.0" >seconds.glsl
    before=$(date -u +%s)
    TZ=UTC0 draw_gallery --size 60x90 --file seconds.glsl --image 0 --time 30 late >out.txt 2>err.txt ||
        fail "the late run failed"
    after=$(date -u +%s)
    seen=$(rgb late/image-0.png 15 60)
    awk -v seen="${seen%%,*}" -v a="$before" -v b="$after" 'BEGIN {
        for (t = a; t <= b + 1; t++) { want = ((t + 30) % 60) / 60 * 255; if (seen >= want - 2 && seen <= want + 2) exit 0 }
        exit 1 }' || fail "u_date.w at --time 30 shows $seen"
}

# The frames of image 8 (the whole triangle red by u_frame) as a video by
# the real ffmpeg: ffprobe finds N frames and the length N/F, and frame k
# shows frame k's colour; an odd size comes padded to even; the sheet's
# video has the sheet's size. Without ffmpeg, or when it fails, one line,
# status 1 and no file.
case_video() {
    command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || skip "ffmpeg is not installed"
    animated_shader "float(u_frame) / 11.0, 0.0, 1.0" >frames.glsl
    draw_gallery --frames 2 --video clip.mp4 folder >out.txt 2>err.txt && fail "--video with a DIR was taken"
    [ "$(cat err.txt)" = "vantorel-gallery: --video makes no pictures: no DIR with it (see vantorel-gallery --help)" ] ||
        fail "--video with a DIR: not the line"
    draw_gallery --size 61x91 --file frames.glsl --frames 12 --fps 6 \
        --image 8 --video clip.mp4 >out.txt 2>err.txt || fail "the video failed: $(cat err.txt)"
    [ -s err.txt ] && fail "something on standard error"
    [ "$(cat out.txt)" = "clip.mp4: 12 frames, 6 a second, 2.000 s: image 8 at 61x91" ] ||
        fail "not the video's line"
    local count duration size
    count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 clip.mp4)
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 clip.mp4)
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 clip.mp4)
    echo "clip.mp4: $count frames, $duration s, $size"
    [ "$count" = 12 ] || fail "$count frames, not 12"
    awk -v d="$duration" 'BEGIN { exit !(d >= 1.99 && d <= 2.01) }' || fail "$duration s, not 2"
    [ "$size" = 62x92 ] || fail "the odd size came as $size, not padded to 62x92"
    local k seen want
    for k in 0 5 11; do
        ffmpeg -v error -i clip.mp4 -vf "select=eq(n\\,$k)" -frames:v 1 -y "frame-$k.png" ||
            fail "cannot take frame $k out of the video"
        seen=$(rgb "frame-$k.png" 30 55)
        want=$(awk -v k=$k 'BEGIN { printf "%d,0,255", k / 11 * 255 + 0.5 }')
        color_near "$seen" "$want" 12 || fail "frame $k of the video is $seen, not $want"
    done
    ls | grep -q partial && fail "a temporary file was left"

    draw_gallery --size 60x90 --file frames.glsl --frames 3 \
        --video sheet.webm >out.txt 2>err.txt || fail "the sheet's video failed: $(cat err.txt)"
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 sheet.webm)
    [ "$size" = 198x114 ] || fail "the sheet's video is $size, not the sheet's 198x114"

    # No ffmpeg: one line, no file.
    local status
    env -u DISPLAY -u WAYLAND_DISPLAY PATH=/nonexistent "$gallery" --size 60x90 --frames 3 \
        --video missing.mp4 >out.txt 2>err.txt
    status=$?
    [ "$status" = 1 ] || fail "without ffmpeg: status $status"
    [ "$(cat err.txt)" = "vantorel-gallery: cannot make missing.mp4: ffmpeg is not installed (no ffmpeg on PATH)" ] ||
        fail "without ffmpeg: not the line"
    [ -s out.txt ] && fail "without ffmpeg: something on standard output"
    # ffmpeg that cannot make it: its reason in one line, no file.
    draw_gallery --size 60x90 --frames 3 --video wrong.notavideo \
        >out.txt 2>err.txt
    status=$?
    [ "$status" = 1 ] || fail "a format ffmpeg does not know: status $status"
    [ "$(wc -l <err.txt)" = 1 ] && grep -q '^vantorel-gallery: ffmpeg could not make wrong.notavideo: ' err.txt ||
        fail "a format ffmpeg does not know: not one line"
    ls | grep -q -E 'missing|wrong|partial' && fail "a failed video left a file: $(ls)"
    cat err.txt
}

# A FIFO or a device as the shader file is refused in one line before it is
# opened (opening a FIFO would wait for a writer for good; /dev/zero would
# be read without end), also ./Vantorel.glsl as a FIFO.
case_special_files() {
    mkfifo pipe.glsl || fail "mkfifo failed"
    local file status
    for file in pipe.glsl /dev/zero; do
        timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY "$gallery" --file "$file" out >out.txt 2>err.txt
        status=$?
        [ "$status" = 124 ] && fail "--file $file: it hung"
        [ "$status" = 1 ] || fail "--file $file: status $status"
        local kind="a FIFO"
        [ "$file" = /dev/zero ] && kind="a character device"
        [ "$(cat err.txt)" = "vantorel-gallery: $file is $kind, not a file; it is not read" ] ||
            fail "--file $file: not the one line"
    done
    mv pipe.glsl Vantorel.glsl
    timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY "$gallery" out >out.txt 2>err.txt
    status=$?
    [ "$status" = 1 ] || fail "./Vantorel.glsl a FIFO: status $status"
    [ "$(cat err.txt)" = "vantorel-gallery: Vantorel.glsl is a FIFO, not a file; it is not read" ] ||
        fail "./Vantorel.glsl a FIFO: not the one line"
    [ -e out ] && fail "a refused run made its folder"
    return 0
}

# png_size FILE: WIDTHxHEIGHT from the PNG header (ImageMagick's own
# limits refuse pictures this wide).
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}

# The documented largest side is taken (16384 wide, or high); a frame too
# large for the driver fails as a frame, not as a context.
case_largest() {
    cp "$shader_file" Vantorel.glsl
    local size
    for size in 16384x2 2x16384; do
        draw_gallery --size "$size" "big-$size" >out.txt 2>err.txt || fail "--size $size: $(cat err.txt)"
        [ "$(png_size "big-$size/image-8.png")" = "$size" ] || fail "image 8 is $(png_size "big-$size/image-8.png"), not $size"
    done
    local status
    draw_gallery --size 16384x16384 huge >out.txt 2>err.txt
    status=$?
    if [ "$status" = 0 ]; then
        echo "this driver made a frame of 16384x16384"
        return 0
    fi
    [ "$status" = 1 ] || fail "16384x16384: status $status"
    [ "$(wc -l <err.txt)" = 1 ] && grep -q '^vantorel-gallery: no frame of 16384x16384 could be made (an OpenGL context was): ' err.txt ||
        fail "16384x16384: not the frame's failure"
    cat err.txt
}

# Standard output that cannot be written: the line on standard error and
# status 1, for --help and a whole run.
case_full_output() {
    [ -w /dev/full ] || lacks "no /dev/full here"
    cp "$shader_file" Vantorel.glsl
    local status
    for run in "--help" "--size 30x45 pictures"; do
        # shellcheck disable=SC2086
        env -u DISPLAY -u WAYLAND_DISPLAY "$gallery" $run >/dev/full 2>err.txt
        status=$?
        [ "$status" = 1 ] || fail "$run to a full disk: status $status"
        [ "$(cat err.txt)" = "vantorel-gallery: cannot write standard output: No space left on device" ] ||
            fail "$run to a full disk: not the line"
    done
}

case "$case_name" in
matches-viewer | race | waits-for-commit | full-disk | size-and-file | animation | video | \
    special-files | largest | full-output)
    "case_${case_name//-/_}"
    ;;
*) fail "unknown case" ;;
esac
echo "passed: $case_name"
