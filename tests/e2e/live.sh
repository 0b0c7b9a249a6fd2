#!/usr/bin/env bash
# End-to-end tests of vantorel-live: the built program in a real X server,
# its shader file saved while it runs, looked at through screenshots
# (ImageMagick) and its window title, driven by real key events (xdotool).
#
#   live.sh CASE PROGRAM SHADER_FILE [OVERLAY_PICTURE CHECK]
#
# OVERLAY_PICTURE (tests/overlay_picture.cpp) paints the error panel as it
# should look, with the errors as vantorel-check (CHECK) prints them, for the
# cases that look at it.
#
# Each case starts an X server of its own and runs the program in a fresh
# working folder. Exit status 0 is a pass, 77 a skip (no Xvfb, outside CI),
# anything else a failure.
set -u
export LC_ALL=C

case_name=$1
program=$2
shader_file=$3
overlay_picture=${4:-}
check=${5:-}

fail() {
    echo "FAIL (live $case_name): $*" >&2
    for f in out.txt err.txt; do
        [ -f "$f" ] && { echo "--- $f:" >&2; cat -A "$f" >&2; }
    done
    [ -n "${window:-}" ] && echo "--- title: $(xdotool getwindowname "$window" 2>&1)" >&2
    exit 1
}

. "$(dirname "$0")/common.sh"
[ "$case_name" = no-display ] || own_x_server "" "$@"

work=$(mktemp -d)
pid=""
window=""
wm=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# Generous: a reload on a loaded machine can take seconds.
deadline_tenths=300

# Starts the program on FILE ($1, or none: the default) and waits for its
# window; sets pid and window.
start_live() {
    "$program" "$@" >out.txt 2>err.txt &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vantorel live' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    xdotool windowfocus --sync "$window" || fail "cannot focus the window"
}

press() {
    xdotool key "$@" || fail "xdotool key $*"
}

# The program, told to end, comes to end; returns its exit status.
wait_for_end() {
    local tries=0 status
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le "$deadline_tenths" ] || fail "the program did not end"
        sleep 0.1
    done
    wait "$pid"
    status=$?
    pid=""
    return "$status"
}

# Escape (or the key given), then the program ends by itself with status 0.
quit_live() {
    press "${1:-Escape}"
    wait_for_end
    local status=$?
    [ "$status" = 0 ] || fail "status $status after ${1:-Escape}"
}

# eventually COMMAND...: the command comes to succeed.
eventually() {
    local tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -le "$deadline_tenths" ] || return 1
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            fail "the program ended (status $?)"
        fi
        sleep 0.1
    done
}

# pixel_is X Y R,G,B [TOLERANCE]: the window's pixel is that colour, give or
# take 3 (or TOLERANCE).
pixel_is() {
    import -window "$window" shot.png 2>/dev/null || return 1
    local seen
    seen=$(convert shot.png -format "%[fx:round(255*p{$1,$2}.r)],%[fx:round(255*p{$1,$2}.g)],%[fx:round(255*p{$1,$2}.b)]" info:) || return 1
    last_pixel=$seen
    local a b i d
    IFS=, read -r -a a <<<"$seen"
    IFS=, read -r -a b <<<"$3"
    for i in 0 1 2; do
        d=$((a[i] - b[i]))
        [ "${d#-}" -le "${4:-3}" ] || return 1
    done
}
expect_pixel() {
    eventually pixel_is "$@" || fail "pixel ($1, $2) is ${last_pixel:-unknown}, not $3"
}
# Image 9's blend, brightened: the colours blend at the edges of the pixels.
bright_blend=255,113,57
blend_tolerance=10

title_is() {
    [ "$(xdotool getwindowname "$window")" = "$1" ]
}
expect_title() {
    eventually title_is "$1" || fail "the title is not '$1'"
}

# lines_are COUNT TEXT: standard output holds COUNT lines that are TEXT.
lines_are() {
    [ "$(grep -c -x -F -- "$2" out.txt)" = "$1" ]
}
expect_lines() {
    eventually lines_are "$@" || fail "not $1 lines '$2' on standard output"
}

# The shipped file with the default fragment shader's colour line replaced.
fragment_line='    FragColor = vec4(theColor, 1.0);'
with_fragment_line() {
    local line=$1
    awk -v line="$line" -v from="$fragment_line" '$0 == from { print line; next } { print }' \
        "$shader_file"
}
one_color() {
    with_fragment_line "    FragColor = vec4($1, 1.0);"
}
fragment_line_number=$(grep -n -x -F -- "$fragment_line" "$shader_file" | cut -d: -f1)

orange=255,128,51
blue=0,0,255
green=0,255,0
red=255,0,0
black=0,0,0

# Saves FILE ($1) in place with what comes on standard input, as an editor
# that writes over the file does.
save_in_place() {
    cat >"$1.new" && cat "$1.new" >"$1" && rm "$1.new"
}
# Saves FILE ($1) as a new file renamed over the old one.
save_by_rename() {
    cat >"$1.new" && mv "$1.new" "$1"
}

