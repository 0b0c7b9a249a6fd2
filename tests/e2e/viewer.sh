#!/usr/bin/env bash
# End-to-end tests of the viewer: the built program in a real X server, driven
# by real key events (xdotool) and looked at through screenshots (ImageMagick).
#
#   viewer.sh CASE PROGRAM SHADER_FILE
#
# Each case starts an X server of its own (Xvfb), so that no other window
# comes and goes while it looks for the viewer's, and runs the program in a
# fresh working folder. Exit status 0 is a pass, 77 a skip (no Xvfb, outside
# CI), anything else a failure.
set -u
export LC_ALL=C # lengths and comparisons in bytes

case_name=$1
program=$2
shader_file=$3

fail() {
    echo "FAIL ($case_name): $*" >&2
    for f in out.txt err.txt; do
        [ -f "$f" ] && { echo "--- $f:" >&2; cat -A "$f" >&2; }
    done
    exit 1
}

. "$(dirname "$0")/common.sh"

# A server of the case's own. Its key repeat starts after 2 s and then comes
# every 6 s, so a key held for 4 s gets exactly one repeat event, and one held
# for less than 2 s none.
[ "$case_name" = no-display ] || own_x_server "-ardelay 2000 -arinterval 6000" "$@"

work=$(mktemp -d)
viewer_pid=""
cleanup() {
    if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then
        kill "$viewer_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# Starts the viewer in the background, its output to out.txt and err.txt,
# and waits for its window; sets viewer_pid and window. Arguments, if any,
# are a command to start the viewer through (a tracer). The server is the
# case's own, so the one window called Vantorel is the viewer's.
start_viewer() {
    "$@" "$program" >out.txt 2>err.txt &
    viewer_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vantorel$' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    xdotool windowfocus --sync "$window" || fail "cannot focus the window"
}

# Presses and releases keys in the focused window (XTEST, as a keyboard does).
press() {
    xdotool key "$@" || fail "xdotool key $*"
}

# Waits for the viewer to end by itself and sets status.
wait_for_exit() {
    local tries=0
    while kill -0 "$viewer_pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "the viewer did not end"
        sleep 0.1
    done
    wait "$viewer_pid"
    status=$?
    viewer_pid=""
}

# Escape, then the viewer ends with status 0.
quit_viewer() {
    press "${1:-Escape}"
    wait_for_exit
    [ "$status" = 0 ] || fail "status $status after ${1:-Escape}"
}

# expect_file FILE TEXT: the file holds exactly TEXT, byte for byte.
expect_file() {
    printf '%s' "$2" >expected.txt
    cmp -s expected.txt "$1" || {
        echo "--- expected $1:" >&2
        cat -A expected.txt >&2
        fail "$1 differs from what was expected"
    }
}

# The colour of one pixel of the window, as "red,green,blue" from 0 to 255.
pixel() {
    import -window "$window" shot.png || fail "no screenshot"
    convert shot.png -format "%[fx:round(255*p{$1,$2}.r)],%[fx:round(255*p{$1,$2}.g)],%[fx:round(255*p{$1,$2}.b)]" info:
}

# expect_pixel X Y COLOUR [TOLERANCE]: the pixel comes to have that colour. A
# frame takes a moment to reach the screen, and until then the window may
# show an earlier frame, or what an earlier window left there.
expect_pixel() {
    local tries=0 seen
    while true; do
        seen=$(pixel "$1" "$2") || fail "no screenshot"
        color_near "$seen" "$3" "${4:-3}" && return 0
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "pixel ($1, $2) is $seen, not $3"
        sleep 0.1
    done
}

# A few pixels of each image, by column and row from the top left: the data
# point (x, y) is at column 300x, row 900 - 300y.
orange=255,128,51
grey=179,179,179
black=0,0,0
white=255,255,255
expect_image() {
    case $1 in
    0) expect_pixel 150 600 $orange && expect_pixel 540 120 $orange && expect_pixel 375 450 $black ;;
    1) expect_pixel 375 450 $orange && expect_pixel 570 210 $black ;;
    2) expect_pixel 570 210 $orange && expect_pixel 225 675 $black ;;
    3) expect_pixel 225 675 $orange && expect_pixel 570 210 $orange ;;
    4 | 5) expect_pixel 225 600 $grey && expect_pixel 480 170 $grey && expect_pixel 20 880 $black ;;
    6) expect_pixel 225 675 $grey && expect_pixel 225 600 $black && expect_pixel 172 315 $grey &&
        expect_pixel 562 180 $black ;;
    7) expect_pixel 225 675 $grey && expect_pixel 225 600 $black && expect_pixel 562 180 $grey &&
        expect_pixel 172 315 $black ;;
    8) expect_pixel 20 20 $white && expect_pixel 210 540 153,68,34 10 ;;
    9) expect_pixel 20 20 $white && expect_pixel 210 540 255,113,57 10 ;;
    esac
}

