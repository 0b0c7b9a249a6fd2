// vantorel-check: the built checker run as a user runs it, on the real
// compiler: long log lines, #line, the shader cache, joined blocks, links,
// and begin lines that are likely slips.

#include "capture.h"
#include "check_report.h"
#include "compiler_log.h"
#include "files.h"
#include "run.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <sstream>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Both paths come from macros the build must define as string literals. Besides naming the shipped
// file, kShaderFile leads to the README, which is looked for in the folder above the shader file's
// own.
const std::string kCheck = VANTOREL_CHECK;
const std::string kShaderFile = VANTOREL_SHADER_FILE;

// ---- the program ----

// The checker runs as on a machine without any display server.
class CheckTest : public ::testing::Test {
  protected:
    // GoogleTest calls this before each test of this class and of the parameterized classes
    // derived from it. The tests written with plain TEST, and GithubCommand, call the checker's
    // functions directly and go without it.
    void SetUp() override { need_offscreen_context(); }

    // The arguments reach the shell as they stand, so a case does its own quoting and may use a
    // redirection or $(printf ...); here the program's path alone is quoted. The command runs in
    // the test's folder, which is why files written with dir.write are named without a path, both
    // in the arguments and in the expected output.
    CommandResult check(const std::string& arguments) {
        return run_without_display(shell_quote(kCheck) + " " + arguments, dir.path());
    }

    // GoogleTest makes a new fixture object for each test, so no test, and no case of a
    // parameterized one, finds files that another wrote.
    TempDir dir;
};

// The listing of a file with the blocks of kProgramFile, as the checker
// prints it.
const char* const kProgramFile = "A vertex shader that writes a vec3, two fragment shaders that\n"
                                 "read it as a vec4, one of them needing a code block.\n"
                                 "#beginglsl codeblock common\n"
                                 "#version 330 core\n"
                                 "vec4 opaque(vec3 c) { return vec4(c, 1.0); }\n"
                                 "#endglsl\n"
                                 "#beginglsl vertexshader vs\n"
                                 "#version 330 core\n"
                                 "out vec3 tint;\n"
                                 "void main() { gl_Position = vec4(0.0); tint = vec3(1.0); }\n"
                                 "#endglsl\n"
                                 "#beginglsl fragmentshader fs\n"
                                 "in vec4 tint;\n"
                                 "out vec4 color;\n"
                                 "void main() { color = opaque(tint.rgb); }\n"
                                 "#endglsl\n"
                                 "#beginglsl fragmentshader fsAlone\n"
                                 "#version 330 core\n"
                                 "in vec4 tint;\n"
                                 "out vec4 color;\n"
                                 "void main() { color = tint; }\n"
                                 "#endglsl\n"
                                 "#beginglsl fragmentshader fsBroken\n"
                                 "#version 330 core\n"
                                 "out vec4 color;\n"
                                 "void main() { color = missing; }\n"
                                 "#endglsl\n"
                                 "#beginglsl vertexshader vsOther\n"
                                 "#version 330 core\n"
                                 "out vec4 tint;\n"
                                 "void main() { gl_Position = vec4(1.0); tint = vec4(1.0); }\n"
                                 "#endglsl\n";
const char* const kProgramListing = "p.glsl: 6 blocks\n"
                                    "  common    codeblock       lines 3-6\n"
                                    "  vs        vertexshader    lines 7-11\n"
                                    "  fs        fragmentshader  lines 12-16\n"
                                    "  fsAlone   fragmentshader  lines 17-22\n"
                                    "  fsBroken  fragmentshader  lines 23-27\n"
                                    "  vsOther   vertexshader    lines 28-32\n";

// The lines of `text` that start with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        // A last line without a line feed ends with the text. The step past it then makes start
        // greater than the size, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // A backward search from position 0 can match there alone, so this asks whether the line
        // begins with the prefix, without going through a line that may be tens of kilobytes long.
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

// The lines of `text` that point at a line of `file`.
std::vector<std::string> located_lines(const std::string& text, const std::string& file) {
    std::vector<std::string> found;
    for (const std::string& line : lines_starting(text, file + ":")) {
        // The character after the colon tells a position from a heading: `long.glsl:3:1: error`
        // has a digit there and is taken, `long.glsl: 2 blocks` has a space and is not. The size
        // is tested first, for a line that ends at the colon.
        if (line.size() > file.size() + 1 && std::isdigit(line[file.size() + 1]))
            found.push_back(line);
    }
    return found;
}

TEST_F(CheckTest, LogLinesOfAnyLengthComeOutWhole) {
    const std::string text(40 * 1024, 'e');
    const std::string name(50 * 1024, 'q');
    dir.write("long.glsl", "#beginglsl vertexshader errorText\n#version 330 core\n#error " + text +
                               "\nvoid main() {}\n#endglsl\n"
                               "#beginglsl vertexshader longName\n#version 330 core\n"
                               "void main() { gl_Position = vec4(" +
                               name + "); }\n#endglsl\n");
    const CommandResult result = check("long.glsl");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    // Compared whole, without printing 90 KB when they differ.
    const std::vector<std::string> located = located_lines(result.out, "long.glsl");
    // Ends the test here when the count is wrong, since the lines below index the vector and would
    // read past its end.
    ASSERT_EQ(located.size(), 3u);
    EXPECT_TRUE(located[0] == "long.glsl:3:1: error: preprocessor: #error " + text);
    EXPECT_TRUE(located[1] == "long.glsl:8:34: error: `" + name + "' undeclared");
    EXPECT_EQ(located[2],
              "long.glsl:8:29: error: cannot construct `vec4' from a non-numeric data type");
    EXPECT_EQ(lines_starting(result.out, "errorText:"),
              std::vector<std::string>{"errorText: does not compile"});
    EXPECT_EQ(lines_starting(result.out, "longName:"),
              std::vector<std::string>{"longName: does not compile"});
    // The space after the colon leaves out the located lines, so the listing's heading and the
    // closing summary remain.
    EXPECT_EQ(lines_starting(result.out, "long.glsl: "),
              (std::vector<std::string>{"long.glsl: 2 blocks",
                                        "long.glsl: 2 of 2 shaders do not compile"}));
}

// The real compiler's line numbers, mapped back: each case puts a mistake on
// a known line of the file.
struct LineCase {
    const char* title;
    // The whole text of l.glsl. The expected line numbers count from its first line, free text
    // included.
    std::string file;
    std::string blocks; // the BLOCK arguments
    // The located lines in the order the checker prints them. The rest of the output is not
    // compared, but is shown when a case fails.
    std::vector<std::string> located;
};

const std::string kTenLines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