# The banner, the watch and the first build; a colour saved shows; a compile
# error keeps the picture, names its line and shows in the title; mended, the
# new colour shows and the title is clean again.
case_reload() {
    cp "$shader_file" Vantorel.glsl
    start_live
    expect_title "Vantorel live: 0 GL_POINTS"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" = 600 ] && [ "$HEIGHT" = 900 ] || fail "window is ${WIDTH}x${HEIGHT}, not 600x900"
    expect_pixel 150 600 $orange
    expect_lines 1 "Vantorel.glsl: built"

    one_color "0.0, 0.0, 1.0" | save_in_place Vantorel.glsl
    expect_pixel 150 600 $blue
    expect_lines 2 "Vantorel.glsl: built"

    with_fragment_line "    FragColor = vec4(theColour, 1.0);" | save_in_place Vantorel.glsl
    expect_lines 1 "Vantorel.glsl: the default program did not build; it stays as it was"
    expect_title "Vantorel live: 0 GL_POINTS: Vantorel.glsl:$fragment_line_number: error"
    grep -q "^Vantorel.glsl:$fragment_line_number:[0-9]*: error: " out.txt ||
        fail "no diagnostic at line $fragment_line_number"
    grep -E '^Vantorel\.glsl:[0-9]+:' out.txt | grep -q -v "^Vantorel.glsl:$fragment_line_number:" &&
        fail "a diagnostic at another line"
    grep -q -x -F "fragmentShader_Vantorel: does not compile" out.txt ||
        fail "not the block that does not compile"
    # Each error once, at the file's line: none as the compiler wrote it.
    grep -E '^[0-9]+:[0-9]+\(' out.txt && fail "the compiler's own lines"
    [ "$(grep -c "^Vantorel.glsl:$fragment_line_number:[0-9]*: error: " out.txt)" = "$(grep "^Vantorel.glsl:$fragment_line_number:[0-9]*: error: " out.txt | sort -u | wc -l)" ] ||
        fail "an error printed twice"
    xdotool mousemove --window "$window" 10 10 # another event, another frame
    pixel_is 150 600 $blue || fail "the picture changed after a compile error: $last_pixel"

    one_color "0.0, 1.0, 0.0" | save_in_place Vantorel.glsl
    expect_pixel 150 600 $green
    expect_title "Vantorel live: 0 GL_POINTS"
    quit_live

    # Standard output: the banner, the watch, then what each save did.
    local banner
    banner=$(head -n 7 out.txt)
    [[ "$banner" == "Renderer: "*$'\n'"OpenGL version supported "*$'\n'"Supported GLSL version is "*$'\n'"Using GLEW version "*$'\n'"------------------------------"$'\n'"Press space bar to cycle thru images."$'\n'"Press ESCAPE or 'X' or 'x' to exit." ]] ||
        fail "not the viewer's banner"
    [ "$(sed -n 8,9p out.txt)" = "Watching Vantorel.glsl: every save draws the images again."$'\n'"Vantorel.glsl: built" ] ||
        fail "not the watch line and the first build"
    [ "$(grep -c -x -F 'Vantorel.glsl: built' out.txt)" = 3 ] || fail "not three builds"
    [ -s err.txt ] && fail "something on standard error"
}

# A FILE in a folder below, saved the way many editors save: a new file
# renamed over it, also several times in a row; the last save shows.
case_rename_over() {
    mkdir shaders
    cp "$shader_file" shaders/live.glsl
    start_live shaders/live.glsl
    expect_pixel 150 600 $orange
    one_color "0.0, 0.0, 1.0" | save_by_rename shaders/live.glsl
    expect_pixel 150 600 $blue

    with_fragment_line "    FragColor = vec4(theColour, 1.0);" | save_by_rename shaders/live.glsl
    expect_title "Vantorel live: 0 GL_POINTS: shaders/live.glsl:$fragment_line_number: error"
    grep -q "^shaders/live.glsl:$fragment_line_number:[0-9]*: error: " out.txt ||
        fail "no diagnostic at line $fragment_line_number of shaders/live.glsl"
    pixel_is 150 600 $blue || fail "the picture changed after a compile error: $last_pixel"

    # A burst of twenty saves, made ready first and renamed over the file by
    # one process, so that they come close together: the first is built at
    # once, the rest together once they are quiet, and the last one shows.
    local color i built
    for i in $(seq 20); do
        case $((i % 3)) in
        0) color="0.0, 0.0, 1.0" ;;
        1) color="0.0, 1.0, 0.0" ;;
        2) color="1.0, 0.0, 0.0" ;;
        esac
        one_color "$color" >"burst-$i.glsl"
    done
    built=$(grep -c -x -F "shaders/live.glsl: built" out.txt)
    perl -e 'for (1 .. 20) { rename("burst-$_.glsl", "shaders/live.glsl") or die "$!\n" }' ||
        fail "the burst of saves failed"
    expect_pixel 150 600 $red
    expect_title "Vantorel live: 0 GL_POINTS"
    built=$(($(grep -c -x -F "shaders/live.glsl: built" out.txt) - built))
    echo "twenty saves in a burst, $built builds"
    [ "$built" -ge 1 ] && [ "$built" -le 2 ] || fail "$built builds for twenty saves in a burst"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# FILE a symbolic link two folders down, its relative target found from the
