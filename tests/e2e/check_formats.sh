#!/usr/bin/env bash
# vantorel-check's forms and inputs end to end, read by their real consumers:
# vim's quickfix list, the SARIF 2.1.0 schema (python3-jsonschema), a JSON
# parser; standard input, the core profile, several files and --jobs.
#
#   check_formats.sh CASE CHECK SHADER_FILE SARIF_SCHEMA
#
#   quickfix  vim's default errorformat takes FILE, LINE and COLUMN of every
#             located line of the text form
#   json      the json form parses and gives the same diagnostics as the text
#   sarif     the sarif form validates against the schema; executionSuccessful
#             is false only when a file cannot be checked
#   stdin     - with a pipe is checked as the file, named by --stdin-name
#   profile   gl_Vertex under #version 140 compiles by default, not in core
#   files     several FILEs, a missing one among them, BLOCKs after their FILE
#   jobs      the output of eight files under --jobs 4 is that of --jobs 1
#
# Exit status 0 is a pass, 77 a skip (no OpenGL context without a display, or
# no vim / python3-jsonschema, outside CI), anything else a failure.
schema=$4
SCRIPT_KIND=formats
. "$(dirname "$0")/check_common.sh"
export MESA_SHADER_CACHE_DISABLE=true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A file with a mistake of each kind the driver places: two errors with
# columns, a warning, a preprocessor error, and a slip in a begin line.
sed 's/FragColor = vec4(theColor, 1.0);/FragColor = vec4(undeclaredColor, 1.0);/' \
    "$shader_file" >edited.glsl
cat >>edited.glsl <<'GLSL'
#beginglsl vertexshader warns extra words
#version 330 core
void main() { float f; gl_Position = vec4(f); }
#endglsl
#beginglsl fragmentshader stops
#version 330 core
#error stop here
void main() {}
#endglsl
GLSL

case $case_name in
quickfix)
    command -v vim >/dev/null || skip "vim is not installed"
    "$check" edited.glsl >out.txt 2>err.txt
    [ $? = 1 ] || fail "status $? instead of 1"
    # vim's own reading of the lines: line, column and whether it took them.
    vim -u NONE -es -c 'cgetfile out.txt' \
        -c 'call writefile(map(getqflist(), {_, e -> e.lnum . ":" . e.col . ":" . e.valid}), "qf.txt")' \
        -c q
    grep -E '^edited\.glsl:[0-9]+(:[0-9]+)?: ' out.txt | sed -E 's/^edited\.glsl:([0-9]+):(([0-9]+):)? .*/\1:\3/' |
        sed -E 's/:$/:0/' >expected.txt
    [ "$(wc -l <expected.txt)" -ge 5 ] || fail "fewer located lines than mistakes"
    grep ':1$' qf.txt | sed 's/:1$//' >valid.txt
    diff expected.txt valid.txt >&2 || fail "vim's quickfix list differs from the located lines"
    ;;

json)
    "$check" edited.glsl >out.txt 2>err.txt
    "$check" --format=json edited.glsl >out.json 2>err.json
    [ $? = 1 ] || fail "status $? instead of 1"
    cmp -s err.txt err.json || fail "standard error differs between the forms"
    python3 - out.json out.txt <<'PY' || fail "the json does not give the text's diagnostics"
import json, re, sys
document = json.load(open(sys.argv[1]))
text = [line.rstrip("\n") for line in open(sys.argv[2])]
(report,) = document["files"]
assert document["tool"]["name"] == "vantorel-check"
assert document["summary"] == {"files": 1, "pass": 0, "fail": 1, "cannotCheck": 0, "status": 1}
assert report["file"] == "edited.glsl" and report["status"] == 1
assert [b["name"] for b in report["blocks"]][-2:] == ["warns", "stops"]
assert {s["name"]: s["compiles"] for s in report["shaders"]}["fragmentShader_Vantorel"] is False
def gcc(d):
    place = "%s:%d:" % (d["file"], d["line"]) + ("%d:" % d["column"] if d["column"] else "")
    return "%s %s: %s" % (place, d["severity"], d["message"])