# The banner as this display's OpenGL reports it (glxinfo asks for a context
# the way the viewer does: no version, no profile).
expected_banner() {
    local info renderer version glsl
    info=$(glxinfo -B) || fail "glxinfo failed"
    renderer=$(sed -n 's/^OpenGL renderer string: //p' <<<"$info")
    version=$(sed -n 's/^OpenGL version string: //p' <<<"$info")
    glsl=$(sed -n 's/^OpenGL shading language version string: //p' <<<"$info")
    printf 'Renderer: %s\nOpenGL version supported %s\nSupported GLSL version is %s.\n' \
        "$renderer" "$version" "$glsl"
    printf 'Using GLEW version %s.\n' "$(sed -n 4p out.txt | sed -n 's/^Using GLEW version \([0-9][0-9.]*\)\.$/\1/p')"
    printf -- '------------------------------\n'
    printf 'Press space bar to cycle thru images.\n'
    printf "Press ESCAPE or 'X' or 'x' to exit.\n"
}

# Standard output is the banner and nothing else: no manager message and no
# OpenGL error line; standard error is empty.
expect_banner_only() {
    grep -q '^Using GLEW version [0-9][0-9.]*\.$' out.txt || fail "no GLEW version line"
    expect_file out.txt "$(expected_banner)"$'\n'
    expect_file err.txt ""
}

case_banner() {
    cp "$shader_file" Vantorel.glsl
    start_viewer
    [ "$(xdotool getwindowname "$window")" = "Vantorel" ] || fail "wrong window title"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" = 600 ] && [ "$HEIGHT" = 900 ] || fail "window is ${WIDTH}x${HEIGHT}, not 600x900"
    expect_image 0 # before any key is pressed
    quit_viewer Escape
    expect_banner_only
}

case_images() {
    cp "$shader_file" Vantorel.glsl
    start_viewer
    local image
    for image in 0 1 2 3 4 5 6 7 8 9; do
        expect_image $image
        press space
    done
    expect_image 0 # ten presses come back to the start
    quit_viewer
    expect_banner_only
}

case_release() {
    cp "$shader_file" Vantorel.glsl
    start_viewer
    expect_image 0
    xdotool keydown space
    expect_image 1 # within the 2 s before a repeat
    xdotool keyup space
    xdotool mousemove --window "$window" 10 10 # another event, another frame
    sleep 0.5
    expect_image 1
    quit_viewer
}

case_key_repeat() {
    cp "$shader_file" Vantorel.glsl
    start_viewer
    expect_image 0
    # One press, then one repeat after 2 s: two steps.
    xdotool keydown space
    sleep 4
    xdotool keyup space
    expect_image 2
    quit_viewer
}

case_close_keys() {
    cp "$shader_file" Vantorel.glsl
    local key
    for key in x shift+x Escape; do
        start_viewer
        expect_image 0
        quit_viewer "$key"
    done
}

case_resize() {
    cp "$shader_file" Vantorel.glsl
    start_viewer
    expect_image 0
    # Half the size: the next frame is drawn in a 300x450 viewport.
    xdotool windowsize --sync "$window" 300 450 || fail "cannot resize"
    expect_pixel 75 300 $orange
    expect_pixel 270 60 $orange
    quit_viewer
    expect_banner_only
}

# PROGRAM is an installed launcher: started in a folder without a shader
# file, it still finds its own.
case_launcher() {
    start_viewer
    expect_image 0
    quit_viewer
    expect_banner_only
}

