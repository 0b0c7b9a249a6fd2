#!/usr/bin/env bash
# vantorel-check --watch, end to end: the built checker watching a file in a
# fresh folder while the test saves, deletes, renames and links it.
#
#   check_watch.sh CASE CHECK SHADER_FILE
#
#   saves             after the first check it waits, using no processor time,
#                     and checks again on every save, whether the file is
#                     written in place or a new file is renamed over it
#   folder-recreated  the file's folder (and the one above it) deleted and made
#                     again: the deletion is checked, and the file once it is back
#   folder-renamed    the file's folder, or one above it, renamed away: a line on
#                     standard error and status 2
#   symlink           FILE a symbolic link: its target edited in place, a new
#                     target renamed over it, the link pointed elsewhere
#   deep-symlink      FILE a symbolic link two folders down with a relative
#                     target, resolved from the link's own folder; a link
#                     renamed over a plain file two folders down
#   stdin             /dev/stdin a pipe: one line on why it cannot be watched
#   mounted-over      a file system mounted over the file's folder: its files
#                     are watched from then on (in a mount namespace of its
#                     own; skipped where none can be had)
#   burst             saves every 50 ms for 4 s are checked while they last
#   rename-burst      twenty rename-over saves 0 to 50 ms apart give one or two
#                     checks, the last of the last content
#   several           two FILEs watched at once, each checked when it is saved
#
# Exit status 0 is a pass, 77 a skip (no OpenGL context without a display,
# outside CI), anything else a failure.
SCRIPT_KIND=watch
. "$(dirname "$0")/check_common.sh"

# Runs this script again in a mount namespace of its own, where it may mount
# file systems that nobody else sees; skips (status 77, even in CI) where no
# such namespace can be had: no privilege for one, or a chroot whose / is no
# mount point.
own_mount_namespace() {
    [ -n "${VANTOREL_E2E_MOUNTS:-}" ] && return 0
    command -v unshare >/dev/null || { echo "skipped: unshare is not installed"; exit 77; }
    local probe why="" options
    probe=$(mktemp -d)
    for options in "--mount --map-root-user" "--mount"; do
        # shellcheck disable=SC2086 # the options are words
        if why=$(unshare $options sh -c 'mount -t tmpfs tmpfs "$1" && umount "$1"' sh "$probe" 2>&1); then
            rmdir "$probe"
            export VANTOREL_E2E_MOUNTS=1
            # shellcheck disable=SC2086
            exec unshare $options bash "$0" "$@"
        fi
    done
    rmdir "$probe"
    echo "skipped: no mount namespace in which to mount a file system: $why"
    exit 77
}
[ "$1" = mounted-over ] && own_mount_namespace "$@"


work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# A copy of the shader file with a mistake, and the line of the mistake.
sed 's/FragColor = vec4(theColor, 1.0);/FragColor = vec4(undeclaredColor, 1.0);/' \
    "$shader_file" >edited.glsl
mistake_line=$(grep -n -F 'undeclaredColor' edited.glsl | cut -d: -f1)
[ -n "$mistake_line" ] || fail "the edit did not apply"

# start_watch FILE: the checker watching FILE, its output in out.txt and
# err.txt; sets pid.
start_watch() {
    : >out.txt
    : >err.txt
    "$check" --watch "$1" >out.txt 2>err.txt &
    pid=$!
}

# wait_for TEXT COUNT: standard output comes to hold COUNT lines with TEXT.
wait_for() {
    local tries=0
    while [ "$(grep -c -F -- "$1" out.txt)" -lt "$2" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "no $2 lines with '$1'"
        kill -0 "$pid" 2>/dev/null || fail "the checker ended"
        sleep 0.1
    done
}

# wait_for_end: the checker ends within 30 s; sets status.
wait_for_end() {
    local tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "the checker did not end"
        sleep 0.1
    done
    wait "$pid"
    status=$?
    pid=""
}

checks() {
    grep -c ' blocks$' out.txt
}

# The processor time the checker has used, in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$pid/stat"
}

# now_ms: the time in milliseconds.
now_ms() {
    local now=${EPOCHREALTIME/./}
    echo $((now / 1000))
}

