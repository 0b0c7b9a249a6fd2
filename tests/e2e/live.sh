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
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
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

# Escape (or the key given), then the program ends by itself with status 0.
quit_live() {
    press "${1:-Escape}"
    local tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le "$deadline_tenths" ] || fail "the program did not end"
        sleep 0.1
    done
    wait "$pid"
    local status=$?
    pid=""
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
# one, also when the save changes it.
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
# and uniforms declared before its main.
with_uniforms() {
    with_fragment_line "$1" | awk '{ print } /^#beginglsl fragmentshader fragmentShader_Vantorel$/ { mark = 1 }
        mark && /^#version/ { print "uniform float u_time;"; print "uniform vec2 u_resolution;"
                              print "uniform vec2 u_mouse;"; mark = 0 }'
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
    picture)
    "case_${case_name//-/_}"
    ;;
*) fail "unknown case" ;;
esac
echo "passed: live $case_name"