# Once the first image is drawn, a frame only binds, sets and draws: no
# upload, no new object, no compile, whatever the image or a resize.
case_frame_calls() {
    command -v apitrace >/dev/null || skip "apitrace is not installed"
    cp "$shader_file" Vantorel.glsl
    start_viewer apitrace trace --output=frames.trace
    expect_image 0
    local image
    for image in 1 2 3 4 5 6 7 8 9 0; do
        press space
        expect_image $image
    done
    xdotool windowsize --sync "$window" 300 450 || fail "cannot resize"
    expect_pixel 75 300 $orange
    quit_viewer
    apitrace dump --color=never frames.trace >frames.txt 2>/dev/null || fail "apitrace dump failed"
    awk '/gl(DrawArrays|DrawElements)\(/ { drawing = 1 } drawing' frames.txt |
        grep -oE '\b(gl|glX)[A-Za-z0-9]+\(' | tr -d '(' | sort -u >frame-calls.txt
    [ "$(grep -c -x -E 'glDrawArrays|glDrawElements' frame-calls.txt)" = 2 ] || fail "no draws traced"
    local unexpected
    unexpected=$(grep -v -x -E 'glClear|glUseProgram|glBindVertexArray|glVertexAttrib3f|glDrawArrays|glDrawElements|glPolygonMode|glClearBufferfv|glViewport|glGetError|glXSwapBuffers|glXMakeCurrent|glXDestroyContext|glXDestroyWindow' frame-calls.txt)
    [ -z "$unexpected" ] || fail "frames made other calls: $unexpected"
}

# 2,000 key presses and 50 resizes: no crash, no OpenGL error line, and
# memory flat from the first hundred events to the last, read each time at
# the window's own size once the frame has settled.
#
# What the program's own allocations use is the heap: everything runs on
# the main thread, and the allocator is told to put blocks of 128 KB and more
# in mappings of their own. The heap must grow by under 1 MB. The whole
# resident memory also holds what the driver keeps for itself:
# - llvmpipe records each frame in a scene of 8.5 MB and makes one more
#   whenever its drawing threads lag behind, as they do on a loaded machine,
#   keeping it to the end. Its drawing runs on the viewer's thread here
#   (LP_NUM_THREADS=0): each scene is drawn before the next is recorded.
# - Its window-sized presentation buffers (2.1 MB each at 600x900) it frees
#   when it sees fit, from none to four at a time. So memory is read three
#   times near the start and three times near the end, and the lowest reading
#   of each is kept.
# The whole resident memory is then held to a bound of 16 MB: a leak of one
# buffer per resize is 50 of them.
case_soak() {
    cp "$shader_file" Vantorel.glsl
    export MALLOC_MMAP_THRESHOLD_=131072 LP_NUM_THREADS=0
    start_viewer
    expect_image 0
    local sizes=("300 450" "450 675" "200 300" "600 900" "360 540") round keys
    local early=() late=()
    keys=$(printf 'space %.0s' $(seq 40))
    for round in $(seq 50); do
        # shellcheck disable=SC2086
        xdotool key --delay 1 $keys || fail "xdotool key"
        xdotool windowsize "$window" ${sizes[$((round % ${#sizes[@]}))]} || fail "cannot resize"
        case $round in
        3 | 6 | 9) early+=("$(settled_memory)") ;;
        44 | 47 | 50) late+=("$(settled_memory)") ;;
        esac
    done
    read -r heap_100 rss_100 <<<"$(lowest_memory "${early[@]}")"
    read -r heap_end rss_end <<<"$(lowest_memory "${late[@]}")"
    [ -n "${heap_100:-}" ] && [ -n "${heap_end:-}" ] || fail "the viewer is gone"
    echo "lowest of three readings: heap ${heap_100} kB after 120 to 360 presses," \
        "${heap_end} kB after 1,760 to 2,000; resident ${rss_100} kB, then ${rss_end} kB"
    # Built with AddressSanitizer, the program's allocator keeps freed memory
    # in quarantine and reports leaks itself at exit: the figures say nothing.
    if [ -z "${ASAN_OPTIONS:-}" ]; then
        [ $((heap_end - heap_100)) -lt 1024 ] || fail "the heap grew by $((heap_end - heap_100)) kB"
        [ $((rss_end - rss_100)) -lt 16384 ] ||
            fail "resident memory grew by $((rss_end - rss_100)) kB"
    fi
    expect_image 0 # 2,000 presses bring back image 0
    quit_viewer
    expect_banner_only
}

# "HEAP RSS": the lowest heap and the lowest resident figure of the readings
# of settled_memory given, or nothing when none of them has both.
lowest_memory() {
    printf '%s\n' "$@" | awk 'NF == 2 {
        if (n == 0 || $1 < heap) heap = $1
        if (n == 0 || $2 < rss) rss = $2
        n++
    }
    END { if (n) print heap, rss }'
}

# "HEAP RSS": the viewer's resident heap and whole resident memory in kB, at
# 600x900, once it has drawn there.
settled_memory() {
    xdotool windowsize --sync "$window" 600 900 || fail "cannot resize"
    expect_image 0
    sleep 0.5
    awk '/^[0-9a-f]+-[0-9a-f]+ / { heap = ($6 == "[heap]") }
         heap && /^Rss:/ { kb += $2 }
         END { printf "%d ", kb }' "/proc/$viewer_pid/smaps"
    awk '/^VmRSS:/ { print $2 }' "/proc/$viewer_pid/status"
}

# Shader files that are no good in different ways: the reader's messages,
# then the viewer runs on in its window and closes with Escape.
case_bad_input() {
    local -A errors=(
        [folder]="GlShaderMgr::LoadShaderSource: Error reading shader source file Vantorel.glsl."$'\n'"     Error on line 1 of Vantorel.glsl."$'\n'
        [empty]="GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!"$'\n'"     Error on line 1 of Vantorel.glsl."$'\n'
        [unfinished]="GlShaderMgr::LoadShaderSource: Unexpected EOF encountered, missing #endglsl."$'\n'"     Error on line 4 of Vantorel.glsl."$'\n'
        [bytes]=""
    )
    local kind block expected
    for kind in folder empty unfinished bytes; do
        rm -rf Vantorel.glsl
        case $kind in
        folder) mkdir Vantorel.glsl ;;
        empty) : >Vantorel.glsl ;;
        unfinished) printf '#beginglsl vertexshader vertexShader_Vantorel