case $case_name in
saves)
    cp "$shader_file" watched.glsl
    start_watch watched.glsl
    wait_for "watched.glsl: 5 of 5 shaders compile" 1

    # Waiting for a change costs nothing: under 5 ticks (50 ms) in 2 s.
    before=$(cpu_ticks)
    sleep 2
    used=$(($(cpu_ticks) - before))
    [ "$used" -le 5 ] || fail "the idle watch used $used clock ticks in 2 s"

    # Saved in place, with a mistake.
    cat edited.glsl >watched.glsl
    wait_for "watched.glsl: 1 of 5 shaders do not compile" 1
    grep -q "^watched.glsl:$mistake_line:[0-9]*: error: " out.txt || fail "no diagnostic at line $mistake_line"
    [ "$(grep -c -E '^==== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ====$' out.txt)" = 1 ] ||
        fail "not one separator with the time"

    # A new file renamed over the old one, as many editors save.
    cp "$shader_file" replacement.glsl
    mv replacement.glsl watched.glsl
    wait_for "watched.glsl: 5 of 5 shaders compile" 2
    [ "$(grep -c '^==== ' out.txt)" = 2 ] || fail "not two separators"
    [ "$(checks)" = 3 ] || fail "not three checks"

    # A hard link made to the file changes nothing that is read: no check,
    # and the next save is the next check.
    ln watched.glsl hard-link.glsl
    cat edited.glsl >watched.glsl
    wait_for "watched.glsl: 1 of 5 shaders do not compile" 2
    [ "$(checks)" = 4 ] || fail "a hard link made to the file was checked"
    [ -s err.txt ] && fail "something on standard error"
    ;;

folder-recreated)
    mkdir -p top/sub
    cp "$shader_file" top/sub/watched.glsl
    start_watch top/sub/watched.glsl
    wait_for "top/sub/watched.glsl: 5 of 5 shaders compile" 1

    # The folder deleted: the file is gone, and the check says so.
    rm -rf top/sub
    wait_for "top/sub/watched.glsl: cannot be read as shader blocks" 1
    # Made again, without the file (another file in it): nothing to check;
    # then the file written into it, one check.
    mkdir top/sub
    : >top/sub/other.txt
    cat edited.glsl >top/sub/watched.glsl
    wait_for "top/sub/watched.glsl: 1 of 5 shaders do not compile" 1
    [ "$(grep -c '^==== ' out.txt)" = 2 ] || fail "the folder back without the file was checked"
    grep -q "^top/sub/watched.glsl:$mistake_line:[0-9]*: error: " out.txt || fail "no diagnostic at line $mistake_line"

    # Both folders deleted and made again at once, the file with them.
    rm -rf top
    mkdir -p top/sub && cp "$shader_file" top/sub/watched.glsl
    wait_for "top/sub/watched.glsl: 5 of 5 shaders compile" 2
    # And the watch goes on as before.
    cat edited.glsl >top/sub/watched.glsl
    wait_for "top/sub/watched.glsl: 1 of 5 shaders do not compile" 2
    # Standard error has only the reader's word that the file was missing,
    # and the system's reason.
    if grep -v -x -F -e 'GlShaderMgr::LoadShaderSource: Failed to open shader source file top/sub/watched.glsl.' \
        -e 'vantorel-check: cannot read top/sub/watched.glsl: No such file or directory' err.txt; then
        fail "something else on standard error"
    fi
    ;;

folder-renamed)
    # The file's own folder, by a relative path.
    mkdir sub
    cp "$shader_file" sub/watched.glsl
    start_watch sub/watched.glsl
    wait_for "sub/watched.glsl: 5 of 5 shaders compile" 1
    mv sub moved
    wait_for_end
    [ "$status" = 2 ] || fail "status $status, not 2, when the folder was renamed"
    [ "$(cat err.txt)" = "vantorel-check: the watch of sub/watched.glsl failed: the folder sub was renamed or moved away" ] ||
        fail "not the one line about the renamed folder"

    # A folder above it, by an absolute path.
    mkdir -p "$work/top/sub"
    cp "$shader_file" "$work/top/sub/watched.glsl"
    start_watch "$work/top/sub/watched.glsl"
    wait_for "$work/top/sub/watched.glsl: 5 of 5 shaders compile" 1
    mv "$work/top" "$work/elsewhere"
    wait_for_end
    [ "$status" = 2 ] || fail "status $status, not 2, when a folder above was renamed"
    [ "$(cat err.txt)" = "vantorel-check: the watch of $work/top/sub/watched.glsl failed: the folder $work/top was renamed or moved away" ] ||
        fail "not the one line about the renamed folder above"
    ;;