const LineCase kLineCases[] = {
    {"3.30",
     kTenLines + "#beginglsl vertexshader v\n#version 330\n#line 100\n"
                 "void main(){ gl_Position = vec4(x); }\n#endglsl\n",
     "",
     {"l.glsl:14:33: error: `x' undeclared",
      "l.glsl:14:28: error: cannot construct `vec4' from a non-numeric data type"}},
    {"1.20",
     kTenLines + "#beginglsl vertexshader v\n#version 120\n#line 100\n"
                 "void main(){ gl_Position = vec4(x); }\n#endglsl\n",
     "",
     {"l.glsl:14:33: error: `x' undeclared",
      "l.glsl:14:28: error: cannot construct `vec4' from a non-numeric data type"}},
    {"several directives and a source number",
     "#beginglsl vertexshader v\n#version 330\n#line 100\n#error one\n#line 7 2\n\n#error two\n"
     "#line 50\n#error three\nvoid main() {}\n#endglsl\n",
     "",
     {"l.glsl:4:1: error: preprocessor: #error one",
      "l.glsl:7:1: error: (source 2) preprocessor: #error two",
      "l.glsl:9:1: error: (source 2) preprocessor: #error three"}},
    {"several directives before 3.30",
     "#beginglsl vertexshader v\n#line 100\n#error one\n#line 7 2\n\n#error two\n"
     "void main() {}\n#endglsl\n",
     "",
     {"l.glsl:3:1: error: preprocessor: #error one",
      "l.glsl:6:1: error: (source 2) preprocessor: #error two"}},
    {"joined blocks",
     "#beginglsl codeblock common\n#version 330 core\n#line 20\nfloat shade = 0.5;\n#endglsl\n"
     "free text\n"
     "#beginglsl fragmentshader f\nout vec4 color;\nvoid main() { color = vec4(shade, y); }\n"
     "#endglsl\n",
     "common+f",
     {"l.glsl:9:35: error: `y' undeclared",
      "l.glsl:9:23: error: cannot construct `vec4' from a non-numeric data type"}},
    {"#line 1 after a header",
     "#beginglsl vertexshader v\n#version 330 core\nuniform float scale;\n#line 1\n"
     "void main() { gl_Position = vec4(undefinedThing); }\n#endglsl\n",
     "",
     {"l.glsl:5:34: error: `undefinedThing' undeclared",
      "l.glsl:5:29: error: cannot construct `vec4' from a non-numeric data type"}},
    {"#line N 1 after a header",
     "#beginglsl vertexshader v\n#version 330 core\nfloat q = 1.0;\n#line 2 1\nfloat y = 2.0;\n"
     "void main() { gl_Position = vec4(missingB); }\n#endglsl\n",
     "",
     {"l.glsl:6:34: error: `missingB' undeclared",
      "l.glsl:6:29: error: cannot construct `vec4' from a non-numeric data type"}},
    {"white space and comments in the line",
     "#beginglsl vertexshader v\n#version 330 core\nvoid main() {\n"
     "\t  gl_Position   =\tvec4(  missingA);\n  /* c */ float b = missingB; // x\n"
     "  float /* long comment */ c = missingC;\n  float d  =  missingD   ;\n"
     "  /* a\n b */   float q = missingQ;\n}\n#endglsl\n",
     "",
     {"l.glsl:4:27: error: `missingA' undeclared",
      "l.glsl:4:20: error: cannot construct `vec4' from a non-numeric data type",
      "l.glsl:5:21: error: `missingB' undeclared", "l.glsl:6:32: error: `missingC' undeclared",
      "l.glsl:7:15: error: `missingD' undeclared", "l.glsl:9:19: error: `missingQ' undeclared"}},
    {"#line N \"path\"",
     "#beginglsl vertexshader v\n#version 330 core\n"
     "#extension GL_ARB_shading_language_include : require\n#line 10 \"foo/bar.glsl\"\n"
     "float y = 2.0;\n#error boom\nvoid main() { gl_Position = vec4(missingC); }\n#endglsl\n",
     "",
     {"l.glsl:6:1: error: preprocessor: #error boom"}},
    {"#line N \"path\", the compiler",
     "#beginglsl vertexshader v\n#version 330 core\n"
     "#extension GL_ARB_shading_language_include : require\n#line 10 \"foo/bar.glsl\"\n"
     "float y = 2.0;\nvoid main() { gl_Position = vec4(missingC); }\n#endglsl\n",
     "",
     {"l.glsl:6:34: error: (source \"foo/bar.glsl\") `missingC' undeclared",
      "l.glsl:6:29: error: (source \"foo/bar.glsl\") cannot construct `vec4' from a non-numeric "
      "data type"}},
};

// CheckTest is a testing::Test already, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base. The same holds for CannotBeChecked and
// CheckDefines.
class CheckLines : public CheckTest, public ::testing::WithParamInterface<LineCase> {};

// The line of `text` numbered `number`, from 1.
std::string line_of(const std::string& text, unsigned long long number) {
    // For number 1 the loop does not run and start stays 0; for 3 it passes two line feeds, and
    // start is the first character of the third line. The number must be that of a line the text
    // has.
    std::string::size_type start = 0;
    for (unsigned long long i = 1; i < number && start != std::string::npos; ++i)
        start = text.find('\n', start) + 1;
    // On a last line without a line feed, find gives npos and the length is far more than what is
    // left, so substr takes the rest.
    return text.substr(start, text.find('\n', start) - start);
}

TEST_P(CheckLines, PointAtTheLineOfTheMistake) {
    dir.write("l.glsl", GetParam().file);
    // Without a BLOCK the checker takes the shaders of the whole file, and the shell drops the
    // space left at the end. The joined case names common+f, since f uses shade, which common
    // declares.
    const CommandResult result = check("l.glsl " + GetParam().blocks);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(located_lines(result.out, "l.glsl"), GetParam().located) << result.out;
    // The driver's column points at the name its message quotes, in the
    // line of the file.
    static const std::regex kQuoting(R"(^l\.glsl:(\d+):(\d+): error: [^`]*`([^']+)'.*$)");
    // Holds the columns against the file's own text, not against the numbers typed in the table. A
    // line that quotes no name, such as that of a #error, does not match and is passed over.
    for (const std::string& line : located_lines(result.out, "l.glsl")) {
        std::smatch match;
        if (!std::regex_match(line, match, kQuoting))
            continue;
        const std::string fileLine = line_of(GetParam().file, std::stoull(match[1].str()));
        // Columns count from 1 and string positions from 0: for `l.glsl:14:33` and the name x, one
        // character from position 32 is compared. A tab counts as one column, which is how
        // missingA comes to 27 in a line with two tabs. A column well past the end of the line
        // makes substr throw, which fails the test too.
        EXPECT_EQ(fileLine.substr(std::stoull(match[2].str()) - 1, match[3].length()),
                  match[3].str())
            << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Mesa, CheckLines, ::testing::ValuesIn(kLineCases), TitleName());

TEST_F(CheckTest, EveryWarningEveryTime) {
    // Mesa's shader cache would skip a text it has compiled before, and with
    // it the warnings: the second block here, and both in the second run.
    const std::string block = "#version 330 core\nvoid main() { float f; gl_Position = vec4(f); }\n"
                              "#endglsl\n";
    dir.write("warn.glsl", "#beginglsl vertexshader first\n" + block +
                               "#beginglsl vertexshader second\n" + block);
    // The cache is put in the test's own folder, so it starts empty, and the user's cache neither
    // supplies a result nor is added to.
    const std::string cache = "XDG_CACHE_HOME=" + shell_quote((dir.path() / "cache").string());
    const std::string expected = "warn.glsl: 2 blocks\n"
                                 "  first   vertexshader    lines 1-4\n"
                                 "  second  vertexshader    lines 5-8\n"
                                 "warn.glsl:3:43: warning: `f' used uninitialized\n"
                                 "first: compiles\n"
                                 "warn.glsl:7:43: warning: `f' used uninitialized\n"
                                 "second: compiles\n"
                                 "warn.glsl: 2 of 2 shaders compile\n";
    for (int run = 0; run < 2; ++run) {
        // The variable is taken out of the environment, because a value inherited from whoever
        // runs the tests would decide the matter; what remains is the checker's own choice. This
        // does not go through check, which puts the program first on the command line, where the
        // settings have to come before it.
        const CommandResult result = run_without_display(
            "env -u MESA_SHADER_CACHE_DISABLE " + cache + " " + shell_quote(kCheck) + " warn.glsl",
            dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, expected) << "run " << run;
    }
    // A cache the user asks for stays: the second run finds both texts in it.
    for (int run = 0; run < 2; ++run) {
        const CommandResult cached = run_without_display(
            "MESA_SHADER_CACHE_DISABLE=false " + cache + " " + shell_quote(kCheck) + " warn.glsl",
            dir.path());
        EXPECT_EQ(cached.status, 0);
        // The first run may find nothing stored and print the warnings, so its lines are not
        // judged. By the second run both texts have been compiled with the cache on, and the
        // absence of warnings shows that they were taken from it.
        if (run == 1) {
            EXPECT_EQ(located_lines(cached.out, "warn.glsl"), std::vector<std::string>());
        }
    }
}

TEST_F(CheckTest, JoinedBlocksCompileAsOneShader) {
    dir.write("p.glsl", kProgramFile);
    // fs calls opaque, which common defines, and has no #version of its own, so it needs that
    // block joined before it.
    const CommandResult alone = check("p.glsl fs");
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(lines_starting(alone.out, "fs: "), std::vector<std::string>{"fs: does not compile"});

    const CommandResult joined = check("p.glsl common+fs fsBroken");
    EXPECT_EQ(joined.status, 1);
    EXPECT_EQ(joined.err, "");
    EXPECT_EQ(joined.out, std::string(kProgramListing) +
                              "common+fs: compiles\n"
                              "p.glsl:26:23: error: `missing' undeclared\n"
                              "fsBroken: does not compile\n"
                              "p.glsl: 1 of 2 shaders do not compile\n");
}

TEST_F(CheckTest, LinksReportTheLinker) {
    dir.write("p.glsl", kProgramFile);
    // At the output's declaration, and the input's of each fragment shader.
    const std::string mismatch =
        ": error: vertex shader output `tint' declared as type `vec3', but "
        "fragment shader input declared as type `vec4'\n";
    const std::string alone = "p.glsl:9:10" + mismatch + "p.glsl:19:9" + mismatch;
    const std::string joined = "p.glsl:9:10" + mismatch + "p.glsl:13:9" + mismatch;
    // vs is a BLOCK and a member of both programs, yet it is compiled once. Shaders named in a
    // --link alone are compiled as well, after the BLOCK, and count in the summary, which makes
    // three shaders here.
    CommandResult result = check("p.glsl vs --link vs,fsAlone --link vs,common+fs");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, std::string(kProgramListing) + "vs: compiles\n" + "fsAlone: compiles\n" +
                              "common+fs: compiles\n" + alone + "vs,fsAlone: does not link\n" +
                              joined + "vs,common+fs: does not link\n" +
                              "p.glsl: 3 of 3 shaders compile\n" +
                              "p.glsl: 2 of 2 programs do not link\n");

    // A member that does not compile; a program that links; a block and a
    // program named twice are checked once.
    result = check("p.glsl vsOther --link vsOther,fsBroken --link vsOther,fsAlone "
                   "--link=vsOther,fsAlone vsOther");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    // A program with a member that does not compile is reported as not linked and still counts
    // among those that do not link: 1 of 2. `--link X` and `--link=X` are the same option, so the
    // second program is a repeat, as is the second vsOther, and neither adds to the three shaders
    // and two programs.
    EXPECT_EQ(result.out, std::string(kProgramListing) + "vsOther: compiles\n" +
                              "p.glsl:26:23: error: `missing' undeclared\n" +
                              "fsBroken: does not compile\n" + "fsAlone: compiles\n" +
                              "vsOther,fsBroken: not linked, since fsBroken does not compile\n" +
                              "vsOther,fsAlone: links\n" +
                              "p.glsl: 1 of 3 shaders do not compile\n" +
                              "p.glsl: 1 of 2 programs do not link\n");

    // The shipped file's programs link.
    result = check(shell_quote(kShaderFile) +
                   " --link vertexShader_Vantorel,fragmentShader_Vantorel"
                   " --link=vertexShader_FlatVantorel,fragmentShader_FlatVantorel"
                   " --link vertexShader_Vantorel,fragmentShader_BrightColor");
    EXPECT_EQ(result.status, 0) << result.out;
    // The three programs hold five different shaders, as vertexShader_Vantorel is in two of them.
    // The file has five blocks, so these lines also show that the whole shipped file compiles.
    EXPECT_EQ(lines_starting(result.out, kShaderFile + ": "),
              (std::vector<std::string>{kShaderFile + ": 5 blocks",
                                        kShaderFile + ": 5 of 5 shaders compile",
                                        kShaderFile + ": 3 of 3 programs link"}));
}