#version 330 core
void main()
' >Vantorel.glsl ;;
        bytes)
            # NUL and invalid UTF-8 in free text and in a block nobody compiles.
            { printf '\000\377 notes \300\200\n'; cat "$shader_file"
              printf '#beginglsl codeblock unused\n\000\377\376\n#endglsl\n'; } >Vantorel.glsl ;;
        esac
        start_viewer
        quit_viewer
        expected=${errors[$kind]}
        if [ "$kind" != bytes ]; then
            for block in vertexShader_Vantorel fragmentShader_Vantorel vertexShader_FlatVantorel \
                fragmentShader_FlatVantorel vertexShader_Vantorel fragmentShader_BrightColor; do
                [ "$kind" = unfinished ] && [ "$block" = vertexShader_Vantorel ] && continue
                expected+="GlShaderMgr::CompileShader: No shader with name '$block."$'\n'
            done
        fi
        expect_file err.txt "$expected"
        if [ "$kind" = bytes ]; then
            expect_banner_only
        fi
    done
}

case_no_display() {
    cp "$shader_file" Vantorel.glsl
    env -u DISPLAY -u WAYLAND_DISPLAY "$program" >out.txt 2>err.txt
    status=$?
    [ "$status" = 255 ] || fail "status $status, not 255"
    expect_file out.txt $'Failed to create GLFW window!\n'
    # The library's own descriptions, back to back: why it could not start,
    # then one for the sample hint and one for the window.
    [ -s err.txt ] || fail "the library's reason is missing"
    [ "$(wc -l <err.txt)" = 0 ] || fail "a line break was added"
    local tail="The GLFW library is not initializedThe GLFW library is not initialized"
    [ "$(tail -c ${#tail} err.txt)" = "$tail" ] || fail "unexpected library descriptions"
    # The first, why the library could not start, reaches the error callback
    # only when the callback is set before the library starts.
    [ "$(wc -c <err.txt)" -gt ${#tail} ] || fail "the library's reason for not starting is lost"
}

# Waiting for events costs nothing: a viewer that polled instead of waiting
# would use a whole processor.
case_idle() {
    cp "$shader_file" Vantorel.glsl
    start_viewer
    expect_image 0
    local before used
    before=$(awk '{ print $14 + $15 }' "/proc/$viewer_pid/stat")
    sleep 3
    used=$(($(awk '{ print $14 + $15 }' "/proc/$viewer_pid/stat") - before))
    [ "$used" -le 5 ] || fail "the idle viewer used $used clock ticks in 3 s"
    quit_viewer
    expect_banner_only
}

# A standard stream that is closed when the viewer starts: the next file it
# opens, its connection to the X server, must not take the stream's place,
# or what it prints would go into the connection and the X server would stop
# answering. The viewer is made to print a lot on the closed stream: with
# standard output closed, compile reports of a shader full of mistakes (more
# than a buffer's worth); with standard error closed, the reader's messages
# about a missing shader file.
case_closed_streams() {
    local closed line
    for closed in stdout stderr stdin; do
        rm -f Vantorel.glsl
        case $closed in
        stdout)
            awk '/^#beginglsl vertexshader vertexShader_Vantorel/ { inside = 1 }
                 inside && /^void main\(\)/ {
                     for (line = 1; line <= 100; line++) print "float value" line " = undeclared" line ";"
                 }
                 /^#endglsl/ { inside = 0 }
                 { print }' "$shader_file" >Vantorel.glsl
            "$program" >&- 2>err.txt &
            ;;
        stderr) "$program" 2>&- >out.txt & ;;
        stdin)
            cp "$shader_file" Vantorel.glsl
            "$program" <&- >out.txt 2>err.txt &
            ;;
        esac
        viewer_pid=$!
        window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vantorel$' | head -n 1)
        [ -n "$window" ] || fail "no window appeared with $closed closed"
        xdotool windowfocus --sync "$window" || fail "cannot focus the window with $closed closed"
        press space
        quit_viewer
        case $closed in
        stdout) expect_file err.txt "" ;;
        stderr) grep -q -x "Press ESCAPE or 'X' or 'x' to exit." out.txt || fail "no banner" ;;
        stdin) expect_banner_only ;;
        esac
    done
}