located = [gcc(d) for d in report["diagnostics"] if d["origin"] != "linker"]
assert located == [line for line in text if re.match(r"edited\.glsl:\d", line)], located
for d in report["diagnostics"]:
    assert d["raw"] and d["block"] is not None and d["severity"] in ("error", "warning", "note")
    if d["endColumn"] is not None:
        assert d["endColumn"] > d["column"]
PY
    ;;

sarif)
    python3 -c 'import jsonschema' 2>/dev/null || skip "python3-jsonschema is not installed"
    # The schema is OASIS's file, not the project's: without it there is
    # nothing to validate against, which CI must not take for a pass.
    [ -f "$schema" ] ||
        skip "no SARIF 2.1.0 schema at $schema (OASIS's file; cmake -DVANTOREL_SCHEMA_DIR=FOLDER)"
    validate() {
        python3 - "$1" "$schema" "$2" <<'PY'
import json, jsonschema, sys
log = json.load(open(sys.argv[1]))
jsonschema.Draft4Validator(json.load(open(sys.argv[2]))).validate(log)
(run,) = log["runs"]
assert run["tool"]["driver"]["name"] == "vantorel-check" and run["tool"]["driver"]["version"]
assert run["invocations"][0]["executionSuccessful"] is (sys.argv[3] == "true")
for result in run["results"]:
    (location,) = result["locations"]
    assert location["physicalLocation"]["region"]["startLine"] >= 1
print(len(run["results"]))
PY
    }
    "$check" --format=sarif edited.glsl >out.sarif 2>err.txt
    results=$(validate out.sarif true) || fail "the SARIF log is not valid"
    located=$("$check" edited.glsl 2>/dev/null | grep -c '^edited\.glsl:[0-9]')
    [ "$results" = "$located" ] || fail "$results results for $located located lines"
    "$check" --format=sarif edited.glsl missing.glsl >out.sarif 2>err.txt
    [ $? = 2 ] || fail "status $? instead of 2 with a missing file"
    validate out.sarif false >/dev/null || fail "the SARIF log with a missing file is not valid"
    # Warnings made errors, and a result at a define (<command line>).
    "$check" --format=sarif --werror -D 'BAD=#' edited.glsl >out.sarif 2>err.txt
    [ $? = 1 ] || fail "status $? instead of 1 under --werror"
    validate out.sarif true >/dev/null || fail "the SARIF log under --werror is not valid"
    grep -q '"level": "warning"' out.sarif && fail "a warning under --werror"
    grep -q '"uri": "%3Ccommand%20line%3E"' out.sarif || fail "no result at the define"
    ;;