symlink)
    mkdir real
    cp "$shader_file" real/target.glsl
    ln -s real/target.glsl link.glsl
    start_watch link.glsl
    wait_for "link.glsl: 5 of 5 shaders compile" 1

    # The target edited in place.
    cat edited.glsl >real/target.glsl
    wait_for "link.glsl: 1 of 5 shaders do not compile" 1
    grep -q "^link.glsl:$mistake_line:[0-9]*: error: " out.txt || fail "no diagnostic at line $mistake_line"
    # A new target renamed over the old one.
    cp "$shader_file" real/new.glsl
    mv real/new.glsl real/target.glsl
    wait_for "link.glsl: 5 of 5 shaders compile" 2
    # The link pointed at another file, then that file edited.
    cp edited.glsl other.glsl
    ln -sfn other.glsl link.glsl
    wait_for "link.glsl: 1 of 5 shaders do not compile" 2
    cp "$shader_file" other.glsl
    wait_for "link.glsl: 5 of 5 shaders compile" 3
    [ -s err.txt ] && fail "something on standard error"
    ;;

deep-symlink)
    # Neither link is in the working folder, so that a target taken from
    # there names nothing.
    mkdir -p x/a
    cp "$shader_file" x/real.glsl
    ln -s ../real.glsl x/a/link.glsl
    start_watch x/a/link.glsl
    wait_for "x/a/link.glsl: 5 of 5 shaders compile" 1
    cat edited.glsl >x/real.glsl
    wait_for "x/a/link.glsl: 1 of 5 shaders do not compile" 1
    grep -q "^x/a/link.glsl:$mistake_line:[0-9]*: error: " out.txt || fail "no diagnostic at line $mistake_line"
    kill "$pid"
    wait "$pid"
    pid=""

    # A plain file, then a link renamed over it; then its target edited.
    cp "$shader_file" x/a/plain.glsl
    start_watch x/a/plain.glsl
    wait_for "x/a/plain.glsl: 5 of 5 shaders compile" 1
    ln -s ../real.glsl x/a/new-link
    mv x/a/new-link x/a/plain.glsl
    wait_for "x/a/plain.glsl: 1 of 5 shaders do not compile" 1
    cp "$shader_file" x/new.glsl
    mv x/new.glsl x/real.glsl
    wait_for "x/a/plain.glsl: 5 of 5 shaders compile" 2
    [ -s err.txt ] && fail "something on standard error"
    ;;

stdin)
    : >out.txt
    cat "$shader_file" | "$check" --watch /dev/stdin >out.txt 2>err.txt
    status=$?
    [ "$status" = 2 ] || fail "status $status, not 2"
    grep -q -x "vantorel-check: cannot watch /dev/stdin: its links lead to .*, which names no file" err.txt ||
        fail "not the line on why it cannot be watched"
    [ "$(wc -l <err.txt)" = 1 ] || fail "more than one line on standard error"
    ;;

mounted-over)
    mkdir sub
    cp "$shader_file" sub/watched.glsl
    start_watch sub/watched.glsl
    wait_for "sub/watched.glsl: 5 of 5 shaders compile" 1
    # The file system's own folder has no file yet: checked and not read.
    mount -t tmpfs tmpfs sub || fail "cannot mount over sub"
    wait_for "sub/watched.glsl: cannot be read as shader blocks" 1
    # Its file, written, and written again.
    cp edited.glsl sub/watched.glsl
    wait_for "sub/watched.glsl: 1 of 5 shaders do not compile" 1
    cp "$shader_file" sub/new.glsl
    mv sub/new.glsl sub/watched.glsl
    wait_for "sub/watched.glsl: 5 of 5 shaders compile" 2
    kill "$pid"
    wait "$pid"
    pid=""
    umount sub || fail "cannot unmount sub"
    ;;