# Into a pipe, each line comes out as it is printed, not at the exit: the
# banner is there while the window is still open.
case_line_buffered() {
    cp "$shader_file" Vantorel.glsl
    "$program" > >(cat >out.txt) 2>err.txt &
    viewer_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vantorel$' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    xdotool windowfocus --sync "$window" || fail "cannot focus the window"
    local tries=0
    until grep -q -x "Press ESCAPE or 'X' or 'x' to exit." out.txt; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "the banner has not come out while the viewer runs"
        sleep 0.1
    done
    quit_viewer
    tries=0
    until [ "$(wc -l <out.txt)" -ge 7 ]; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "the pipe did not finish"
        sleep 0.1
    done
    expect_banner_only
}

case_missing_shader_file() {
    start_viewer
    press space
    quit_viewer x
    expect_file out.txt "$(expected_banner)"$'\n'
    local err="GlShaderMgr::LoadShaderSource: Failed to open shader source file Vantorel.glsl."$'\n'
    local block
    for block in vertexShader_Vantorel fragmentShader_Vantorel vertexShader_FlatVantorel \
        fragmentShader_FlatVantorel vertexShader_Vantorel fragmentShader_BrightColor; do
        err+="GlShaderMgr::CompileShader: No shader with name '$block."$'\n'
    done
    expect_file err.txt "$err"
}

case_old_opengl() {
    cp "$shader_file" Vantorel.glsl
    # Mesa can be told to offer an older OpenGL than it has.
    MESA_GL_VERSION_OVERRIDE=2.1 "$program" >out.txt 2>err.txt
    status=$?
    [ "$status" = 255 ] || fail "status $status, not 255"
    [ "$(wc -l <out.txt)" = 1 ] || fail "not exactly one line"
    grep -q '^OpenGL 3\.0 or newer is needed, but this context offers OpenGL 2\.1.* (gl[A-Za-z0-9]* is missing)\.$' out.txt ||
        fail "no clear line about the OpenGL version"
    expect_file err.txt ""
}

case_broken_vertex_shader() {
    awk '/^#beginglsl vertexshader vertexShader_Vantorel/ { inside = 1 }
         inside && /^void main\(\)/ { print "void main() this is not GLSL"; next }
         /^#endglsl/ { inside = 0 }
         { print }' "$shader_file" >Vantorel.glsl
    start_viewer
    # Both programs that use the broken shader are 0, so nothing is drawn.
    expect_pixel 150 600 $black
    quit_viewer Escape
    expect_file err.txt ""
    # The banner, then the same report twice: the default and the bright
    # program each ask for the shader, and a failed compile is not kept.
    local banner report reports
    banner="$(expected_banner)"$'\n'
    head -c ${#banner} out.txt | cmp -s - <(printf '%s' "$banner") || fail "the banner is not first"
    reports=$(tail -c +$((${#banner} + 1)) out.txt; echo x)
    reports=${reports%x}
    report=${reports:0:$((${#reports} / 2))}
    [ "$report$report" = "$reports" ] || fail "not the same report twice"
    [[ "$report" == "GlShaderMgr compilation::Shader compilation failed!"$'\n'?*$'\n'"   Above errors from compiling: vertexShader_Vantorel."$'\n' ]] ||
        fail "not a compile report for vertexShader_Vantorel"
}

case "$case_name" in
banner | images | release | key-repeat | close-keys | resize | launcher | frame-calls | soak | \
    bad-input | no-display | missing-shader-file | old-opengl | broken-vertex-shader | idle | \
    closed-streams | line-buffered)
    "case_${case_name//-/_}"
    ;;
*) fail "unknown case" ;;
esac
echo "passed: $case_name"