stdin)
    cp edited.glsl buffer.glsl
    "$check" buffer.glsl >expected.txt 2>expected.err
    cat edited.glsl | "$check" --stdin-name buffer.glsl - >out.txt 2>err.txt
    [ $? = 1 ] || fail "status $? instead of 1"
    cmp -s expected.txt out.txt || fail "standard input is not checked as the file is"
    cmp -s expected.err err.txt || fail "standard error differs"
    printf 'text\n#endglsl\n' | "$check" - >out.txt 2>err.txt
    [ $? = 2 ] || fail "status $? instead of 2"
    [ "$(cat out.txt)" = "<stdin>:2: error: Unexpected #endglsl encountered.
<stdin>: cannot be read as shader blocks" ] || fail "standard input not named <stdin>"
    [ "$(cat err.txt)" = "GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.
     Error on line 2 of <stdin>." ] || fail "the reader's lines do not name <stdin>"
    # Standard input is read into memory: no file is made, removed or
    # renamed for it, whatever TMPDIR says (where a process can be traced).
    if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then
        cat edited.glsl | TMPDIR=/nonexistent MESA_SHADER_CACHE_DISABLE=true \
            strace -f -qq -o trace.txt \
            -e trace=openat,open,creat,unlink,unlinkat,rename,renameat,renameat2,mkdir,mkdirat \
            "$check" --stdin-name buffer.glsl - >out.txt 2>err.txt
        cmp -s expected.txt out.txt || fail "standard input is not checked as the file is under strace"
        grep -q 'openat(' trace.txt || fail "nothing traced"
        grep -E 'O_CREAT|creat\(|unlink|rename|mkdir' trace.txt &&
            fail "a file was made, removed or renamed for standard input"
    elif [ -n "${CI:-}" ] && ! command -v strace >/dev/null; then
        fail "strace is not installed (scripts/install-deps.sh --tests)"
    fi
    ;;

profile)
    cat >old.glsl <<'GLSL'
#beginglsl vertexshader fixedFunction
#version 140
void main() { gl_Position = gl_Vertex; }
#endglsl
GLSL
    "$check" old.glsl >out.txt 2>err.txt || fail "status $? under the default profile"
    "$check" --profile=compatibility old.glsl >out.txt 2>err.txt || fail "status $? under compatibility"
    "$check" --profile=core old.glsl >out.txt 2>err.txt
    [ $? = 1 ] || fail "status $? instead of 1 under core"
    grep -q -x "old.glsl:3:29: error: \`gl_Vertex' undeclared" out.txt || fail "not the driver's message"
    [ -s err.txt ] && fail "something on standard error"
    "$check" --profile=core "$shader_file" >out.txt 2>err.txt || fail "the shipped file fails under core"
    "$check" --profile=strict old.glsl >out.txt 2>err.txt
    [ $? = 2 ] || fail "an unknown profile is not refused"
    [ "$(cat err.txt)" = "vantorel-check: unknown profile strict (compatibility or core) (see vantorel-check --help)" ] ||
        fail "the unknown profile is not named"
    ;;

files)
    cp "$shader_file" good.glsl
    "$check" good.glsl missing.glsl edited.glsl fragmentShader_Vantorel warns >out.txt 2>err.txt
    [ $? = 2 ] || fail "status $? instead of 2, the worst"
    [ "$(grep -E '^[a-z]+\.glsl: |files: ' out.txt)" = "good.glsl: 5 blocks
good.glsl: 5 of 5 shaders compile
missing.glsl: cannot be read as shader blocks
edited.glsl: 7 blocks
edited.glsl: 1 of 2 shaders do not compile
3 files: 1 pass, 1 fail, 1 cannot be checked" ] || fail "not each file in order with its summary"
    [ "$(cat err.txt)" = "GlShaderMgr::LoadShaderSource: Failed to open shader source file missing.glsl.
vantorel-check: cannot read missing.glsl: No such file or directory" ] || fail "the missing file is not reported as missing"
    # A BLOCK that names no block of the FILE before it is not taken for a file.
    "$check" good.glsl noSuchBlock >out.txt 2>err.txt
    [ $? = 2 ] || fail "status $? for a missing block"
    [ "$(cat err.txt)" = "vantorel-check: good.glsl has no block named noSuchBlock" ] || fail "the missing block"
    ;;

jobs)
    for i in 1 2 3 4 5 6 7 8; do
        if [ $((i % 2)) = 0 ]; then cp "$shader_file" "f$i.glsl"; else cp edited.glsl "f$i.glsl"; fi
    done
    "$check" --jobs 1 f?.glsl >expected.txt 2>expected.err
    [ $? = 1 ] || fail "status $? instead of 1"
    for run in 1 2 3 4 5; do
        "$check" --jobs 4 f?.glsl >out.txt 2>err.txt
        [ $? = 1 ] || fail "status $? instead of 1 under --jobs 4"
        cmp -s expected.txt out.txt || fail "run $run: the output under --jobs 4 is not in file order"
        cmp -s expected.err err.txt || fail "run $run: standard error differs"
    done
    "$check" --jobs 0x2 f1.glsl >out.txt 2>err.txt
    [ $? = 2 ] || fail "a --jobs that is no number is not refused"
    ;;

*)
    fail "no case $case_name"
    ;;
esac
echo "pass: $case_name"