# link's own folder: the target's saves show.
case_deep_link() {
    mkdir -p x/a
    cp "$shader_file" x/real.glsl
    ln -s ../real.glsl x/a/link.glsl
    start_live x/a/link.glsl
    expect_pixel 150 600 $orange
    one_color "0.0, 0.0, 1.0" | save_in_place x/real.glsl
    expect_pixel 150 600 $blue
    one_color "0.0, 1.0, 0.0" | save_by_rename x/real.glsl
    expect_pixel 150 600 $green
    expect_title "Vantorel live: 0 GL_POINTS"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# Saves that leave the file missing for a moment: the old file renamed aside
# first (vim's backup), deleted before the new one is renamed over it (a
# "safe write"), deleted and written anew (a checkout). Each save is built
# once, and no read error comes. Then a file made and held open half written
# is waited for until it is closed.
# Each step a moment after the one before, as an editor that syncs the disk
# between them takes it.
save_moving_aside() {
    perl -e 'my ($f, $text) = @ARGV; sub pause { select(undef, undef, undef, 0.05) }
        rename($f, "$f~") or die "$!"; pause;
        open(my $out, ">", $f) or die "$!"; print $out $text; close $out or die "$!"; pause;
        unlink("$f~") or die "$!"' "$1" "$(cat)"
}
save_deleting_first() {
    perl -e 'my ($f, $text) = @ARGV; sub pause { select(undef, undef, undef, 0.05) }
        open(my $out, ">", "$f.tmp") or die "$!"; print $out $text; close $out or die "$!";
        unlink($f) or die "$!"; pause; rename("$f.tmp", $f) or die "$!"' "$1" "$(cat)"
}
save_checking_out() {
    perl -e 'my ($f, $text) = @ARGV; sub pause { select(undef, undef, undef, 0.05) }
        unlink($f) or die "$!"; pause;
        open(my $out, ">", $f) or die "$!"; print $out $text; close $out or die "$!"' "$1" "$(cat)"
}
case_safe_saves() {
    cp "$shader_file" Vantorel.glsl
    start_live
    expect_pixel 150 600 $orange
    local colors=("0.0, 0.0, 1.0" "0.0, 1.0, 0.0" "1.0, 0.0, 0.0") pixels=($blue $green $red)
    local i style saves=1
    for i in $(seq 0 9); do
        for style in save_moving_aside save_deleting_first save_checking_out; do
            one_color "${colors[i % 3]}" | "$style" Vantorel.glsl || fail "$style failed"
            saves=$((saves + 1))
            expect_lines "$saves" "Vantorel.glsl: built"
        done
        expect_pixel 150 600 "${pixels[i % 3]}"
    done
    grep -q "not read" out.txt && fail "a save was not read"
    [ -s err.txt ] && fail "something on standard error"

    # Made anew and held open, half written, for longer than a burst lasts:
    # nothing is read until it is closed.
    local text half
    text=$(one_color "0.0, 1.0, 0.0")
    half=$((${#text} / 2))
    rm -f go
    perl -e 'my ($f, $text, $half) = @ARGV; unlink($f) or die "$!";
        open(my $out, ">", $f) or die "$!"; $out->autoflush(1);
        print $out substr($text, 0, $half); sleep 0.1 until -e "go";
        print $out substr($text, $half); close $out or die "$!"' \
        Vantorel.glsl "$text" "$half" &
    local writer=$!
    eventually [ -s Vantorel.glsl ] || fail "the half file was not written"
    sleep 2 # twice the longest a burst is held back
    lines_are 31 "Vantorel.glsl: built" || fail "a build while the file was open"
    grep -q "not read" out.txt && fail "the file was read half written"
    touch go
    wait "$writer" || fail "the writer failed"
    expect_pixel 150 600 $green
    expect_lines 32 "Vantorel.glsl: built"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# The file removed, made a folder, made unreadable as blocks: the picture
# stays and the keys work; the reader's message comes; when the file is back,
# its next save shows.
case_file_gone() {
    cp "$shader_file" Vantorel.glsl
    start_live
    expect_pixel 150 600 $orange
    # Removed: the reader's message, the old picture, and the keys still work.
    rm Vantorel.glsl
    expect_title "Vantorel live: 0 GL_POINTS: Vantorel.glsl: read error"
    expect_lines 1 "Vantorel.glsl: not read; the programs stay as they were"
    press space
    expect_title "Vantorel live: 1 GL_LINES: Vantorel.glsl: read error"
    expect_pixel 375 450 $orange

    one_color "0.0, 0.0, 1.0" >Vantorel.glsl # written anew
    expect_pixel 375 450 $blue
    expect_title "Vantorel live: 1 GL_LINES"

    # A folder renamed into the file's place: the reader's message, the old
    # picture; then the file back.
    mkdir folder
    rm Vantorel.glsl
    expect_lines 2 "Vantorel.glsl: not read; the programs stay as they were"
    mv folder Vantorel.glsl
    expect_lines 3 "Vantorel.glsl: not read; the programs stay as they were"
    expect_title "Vantorel live: 1 GL_LINES: Vantorel.glsl: read error"
    pixel_is 375 450 $blue || fail "the picture changed after a read error: $last_pixel"
    rmdir Vantorel.glsl
    expect_lines 4 "Vantorel.glsl: not read; the programs stay as they were"
    one_color "0.0, 1.0, 0.0" | save_by_rename Vantorel.glsl
    expect_pixel 375 450 $green
    expect_title "Vantorel live: 1 GL_LINES"

    # Not blocks: a stray end line. The reader's message, the old picture.
    printf 'notes\n#endglsl\n' | save_in_place Vantorel.glsl
    expect_title "Vantorel live: 1 GL_LINES: Vantorel.glsl: read error"
    expect_lines 5 "Vantorel.glsl: not read; the programs stay as they were"
    pixel_is 375 450 $green || fail "the picture changed after a read error: $last_pixel"
    local gone="vantorel-live: cannot read Vantorel.glsl: No such file or directory"
    local folder="vantorel-live: cannot read Vantorel.glsl: Is a directory"
    [ "$(cat err.txt)" = "$gone"$'\n'"$gone"$'\n'"$folder"$'\n'"$gone" ] ||
        fail "not one line with the system's reason for each read"
    grep -q -x -F "Vantorel.glsl:2: error: Unexpected #endglsl encountered." out.txt ||
        fail "not the format error at its line"
    # Nothing was read half written: one build for each good save.
    expect_lines 3 "Vantorel.glsl: built"
    one_color "1.0, 0.0, 0.0" | save_in_place Vantorel.glsl
    expect_pixel 375 450 $red
    expect_title "Vantorel live: 1 GL_LINES"
    quit_live x
}

# A FIFO renamed over the file: it is not opened (that would wait for a
# writer), the keys still work, and the next save shows.
case_fifo() {
    cp "$shader_file" Vantorel.glsl
    start_live
    expect_pixel 150 600 $orange
    mkfifo fifo || fail "mkfifo failed"
    mv fifo Vantorel.glsl
    expect_lines 1 "Vantorel.glsl: not read; the programs stay as they were"
    press space
    expect_title "Vantorel live: 1 GL_LINES: Vantorel.glsl: read error"
    [ "$(cat err.txt)" = "vantorel-live: Vantorel.glsl is a FIFO, not a file; it is not read" ] ||
        fail "not the line on the FIFO"
    one_color "0.0, 0.0, 1.0" | save_by_rename Vantorel.glsl
    expect_pixel 375 450 $blue
    expect_title "Vantorel live: 1 GL_LINES"
    quit_live
}

# Standard output a pipe that nobody reads: the window follows every save
# and answers its keys, though the output does not go out; once it is read,
# a line says how many lines were dropped, and what comes after follows.
# Unread to the end, or its reader gone, the program still ends at Escape.
many_errors() {
    awk -v from="$fragment_line" '$0 == from {
        for (i = 0; i < 300; i++) print "    undeclared" i " = 1.0;"; print; next } { print }' \
        "$shader_file"
}
start_unread() {
    rm -f out.fifo
    mkfifo out.fifo || fail "mkfifo failed"
    exec 3<>out.fifo # held open, never read
    "$program" >out.fifo 2>err.txt 3<&- &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vantorel live' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    xdotool windowfocus --sync "$window" || fail "cannot focus the window"
    expect_title "Vantorel live: 0 GL_POINTS"
}
case_stdout_unread() {
    cp "$shader_file" Vantorel.glsl
    local bad_line
    bad_line=$(many_errors | grep -n -m 1 undeclared0 | cut -d: -f1)
    start_unread
    local i
    for i in $(seq 10); do
        many_errors | save_by_rename Vantorel.glsl
        expect_title "Vantorel live: 0 GL_POINTS: Vantorel.glsl:$bad_line: error"
        one_color "0.0, 0.0, 1.0" | save_by_rename Vantorel.glsl
        expect_title "Vantorel live: 0 GL_POINTS"
    done
    press space
    expect_title "Vantorel live: 1 GL_LINES"
    cat <&3 >out.txt &
    local reader=$!
    one_color "0.0, 1.0, 0.0" | save_by_rename Vantorel.glsl
    expect_pixel 375 450 $green
    eventually grep -q -E -x 'vantorel-live: [0-9]+ lines of standard output dropped: it was not read' out.txt ||
        fail "no line on the dropped output"
    eventually [ "$(tail -n 1 out.txt)" = "Vantorel.glsl: built" ] || fail "the last build did not come"
    quit_live
    exec 3<&-
    kill "$reader" # it holds the FIFO open itself, and sees no end
    wait "$reader"

    # Never read: Escape still ends it.
    start_unread
    for i in 1 2 3 4 5; do
        many_errors | save_by_rename Vantorel.glsl
        expect_title "Vantorel live: 0 GL_POINTS: Vantorel.glsl:$bad_line: error"
        one_color "0.0, 0.0, 1.0" | save_by_rename Vantorel.glsl
        expect_title "Vantorel live: 0 GL_POINTS"
    done
    quit_live
    exec 3<&-

    # Its reader gone: the saves still show, and Escape ends it.
    start_unread
    exec 3<&-
    for i in 1 2; do
        many_errors | save_by_rename Vantorel.glsl
        expect_title "Vantorel live: 0 GL_POINTS: Vantorel.glsl:$bad_line: error"
        one_color "0.0, 0.0, 1.0" | save_by_rename Vantorel.glsl
        expect_title "Vantorel live: 0 GL_POINTS"
    done
    quit_live
}

# Image 9 is drawn by the bright program: after a good save it is the new
# one, also when the save changes it; and it is filled, however fast the
# space bar reaches it.
case_image_nine() {
    cp "$shader_file" Vantorel.glsl
    start_live
    press space space space space space space space space space
    expect_title "Vantorel live: 9 GL_TRIANGLES"
    expect_pixel 210 540 $bright_blend $blend_tolerance
    one_color "0.0, 0.0, 1.0" | save_in_place Vantorel.glsl
    expect_lines 2 "Vantorel.glsl: built"
    expect_pixel 210 540 $bright_blend $blend_tolerance
    awk '$0 == "    FragColor = vec4(bright, 1.0);" { print "    FragColor = vec4(0.0, 1.0, 0.0, 1.0);"; next } { print }' \
        "$shader_file" | save_by_rename Vantorel.glsl
    expect_lines 3 "Vantorel.glsl: built"
    expect_pixel 210 540 $green

    # Images stepped over between two frames are drawn all the same, in
    # order: image 9 reached from image 6 with no frame between finds image
    # 8's filled faces, not image 6's outlines, which would leave it white
    # inside. Stopped, the program takes the three presses together when it
    # goes on, as a busy machine makes it.
    press space space space space space space space
    expect_title "Vantorel live: 6 GL_TRIANGLE_FAN"
    sleep 0.3 # its frame drawn
    kill -STOP "$pid"
    press space space space
    sleep 0.3
    kill -CONT "$pid"
    expect_title "Vantorel live: 9 GL_TRIANGLES"
    expect_pixel 210 540 $green
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# A file that cannot be watched is read once, and the title says it is not
# watched: its folder missing at the start, or renamed away later.
case_not_watched() {
    start_live missing/Vantorel.glsl
    expect_title "Vantorel live: 0 GL_POINTS: missing/Vantorel.glsl: read error: not watched"
    quit_live
    [ "$(cat err.txt)" = "vantorel-live: cannot watch the folder missing: No such file or directory; missing/Vantorel.glsl is read only once"$'\n'"vantorel-live: cannot read missing/Vantorel.glsl: No such file or directory" ] ||
        fail "not the lines on the watch and the file"

    mkdir sub
    cp "$shader_file" sub/Vantorel.glsl
    start_live sub/Vantorel.glsl
    expect_title "Vantorel live: 0 GL_POINTS"
    mv sub moved
    expect_title "Vantorel live: 0 GL_POINTS: not watched"
    press space
    expect_title "Vantorel live: 1 GL_LINES: not watched"
    expect_pixel 375 450 $orange
    quit_live
    [ "$(cat err.txt)" = "vantorel-live: the watch of sub/Vantorel.glsl failed: the folder sub was renamed or moved away" ] ||
        fail "not the line on the lost watch"
}

# Started without its file: nothing to draw, the reader's message, and the
# title says so; the file's first save shows.
case_missing_at_start() {
    start_live
    expect_title "Vantorel live: 0 GL_POINTS: Vantorel.glsl: read error"
    expect_pixel 150 600 $black
    [ "$(cat err.txt)" = "vantorel-live: cannot read Vantorel.glsl: No such file or directory" ] ||
        fail "not the reader's line"
    cp "$shader_file" Vantorel.glsl
    expect_pixel 150 600 $orange
    expect_title "Vantorel live: 0 GL_POINTS"
    quit_live X
}

# The keys and the window between reloads: space steps through the ten
# images, the title naming each primitive; a resized window keeps its size
# through a reload.
case_keys_resize() {
    cp "$shader_file" Vantorel.glsl
    start_live
    local primitives=(GL_POINTS GL_LINES GL_LINE_STRIP GL_LINE_LOOP GL_TRIANGLES GL_TRIANGLES
        GL_TRIANGLE_FAN GL_TRIANGLE_STRIP GL_TRIANGLES GL_TRIANGLES) image
    for image in 0 1 2 3 4 5 6 7 8 9; do
        expect_title "Vantorel live: $image ${primitives[$image]}"
        [ "$image" = 3 ] && expect_pixel 225 675 $orange # line 5-0 of the loop
        press space
    done
    expect_title "Vantorel live: 0 GL_POINTS"

    one_color "0.0, 0.0, 1.0" | save_in_place Vantorel.glsl
    expect_pixel 150 600 $blue
    press space space space
    expect_title "Vantorel live: 3 GL_LINE_LOOP"
    expect_pixel 225 675 $blue

    # Half the size: the images fill the smaller window, before and after a
    # reload.
    xdotool windowsize --sync "$window" 300 450 || fail "cannot resize"
    expect_pixel 112 337 $blue
    one_color "0.0, 1.0, 0.0" | save_in_place Vantorel.glsl
    expect_pixel 112 337 $green
    press space
    expect_title "Vantorel live: 4 GL_TRIANGLES"
    expect_pixel 112 300 $green # the triangles too are drawn by the default program
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# Waiting, after its first frame and after a reload, the program uses no
# processor time: not one clock tick in 10 s.
case_idle() {
    cp "$shader_file" Vantorel.glsl
    start_live
    expect_pixel 150 600 $orange
    one_color "0.0, 0.0, 1.0" | save_in_place Vantorel.glsl
    expect_pixel 150 600 $blue
    sleep 1 # the frame's own work ends
    local before used
    before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    sleep 10
    used=$(($(awk '{ print $14 + $15 }' "/proc/$pid/stat") - before))
    echo "processor time in 10 s of waiting: $used clock ticks"
    [ "$used" = 0 ] || fail "the waiting program used $used clock ticks in 10 s"
    quit_live
}

# shot FILE: a screenshot of the window.
shot() {
    import -window "$window" "$1" 2>/dev/null || fail "cannot take a screenshot"
}
# differing A B [GEOMETRY_A [GEOMETRY_B]]: the number of pixels in which two
# pictures differ, or the part WxH+X+Y of each.
differing() {
    local crop_a=() crop_b=()
    [ -n "${3:-}" ] && crop_a=(-crop "$3" +repage)
    [ -n "${4:-}" ] && crop_b=(-crop "$4" +repage)
    convert "$1" "${crop_a[@]}" a.ppm && convert "$2" "${crop_b[@]}" b.ppm &&
        compare -metric AE a.ppm b.ppm null: 2>&1 >/dev/null
}
# same_as FILE [GEOMETRY]: the window's picture, or its part WxH+X+Y, is FILE.
same_as() {
    shot now.png && [ "$(differing now.png "$1" "${2:-}")" = 0 ]
}
expect_same() {
    eventually same_as "$@" || fail "the window is not as $1${2:+ in $2}"
}

# The panel as it should be for the file as it now is: its errors as
# vantorel-check prints them, then the lines on what did not build that the
# last failed save printed; painted into panel.png for a window of $1 x $2
# pixels; sets panel_geometry to WxH+X+Y.
expected_panel() {
    local left top width height
    env -u DISPLAY -u WAYLAND_DISPLAY "$check" Vantorel.glsl 2>/dev/null |
        grep -E '^Vantorel\.glsl:[0-9]+:([0-9]+:)? (error|warning|note): |: does not compile$' >panel.txt
    awk '/^Vantorel\.glsl: built$/ { n = 0; next } / program did not build; it stays as it was$/ { line[++n] = $0 }
         END { for (i = 1; i <= n; i++) print line[i] }' out.txt >>panel.txt
    grep -q "did not build" panel.txt || fail "no lines of a failed save"
    read -r left top width height < <("$overlay_picture" "$1" "$2" panel.png <panel.txt) ||
        fail "cannot paint the expected panel"
    panel_geometry=${width}x${height}+${left}+${top}
}

# A save that does not build: over the last good picture, the panel with
# what was printed, drawn as the font draws it; the rest of the picture as it
# was. Tab hides it and shows it again; drawn again for a smaller window; a
# good save removes it.
case_error_panel() {
    cp "$shader_file" Vantorel.glsl
    start_live
    expect_pixel 150 600 $orange
    shot good.png
    with_fragment_line "    FragColor = vec4(theColour, 1.0);" | save_in_place Vantorel.glsl
    expect_title "Vantorel live: 0 GL_POINTS: Vantorel.glsl:$fragment_line_number: error"
    expected_panel 600 900
    echo "the panel, $panel_geometry, shows:"
    cat panel.txt
    expect_pixel 9 9 230,60,60 # its border
    shot bad.png
    local panel_height=${panel_geometry#*x}
    panel_height=${panel_height%%+*}
    [ "$(differing bad.png panel.png "$panel_geometry")" = 0 ] ||
        fail "the panel is not the expected text (see panel.txt)"
    local below=$((900 - 8 - panel_height))
    local part="600x${below}+0+$((8 + panel_height))"
    [ "$(differing bad.png good.png "$part" "$part")" = 0 ] ||
        fail "the picture changed below the panel"
    [ "$(differing bad.png good.png)" -gt 1000 ] || fail "the panel is hardly there"

    press Tab
    expect_same good.png
    press Tab
    expect_same bad.png

    xdotool windowsize --sync "$window" 300 450 || fail "cannot resize"
    expected_panel 300 450
    expect_same panel.png "$panel_geometry"

    one_color "0.0, 0.0, 1.0" | save_in_place Vantorel.glsl
    expect_pixel 75 300 $blue # the point of (150, 600), at half the size
    expect_title "Vantorel live: 0 GL_POINTS"
    expect_pixel 9 9 $black
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# The shipped file with the default fragment shader's colour line replaced
# and the uniforms declared before its main.
with_uniforms() {
    with_fragment_line "$1" | awk '{ print } /^#beginglsl fragmentshader fragmentShader_Vantorel$/ { mark = 1 }
        mark && /^#version/ { print "uniform float u_time;"; print "uniform vec2 u_resolution;"
                              print "uniform vec2 u_mouse;"; print "uniform int u_frame;"
                              print "uniform float u_delta;"; print "uniform vec4 u_date;"
                              print "uniform vec4 u_click;"; mark = 0 }'
}

# Two points of image 0 show two colours of a shader: point 0 at (150, 600)
# the first, point 4 at (480, 540) the second.
two_colors() {
    with_uniforms "    FragColor = gl_FragCoord.x < 300.0 ? vec4($1, 1.0) : vec4($2, 1.0);"
}
left_point="150 600"
right_point="480 540"

# rgb_at X Y: the red, green and blue of the window's pixel, from a new
# screenshot, as "R G B".
rgb_at() {
    shot now.png
    convert now.png -format "%[fx:round(255*p{$1,$2}.r)] %[fx:round(255*p{$1,$2}.g)] %[fx:round(255*p{$1,$2}.b)]" info:
}

# The frame number that a point shows as red + 256 green (frame_colors).
frame_colors="float(u_frame % 256) / 255.0, float(u_frame / 256 % 256) / 255.0, 0.0"
frame_at() {
    local r g b
    read -r r g b < <(rgb_at "$@")
    echo $((r + 256 * g))
}

# Seconds since the epoch, with the fraction.
now_seconds() {
    date +%s.%N
}

# The most frames a display of 60 a second shows between two moments, and
# one at each end.
most_frames() {
    awk -v a="$1" -v b="$2" 'BEGIN { print int((b - a) * 60) + 2 }'
}

# pointer_flood SECONDS [PAUSE]: the pointer moved over the window back and
# forth for about that long, a move every PAUSE seconds (none: as fast as
# they go), by one process.
pointer_flood() {
    local moves=() i count=${2:+$(awk -v s="$1" -v p="$2" 'BEGIN { print int(s / p) }')}
    count=${count:-2000}
    for i in $(seq "$count"); do
        moves+=(mousemove --window "$window" $((100 + i % 400)) $((200 + i % 300)))
        [ -n "${2:-}" ] && moves+=(sleep "$2")
    done
    xdotool "${moves[@]}" || fail "cannot move the pointer"
}

# used_ticks SECONDS: the program's processor time in that many seconds.
used_ticks() {
    local before
    before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    sleep "$1"
    echo $(($(awk '{ print $14 + $15 }' "/proc/$pid/stat") - before))
}

point_is_blue() {
    shot now.png
    [ "$(convert now.png -format '%[fx:round(255*p{150,600}.b)]' info:)" = 255 ]
}

# A shader that reads u_time changes from one second to the next; paused
# with P, it stands still and the program waits without processor time; P
# again and it moves on.
case_time() {
    with_uniforms "    FragColor = vec4(fract(u_time * 0.1), 0.0, 1.0, 1.0);" >Vantorel.glsl
    grep -q u_time Vantorel.glsl || fail "no u_time in the shader"
    start_live
    expect_lines 1 "Vantorel.glsl: built"
    eventually point_is_blue || fail "the point is not drawn with the new shader"
    shot first.png
    sleep 1
    shot second.png
    [ "$(differing first.png second.png 8x8+146+596 8x8+146+596)" -gt 0 ] ||
        fail "the picture stood still for a second"
    press p
    expect_title "Vantorel live: 0 GL_POINTS: paused"
    sleep 0.5 # the frame drawn as the pause began
    shot paused.png
    local used
    used=$(used_ticks 5)
    echo "processor time in 5 s paused: $used clock ticks"
    [ "$used" = 0 ] || fail "paused, the program used $used clock ticks in 5 s"
    expect_same paused.png
    press p
    expect_title "Vantorel live: 0 GL_POINTS"
    sleep 1
    shot moving.png
    [ "$(differing paused.png moving.png 8x8+146+596 8x8+146+596)" -gt 0 ] ||
        fail "time did not run on"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# u_mouse follows the pointer, in pixels from the bottom left, and
# u_resolution is the window's size: the point at (150, 600) shows both.
# Without u_time the program then waits without processor time, as with the
# shipped file.
case_pointer() {
    with_uniforms "    FragColor = vec4(u_mouse / u_resolution, 0.0, 1.0);" >Vantorel.glsl
    start_live
    expect_lines 1 "Vantorel.glsl: built"
    xdotool mousemove --window "$window" 300 450 || fail "cannot move the pointer"
    expect_pixel 150 600 128,128,0
    xdotool mousemove --window "$window" 60 810 || fail "cannot move the pointer"
    expect_pixel 150 600 26,26,0
    xdotool mousemove --window "$window" 540 90 || fail "cannot move the pointer"
    expect_pixel 150 600 230,230,0
    sleep 1 # the frame's own work ends
    local used
    used=$(used_ticks 5)
    echo "processor time in 5 s of waiting: $used clock ticks"
    [ "$used" = 0 ] || fail "the waiting program used $used clock ticks in 5 s"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# S saves the window's picture, pixel for pixel, under the next free name,
# never over a file; with the error panel shown, the panel too.
case_picture() {
    cp "$shader_file" Vantorel.glsl
    echo mine >vantorel-live-1.png
    start_live
    expect_pixel 150 600 $orange
    press s
    expect_lines 1 "vantorel-live-2.png: saved"
    shot window.png
    [ "$(differing window.png vantorel-live-2.png)" = 0 ] ||
        fail "vantorel-live-2.png is not the window's picture"
    [ "$(cat vantorel-live-1.png)" = mine ] || fail "vantorel-live-1.png was written over"

    press space space space space space space space space # image 8, on white
    expect_title "Vantorel live: 8 GL_TRIANGLES"
    with_fragment_line "    FragColor = vec4(theColour, 1.0);" | save_in_place Vantorel.glsl
    expect_pixel 9 9 230,60,60
    press s
    expect_lines 1 "vantorel-live-3.png: saved"
    shot window.png
    [ "$(differing window.png vantorel-live-3.png)" = 0 ] ||
        fail "vantorel-live-3.png is not the window's picture with the panel"
    [ "$(differing vantorel-live-2.png vantorel-live-3.png)" -gt 0 ] || fail "two pictures alike"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
    [ "$(ls vantorel-live-*)" = "vantorel-live-1.png"$'\n'"vantorel-live-2.png"$'\n'"vantorel-live-3.png" ] ||
        fail "not the three pictures: $(ls)"
}

# u_frame counts the frames drawn while time runs, at the display's rate at
# most however many pointer events come (and processor time stays that of
# the frames); frames drawn while paused are not counted, and a reload does
# not start it again. u_delta is a frame's time since the one before:
# never less than the display's interval, 0 while paused.
case_frames() {
    two_colors "$frame_colors" "u_delta * 5.0, 0.0, 0.0" >Vantorel.glsl
    start_live
    expect_lines 1 "Vantorel.glsl: built"
    sleep 1
    # Each count is bounded by the frames the display's rate allows from
    # before the first of its two readings to after the second.
    local t0 f0 t1 f1 t2 f2 quiet flooded r g b before_f1
    t0=$(now_seconds)
    f0=$(frame_at $left_point)
    quiet=$(used_ticks 2)
    before_f1=$(now_seconds)
    f1=$(frame_at $left_point)
    t1=$(now_seconds)
    echo "frames in 2 s: $((f1 - f0)), processor time: $quiet clock ticks"
    [ "$((f1 - f0))" -gt 0 ] || fail "no frames while time ran"
    [ "$((f1 - f0))" -le "$(most_frames "$t0" "$t1")" ] || fail "$((f1 - f0)) frames in $t0 to $t1"

    pointer_flood 2 &
    local flood=$!
    flooded=$(used_ticks 2)
    wait "$flood"
    f2=$(frame_at $left_point)
    t2=$(now_seconds)
    echo "frames with a pointer flood: $((f2 - f1)), processor time: $flooded clock ticks"
    [ "$((f2 - f1))" -le "$(most_frames "$before_f1" "$t2")" ] ||
        fail "$((f2 - f1)) frames from $before_f1 to $t2 with pointer events"
    [ "$flooded" -le $((quiet * 3 / 2 + 10)) ] ||
        fail "$flooded clock ticks with pointer events, $quiet without"

    read -r r g b < <(rgb_at $right_point)
    echo "u_delta running: red $r"
    # 5 / 60 of 255 is 21.25; less would be a frame sooner than the rate.
    [ "$r" -ge 20 ] || fail "u_delta is $r / 255 / 5, less than a frame of the display"

    press p
    expect_title "Vantorel live: 0 GL_POINTS: paused"
    sleep 0.2
    local paused
    paused=$(frame_at $left_point)
    read -r r g b < <(rgb_at $right_point)
    [ "$r" = 0 ] || fail "u_delta is $r / 255 / 5 while paused"
    press space space space space space space space space space space # ten frames, image 0 again
    expect_title "Vantorel live: 0 GL_POINTS: paused"
    sleep 0.2
    [ "$(frame_at $left_point)" = "$paused" ] || fail "frames drawn while paused were counted"
    # Saved while paused: the reload's frame has the number it had.
    { cat Vantorel.glsl; echo "a comment after the blocks"; } | save_in_place Vantorel.glsl
    expect_lines 2 "Vantorel.glsl: built"
    sleep 0.2
    [ "$(frame_at $left_point)" = "$paused" ] || fail "the reload started u_frame again"
    press p
    expect_title "Vantorel live: 0 GL_POINTS"
    sleep 0.5
    [ "$(frame_at $left_point)" -gt "$paused" ] || fail "u_frame did not count on"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# u_date is the local date and the seconds since local midnight.
case_date() {
    two_colors "(u_date.x - 2000.0) / 100.0, u_date.y / 12.0, u_date.z / 31.0" \
        "u_date.w / 86400.0, fract(u_date.w / 60.0), 0.0" >Vantorel.glsl
    TZ=UTC0 start_live
    expect_lines 1 "Vantorel.glsl: built"
    sleep 0.5
    local before after left right
    before=$(date -u +%s)
    left=$(rgb_at $left_point)
    right=$(rgb_at $right_point)
    after=$(date -u +%s)
    echo "u_date as colours: $left, $right"
    # What the points should show at the moment given, and whether they do.
    date_shown() {
        local year month day seconds
        read -r year month day < <(date -u -d "@$1" '+%Y %-m %-d')
        seconds=$(($1 % 86400))
        local expected_left expected_right r g b
        expected_left=$(awk -v y="$year" -v m="$month" -v d="$day" \
            'BEGIN { printf "%d %d %d", int((y - 2000) / 100 * 255 + 0.5), int(m / 12 * 255 + 0.5), int(d / 31 * 255 + 0.5) }')
        [ "$left" = "$expected_left" ] || return 1
        read -r r g b <<<"$right"
        awk -v s="$seconds" -v r="$r" -v g="$g" 'BEGIN {
            day = s / 86400 * 255; minute = (s % 60) / 60 * 255
            d = g - minute; if (d < -128) d += 255; if (d > 128) d -= 255
            exit !(r >= int(day) - 1 && r <= int(day) + 2 && d >= -5 && d <= 10) }'
    }
    date_shown "$before" || date_shown "$after" ||
        fail "u_date shows $left and $right at $(date -u -d "@$before")"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# u_click: while the left button is held, xy follow the pointer and zw hold
# the place it was pressed; once released, xy stay where the pointer last
# was while held and zw are negated. A move draws a new frame.
case_click() {
    # Point 0: xy, and blue for the sign of z; point 4: |zw|, and blue for
    # the sign of w (1 positive, 0.5 negative, 0 zero).
    two_colors "u_click.x / 600.0, u_click.y / 900.0, u_click.z > 0.0 ? 1.0 : u_click.z < 0.0 ? 0.5 : 0.0" \
        "abs(u_click.z) / 600.0, abs(u_click.w) / 900.0, u_click.w > 0.0 ? 1.0 : u_click.w < 0.0 ? 0.5 : 0.0" \
        >Vantorel.glsl
    start_live
    expect_lines 1 "Vantorel.glsl: built"
    xdotool mousemove --window "$window" 300 450 || fail "cannot move the pointer"
    expect_pixel $left_point 0,0,0   # no press yet
    expect_pixel $right_point 0,0,0
    xdotool mousemove --window "$window" 150 300 mousedown 1 || fail "cannot press the button"
    expect_pixel $left_point 64,170,255 # pressed at (150, 600) from the bottom left
    expect_pixel $right_point 64,170,255
    xdotool mousemove --window "$window" 300 450 || fail "cannot drag"
    expect_pixel $left_point 128,128,255 # dragged to (300, 450)
    expect_pixel $right_point 64,170,255
    xdotool mouseup 1 || fail "cannot release the button"
    expect_pixel $left_point 128,128,128 # released there
    expect_pixel $right_point 64,170,128
    xdotool mousemove --window "$window" 60 810 || fail "cannot move the pointer"
    sleep 0.3
    pixel_is $left_point 128,128,128 || fail "u_click followed the pointer after the release: $last_pixel"
    xdotool mousedown 1 || fail "cannot press the button"
    expect_pixel $left_point 26,26,255 # pressed again at (60, 90)
    expect_pixel $right_point 26,26,255
    xdotool mouseup 1
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# The pointer moving over a picture that reads neither u_mouse nor u_click
# draws nothing: hardly any processor time.
case_still_pointer() {
    cp "$shader_file" Vantorel.glsl
    start_live
    expect_pixel 150 600 $orange
    sleep 1
    local used
    pointer_flood 4 0.008 &
    local flood=$!
    used=$(used_ticks 4)
    wait "$flood"
    echo "processor time in 4 s of pointer moves at 125 a second: $used clock ticks"
    [ "$used" -le 20 ] || fail "$used clock ticks while the pointer moved over a still picture"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# is_mapped: whether the window is mapped.
is_mapped() {
    xwininfo -id "$window" | grep -q 'Map State: IsViewable'
}

# hidden_for SECONDS HOW: the window hidden (unmapped, or iconified by the
# window manager) for that long while its picture moves with time: not one
# clock tick, and no frame; shown again, its frame is current (u_time kept
# running) and the frames counted only those drawn while it could be seen.
hidden_for() {
    local t0 f0 t1 f1 used started_at=$3 r g b
    t0=$(now_seconds)
    f0=$(frame_at $left_point)
    case $2 in
    unmap) xdotool windowunmap --sync "$window" || fail "cannot unmap the window" ;;
    iconify) xdotool windowminimize --sync "$window" || fail "cannot iconify the window" ;;
    esac
    is_mapped && fail "the window is still mapped"
    sleep 0.5 # the frame being drawn ends
    used=$(used_ticks "$1")
    echo "processor time in $1 s $2: $used clock ticks"
    [ "$used" = 0 ] || fail "$used clock ticks while the window was hidden ($2)"
    case $2 in
    unmap) xdotool windowmap --sync "$window" || fail "cannot map the window" ;;
    iconify) xdotool windowactivate --sync "$window" || fail "cannot show the window again" ;;
    esac
    eventually is_mapped || fail "the window did not come back"
    sleep 0.2
    f1=$(frame_at $left_point)
    t1=$(now_seconds)
    read -r r g b < <(rgb_at $right_point)
    local hidden_frames most
    most=$(awk -v a="$t0" -v b="$t1" -v h="$1" 'BEGIN { print int((b - a - h) * 60) + 2 }')
    echo "frames from $t0 to $t1, $1 s of it hidden: $((f1 - f0)) (at most $most)"
    [ "$((f1 - f0))" -le "$most" ] || fail "frames were drawn while the window was hidden ($2)"
    # u_time / 64 in red: the program's time since it started.
    awk -v r="$r" -v start="$started_at" -v now="$t1" 'BEGIN {
        t = r / 255 * 64; exit !(t <= now - start + 0.5 && t >= now - start - 5) }' ||
        fail "u_time is $r / 255 * 64 after $(awk -v a="$started_at" -v b="$t1" 'BEGIN { print b - a }') s: not current"
}

# Whether a window manager has taken the window.
managed() {
    xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Normal'
}

case_hidden() {
    command -v openbox >/dev/null || skip "openbox is not installed"
    two_colors "$frame_colors" "u_time / 64.0, 0.0, 0.0" >Vantorel.glsl
    local started_at
    started_at=$(now_seconds)
    start_live
    expect_lines 1 "Vantorel.glsl: built"
    sleep 1
    hidden_for 3 unmap "$started_at"
    # Iconified by a window manager.
    openbox --sm-disable >openbox.out 2>&1 &
    wm=$!
    eventually managed || fail "the window manager did not take the window"
    sleep 0.5
    hidden_for 3 iconify "$started_at"
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

lines_saved() {
    [ "$(grep -c ': saved$' out.txt)" = "$1" ]
}

# Twenty S presses 1 ms apart: twenty pictures, in the order of the
# presses, each under a name of its own, none over a file already there.
case_pictures() {
    cp "$shader_file" Vantorel.glsl
    echo mine >vantorel-live-5.png
    start_live
    expect_pixel 150 600 $orange
    xdotool key --window "$window" --delay 1 s s s s s s s s s s s s s s s s s s s s ||
        fail "xdotool key s"
    eventually lines_saved 20 || fail "not twenty pictures"
    local expected i
    expected=$(for i in 1 2 3 4 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21; do
        echo "vantorel-live-$i.png: saved"
    done)
    [ "$(grep ': saved$' out.txt)" = "$expected" ] || fail "not the pictures in order"
    [ "$(cat vantorel-live-5.png)" = mine ] || fail "vantorel-live-5.png was written over"
    shot window.png
    for i in 1 2 3 4 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21; do
        [ "$(differing window.png "vantorel-live-$i.png")" = 0 ] ||
            fail "vantorel-live-$i.png is not the window's picture"
    done
    quit_live
    [ -s err.txt ] && fail "something on standard error"
}

# Control characters from the shader file (in an #error text) come out
# escaped, as vantorel-check prints them; the manager's lines stay.
case_escapes() {
    awk '{ print } /^#beginglsl fragmentshader fragmentShader_Vantorel$/ { mark = 1 }
        mark && /^#version/ { printf "#error \033]0;title\007\033[2J boom\n"; mark = 0 }' \
        "$shader_file" >Vantorel.glsl
    grep -q $'\033' Vantorel.glsl || fail "no escape in the shader file"
    start_live
    expect_lines 1 "Vantorel.glsl: the default program did not build; it stays as it was"
    quit_live
    grep -q -x -F 'fragmentShader_Vantorel: does not compile' out.txt ||
        fail "not the block that does not compile"
    grep -q -E '^Vantorel\.glsl:[0-9]+:([0-9]+:)? error: (preprocessor: )?.*\\x1b\]0;title\\x07\\x1b\[2J boom$' out.txt ||
        fail "the #error text is not escaped"
    LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' out.txt err.txt && fail "a control character was printed"
    return 0
}

# Standard output that cannot be written (a full disk): the program says so
# on standard error and fails, for --help as for a whole run.
case_full_output() {
    [ -w /dev/full ] || skip "no /dev/full here"
    cp "$shader_file" Vantorel.glsl
    local status
    "$program" --help >/dev/full 2>err.txt
    status=$?
    [ "$status" = 1 ] || fail "--help to a full disk: status $status"
    [ "$(cat err.txt)" = "vantorel-live: cannot write standard output: No space left on device" ] ||
        fail "--help to a full disk: not the line"
    "$program" >/dev/full 2>err.txt &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vantorel live' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    expect_title "Vantorel live: 0 GL_POINTS"
    xdotool key --window "$window" Escape
    wait_for_end
    status=$?
    [ "$status" = 1 ] || fail "a run to a full disk: status $status"
    [ "$(cat err.txt)" = "vantorel-live: cannot write standard output: No space left on device" ] ||
        fail "a run to a full disk: not the line"
}

case_no_display() {
    cp "$shader_file" Vantorel.glsl
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" >out.txt 2>err.txt
    local status=$?
    [ "$status" = 255 ] || fail "status $status, not 255"
    [ "$(cat out.txt)" = "Failed to create GLFW window!" ] || fail "not the window failure"
    [ -s err.txt ] || fail "the library's reason is missing"
}

case "$case_name" in
reload | rename-over | deep-link | safe-saves | fifo | stdout-unread | image-nine | not-watched | \
    file-gone | missing-at-start | keys-resize | idle | no-display | error-panel | time | pointer | \
    picture | frames | date | click | still-pointer | hidden | pictures | escapes | full-output)
    "case_${case_name//-/_}"
    ;;
*) fail "unknown case" ;;
esac
echo "passed: live $case_name"