TEST_F(CheckTest, AProgramGivenTwiceInAnyOrderIsLinkedOnce) {
    dir.write("p.glsl", kProgramFile);
    // A plus joins blocks into one shader and a comma separates a program's shaders, so both
    // options name the same two members. The output keeps the order given first.
    const CommandResult result =
        check("p.glsl vsOther --link vsOther,common+fs --link common+fs,vsOther");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, std::string(kProgramListing) + "vsOther: compiles\n" +
                              "common+fs: compiles\n" + "vsOther,common+fs: links\n" +
                              "p.glsl: 2 of 2 shaders compile\n" +
                              "p.glsl: 1 of 1 programs link\n");
}

TEST_F(CheckTest, ControlCharactersOfTheFileAndTheDriverAreEscaped) {
    // An escape sequence that would set the terminal's title, in a block's
    // name and in the text the compiler quotes back.
    dir.write("e.glsl", "#beginglsl vertexshader v\x1b]0;t\x07\n#version 330 core\n"
                        "#error a\x1b]0;pwned\x07\x7f\tb\nvoid main() {}\n#endglsl\n"
                        "#beginglsl codeblock c\n#endglsl\n");
    const CommandResult result = check("e.glsl");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    // The doubled backslashes stand for what the checker prints: the four characters \x1b in place
    // of the byte. A tab stays a tab. The column's width is that of the escaped name: 13
    // characters and two spaces, so `c` has 14 spaces after it.
    EXPECT_EQ(result.out, "e.glsl: 2 blocks\n"
                          "  v\\x1b]0;t\\x07  vertexshader    lines 1-5\n"
                          "  c              codeblock       lines 6-7\n"
                          "e.glsl:3:1: error: preprocessor: #error a\\x1b]0;pwned\\x07\\x7f\tb\n"
                          "v\\x1b]0;t\\x07: does not compile\n"
                          "e.glsl: 1 of 1 shaders do not compile\n");
}

// Every way a check cannot be made, with status 2: a BLOCK or a --link
// that breaks the manager's rules (the file's listing, then one line), a
// file that cannot be read as blocks (the manager's words, the line, the
// system's reason), a wrong command line (one line, nothing else).
struct CannotCheck {
    const char* title;
    std::string arguments;
    // Standard output and standard error, each compared whole; an empty string means that nothing
    // may be written there.
    std::string out, err;
};

// `located` goes before the closing line and brings its own line feed. It is empty when the file
// could not be opened, as there is then no line to point at.
std::string unreadable(const std::string& file, const std::string& located) {
    return located + file + ": cannot be read as shader blocks\n";
}

// The cases that use this expect an empty standard output even when p.glsl is named and exists: a
// wrong command line is refused before a file is listed.
std::string see_help(const std::string& what) {
    return "vantorel-check: " + what + " (see vantorel-check --help)\n";
}

const CannotCheck kCannotCheck[] = {
    {"two shader types joined", "p.glsl common+vs+fs", kProgramListing,
     "vantorel-check: common+vs+fs joins vs and fs, both of a shader type; a shader has exactly "
     "one\n"},
    {"code blocks only joined", "p.glsl common+common", kProgramListing,
     "vantorel-check: common+common joins code blocks only; a shader needs one block of a shader "
     "type\n"},
    {"an empty name joined", "p.glsl common+", kProgramListing,
     "vantorel-check: common+ joins an empty block name\n"},
    {"a missing block joined", "p.glsl common+nope", kProgramListing,
     "vantorel-check: p.glsl has no block named nope\n"},
    {"a link of two vertex shaders", "p.glsl --link vs,vsOther", kProgramListing,
     "vantorel-check: --link vs,vsOther has two vertexshaders, vs and vsOther; a program has one "
     "of each type\n"},
    {"a link with an empty member", "p.glsl --link vs,,fs", kProgramListing,
     "vantorel-check: --link vs,,fs has an empty member\n"},
    {"a link of a code block", "p.glsl --link vs,common", kProgramListing,
     "vantorel-check: common is a code block, which is not compiled by itself\n"},
    {"a stray end line", "stray.glsl",
     unreadable("stray.glsl", "stray.glsl:2: error: Unexpected #endglsl encountered.\n"),
     "GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.\n"
     "     Error on line 2 of stray.glsl.\n"},
    {"an unknown block type", "type.glsl",
     unreadable("type.glsl", "type.glsl:2: error: Invalid shader type name `pixelshader'.\n"),
     "GlShaderMgr::AllocateShdrInfo: Invalid shader type name `pixelshader'.\n"
     "     Error on line 2 of type.glsl.\n"},
    {"a missing file", "missing.glsl", unreadable("missing.glsl", ""),
     "GlShaderMgr::LoadShaderSource: Failed to open shader source file missing.glsl.\n"
     "vantorel-check: cannot read missing.glsl: No such file or directory\n"},
    {"a folder", "folder.glsl",
     unreadable("folder.glsl",
                "folder.glsl:1: error: Error reading shader source file folder.glsl.\n"),
     "GlShaderMgr::LoadShaderSource: Error reading shader source file folder.glsl.\n"
     "     Error on line 1 of folder.glsl.\n"
     "vantorel-check: cannot read folder.glsl: Is a directory\n"},
    {"no file", "", "", see_help("missing FILE operand")},
    {"a watch of no file", "--watch", "", see_help("missing FILE operand")},
    {"an empty --link=", "--link= p.glsl", "", see_help("option --link needs a value")},
    {"an empty --link", "p.glsl --link ''", "", see_help("option --link needs a value")},
    {"-D of no name", "-D 1X p.glsl", "",
     see_help("-D 1X: `1X' is not a macro name: a letter or _, then letters, digits or _")},
    {"-U with a value", "-U A=1 p.glsl", "",
     see_help("-U A=1: `A=1' is not a macro name: a letter or _, then letters, digits or _")},
    {"-D of a GL_ name", "-DGL_FOG p.glsl", "",
     see_help("-D GL_FOG: `GL_FOG' is reserved: macro names beginning with GL_ are")},
    {"-D of a name with __", "-D A__B p.glsl", "",
     see_help("-D A__B: `A__B' is reserved: macro names with __ are")},
    {"-D without a name", "-D =1 p.glsl", "", see_help("-D =1: no macro name")},
    {"-D of a line break", "-D \"$(printf 'A=1\\n2')\" p.glsl", "",
     see_help("-D A=1\\x0a2: a macro's value cannot hold a line break or a NUL")},
    {"-D ending in a backslash", "-D 'A=1\\' p.glsl", "",
     see_help("-D A=1\\: a macro's value cannot end in a backslash")},
    {"-U of nothing", "p.glsl -U", "", see_help("option -U needs a value")},
    {"an unknown format", "--format=xml p.glsl", "",
     see_help("unknown format xml (text, json, sarif or github)")},
    {"--werror with a value", "--werror=1 p.glsl", "", see_help("option --werror takes no value")},
};

