#!/usr/bin/env bash
# End-to-end tests of the viewer: the built program in a real X server, driven
# by real key events (xdotool) and looked at through screenshots (ImageMagick).
#
#   viewer.sh CASE PROGRAM SHADER_FILE
#
# Each case runs the program in a fresh working folder. Exit status 0 is a
# pass, 77 a skip (no X server, outside CI), anything else a failure.
set -u
export LC_ALL=C # lengths and comparisons in bytes

case_name=$1
program=$2
shader_file=$3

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

fail() {
    echo "FAIL ($case_name): $*" >&2
    for f in out.txt err.txt; do
        [ -f "$f" ] && { echo "--- $f:" >&2; cat -A "$f" >&2; }
    done
    exit 1
}

need_display() {
    if [ -z "${DISPLAY:-}" ]; then
        [ -n "${CI:-}" ] && fail "no X server (DISPLAY is not set)"
        echo "skipped: no X server (DISPLAY is not set)"
        exit 77
    fi
}

# Starts the viewer in the background, its output to out.txt and err.txt,
# and waits for its window; sets viewer_pid and window.
start_viewer() {
    "$program" >out.txt 2>err.txt &
    viewer_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$viewer_pid" --name '^Vantorel$' | head -n 1)
    [ -n "$window" ] || fail "no window appeared"
    xdotool windowfocus --sync "$window" || fail "cannot focus the window"
    sleep 0.3 # the first frame
}

# Presses and releases keys in the focused window (XTEST, as a keyboard does).
press() {
    xdotool key "$@" || fail "xdotool key $*"
    sleep 0.3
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

# expect_pixel X Y COLOUR: the pixel comes to have that colour. A frame takes
# a moment to reach the screen, and until then the window may show what an
# earlier window left there, so this waits a little for it.
expect_pixel() {
    local tries=0 seen
    while seen=$(pixel "$1" "$2") && [ "$seen" != "$3" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 30 ] || fail "pixel ($1, $2) is $seen, not $3"
        sleep 0.1
    done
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

case_banner() {
    need_display
    cp "$shader_file" Vantorel.glsl
    start_viewer
    [ "$(xdotool getwindowname "$window")" = "Vantorel" ] || fail "wrong window title"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" = 600 ] && [ "$HEIGHT" = 900 ] || fail "window is ${WIDTH}x${HEIGHT}, not 600x900"
    # The first image, the six points, is there before any key is pressed.
    expect_pixel 150 600 255,128,51
    press Escape
    wait_for_exit
    [ "$status" = 0 ] || fail "status $status after Escape"
    grep -q '^Using GLEW version [0-9][0-9.]*\.$' out.txt || fail "no GLEW version line"
    expect_file out.txt "$(expected_banner)"$'\n'
    expect_file err.txt ""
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
}

case_missing_shader_file() {
    need_display
    start_viewer
    press space
    press x
    wait_for_exit
    [ "$status" = 0 ] || fail "status $status after x"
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
    need_display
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
    need_display
    awk '/^#beginglsl vertexshader vertexShader_Vantorel/ { inside = 1 }
         inside && /^void main\(\)/ { print "void main() this is not GLSL"; next }
         /^#endglsl/ { inside = 0 }
         { print }' "$shader_file" >Vantorel.glsl
    start_viewer
    # Both programs that use the broken shader are 0, so nothing is drawn.
    expect_pixel 150 600 0,0,0
    press Escape
    wait_for_exit
    [ "$status" = 0 ] || fail "status $status after Escape"
    expect_file err.txt ""
    # The banner, then the same report twice: the default and the bright
    # program each ask for the shader, and a failed compile is not kept.
    local banner report reports
    banner="$(expected_banner)"$'\n'
    reports=$(tail -c +$((${#banner} + 1)) out.txt; echo x)
    reports=${reports%x}
    head -c ${#banner} out.txt | cmp -s - <(printf '%s' "$banner") || fail "the banner is not first"
    report=${reports:0:$((${#reports} / 2))}
    [ "$report$report" = "$reports" ] || fail "not the same report twice"
    [[ "$report" == "GlShaderMgr compilation::Shader compilation failed!"$'\n'?*$'\n'"   Above errors from compiling: vertexShader_Vantorel."$'\n' ]] ||
        fail "not a compile report for vertexShader_Vantorel"
}

case "$case_name" in
banner) case_banner ;;
broken-vertex-shader) case_broken_vertex_shader ;;
no-display) case_no_display ;;
missing-shader-file) case_missing_shader_file ;;
old-opengl) case_old_opengl ;;
*) fail "unknown case" ;;
esac
echo "passed: $case_name"