burst)
    cp "$shader_file" watched.glsl
    start_watch watched.glsl
    wait_for "watched.glsl: 5 of 5 shaders compile" 1
    # Saves every 50 ms for 4 s: checked at least once a second while they
    # last, so at least twice, allowing for a slow machine.
    end=$(($(now_ms) + 4000))
    while [ "$(now_ms)" -lt "$end" ]; do
        cat "$shader_file" >watched.glsl
        sleep 0.05
    done
    during=$(($(checks) - 1))
    [ "$during" -ge 2 ] || fail "$during checks during 4 s of saves"
    # And the last save of a burst is checked.
    cat edited.glsl >watched.glsl
    wait_for "watched.glsl: 1 of 5 shaders do not compile" 1
    # A check may begin just as the next save has emptied the file to write
    # it again; the reader then says what it found. Nothing else comes.
    if grep -v -x -e 'GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!' \
        -e 'GlShaderMgr::LoadShaderSource: Unexpected EOF encountered, missing #endglsl.' \
        -e '     Error on line [0-9]* of watched.glsl.' err.txt; then
        fail "something else on standard error"
    fi
    ;;

rename-burst)
    cp "$shader_file" watched.glsl
    start_watch watched.glsl
    wait_for "watched.glsl: 5 of 5 shaders compile" 1
    # Twenty saves, each a new file renamed over the old one, 0 to 50 ms
    # apart, each with a block of its own name, from one process so that
    # they come as close as they are meant to. It says how many came 90 ms
    # or more after the one before, and how long they took in all.
    read -r slow total < <(perl -MTime::HiRes=time,sleep -e '
        my $text = do { local $/; open(my $in, "<", $ARGV[0]) or die "$!"; <$in> };
        my ($start, $previous, $slow) = (time, time, 0);
        for my $i (0 .. 19) {
            open(my $out, ">", "watched.glsl.tmp") or die "$!";
            print $out $text, "#beginglsl codeblock save_$i\n#endglsl\n";
            close $out or die "$!";
            rename("watched.glsl.tmp", "watched.glsl") or die "$!";
            $slow++ if time - $previous >= 0.09;
            $previous = time;
            sleep(rand(0.05));
        }
        printf "%d %d\n", $slow, ($previous - $start) * 1000;' "$shader_file")
    [ -n "$total" ] || fail "the saves could not be made"
    wait_for "  save_19 " 1
    # Any further check comes right after the last; none should.
    sleep 2
    after=$(($(checks) - 1))
    # One or two; on a machine so loaded that saves came 90 ms apart or the
    # burst outlasted a second, one more for each such gap and second.
    allowed=$((2 + slow + total / 1000))
    [ "$after" -ge 1 ] && [ "$after" -le "$allowed" ] ||
        fail "$after checks for twenty saves in a burst (allowed $allowed)"
    last_listing=$(awk '/ blocks$/ { listing = "" } { listing = listing $0 "\n" } END { printf "%s", listing }' out.txt)
    grep -q "  save_19 " <<<"$last_listing" || fail "the last check is not of the last save"
    [ -s err.txt ] && fail "something on standard error"
    ;;

several)
    # Two files watched by one checker: a save of either checks that one.
    cp "$shader_file" first.glsl
    cp "$shader_file" second.glsl
    : >out.txt
    : >err.txt
    "$check" --watch first.glsl second.glsl >out.txt 2>err.txt &
    pid=$!
    wait_for "first.glsl: 5 of 5 shaders compile" 1
    wait_for "second.glsl: 5 of 5 shaders compile" 1
    cat edited.glsl >second.glsl
    wait_for "second.glsl: 1 of 5 shaders do not compile" 1
    cat edited.glsl >first.glsl
    wait_for "first.glsl: 1 of 5 shaders do not compile" 1
    [ "$(grep -c -F 'first.glsl: 5 blocks' out.txt)" = 2 ] || fail "first.glsl not checked twice"
    [ "$(grep -c -F 'second.glsl: 5 blocks' out.txt)" = 2 ] || fail "second.glsl not checked twice"
    [ "$(grep -c '^==== ' out.txt)" = 2 ] || fail "not a separator per save"
    [ -s err.txt ] && fail "something on standard error"
    ;;

*)
    fail "no such case"
    ;;
esac
echo "passed: watch $case_name"