// GoogleTest finds this function through the namespace of CannotCheck, so it must stay in that
// namespace, and uses it to print a case's parameter. Without it the struct, which has no
// operator<<, would be shown as raw bytes.
void PrintTo(const CannotCheck& c, std::ostream* out) {
    *out << c.title;
}

class CannotBeChecked : public CheckTest, public ::testing::WithParamInterface<CannotCheck> {};

TEST_P(CannotBeChecked, SaysWhyInOneLineWithStatusTwo) {
    dir.write("p.glsl", kProgramFile);
    dir.write("stray.glsl", "text\n#endglsl\n");
    dir.write("type.glsl", "text\n#beginglsl pixelshader p\n#endglsl\n");
    std::filesystem::create_directory(dir.path() / "folder.glsl");
    const CannotCheck& c = GetParam();
    const CommandResult result = check(c.arguments);
    // Status 1 is for shaders that were checked and fail, so a script can tell the two apart.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, CannotBeChecked, ::testing::ValuesIn(kCannotCheck), TitleName());

TEST_F(CheckTest, HelpListsItsShortForm) {
    const CommandResult help = check("-h");
    EXPECT_EQ(help.status, 0);
    // The line feed and indent before the option, and the space after it, tie the match to the
    // option's own entry; a mention of -h within a sentence would not do.
    EXPECT_NE(help.out.find("\n  --help, -h "), std::string::npos) << help.out;
}

TEST_F(CheckTest, OutputThatCannotBeWrittenIsAFailure) {
    // /dev/full takes nothing: a disk that is full.
    dir.write("p.glsl", kProgramFile);
    // The system's words for ENOSPC, which a write to /dev/full gives on Linux. A short text such
    // as that of --version can stay in the output buffer to the end, so its loss may first show
    // when the buffer is flushed.
    const std::string lost =
        "vantorel-check: cannot write standard output: No space left on device\n";
    const struct {
        std::string arguments, err;
    } cases[] = {
        {"--help", lost},
        {"--version", lost},
        {shell_quote(kShaderFile), lost},
        {"p.glsl", lost},
        {"--format=json " + shell_quote(kShaderFile), lost},
        {"--format=sarif " + shell_quote(kShaderFile), lost},
        {"--format=github p.glsl", lost},
        {"p.glsl " + shell_quote(kShaderFile), lost},
        {"--watch p.glsl", lost},
        // What goes to standard error is said whatever becomes of the output.
        {"p.glsl nope", "vantorel-check: p.glsl has no block named nope\n" + lost},
    };
    // The shell sends standard output to /dev/full, so standard error and the status are what is
    // left to compare. When timeout has to end the program it exits with 124, which the comparison
    // with 2 catches.
    for (const auto& c : cases) {
        // A watch that goes on is ended, and fails the case.
        const CommandResult result = run_without_display(
            "timeout 60 " + shell_quote(kCheck) + " " + c.arguments + " >/dev/full", dir.path());
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
    }
}

TEST_F(CheckTest, OneBlockIsOneBlock) {
    dir.write("one.glsl", "#beginglsl vertexshader v\n#version 330 core\n"
                          "void main() { gl_Position = vec4(0.0); }\n#endglsl\n");
    const CommandResult result = check("one.glsl");
    EXPECT_EQ(result.status, 0);
    // The heading has the singular, `1 block`, while the summary keeps `1 of 1 shaders`. A run
    // over a single file gets no closing line that counts files.
    EXPECT_EQ(result.out, "one.glsl: 1 block\n"
                          "  v  vertexshader    lines 1-4\n"
                          "v: compiles\n"
                          "one.glsl: 1 of 1 shaders compile\n");
}

// The README's examples of the checker: each a block that begins with
// "$ COMMAND" lines, each of them run in turn in a folder with a copy of the
// shipped file, followed by what the last of them prints.
TEST_F(CheckTest, TheReadmesExamplesAreWhatTheShippedFileGives) {
    // The parent is taken twice: for root/shaders/a.glsl this gives root/README.md.
    const std::filesystem::path readme =
        std::filesystem::path(kShaderFile).parent_path().parent_path() / "README.md";
    std::ifstream in(readme, std::ios::binary);
    ASSERT_TRUE(in) << readme;
    // The extra parentheses round the first iterator keep this from being read as the declaration
    // of a function named text.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string begin = "```\n$ ";
    // The examples call plain `vantorel-check`, so the folder of the built program is put first in
    // PATH. The setting stands before `sh -c`, where the outer shell expands $PATH and hands the
    // result to the inner one.
    const std::string path =
        "PATH=" + shell_quote(std::filesystem::path(kCheck).parent_path().string()) + ":\"$PATH\" ";
    int examples = 0;
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
        // `at` is the opening fence, so the search for the closing one starts after its three
        // characters. The block is then taken from four characters on, past the line feed too, and
        // begins with the `$ ` of its first command.
        const std::size_t end = text.find("```", at + 3);
        ASSERT_NE(end, std::string::npos);
        std::string block = text.substr(at + 4, end - at - 4);
        // Moved past the closing fence before the test below, since continue goes straight to the
        // next search: with `at` left in place, the same block would be found again for ever.
        at = end + 3;
        if (block.find("vantorel-check ") == std::string::npos)
            continue;
        std::string command;
        // Takes the command lines off the front until the expected output is left: from the lines
        // `$ a`, `$ b` and `out`, the command becomes `a && b` and the block `out`. With &&, a
        // command before the last has to succeed for the next one to run.
        while (block.rfind("$ ", 0) == 0) {
            const std::size_t lineEnd = block.find('\n');
            command += (command.empty() ? "" : " && ") + block.substr(2, lineEnd - 2);
            block.erase(0, lineEnd + 1);
        }
        // Each example gets a new folder, so what one of them writes or changes is not there for
        // the next.
        TempDir folder;
        std::filesystem::copy_file(kShaderFile, folder.path() / "Vantorel.glsl");
        const CommandResult result =
            run_without_display(path + "sh -c " + shell_quote(command), folder.path());
        EXPECT_EQ(result.out, block) << command;
        ++examples;
    }
    // Without this, a README in which `begin` is no longer found would run no example and the test
    // would still pass.
    EXPECT_GE(examples, 2);
}

// Three forms of begin line: a word after the name, an indented line with spaces but no name, and
// a name followed by CR LF. The carriage return is not part of a name, so the second block has
// none and the third is `fine`, without a warning.
const char* const kSlipsFile = "#beginglsl vertexshader my shader\n#version 330 core\n"
                               "void main() { gl_Position = vec4(0.0); }\n#endglsl\n"
                               "  #beginglsl   fragmentshader  \r\n#version 330 core\n"
                               "out vec4 c;\nvoid main() { c = vec4(1.0); }\n#endglsl\n"
                               "#beginglsl codeblock fine\r\n#endglsl\n";

// What the checker prints about kSlipsFile read as `name`.
std::string slips_output(const std::string& name) {
    // The block without a name is listed with an empty name column, four wide for `fine`. `my` is
    // the one BLOCK asked for, so the fragment shader is not compiled and the summary counts one
    // shader.
    return name +
           ": 3 blocks\n"
           "  my    vertexshader    lines 1-4\n"
           "        fragmentshader  lines 5-9\n"
           "  fine  codeblock       lines 10-11\n" +
           name + ":1: warning: the block is named `my'; what follows the name is ignored\n" +
           name + ":5: warning: the block has no name\n" + "my: compiles\n" + name +
           ": 1 of 1 shaders compile\n";
}

