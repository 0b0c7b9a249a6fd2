#!/usr/bin/env bash
# vantorel-check in pipelines, read by the real tools: the problem matcher's
# own regular expression over every kind of line the text form prints,
# pre-commit with the repository's hook and the README's configurations, and
# the README's GitHub workflow step.
#
#   check_pipeline.sh CASE CHECK SHADER_FILE
#
#   matcher     the regular expression of .github/vantorel-check-matcher.json
#               takes every located error and warning line with its parts (as
#               the json form gives them) and no other line, on standard
#               output or standard error: listings, notes, the linker's lines,
#               format errors, summaries
#   pre-commit  `pre-commit try-repo` with the hook: a good file passes, a bad
#               one fails with the checker's lines; each of the README's
#               .pre-commit-config.yaml stops a commit with a bad file and
#               lets one without it through
#   workflow    the README's workflow parses, and its checking steps (the
#               github form, and the text form with the matcher) run in a
#               scratch repository give the annotations and fail
#
# Exit status 0 is a pass, 77 a skip (no OpenGL context without a display, or
# no pre-commit, git or python3-yaml, outside CI), anything else a failure.
SCRIPT_KIND=pipeline
. "$(dirname "$0")/check_common.sh"
export MESA_SHADER_CACHE_DISABLE=true
source_dir=$(cd "$(dirname "$shader_file")/.." && pwd)
matcher=$source_dir/.github/vantorel-check-matcher.json

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
command -v python3 >/dev/null || skip "python3 is not installed"

# The shipped file with a mistake: two errors on line 45.
sed 's/vec4(theColor, 1.0)/vec4(theColour, 1.0)/' "$shader_file" >bad.glsl
cp "$shader_file" good.glsl

# A scratch repository with good.glsl and bad.glsl, the checker on PATH.
scratch_repository() {
    command -v git >/dev/null || skip "git is not installed"
    mkdir repo && cd repo || exit 1
    git init -q
    git config user.name "Vantorel test"
    git config user.email "test@vantorel.invalid"
    cp ../good.glsl ../bad.glsl .
    export PATH="$(dirname "$check"):$PATH"
}

# The README's yaml block whose first line is "# $1", into $2.
readme_block() {
    python3 - "$source_dir/README.md" "$1" "$2" <<'PY' || fail "no block \"# $1\" in the README"
import re, sys
readme, title, out = sys.argv[1], sys.argv[2], sys.argv[3]
blocks = re.findall(r"^```yaml\n(.*?)^```$", open(readme).read(), re.S | re.M)
found = [b for b in blocks if b.split("\n", 1)[0] == "# " + title]
assert len(found) == 1, found
open(out, "w").write(found[0])
PY
}

case $case_name in
matcher)
    cat >kinds.glsl <<'GLSL'
A file with a line of each kind: errors with and without a column, a
warning, a note the driver's line could not be placed for, slips in begin
lines, a program that does not link.
#beginglsl vertexshader vs extra words
#version 330 core
out vec3 tint;
void main() { float f; gl_Position = vec4(f); tint = vec3(1.0); }
#endglsl
#beginglsl fragmentshader fs
#version 330 core
in vec4 tint;
out vec4 color;
void main() { color = tint; }
#endglsl
#beginglsl fragmentshader broken
#version 330 core
out vec4 color;
void main() { color = vec4(missing, 1.0); }
#endglsl
#beginglsl fragmentshader unplaced
#version 330 core
#define L 50
#line L
void main() { x; }
#endglsl
#beginglsl fragmentshader
#version 330 core
#error stop
#endglsl
GLSL
    printf 'text\n#endglsl\n' >stray.glsl
    calls=("--link vs,fs kinds.glsl vs fs broken unplaced"
        "stray.glsl"
        "-D BAD=# kinds.glsl fs"
        "kinds.glsl stray.glsl missing.glsl")
    : >lines.txt
    : >expected.jsonl
    for call in "${calls[@]}"; do
        # shellcheck disable=SC2086
        "$check" $call >out.txt 2>err.txt
        # shellcheck disable=SC2086
        "$check" --format=json $call >out.json 2>/dev/null
        sed 's/^/out /' out.txt >>lines.txt
        sed 's/^/err /' err.txt >>lines.txt
        python3 -c 'import json, sys