TEST_F(CheckTest, BeginLineWarningsComeFromPipesAndFifosAsFromFiles) {
    dir.write("slips.glsl", kSlipsFile);
    // A FIFO is read once: a second open would wait for a writer for ever.
    const std::string fifo = "mkfifo fifo && (cat slips.glsl > fifo &) && timeout 60 " +
                             shell_quote(kCheck) + " fifo my";
    const struct {
        std::string command, name;
    } cases[] = {
        {"cat slips.glsl | " + shell_quote(kCheck) + " /dev/stdin my", "/dev/stdin"},
        {fifo, "fifo"},
    };
    for (const auto& c : cases) {
        const CommandResult result = run_without_display(c.command, dir.path());
        EXPECT_EQ(result.status, 0) << c.command;
        EXPECT_EQ(result.err, "") << c.command;
        EXPECT_EQ(result.out, slips_output(c.name)) << c.command;
    }
}

TEST_F(CheckTest, LikelySlipsInBeginLinesAreWarnedAbout) {
    dir.write("slips.glsl", "#beginglsl vertexshader my shader\n#version 330 core\n"
                            "void main() { gl_Position = vec4(0.0); }\n#endglsl\n"
                            "  #beginglsl   fragmentshader  \r\n#version 330 core\n"
                            "out vec4 c;\nvoid main() { c = vec4(1.0); }\n#endglsl\n"
                            "#beginglsl codeblock fine\r\n#endglsl\n");
    // The file has the same text as kSlipsFile. `my` is asked for twice and checked once, so the
    // summary says 1 of 1, and warnings alone leave the status at 0.
    const CommandResult result = check("slips.glsl my my");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "slips.glsl: 3 blocks\n"
              "  my    vertexshader    lines 1-4\n"
              "        fragmentshader  lines 5-9\n"
              "  fine  codeblock       lines 10-11\n"
              "slips.glsl:1: warning: the block is named `my'; what follows the name is ignored\n"
              "slips.glsl:5: warning: the block has no name\n"
              "my: compiles\n"
              "slips.glsl: 1 of 1 shaders compile\n");
}

// ---- defines ----

// Shaders as projects write them: variants chosen by macros, a code block
// joined to a shader, a #line.
const char* const kMaterialsFile =
    "Materials for a small renderer, each in two qualities.\n"
    "#beginglsl codeblock lighting\n"
    "#version 330 core\n"
    "#ifdef HIGH_QUALITY\n"
    "const int kSamples = 16;\n"
    "#else\n"
    "const int kSamples = 4;\n"
    "#endif\n"
    "float shade(vec3 n, vec3 l) { return max(dot(n, l), 0.0); }\n"
    "#endglsl\n"
    "#beginglsl fragmentshader metal\n"
    "in vec3 normal;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "#ifdef HIGH_QUALITY\n"
    "    float s = shade(normal, lightDirection) / float(kSamples);\n"
    "#else\n"
    "    float s = shade(normal, vec3(0.0, 0.0, 1.0)) * fallback;\n"
    "#endif\n"
    "    color = vec4(vec3(s), 1.0);\n"
    "}\n"
    "#endglsl\n"
    "#beginglsl fragmentshader glass\n"
    "#version 330 core\n"
    "#line 100\n"
    "out vec4 color;\n"
    "#if QUALITY > 1\n"
    "void main() { color = vec4(refraction, 0.5); }\n"
    "#else\n"
    "void main() { color = vec4(tint, 0.5); }\n"
    "#endif\n"
    "#endglsl\n"
    "#beginglsl fragmentshader plain\n"
    "#version 330 core\n"
    "out vec4 color;\n"
    "void main() { color = vec4(TINT, 1.0); }\n"
    "#endglsl\n";
// metal has no #version and calls shade, which lighting defines, so the cases check it as
// lighting+metal; glass and plain are complete by themselves.
const std::string kMaterialsListing = "m.glsl: 4 blocks\n"
                                      "  lighting  codeblock       lines 2-10\n"
                                      "  metal     fragmentshader  lines 11-22\n"
                                      "  glass     fragmentshader  lines 23-32\n"
                                      "  plain     fragmentshader  lines 33-37\n";
const std::string kLowMetal = "m.glsl:18:52: error: `fallback' undeclared\n"
                              "m.glsl:18:15: error: operands to arithmetic operators must be "
                              "numeric\n"
                              "m.glsl:20:23: warning: `s' used uninitialized\n"
                              "lighting+metal: does not compile\n";
const std::string kLowGlass = "m.glsl:30:28: error: `tint' undeclared\n"
                              "m.glsl:30:23: error: cannot construct `vec4' from a non-numeric "
                              "data type\n"
                              "glass: does not compile\n";

struct DefineCase {
    const char* title;
    std::string arguments;
    int status;
    // Standard output, compared whole. Standard error has no field, since it has to be empty in
    // every case.
    std::string out;
};

const DefineCase kDefineCases[] = {
    {"no defines: the low branches", "m.glsl lighting+metal glass plain", 1,
     kMaterialsListing + kLowMetal + kLowGlass +
         "m.glsl:36:28: error: `TINT' undeclared\n"
         "m.glsl:36:23: error: cannot construct `vec4' from a non-numeric data type\n"
         "plain: does not compile\n"
         "m.glsl: 3 of 3 shaders do not compile\n"},
    {"the high branches, through the code block and #line",
     "-D HIGH_QUALITY -D QUALITY=2 -D 'TINT=vec3(1.0)' m.glsl lighting+metal glass plain", 1,
     kMaterialsListing +
         "m.glsl:16:29: error: `lightDirection' undeclared\n"
         "m.glsl:16:15: error: no matching function for call to `shade(vec3, error)'; candidates "
         "are:\n"
         "m.glsl:16:15: error: float shade(vec3, vec3)\n"
         "m.glsl:16:15: error: operands to arithmetic operators must be numeric\n"
         "m.glsl:20:23: warning: `s' used uninitialized\n"
         "lighting+metal: does not compile\n"
         "m.glsl:28:28: error: `refraction' undeclared\n"
         "m.glsl:28:23: error: cannot construct `vec4' from a non-numeric data type\n"
         "glass: does not compile\n"
         "plain: compiles\n"
         "m.glsl: 2 of 3 shaders do not compile\n"},
    {"in their order: a -U after a -D undoes it, the last value counts",
     "-DHIGH_QUALITY -DQUALITY=2 -DQUALITY=1 -D 'TINT=vec3(0.5)' -UHIGH_QUALITY m.glsl "
     "lighting+metal glass plain",
     1,
     kMaterialsListing + kLowMetal + kLowGlass + "plain: compiles\n" +
         "m.glsl: 2 of 3 shaders do not compile\n"},
    {"a value the preprocessor refuses is placed at its define",
     "-D 'TINT=vec3(1.0)' -D 'BAD=#' m.glsl plain", 1,
     kMaterialsListing +
         "<command line>:2:13: error: preprocessor: syntax error, unexpected HASH_TOKEN, "
         "expecting NEWLINE\n"
         "plain: does not compile\n"
         "m.glsl: 1 of 1 shaders do not compile\n"},
    {"every file", "-D 'TINT=vec3(1.0)' m.glsl plain m.glsl plain", 0,
     kMaterialsListing + "plain: compiles\nm.glsl: 1 of 1 shaders compile\n" + kMaterialsListing +
         "plain: compiles\nm.glsl: 1 of 1 shaders compile\n" +
         "2 files: 2 pass, 0 fail, 0 cannot be checked\n"},
};

class CheckDefines : public CheckTest, public ::testing::WithParamInterface<DefineCase> {};