for f in json.load(open("out.json"))["files"]:
    for d in f["diagnostics"]:
        print(json.dumps(d))' >>expected.jsonl
    done
    python3 - "$matcher" lines.txt expected.jsonl <<'PY' || fail "the problem matcher reads the lines otherwise"
import json, re, sys
(matcher,) = json.load(open(sys.argv[1]))["problemMatcher"]
assert matcher["owner"] == "vantorel-check"
(pattern,) = matcher["pattern"]
regexp = re.compile(pattern["regexp"])
def read(line):
    m = regexp.match(line)
    if not m:
        return None
    part = lambda name: m.group(pattern[name]) if name in pattern else None
    column = part("column")
    return (part("file"), int(part("line")), int(column) if column else None,
            part("severity"), part("message"))
matched, unmatched = [], []
for entry in open(sys.argv[2]).read().splitlines():
    channel, line = entry.split(" ", 1)
    found = read(line)
    if found:
        assert channel == "out", line
        matched.append(found)
    else:
        unmatched.append(line)
diagnostics = [json.loads(l) for l in open(sys.argv[3])]
located = [(d["file"], d["line"], d["column"], d["severity"], d["message"])
           for d in diagnostics
           if d["severity"] != "note" and (d["origin"] != "linker" or d["placed"])]
assert matched == located, (matched, located)
# Every kind of line was there, matched or left.
kinds = {
    "an error with a column": any(d[2] for d in located if d[3] == "error"),
    "a warning with a column": any(d[2] for d in located if d[3] == "warning"),
    "a begin line's warning": any(d[2] is None for d in located if d[3] == "warning"),
    "a format error": any(d[0] == "stray.glsl" for d in located),
    "a define's error": any(d[0] == "<command line>" for d in located),
    "a driver's line that names no place": any(not d["placed"] and d["origin"] == "compiler"
                                               for d in diagnostics),
    "a linker's line at a declaration": any(d["origin"] == "linker" and d["placed"]
                                            for d in diagnostics),
}
for kind, there in kinds.items():
    assert there, "no " + kind
for line in ["kinds.glsl: 5 blocks", "vs,fs: does not link", "broken: does not compile",
             "3 files: 0 pass, 1 fail, 2 cannot be checked"]:
    assert line in unmatched, line
for line in unmatched:
    assert not re.match(r"^[^ ]+:\d+:(\d+:)? (error|warning): ", line), line
PY
    ;;

pre-commit)
    command -v pre-commit >/dev/null || skip "pre-commit is not installed"
    git -C "$source_dir" rev-parse HEAD >/dev/null 2>&1 || skip "$source_dir is no git checkout"
    scratch_repository
    export PRE_COMMIT_HOME="$work/pre-commit-home"
    # try-repo takes the hook from the checkout, uncommitted changes too.
    pre-commit try-repo "$source_dir" vantorel-check --files good.glsl >out.txt 2>err.txt ||
        fail "the good file does not pass the hook"
    pre-commit try-repo "$source_dir" vantorel-check --files good.glsl bad.glsl >out.txt 2>err.txt
    [ $? = 1 ] || fail "the bad file does not fail the hook"
    grep -qx "bad.glsl:45:22: error: \`theColour' undeclared" out.txt ||
        fail "the hook's output has not the checker's line"
    grep -qx "2 files: 1 pass, 1 fail, 0 cannot be checked" out.txt ||
        fail "the files are not checked in one call"

    # The README's configurations, in real commits. The remote one is given
    # a clone of the checkout with its hooks file as it is now.
    git clone -q "$source_dir" "$work/hooks" || fail "the checkout cannot be cloned"
    cp "$source_dir/.pre-commit-hooks.yaml" "$work/hooks/"
    git -C "$work/hooks" add .pre-commit-hooks.yaml
    git -C "$work/hooks" -c user.name=t -c user.email=t@t.invalid commit -q -m hooks --allow-empty
    hooks_rev=$(git -C "$work/hooks" rev-parse HEAD)
    readme_block ".pre-commit-config.yaml" "$work/local.yaml"
    readme_block ".pre-commit-config.yaml, the hook from Vantorel's repository" "$work/remote.yaml"
    sed -E -i "s|^(  - repo: ).*|\\1$work/hooks|; s|^(    rev: ).*|\\1$hooks_rev|" "$work/remote.yaml"
    for config in local remote; do
        git rm -q -r --cached . >/dev/null 2>&1
        rm -f .git/index
        git update-ref -d HEAD 2>/dev/null
        cp "$work/$config.yaml" .pre-commit-config.yaml
        pre-commit install >/dev/null || fail "$config: pre-commit does not install"
        git add .pre-commit-config.yaml good.glsl bad.glsl
        # A hook's output comes on the commit's standard error.
        git commit -q -m "with a bad shader" >out.txt 2>err.txt
        [ $? = 1 ] || fail "$config: the commit with a bad shader is not stopped"
        grep -qx "bad.glsl:45:22: error: \`theColour' undeclared" err.txt ||
            fail "$config: the commit's output has not the checker's line"
        git rev-parse -q --verify HEAD >/dev/null && fail "$config: a commit was made"
        git rm -q --cached bad.glsl
        git commit -q -m "good shaders" >out.txt 2>err.txt || fail "$config: the good commit is stopped"
        grep -q "^vantorel-check\.*Passed$" err.txt || fail "$config: the hook did not run"
    done
    ;;

workflow)
    python3 -c 'import yaml' 2>/dev/null || skip "python3-yaml is not installed"
    readme_block ".github/workflows/shaders.yml" "$work/workflow.yml"
    python3 - "$work/workflow.yml" "$work/step" <<'PY' || fail "the workflow is not as GitHub reads it"
import sys, yaml
workflow = yaml.safe_load(open(sys.argv[1]))
assert set(workflow[True]) == {"push", "pull_request"}  # YAML 1.1 reads "on" as true
(job,) = workflow["jobs"].values()
assert job["runs-on"] == "ubuntu-latest"
steps = job["steps"]
assert steps[0]["uses"].startswith("actions/checkout@")
assert "${{ vars.VANTOREL_GIT }}" == steps[1]["env"]["VANTOREL_GIT"]
assert "$GITHUB_PATH" in steps[1]["run"]
(check,) = [s for s in steps if s.get("name") == "Check the shaders"]
open(sys.argv[2], "w").write(check["run"])
PY
    scratch_repository
    git add good.glsl bad.glsl
    # As GitHub's runner runs a step.
    bash --noprofile --norc -eo pipefail "$work/step" >out.txt 2>err.txt
    [ $? = 123 ] || fail "the step does not fail (xargs gives 123 for a failed call)"
    [ "$(grep -c '^::error file=bad\.glsl,line=45,' out.txt)" = 2 ] ||
        fail "not the two errors of bad.glsl as annotations"
    [ "$(tail -1 out.txt)" = "::notice::2 files: 1 pass, 1 fail, 0 cannot be checked" ] ||
        fail "no summary notice"
    # The text form with the matcher, as the README's other step has it.
    python3 - "$source_dir/README.md" "$work/matcher-step" <<'PY' || fail "no step with the matcher"
import re, sys, yaml
blocks = re.findall(r"^```yaml\n(.*?)^```$", open(sys.argv[1]).read(), re.S | re.M)
(step,) = [yaml.safe_load(b) for b in blocks if "::add-matcher::" in b]
open(sys.argv[2], "w").write(step[0]["run"])
PY
    mkdir -p "$work/runner/vantorel/.github"
    cp "$matcher" "$work/runner/vantorel/.github/"
    RUNNER_TEMP="$work/runner" bash --noprofile --norc -eo pipefail "$work/matcher-step" \
        >out.txt 2>err.txt
    [ $? = 123 ] || fail "the matcher's step does not fail"
    [ "$(head -1 out.txt)" = "::add-matcher::$work/runner/vantorel/.github/vantorel-check-matcher.json" ] ||
        fail "the matcher is not added"
    grep -qx "bad.glsl:45:22: error: \`theColour' undeclared" out.txt || fail "not the text form"
    ;;

*)
    fail "no case $case_name"
    ;;
esac
echo "pass: $case_name"