TEST_P(CheckDefines, ChooseTheVariantsAtTheFilesLines) {
    dir.write("m.glsl", kMaterialsFile);
    const CommandResult result = check(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Variants, CheckDefines, ::testing::ValuesIn(kDefineCases), TitleName());

// ---- warnings as errors ----

const char* const kWarningFile = "#beginglsl vertexshader warns\n#version 330 core\n"
                                 "void main() { float f; gl_Position = vec4(f); }\n#endglsl\n"
                                 "#beginglsl fragmentshader clean\n#version 330 core\n"
                                 "out vec4 c;\nvoid main() { c = vec4(1.0); }\n#endglsl\n";

TEST_F(CheckTest, WerrorMakesWarningsErrorsThatFail) {
    dir.write("w.glsl", kWarningFile);
    dir.write("slips.glsl", kSlipsFile);
    const std::string listing = "w.glsl: 2 blocks\n"
                                "  warns  vertexshader    lines 1-4\n"
                                "  clean  fragmentshader  lines 5-9\n";
    // In the third case clean comes first because it is the BLOCK asked for; warns is brought in
    // by the --link. A shader whose warning became an error counts as not compiling, so its
    // program is not linked. In the last case the status is 1 though the summary says the shader
    // compiles: the errors are about begin lines, which belong to the file and not to a shader.
    const struct {
        std::string arguments;
        int status;
        std::string out;
    } cases[] = {
        {"w.glsl", 0,
         listing + "w.glsl:3:43: warning: `f' used uninitialized\nwarns: compiles\n"
                   "clean: compiles\nw.glsl: 2 of 2 shaders compile\n"},
        {"--werror w.glsl", 1,
         listing + "w.glsl:3:43: error: `f' used uninitialized\nwarns: does not compile\n"
                   "clean: compiles\nw.glsl: 1 of 2 shaders do not compile\n"},
        {"--werror w.glsl clean --link warns,clean", 1,
         listing + "clean: compiles\nw.glsl:3:43: error: `f' used uninitialized\n"
                   "warns: does not compile\n"
                   "warns,clean: not linked, since warns does not compile\n"
                   "w.glsl: 1 of 2 shaders do not compile\nw.glsl: 1 of 1 programs do not link\n"},
        // The checker's own warnings about begin lines fail the file.
        {"--werror slips.glsl my", 1,
         "slips.glsl: 3 blocks\n"
         "  my    vertexshader    lines 1-4\n"
         "        fragmentshader  lines 5-9\n"
         "  fine  codeblock       lines 10-11\n"
         "slips.glsl:1: error: the block is named `my'; what follows the name is ignored\n"
         "slips.glsl:5: error: the block has no name\n"
         "my: compiles\n"
         "slips.glsl: 1 of 1 shaders compile\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = check(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_EQ(result.err, "") << c.arguments;
        EXPECT_EQ(result.out, c.out) << c.arguments;
    }
}

TEST_F(CheckTest, WerrorInEveryForm) {
    dir.write("w.glsl", kWarningFile);
    const CommandResult json = check("--werror --format=json w.glsl");
    EXPECT_EQ(json.status, 1);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    const nlohmann::json& file = document["files"][0];
    EXPECT_EQ(file["status"], 1);
    // The shaders stand in the order of the file, warns before clean, as no BLOCK is given.
    EXPECT_EQ(file["shaders"][0]["compiles"], false);
    EXPECT_EQ(file["shaders"][1]["compiles"], true);
    // Ends the test before element 0 is read, which is undefined for an empty array in a const
    // json value.
    ASSERT_EQ(file["diagnostics"].size(), 1u);
    EXPECT_EQ(file["diagnostics"][0]["severity"], "error");
    // The summary counts files, so one failing shader out of two makes one failing file.
    EXPECT_EQ(document["summary"]["fail"], 1);

    const CommandResult sarif = check("--werror --format=sarif w.glsl");
    EXPECT_EQ(sarif.status, 1);
    const nlohmann::json log = nlohmann::json::parse(sarif.out);
    ASSERT_EQ(log["runs"][0]["results"].size(), 1u);
    EXPECT_EQ(log["runs"][0]["results"][0]["level"], "error");

    const CommandResult github = check("--werror --format=github w.glsl");
    EXPECT_EQ(github.status, 1);
    // The end column is one past the name: `f` is one character at column 43, so it ends at 44.
    // The notice carries the summary line of the text form.
    EXPECT_EQ(github.out, "::error file=w.glsl,line=3,col=43,endColumn=44::`f' used uninitialized\n"
                          "::notice::w.glsl: 1 of 2 shaders do not compile\n");
}

// ---- the github form ----

TEST_F(CheckTest, GithubFormIsACommandPerDiagnosticAndTheSummary) {
    dir.write("p.glsl", kProgramFile);
    dir.write("w.glsl", kWarningFile);
    dir.write("a,b:c%.glsl", kWarningFile);
    // A command is a single line, so the two summary lines of p.glsl are joined by %0A into one
    // notice. `missing` has seven letters from column 23, hence the end column 30. In the file
    // property the comma, colon and percent sign are all escaped; in the notice, which is message
    // text, the percent sign alone. One file that cannot be checked makes the status 2, even when
    // the other passes.
    const struct {
        std::string arguments;
        int status;
        std::string out;
    } cases[] = {
        {"p.glsl fsBroken vs --link vs,fsAlone", 1,
         "::error file=p.glsl,line=26,col=23,endColumn=30::`missing' undeclared\n"
         "::error file=p.glsl,line=9,col=10,endColumn=14::vertex shader output `tint' declared "
         "as type `vec3', but fragment shader input declared as type `vec4'\n"
         "::error file=p.glsl,line=19,col=9,endColumn=13::vertex shader output `tint' declared "
         "as type `vec3', but fragment shader input declared as type `vec4'\n"
         "::notice::p.glsl: 1 of 3 shaders do not compile%0Ap.glsl: 1 of 1 programs do not "
         "link\n"},
        {"w.glsl", 0,
         "::warning file=w.glsl,line=3,col=43,endColumn=44::`f' used uninitialized\n"
         "::notice::w.glsl: 2 of 2 shaders compile\n"},
        // GitHub reads : and , as the ends of a property's value, % as an escape.
        {"'a,b:c%.glsl' warns", 0,
         "::warning file=a%2Cb%3Ac%25.glsl,line=3,col=43,endColumn=44::`f' used uninitialized\n"
         "::notice::a,b:c%25.glsl: 1 of 1 shaders compile\n"},
        {"w.glsl missing.glsl", 2,
         "::warning file=w.glsl,line=3,col=43,endColumn=44::`f' used uninitialized\n"
         "::notice::2 files: 1 pass, 0 fail, 1 cannot be checked\n"},
        {"w.glsl nope", 2, "::notice::w.glsl: cannot be checked\n"},
    };
    // Standard error is left out of the comparison, since the cases with status 2 may give their
    // reason there.
    for (const auto& c : cases) {
        const CommandResult result = check("--format=github " + c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_EQ(result.out, c.out) << c.arguments;
    }
}

struct GithubCase {
    const char* title;
    Diagnostic diagnostic;
    std::string command;
};

// Fields that are not set here keep their defaults. A 0 for the line, column or end column stands
// for one that is not known, and the command leaves it out.
Diagnostic diagnostic_of(const std::string& file, unsigned long long line,
                         unsigned long long column, unsigned long long endColumn, Severity severity,
                         const std::string& message) {
    Diagnostic diagnostic;
    diagnostic.file = file;
    diagnostic.line = line;
    diagnostic.column = column;
    diagnostic.endColumn = endColumn;
    diagnostic.severity = severity;
    diagnostic.message = message;
    return diagnostic;
}

// A property depends on the one before it: without a line, column 3 and end 5 go as well, and end
// 5 for column 5 goes because it is not after the column. Text that looks escaped gets no special
// treatment: `%2C` becomes `%252C`, so that decoding it gives back the name as it was.
const GithubCase kGithubCases[] = {
    {"every property",
     diagnostic_of("F.glsl", 45, 22, 31, Severity::Error, "`theColour' undeclared"),
     "::error file=F.glsl,line=45,col=22,endColumn=31::`theColour' undeclared"},
    {"a warning", diagnostic_of("F.glsl", 3, 43, 0, Severity::Warning, "`f' used uninitialized"),
     "::warning file=F.glsl,line=3,col=43::`f' used uninitialized"},
    {"a note is a notice", diagnostic_of("F.glsl", 26, 0, 0, Severity::Note, "0:150(1): x"),
     "::notice file=F.glsl,line=26::0:150(1): x"},
    {"no line: no line, no column", diagnostic_of("F.glsl", 0, 3, 5, Severity::Error, "x"),
     "::error file=F.glsl::x"},
    {"an end not after the column is left out",
     diagnostic_of("F.glsl", 1, 5, 5, Severity::Error, "x"), "::error file=F.glsl,line=1,col=5::x"},
    {"% in the message", diagnostic_of("F.glsl", 1, 0, 0, Severity::Error, "#error 100% sure"),
     "::error file=F.glsl,line=1::#error 100%25 sure"},
    {"CR and LF in the message",
     diagnostic_of("F.glsl", 1, 0, 0, Severity::Error, "one\r\ntwo\nthree\r"),
     "::error file=F.glsl,line=1::one%0D%0Atwo%0Athree%0D"},
    {": and , stay in the message",
     diagnostic_of("F.glsl", 1, 0, 0, Severity::Error, "'x' : a, b :: c"),
     "::error file=F.glsl,line=1::'x' : a, b :: c"},
    {"% : , CR and LF in a property",
     diagnostic_of("C:\\s,1%\r\n.glsl", 2, 0, 0, Severity::Error, "x"),
     "::error file=C%3A\\s%2C1%25%0D%0A.glsl,line=2::x"},
    {"an escape already there is escaped again",
     diagnostic_of("%2C.glsl", 2, 0, 0, Severity::Error, "%0A"),
     "::error file=%252C.glsl,line=2::%250A"},
};

// Not derived from CheckTest: github_command is called within the test program, so neither a
// compiler nor a folder is needed.
class GithubCommand : public ::testing::TestWithParam<GithubCase> {};

TEST_P(GithubCommand, EscapesAsGithubReadsIt) {
    EXPECT_EQ(github_command(GetParam().diagnostic), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(Table, GithubCommand, ::testing::ValuesIn(kGithubCases), TitleName());

TEST(GithubNotice, EscapesTheDataAlone) {
    // The colon and the comma stay, as in a diagnostic's message; the line feed, the percent sign
    // and the carriage return become %0A, %25 and %0D.
    EXPECT_EQ(github_notice("a: 1, b\n100%\r"), "::notice::a: 1, b%0A100%25%0D");
}

// A linker's line about a variable is given at its declaration in each
// shader of the program that declares it (found with the file's symbol
// index), in every form; a line about no variable stays at the begin line.
TEST_F(CheckTest, LinkErrorsAreAtTheVariablesTheyName) {
    // The blocks compile one by one, so the faults show in linking: tint is vec3 against vec4,
    // level is float against int, and shade is read but not written. helper is declared in both
    // vertex shaders and defined in neither; only calls uses it, so the programs with vs link
    // without a word about it. The numbers at the right are the file's lines.
    dir.write("link.glsl", "#beginglsl vertexshader vs\n" // 1
                           "#version 330 core\n"          // 2
                           "out vec3 tint;\n"             // 3
                           "uniform float level;\n"       // 4
                           "void helper();\n"             // 5
                           "void main() { tint = vec3(level); gl_Position = vec4(0.0); }\n"
                           "#endglsl\n" // 7
                           "#beginglsl fragmentshader typed\n"
                           "#version 330 core\n"             // 9
                           "in vec4 tint;\n"                 // 10
                           "out vec4 color;\n"               // 11
                           "void main() { color = tint; }\n" // 12
                           "#endglsl\n"                      // 13
                           "#beginglsl fragmentshader uniformed\n"
                           "#version 330 core\n"  // 15
                           "uniform int level;\n" // 16
                           "out vec4 color;\n"    // 17
                           "void main() { color = vec4(level); }\n"
                           "#endglsl\n" // 19
                           "#beginglsl fragmentshader unwritten\n"
                           "#version 330 core\n" // 21
                           "in vec3 tint;\n"     // 22
                           "in vec3 shade;\n"    // 23
                           "out vec4 color;\n"   // 24
                           "void main() { color = vec4(tint + shade, 1.0); }\n"
                           "#endglsl\n" // 26
                           "#beginglsl vertexshader calls\n"
                           "#version 330 core\n"
                           "void helper();\n"
                           "void main() { helper(); gl_Position = vec4(0.0); }\n"
                           "#endglsl\n");
    // An end column is one past the name: `level` is at 15 after `uniform float ` and ends at 20,
    // and at 13 after `uniform int ` it ends at 18. The message about a function has no place: the
    // text form gives it without a file, and JSON marks it as not placed.
    const struct {
        std::string link;
        std::vector<std::string> lines;  // the linker's, as the text form gives them
        std::vector<std::string> places; // JSON's: FILE:LINE:COLUMN:END_COLUMN
    } cases[] = {
        {"vs,typed",
         {"link.glsl:3:10: error: vertex shader output `tint' declared as type `vec3', but "
          "fragment shader input declared as type `vec4'",
          "link.glsl:10:9: error: vertex shader output `tint' declared as type `vec3', but "
          "fragment shader input declared as type `vec4'"},
         {"link.glsl:3:10:14", "link.glsl:10:9:13"}},
        {"vs,uniformed",
         {"link.glsl:4:15: error: uniform `level' declared as type `int' and type `float'",
          "link.glsl:16:13: error: uniform `level' declared as type `int' and type `float'"},
         {"link.glsl:4:15:20", "link.glsl:16:13:18"}},
        {"vs,unwritten",
         {"link.glsl:23:9: warning: fragment shader varying shade not written by vertex shader"},
         {"link.glsl:23:9:14"}},
        {"calls,typed", {"error: unresolved reference to function `helper'"}, {"unplaced"}},
    };
    for (const auto& c : cases) {
        // With vs as a BLOCK the checker keeps to it and the program's members, instead of taking
        // the whole file.
        const CommandResult text = check("--link " + c.link + " link.glsl vs");
        std::vector<std::string> linker;
        std::istringstream lines(text.out);
        for (std::string line; std::getline(lines, line);) {
            // Either word with its colon picks out a diagnostic. These shaders compile without
            // any, so what is gathered comes from the linker; the listing and the results hold
            // neither.
            if (line.find("error: ") != std::string::npos ||
                line.find("warning: ") != std::string::npos)
                linker.push_back(line);
        }
        EXPECT_EQ(linker, c.lines) << c.link << "\n" << text.out;

        const CommandResult json = check("--format=json --link " + c.link + " link.glsl vs");
        std::vector<std::string> placed;
        const nlohmann::json document = nlohmann::json::parse(json.out);
        for (const auto& file : document["files"]) {
            for (const auto& d : file["diagnostics"]) {
                if (d["origin"] != "linker")
                    continue;
                // The numbers are read for a placed diagnostic alone: one that is not placed has
                // null for its column, and get<int> throws on null.
                placed.push_back(d["placed"].get<bool>()
                                     ? "link.glsl:" + std::to_string(d["line"].get<int>()) + ":" +
                                           std::to_string(d["column"].get<int>()) + ":" +
                                           std::to_string(d["endColumn"].get<int>())
                                     : "unplaced");
            }
        }
        EXPECT_EQ(placed, c.places) << c.link;
    }
}

TEST(LinkerSeverity, IsTakenFromTheLineItsWordBegins) {
    // The word counts with its colon and at the start of the line: `errors: none` begins with the
    // same letters, yet it is a note and keeps its whole text. What follows the word is kept to
    // the last character, as the space at the end of the first message shows.
    const struct {
        std::string raw;
        Severity severity;
        std::string message;
    } cases[] = {
        {"error: vertex shader does not write to `gl_Position'. ", Severity::Error,
         "vertex shader does not write to `gl_Position'. "},
        {"warning: something unused", Severity::Warning, "something unused"},
        {"errors: none", Severity::Note, "errors: none"},
        {"link failed", Severity::Note, "link failed"},
    };
    const LineMap map({{"F.glsl", 7, std::string_view()}});
    for (const auto& c : cases) {
        const Diagnostic diagnostic = read_diagnostic(c.raw, map);
        EXPECT_FALSE(diagnostic.placed) << c.raw;
        EXPECT_EQ(diagnostic.line, 7u) << c.raw;
        EXPECT_EQ(diagnostic.severity, c.severity) << c.raw;
        EXPECT_EQ(diagnostic.message, c.message) << c.raw;
    }
}

// ---- what no other case shows ----

// Every shader and program the checker makes is deleted again, read from a
// trace of its OpenGL calls (made through EGL, where its context is without
// a display): a long --watch would leak otherwise.
TEST_F(CheckTest, EveryShaderAndProgramMadeIsDeletedAgain) {
    if (run_command("command -v apitrace", dir.path()).status != 0) {
        // Where CI is set, the absence of the tool is a failure, since a skipped test is easily
        // overlooked there; elsewhere the test is skipped.
        if (std::getenv("CI") != nullptr)
            FAIL() << "apitrace is not installed";
        GTEST_SKIP() << "apitrace is not installed";
    }
    dir.write("p.glsl", kProgramFile);
    // The checker's own output is thrown away, so traced.out holds the dump. The semicolon lets
    // the dump follow even though the checker fails, as it must with fsBroken, and the status is
    // then that of the dump. Colours are off because their escape sequences would break up the
    // text the patterns look for.
    const CommandResult traced = run_without_display(
        "apitrace trace --api egl -o t.trace " + shell_quote(kCheck) +
            " p.glsl vs fsBroken --link vs,fsAlone --link vsOther,common+fs --link vsOther,fsAlone"
            " >/dev/null 2>&1; apitrace dump --color=never t.trace",
        dir.path());
    ASSERT_EQ(traced.status, 0) << traced.err;
    // Gathers the first group of each match, the object's number, into a set, so the order of the
    // deletions does not matter when the sets are compared. A number handed out twice would count
    // once.
    const auto names = [&](const std::string& pattern) {
        std::set<std::string> found;
        const std::regex call(pattern);
        for (auto it = std::sregex_iterator(traced.out.begin(), traced.out.end(), call);
             it != std::sregex_iterator(); ++it)
            found.insert((*it)[1].str());
        return found;
    };
    const std::set<std::string> programs = names(R"(glCreateProgram\(\) = (\d+))");
    const std::set<std::string> shaders = names(R"(glCreateShader\(type = \w+\) = (\d+))");
    // One program for each --link. The five shaders are vs, fsBroken, fsAlone, vsOther and
    // common+fs; those in two programs are made once. fsBroken and the program that does not link
    // are in these sets too, so the paths that fail must also delete what they made.
    EXPECT_EQ(programs.size(), 3u) << traced.out.substr(0, 2000);
    EXPECT_EQ(shaders.size(), 5u);
    EXPECT_EQ(names(R"(glDeleteProgram\(program = (\d+)\))"), programs);
    EXPECT_EQ(names(R"(glDeleteShader\(shader = (\d+)\))"), shaders);
}

TEST_F(CheckTest, TheLastOfARepeatedOptionCounts) {
    // gl_Vertex is gone from the core profile in GLSL 1.40, so this shader tells which --profile
    // counted: compatibility takes it and core refuses it.
    dir.write("old.glsl", "#beginglsl vertexshader fixedFunction\n#version 140\n"
                          "void main() { gl_Position = gl_Vertex; }\n#endglsl\n");
    // A value that a later one replaces is not judged: `--format=bogus` and `--jobs x` do no harm
    // when a good value follows, while `--jobs x` given last makes the status 2.
    const struct {
        std::string arguments;
        int status;
        std::string outStart;
    } cases[] = {
        {"--format=json --format=text old.glsl", 0, "old.glsl: 1 block\n"},
        {"--format=bogus --format=json old.glsl", 0, "{\n"},
        {"--format=text --format=github old.glsl", 0, "::notice::"},
        {"--profile=core --profile=compatibility old.glsl", 0, "old.glsl: 1 block\n"},
        {"--profile=compatibility --profile=core old.glsl", 1, "old.glsl: 1 block\n"},
        {"--jobs x --jobs 2 old.glsl", 0, "old.glsl: 1 block\n"},
        {"--jobs 2 --jobs x old.glsl", 2, ""},
        {"--stdin-name a.glsl --stdin-name b.glsl - < old.glsl", 0, "b.glsl: 1 block\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = check(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.err;
        // Compares as much of the output as outStart is long; the empty one of the refused case
        // matches whatever was printed.
        EXPECT_EQ(result.out.substr(0, c.outStart.size()), c.outStart) << c.arguments;
    }
}

TEST_F(CheckTest, TheSummaryOfFilesCountsEachInItsPlace) {
    dir.write("w.glsl", kWarningFile);
    dir.write("p.glsl", kProgramFile);
    // Three pass, two fail, one cannot be checked: every count its own.
    const std::string files = "w.glsl w.glsl p.glsl fsBroken missing.glsl p.glsl fsBroken w.glsl";
    // fsBroken is a BLOCK of the file before it, so the eight words name six files. A file that
    // cannot be checked outranks one that fails, so the status is 2 and not 1.
    const CommandResult text = check(files);
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(lines_starting(text.out, "6 files"),
              std::vector<std::string>{"6 files: 3 pass, 2 fail, 1 cannot be checked"});
    const CommandResult github = check("--format=github " + files);
    // With several files there is one notice for the whole run and none for a single file.
    EXPECT_EQ(lines_starting(github.out, "::notice::"),
              std::vector<std::string>{"::notice::6 files: 3 pass, 2 fail, 1 cannot be checked"});
    const nlohmann::json summary =
        nlohmann::json::parse(check("--format=json " + files).out)["summary"];
    // Compared as a whole object, so a key added to the summary fails the test as well. The order
    // of the keys does not matter.
    EXPECT_EQ(summary,
              nlohmann::json(
                  {{"files", 6}, {"pass", 3}, {"fail", 2}, {"cannotCheck", 1}, {"status", 2}}));
}

TEST_F(CheckTest, JsonLeavesWhatIsNotKnownNullAndNamesTheLinker) {
    dir.write("p.glsl", kProgramFile);
    dir.write("slips.glsl", kSlipsFile);
    dir.write("calls.glsl", "#beginglsl vertexshader calls\n#version 330 core\nvoid helper();\n"
                            "void main() { helper(); gl_Position = vec4(0.0); }\n#endglsl\n");
    const nlohmann::json document =
        nlohmann::json::parse(check("--format=json slips.glsl my p.glsl vs --link vs,fsAlone").out);
    // A program may have a single member. calls compiles, since helper is declared, and the linker
    // then finds no definition of it.
    const nlohmann::json calls =
        nlohmann::json::parse(check("--format=json calls.glsl --link calls").out);
    const nlohmann::json& slips = document["files"][0]["diagnostics"][0];
    EXPECT_EQ(slips["origin"], "file");
    EXPECT_EQ(slips["line"], 1);
    // The warning is about a begin line as a whole, so it has no column, and null says so where a
    // 0 could be taken for a number.
    EXPECT_TRUE(slips["column"].is_null()) << slips;
    EXPECT_TRUE(slips["endColumn"].is_null()) << slips;
    // At the output it names, and the input of fsAlone.
    const nlohmann::json& linker = document["files"][1]["diagnostics"][0];
    EXPECT_EQ(linker["origin"], "linker");
    EXPECT_EQ(linker["severity"], "error");
    EXPECT_EQ(linker["line"], 9);
    EXPECT_EQ(linker["column"], 10);
    EXPECT_EQ(linker["endColumn"], 14);
    EXPECT_EQ(linker["placed"], true);
    // A function names no variable: at the begin line of the first member.
    ASSERT_EQ(calls["files"][0]["diagnostics"].size(), 1u) << calls;
    const nlohmann::json& unnamed = calls["files"][0]["diagnostics"][0];
    EXPECT_EQ(unnamed["origin"], "linker");
    EXPECT_EQ(unnamed["line"], 1);
    EXPECT_TRUE(unnamed["column"].is_null()) << unnamed;
    // This is what tells a line that merely stands for the program from one where the fault was
    // found.
    EXPECT_EQ(unnamed["placed"], false);
}

TEST_F(CheckTest, SarifGivesAFileNameAsAUriReference) {
    // The space and the percent sign cannot stand as they are in a URI: they become %20 and %25.
    dir.write("my shader%.glsl", kWarningFile);
    const nlohmann::json log = nlohmann::json::parse(check("--format=sarif 'my shader%.glsl'").out);
    const nlohmann::json& location = log["runs"][0]["results"][0]["locations"][0];
    EXPECT_EQ(location["physicalLocation"]["artifactLocation"]["uri"], "my%20shader%25.glsl");
    const nlohmann::json absolute = nlohmann::json::parse(
        check("--format=sarif " + shell_quote((dir.path() / "my shader%.glsl").string())).out);
    // An absolute path gets the file scheme and keeps its slashes. The temporary folder's path is
    // expected as it is, so the comparison holds as long as nothing in that path needs escaping.
    EXPECT_EQ(absolute["runs"][0]["results"][0]["locations"][0]["physicalLocation"]
                      ["artifactLocation"]["uri"],
              "file://" + dir.path().string() + "/my%20shader%25.glsl");
}

// A diagnostic without a line, which the checker's own files do not give:
// SARIF's startLine is at least 1, JSON's line null, GitHub's left out.
TEST(CheckReport, ADiagnosticWithoutALine) {
    // The report is filled by hand, with the diagnostic's line never set: first the diagnostic
    // goes in, then finish closes the report, and after that it is written out.
    FileReport report;
    report.file = "F.glsl";
    Diagnostic diagnostic;
    diagnostic.file = "F.glsl";
    diagnostic.severity = Severity::Error;
    diagnostic.message = "somewhere";
    report.file_diagnostic(diagnostic);
    report.finish();
    // finish_reports writes to standard output, so the document is taken from what was captured
    // while it ran.
    const auto document = [&](ReportFormat format) {
        return capture_output([&] { finish_reports({report}, format); }).out;
    };
    const nlohmann::json sarif = nlohmann::json::parse(document(ReportFormat::Sarif));
    EXPECT_EQ(sarif["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"],
              nlohmann::json({{"startLine", 1}}));
    const nlohmann::json json = nlohmann::json::parse(document(ReportFormat::Json));
    EXPECT_TRUE(json["files"][0]["diagnostics"][0]["line"].is_null());
    EXPECT_EQ(github_command(diagnostic), "::error file=F.glsl::somewhere");
}

} // namespace
