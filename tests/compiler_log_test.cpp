// Compiler logs pointed at the lines and columns of a shader source file
// (compiler_log.h): one table of log lines about blocks, each with both of
// its renderings, the text line older tools print and the diagnostic in the
// GCC form; the lines Mesa writes are checked against the driver itself.

#include "block_compile.h"
#include "compiler_log.h"
#include "offscreen_context.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

// One run of shader text as it stands in F.glsl. A case may hold several, and the compiler sees
// them joined, so a line number in the log can belong to a block after the first and has to be led
// back to that block's own place in the file.
struct Block {
    // The file line just before the text, so line n of the block is file line beginLine + n. With
    // 4, the block's second line is F.glsl:6; with 0 the text starts at the file's first line. A
    // log line that has no place of its own is reported at the first block's beginLine.
    unsigned long long beginLine;
    // May be empty, which stands for a block whose text is not at hand. The number in the log is
    // then simply added to beginLine (26 and 12 give 38), and the row expects no column, since
    // there is no source line to check one against.
    std::string text;
};

// The shader type Mesa writes a case's log line for, compiling its blocks,
// or kWritten: a line of another compiler, or one written for the case.
const GLenum kVertex = GL_VERTEX_SHADER;
// The stage is part of what a case expects: the rows about an unknown #extension wait for the
// words "in fragment shader", and the rows that write gl_Position and are put to the driver use
// kVertex. Changing a row's stage can change the log Mesa writes for it.
const GLenum kFragment = GL_FRAGMENT_SHADER;
// Differs from both shader types above, so mesa_lines() can sort by a plain comparison, and a row
// marked with it never gets as far as glCreateShader().
const GLenum kWritten = 0;

// One row of the table. The rows are filled in by position, so a new field, or a new order of the
// fields, has to be carried through all of them; column and endColumn share a type, and swapping
// those two would still compile. The first three fields are the input, the next four what is
// expected of it, and the last says whether the input itself can be checked against a driver.
struct LogCase {
    // Names the row in a failure, through PrintTo(). Rows can share the same blocks and differ
    // only in their log line, so the title should say what sets the row apart.
    const char* title;
    std::vector<Block> blocks; // in F.glsl, compiled as one shader in this order
    // One line without its line break. Where driver is not kWritten it has to equal a whole line
    // of Mesa's log, character for character, because MesaLine searches for it with an exact
    // comparison. CompilerLog also expects it back untouched as the diagnostic's raw text.
    std::string logLine;
    // Keeps the compiler's own wording and drops the column: "0(12) : error C0000: ..." becomes
    // "F.glsl:38: error C0000: ...". A source other than 0 moves into the message as "(source 2)".
    // A line that cannot be placed is expected back exactly as it came in.
    std::string located;          // the text line (locate_log_line)
    // Here the severity always follows the place, and what stood before or beside it goes into the
    // message: "preprocessor error: #error one" turns into "error: preprocessor: #error one". The
    // line can differ from the one in located: when a comment over two lines joins them for Mesa,
    // located says F.glsl:9, the line Mesa means, while this says F.glsl:10:19, where the name
    // really stands.
    std::string gcc;              // the diagnostic in the GCC form (gcc_line)
    // Counted from 1 in the line as written in the file, which need not be the number in the log.
    // Mesa takes a run of blanks as one column, so its 0:3(22) for a line with a tab and double
    // spaces is column 27 in the file.
    unsigned long long column;    // the diagnostic's column, 0 for none
    // One past the last character of the quoted name, so missingC at 34, eight characters long,
    // ends at 42. It is 0 when the quoted text does not stand at the column: the warning about `f'
    // gives column 44, but f is at 43, so no end is expected.
    unsigned long long endColumn; // and its end column
    // Set a real shader type only when Mesa itself writes logLine for these blocks; the row is
    // then compiled in MesaLine as well as read in CompilerLog.
    GLenum driver;                // see kWritten
};

const std::string kUndeclared =
    "#version 330 core\nvoid main() { gl_Position = vec4(missingC); }\n";

// A shader of a test suite, named in its header comment, a #line K 0 after
// a #line 1 1, and a line writing gl_ClipDistance, which GLSL 1.20 lacks.
const std::string kClipDistance =
    "/* [config]\n"
    " * expect_result: fail\n"
    " * glsl_version: 1.20\n"
    " * [end config]\n"
    " *\n"
    " * gl_ClipDistance came with GLSL 1.30: writing it in 1.20 fails.\n"
    " */\n"
    "#version 120\n"
    "#line 1 1\n"
    "uniform float u;\n"
    "float f(float x)\n"
    "{\n"
    "\treturn x * u;\n"
    "}\n"
    "#line 3 0\n"
    "void main()\n"
    "{\n"
    "\tgl_ClipDistance[0] = f(1.0);\n"
    "}\n";

// #line with numbers and names in turn, in the way of the cpp-style #line
// extension's tests: each #error says where a compiler that follows names
// would place it. Mesa's preprocessor takes no names (its source number
// stays) and numbers the line after #line N as N.
const std::string kCppStyleLines = "#extension GL_GOOGLE_cpp_style_line_directive : enable\n"
                                   "\n"
                                   "#error at \"0:3\"\n"
                                   "\n"
                                   "#line 150 \"a.h\"\n"
                                   "#error at \"a.h:150\"\n"
                                   "\n"
                                   "#line 24\n"
                                   "#error at \"a.h:24\"\n"
                                   "\n"
                                   "#line 42\n"
                                   "#error at \"a.h:42\"\n"
                                   "\n"
                                   "#line 300 \"a.h\"\n"
                                   "#error at \"a.h:300\"\n"
                                   "\n"
                                   "#line 1 2\n"
                                   "#error at \"2:1\"\n"
                                   "\n"
                                   "#line 5\n"
                                   "#error at \"2:5\"\n"
                                   "\n"
                                   "#line 7 \"b.cc\"\n"
                                   "#error at \"b.cc:7\"\n"
                                   "\n"
                                   "#line 10 3\n"
                                   "#error at \"3:10\"\n"
                                   "\n"
                                   "#line 48\n"
                                   "#error at \"3:48\"\n"
                                   "\n"
                                   "#line 4\n"
                                   "#error at \"3:4\"\n"
                                   "\n"
                                   "#line 4 \"c.h\"\n"
                                   "#error at \"c.h:4\"\n";

const LogCase kLogCases[] = {
    {"Mesa",
     {{26, ""}},
     "0:12(3): error: syntax error, unexpected ';'",
     "F.glsl:38: error: syntax error, unexpected ';'",
     "F.glsl:38: error: syntax error, unexpected ';'",
     0,
     0,
     kWritten},
    {"Mesa warning",
     {{26, ""}},
     "0:4(1): warning: extension `GL_X' unsupported",
     "F.glsl:30: warning: extension `GL_X' unsupported",
     "F.glsl:30: warning: extension `GL_X' unsupported",
     0,
     0,
     kWritten},
    {"NVIDIA",
     {{26, ""}},
     "0(12) : error C0000: syntax error, unexpected '}'",
     "F.glsl:38: error C0000: syntax error, unexpected '}'",
     "F.glsl:38: error: C0000: syntax error, unexpected '}'",
     0,
     0,
     kWritten},
    {"AMD and glslang",
     {{26, ""}},
     "ERROR: 0:12: 'x' : undeclared identifier",
     "F.glsl:38: ERROR: 'x' : undeclared identifier",
     "F.glsl:38: error: 'x' : undeclared identifier",
     0,
     0,
     kWritten},
    {"glslang warning",
     {{26, ""}},
     "WARNING: 0:7: 'f' : unused",
     "F.glsl:33: WARNING: 'f' : unused",
     "F.glsl:33: warning: 'f' : unused",
     0,
     0,
     kWritten},
    {"no line in the text",
     {{26, ""}},
     "0:0(0): error: no main()",
     "F.glsl:26: error: no main()",
     "F.glsl:26: error: no main()",
     0,
     0,
     kWritten},
    {"summary passes through",
     {{26, ""}},
     "ERROR: 1 compilation errors.  No code generated.",
     "ERROR: 1 compilation errors.  No code generated.",
     "F.glsl:26: error: 1 compilation errors.  No code generated.",
     0,
     0,
     kWritten},
    {"other text passes through",
     {{26, ""}},
     "error: something without a place",
     "error: something without a place",
     "F.glsl:26: error: something without a place",
     0,
     0,
     kWritten},
    {"a line number no file has",
     {{26, ""}},
     "0:99999999999999999999999(1): error: x",
     "0:99999999999999999999999(1): error: x",
     "F.glsl:26: error: 0:99999999999999999999999(1): error: x",
     0,
     0,
     kWritten},
    {"no directive",
     {{4, "#version 330\nvoid main() {}\n"}},
     "0:2(3): error: x",
     "F.glsl:6: error: x",
     "F.glsl:6:3: error: x",
     3,
     0,
     kWritten},
    {"#line N from 3.30 on numbers the next line N",
     {{10, "#version 330\n#line 100\nvoid main() { x; }\n"}},
     "0:100(15): error: `x' undeclared",
     "F.glsl:13: error: `x' undeclared",
     "F.glsl:13:15: error: `x' undeclared",
     15,
     16,
     kFragment},
    {"#line N before 3.30 numbers the next line N + 1",
     {{10, "#version 120\n#line 100\nvoid main() { x; }\n"}},
     "0:101(15): error: `x' undeclared",
     "F.glsl:13: error: `x' undeclared",
     "F.glsl:13:15: error: `x' undeclared",
     15,
     16,
     kFragment},
    {"no #version is 1.10",
     {{10, "#line 100\nvoid main() { x; }\n"}},
     "0:101(1): error: x",
     "F.glsl:12: error: x",
     "F.glsl:12:1: error: x",
     1,
     0,
     kWritten},
    {"version 150 is before 3.30",
     {{0, "#version 150 core\n#line 7\nx\n"}},
     "0:8(1): error: x",
     "F.glsl:3: error: x",
     "F.glsl:3:1: error: x",
     1,
     0,
     kWritten},
    {"OpenGL ES 3.00 numbers as 3.30",
     {{0, "#version 300 es\n#line 7\nx\n"}},
     "0:7(1): error: x",
     "F.glsl:3: error: x",
     "F.glsl:3:1: error: x",
     1,
     0,
     kWritten},
    {"OpenGL ES 1.00 numbers as 3.30",
     {{0, "#version 100\n#line 7\nx\n"}},
     "0:7(1): error: x",
     "F.glsl:3: error: x",
     "F.glsl:3:1: error: x",
     1,
     0,
     kWritten},
    {"#line N S: the source number moves into the message",
     {{20, "#version 330\n#line 50 2\n#error here\n"}},
     "2:50(1): preprocessor error: #error here",
     "F.glsl:23: (source 2) preprocessor error: #error here",
     "F.glsl:23:1: error: (source 2) preprocessor: #error here",
     1,
     0,
     kFragment},
    {"#line N S before 3.30",
     {{20, "#version 120\n#line 50 2\n#error here\n"}},
     "ERROR: 2:51: '#error' : here",
     "F.glsl:23: (source 2) ERROR: '#error' : here",
     "F.glsl:23: error: (source 2) '#error' : here",
     0,
     0,
     kWritten},
    {"a source number the text does not give is matched by the line alone (Mesa's compiler errors)",
     {{20, "#version 330\n#line 50 2\nvoid main() { x; }\n"}},
     "0:50(15): error: `x' undeclared",
     "F.glsl:23: error: `x' undeclared",
     "F.glsl:23:15: error: `x' undeclared",
     15,
     16,
     kFragment},
    {"several directives, the second",
     {{0, "#version 330\n#line 10\na\n#line 40\nb\nc\n#line 5 1\nd\n"}},
     "0:41(1): error: c",
     "F.glsl:6: error: c",
     "F.glsl:6:1: error: c",
     1,
     0,
     kWritten},
    {"several directives, the third",
     {{0, "#version 330\n#line 10\na\n#line 40\nb\n#line 5 1\nd\n"}},
     "1:5(1): error: d",
     "F.glsl:7: (source 1) error: d",
     "F.glsl:7:1: error: (source 1) d",
     1,
     0,
     kWritten},
    {"several directives before 3.30, the first",
     {{0, "#version 120\n#line 10\na\nb\n#line 40\nc\n"}},
     "0:12(1): error: b",
     "F.glsl:4: error: b",
     "F.glsl:4:1: error: b",
     1,
     0,
     kWritten},
    {"a number given twice names the first of its lines",
     {{0, "#version 330\n#line 5\na\n#line 5\nb\n"}},
     "0:5(1): error: a",
     "F.glsl:3: error: a",
     "F.glsl:3:1: error: a",
     1,
     0,
     kWritten},
    {"Mesa's preprocessor numbers the line after #line N as N before 3.30 too",
     {{10, "#version 120\n#line 100\n#error one\n#line 7 2\n\n#error two\n"}},
     "2:8(1): preprocessor error: #error two",
     "F.glsl:16: (source 2) preprocessor error: #error two",
     "F.glsl:16:1: error: (source 2) preprocessor: #error two",
     1,
     0,
     kFragment},
    {"and from 3.30 on",
     {{10, "#version 330\n#line 100\n#error one\n"}},
     "0:100(1): preprocessor error: #error one",
     "F.glsl:13: preprocessor error: #error one",
     "F.glsl:13:1: error: preprocessor: #error one",
     1,
     0,
     kFragment},
    {"octal and hexadecimal numbers",
     {{0, "#version 330\n#line 010\na\n#line 0x20\nb\n"}},
     "0:32(1): error: b",
     "F.glsl:5: error: b",
     "F.glsl:5:1: error: b",
     1,
     0,
     kWritten},
    {"spaces and comments around the directive",
     {{0, "#version 330\n  #  line  30  // a comment\na\n/* c */ #line 60 /* d */\nb\n"}},
     "0:60(1): error: b",
     "F.glsl:5: error: b",
     "F.glsl:5:1: error: b",
     1,
     0,
     kWritten},
    {"a directive inside a block comment is none",
     {{0, "#version 330\n/*\n#line 50\n*/\nx\n"}},
     "0:5(1): error: x",
     "F.glsl:5: error: x",
     "F.glsl:5:1: error: x",
     1,
     0,
     kWritten},
    {"a directive in a line comment is none",
     {{0, "#version 330\n// #line 50\nx\n"}},
     "0:3(1): error: x",
     "F.glsl:3: error: x",
     "F.glsl:3:1: error: x",
     1,
     0,
     kWritten},
    {"a #line that is no plain number leaves the lines after it as they are",
     {{0, "#version 330\n#define L 50\n#line L\nx\n"}},
     "0:50(1): error: x",
     "0:50(1): error: x",
     "F.glsl:0: error: 0:50(1): error: x",
     0,
     0,
     kWritten},
    {"lines before such a #line are still placed",
     {{0, "#version 330\nx\n#line L\ny\n"}},
     "0:2(1): error: x",
     "F.glsl:2: error: x",
     "F.glsl:2:1: error: x",
     1,
     0,
     kWritten},
    {"joined blocks number on",
     {{2, "#version 330\nint a;\n"}, {30, "void main() { x; }\n"}},
     "0:3(15): error: `x' undeclared",
     "F.glsl:31: error: `x' undeclared",
     "F.glsl:31:15: error: `x' undeclared",
     15,
     16,
     kFragment},
    {"a #line in the first block numbers the second",
     {{2, "#version 330\n#line 200\nint a;\n"}, {30, "void main() { x; }\n"}},
     "0:201(15): error: `x' undeclared",
     "F.glsl:31: error: `x' undeclared",
     "F.glsl:31:15: error: `x' undeclared",
     15,
     16,
     kFragment},
    {"a block comment open across blocks",
     {{2, "#version 330\n/*\n"}, {30, "#line 9\n*/ x\n"}},
     "0:4(4): error: x",
     "F.glsl:32: error: x",
     "F.glsl:32: error: x",
     0,
     0,
     kWritten},
    {"the #version of the first block rules the second",
     {{0, "#version 120\n"}, {10, "#line 70\nx\n"}},
     "0:71(1): error: x",
     "F.glsl:12: error: x",
     "F.glsl:12:1: error: x",
     1,
     0,
     kWritten},
    {"line 0 is the begin line",
     {{2, "#version 330\n"}, {30, "void main() {}\n"}},
     "0:0(0): error: no main",
     "F.glsl:2: error: no main",
     "F.glsl:2: error: no main",
     0,
     0,
     kWritten},
    {"after the text, counting on from the last block's end",
     {{2, "#version 330\n"}, {30, "float x\n"}},
     "0:3(8): error: unexpected end of file",
     "F.glsl:32: error: unexpected end of file",
     "F.glsl:32: error: unexpected end of file",
     0,
     0,
     kWritten},
    {"NVIDIA, with a source number",
     {{20, "#version 330\n#line 50 3\nx\n"}},
     "3(50) : error C0000: x",
     "F.glsl:23: (source 3) error C0000: x",
     "F.glsl:23: error: (source 3) C0000: x",
     0,
     0,
     kWritten},
    {"glslang, with a source number",
     {{20, "#version 330\n#line 7 3\n\n\n#error here\n"}},
     "ERROR: 3:9: '#error' : here",
     "F.glsl:25: (source 3) ERROR: '#error' : here",
     "F.glsl:25: error: (source 3) '#error' : here",
     0,
     0,
     kWritten},
    {"#line 1 after a header: the line of that number that holds what the message quotes",
     {{0, "#version 330 core\nuniform float scale;\n#line 1\nvoid main() { gl_Position = "
          "vec4(undefinedThing); }\n"}},
     "0:1(34): error: `undefinedThing' undeclared",
     "F.glsl:4: error: `undefinedThing' undeclared",
     "F.glsl:4:34: error: `undefinedThing' undeclared",
     34,
     48,
     kVertex},
    {"a quote found in the header's line",
     {{0, "#version 330 core\nfloat a = missingA;\n#line 1\nvoid main() {}\nint b;\n"}},
     "0:2(11): error: `missingA' undeclared",
     "F.glsl:2: error: `missingA' undeclared",
     "F.glsl:2:11: error: `missingA' undeclared",
     11,
     19,
     kFragment},
    {"no quote to go by: the line in the region the directive opened",
     {{0, "#version 330 core\nfloat a;\n#line 1\nvoid main() {}\nint b\n"}},
     "0:2(1): error: syntax error, unexpected end of file",
     "F.glsl:5: error: syntax error, unexpected end of file",
     "F.glsl:5:1: error: syntax error, unexpected end of file",
     1,
     0,
     kWritten},
    {"inside #line N 1, Mesa's source 0 is placed by the region",
     {{12, "#version 330 core\nfloat q = 1.0;\n#line 2 1\nfloat y = 2.0;\nvoid main() { "
           "gl_Position = vec4(missingB); }\n"}},
     "0:3(34): error: `missingB' undeclared",
     "F.glsl:17: error: `missingB' undeclared",
     "F.glsl:17:34: error: `missingB' undeclared",
     34,
     42,
     kVertex},
    {"#line N \"path\" with the include extension (Mesa): the path moves into the message",
     {{20, "#version 330 core\n#extension GL_ARB_shading_language_include : require\n#line 10 "
           "\"foo/bar.glsl\"\nfloat y = 2.0;\nvoid main() { gl_Position = vec4(missingC); }\n"}},
     "\"foo/bar.glsl\":11(34): error: `missingC' undeclared",
     "F.glsl:25: (source \"foo/bar.glsl\") error: `missingC' undeclared",
     "F.glsl:25:34: error: (source \"foo/bar.glsl\") `missingC' undeclared",
     34,
     42,
     kVertex},
    {"#line N \"path\" before 3.30",
     {{20, "#version 120\n#extension GL_ARB_shading_language_include : require\n#line 10 "
           "\"foo/bar.glsl\"\nfloat y = 2.0;\nvoid main() { gl_Position = vec4(missingC); }\n"}},
     "\"foo/bar.glsl\":12(34): error: `missingC' undeclared",
     "F.glsl:25: (source \"foo/bar.glsl\") error: `missingC' undeclared",
     "F.glsl:25:34: error: (source \"foo/bar.glsl\") `missingC' undeclared",
     34,
     42,
     kVertex},
    {"Mesa's preprocessor inside #line N \"path\" writes source 0",
     {{20, "#version 330 core\n#extension GL_ARB_shading_language_include : require\n#line 10 "
           "\"foo/bar.glsl\"\nfloat y = 2.0;\n#error boom\n"}},
     "0:11(1): preprocessor error: #error boom",
     "F.glsl:25: preprocessor error: #error boom",
     "F.glsl:25:1: error: preprocessor: #error boom",
     1,
     0,
     kFragment},
    {"#line N \"path\" (glslang)",
     {{20, "#version 330 core\n#extension GL_GOOGLE_include_directive : require\n#line 10 "
           "\"foo/bar.glsl\"\nfloat y = 2.0;\nvoid main() { gl_Position = vec4(missingC); }\n"}},
     "ERROR: foo/bar.glsl:11: 'missingC' : undeclared identifier",
     "F.glsl:25: (source \"foo/bar.glsl\") ERROR: 'missingC' : undeclared identifier",
     "F.glsl:25: error: (source \"foo/bar.glsl\") 'missingC' : undeclared identifier",
     0,
     0,
     kWritten},
    {"Mesa, a column and the end of the name it quotes",
     {{26, kUndeclared}},
     "0:2(34): error: `missingC' undeclared",
     "F.glsl:28: error: `missingC' undeclared",
     "F.glsl:28:34: error: `missingC' undeclared",
     34,
     42,
     kVertex},
    {"Mesa, a quote not at the column: no end",
     {{26, kUndeclared}},
     "0:2(29): error: cannot construct `vec4' from a non-numeric data type",
     "F.glsl:28: error: cannot construct `vec4' from a non-numeric data type",
     "F.glsl:28:29: error: cannot construct `vec4' from a non-numeric data type",
     29,
     33,
     kVertex},
    {"Mesa's warning",
     {{0, "#version 330 core\nvoid main() { float f; gl_Position = vec4(f); }\n"}},
     "0:2(44): warning: `f' used uninitialized",
     "F.glsl:2: warning: `f' used uninitialized",
     "F.glsl:2:44: warning: `f' used uninitialized",
     44,
     0,
     kWritten},
    {"Mesa's preprocessor: the severity first",
     {{10, "#version 330\n#error one\n"}},
     "0:2(1): preprocessor error: #error one",
     "F.glsl:12: preprocessor error: #error one",
     "F.glsl:12:1: error: preprocessor: #error one",
     1,
     0,
     kFragment},
    {"NVIDIA: the error's code into the message",
     {{20, "#version 330\nx\n"}},
     "0(2) : error C1008: undefined variable \"x\"",
     "F.glsl:22: error C1008: undefined variable \"x\"",
     "F.glsl:22: error: C1008: undefined variable \"x\"",
     0,
     0,
     kWritten},
    {"NVIDIA's warning",
     {{20, "#version 330\nx\n"}},
     "0(2) : warning C7050: \"x\" might be used before being initialized",
     "F.glsl:22: warning C7050: \"x\" might be used before being initialized",
     "F.glsl:22: warning: C7050: \"x\" might be used before being initialized",
     0,
     0,
     kWritten},
    {"glslang's ERROR",
     {{26, kUndeclared}},
     "ERROR: 0:2: 'missingC' : undeclared identifier",
     "F.glsl:28: ERROR: 'missingC' : undeclared identifier",
     "F.glsl:28: error: 'missingC' : undeclared identifier",
     0,
     0,
     kWritten},
    {"glslang's source named by text that begins with quotes, kept whole",
     {{26, kUndeclared}},
     "ERROR: \"\"x:2: 'missingC' : undeclared identifier",
     "F.glsl:28: (source \"\"\"x\") ERROR: 'missingC' : undeclared identifier",
     "F.glsl:28: error: (source \"\"\"x\") 'missingC' : undeclared identifier",
     0,
     0,
     kWritten},
    {"glslang's WARNING",
     {{26, kUndeclared}},
     "WARNING: 0:1: '#version' : deprecated",
     "F.glsl:27: WARNING: '#version' : deprecated",
     "F.glsl:27: warning: '#version' : deprecated",
     0,
     0,
     kWritten},
    {"Mesa counts a run of white space and comments as one column",
     {{0, "#version 330 core\nvoid main() {\n\t  gl_Position   =\tvec4(  missingA);\n}\n"}},
     "0:3(22): error: `missingA' undeclared",
     "F.glsl:3: error: `missingA' undeclared",
     "F.glsl:3:27: error: `missingA' undeclared",
     27,
     35,
     kVertex},
    {"a comment over two lines joins them in Mesa's columns",
     {{7, "#version 330 core\nvoid main() { /* a\n b */   float q = missingQ; }\n"}},
     "0:2(25): error: `missingQ' undeclared",
     "F.glsl:9: error: `missingQ' undeclared",
     "F.glsl:10:19: error: `missingQ' undeclared",
     19,
     27,
     kFragment},
    {"Mesa's preprocessor counts columns as written",
     {{0, "#version 330 core\n   #  error   x\n"}},
     "0:2(4): preprocessor error: #error   x",
     "F.glsl:2: preprocessor error: #error   x",
     "F.glsl:2:4: error: preprocessor: #error   x",
     4,
     0,
     kFragment},
    {"a directive's columns are as Mesa's compiler reads it: a run of blanks counts whole",
     {{0, "#version 330\n#extension    GL_NV_gpu_shader5 : enable\nvoid main() {}\n"}},
     "0:2(15): warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     "F.glsl:2: warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     "F.glsl:2:15: warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     15,
     32,
     kFragment},
    {"a long run of blanks in a directive",
     {{0, "#version 330\n#extension" + std::string(62, ' ') +
              "GL_NV_gpu_shader5 : enable\nvoid main() {}\n"}},
     "0:2(73): warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     "F.glsl:2: warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     "F.glsl:2:73: warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     73,
     90,
     kFragment},
    {"a comment in a directive is read as written",
     {{0, "#version 330\n#extension /* c */ GL_NV_gpu_shader5 : enable\nvoid main() {}\n"}},
     "0:2(12): error: syntax error, unexpected '/', expecting IDENTIFIER or TYPE_IDENTIFIER or "
     "NEW_IDENTIFIER",
     "F.glsl:2: error: syntax error, unexpected '/', expecting IDENTIFIER or TYPE_IDENTIFIER or "
     "NEW_IDENTIFIER",
     "F.glsl:2:12: error: syntax error, unexpected '/', expecting IDENTIFIER or TYPE_IDENTIFIER or "
     "NEW_IDENTIFIER",
     12,
     13,
     kFragment},
    {"Mesa's compiler reads a directive from its '#' on: tabs before it",
     {{0, "#version 330\n\t\t#extension GL_NV_gpu_shader5 : enable\nvoid main() {}\n"}},
     "0:2(12): warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     "F.glsl:2: warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     "F.glsl:2:14: warning: extension `GL_NV_gpu_shader5' unsupported in fragment shader",
     14,
     31,
     kFragment},
    {"and reads '#' and the directive's name together",
     {{0,
       "#version 330\n  /* a */  #  extension   GL_NV_gpu_shader5 :    bogus\nvoid main() {}\n"}},
     "0:2(37): error: unknown extension behavior `bogus'",
     "F.glsl:2: error: unknown extension behavior `bogus'",
     "F.glsl:2:50: error: unknown extension behavior `bogus'",
     50,
     55,
     kFragment},
    {"#pragma is read as #extension is",
     {{0, "#version 330\n  #  pragma   STDGL invariant(all)    x\nvoid main() {}\n"}},
     "0:2(35): error: syntax error, unexpected IDENTIFIER, expecting EOL",
     "F.glsl:2: error: syntax error, unexpected IDENTIFIER, expecting EOL",
     "F.glsl:2:39: error: syntax error, unexpected IDENTIFIER, expecting EOL",
     39,
     0,
     kFragment},
    {"the end of a directive's line",
     {{0, "#version 330\n#extension GL_NV_gpu_shader5 // c\nvoid main() {}\n"}},
     "0:2(34): error: syntax error, unexpected EOL, expecting COLON",
     "F.glsl:2: error: syntax error, unexpected EOL, expecting COLON",
     "F.glsl:2:34: error: syntax error, unexpected EOL, expecting COLON",
     34,
     0,
     kFragment},
    {"#version's number with tabs before it",
     {{0, "\t\t#version 999\nvoid main() {}\n"}},
     "0:1(10): error: GLSL 9.99 is not supported. Supported versions are: 1.10, 1.20, 1.30, "
     "1.40, 1.50, 3.30, 4.00, 4.10, 4.20, 4.30, 4.40, 4.50, 1.00 ES, 3.00 ES, 3.10 ES, and 3.20 "
     "ES",
     "F.glsl:1: error: GLSL 9.99 is not supported. Supported versions are: 1.10, 1.20, 1.30, "
     "1.40, 1.50, 3.30, 4.00, 4.10, 4.20, 4.30, 4.40, 4.50, 1.00 ES, 3.00 ES, 3.10 ES, and 3.20 "
     "ES",
     "F.glsl:1:12: error: GLSL 9.99 is not supported. Supported versions are: 1.10, 1.20, 1.30, "
     "1.40, 1.50, 3.30, 4.00, 4.10, 4.20, 4.30, 4.40, 4.50, 1.00 ES, 3.00 ES, 3.10 ES, and 3.20 "
     "ES",
     12,
     0,
     kFragment},
    {"Mesa's compiler reads #version with one blank between its words",
     {{0, "  #  version    330    bogus\nvoid main() {}\n"}},
     "0:1(10): error: \"bogus\" is not a valid shading language profile; if present, it must be "
     "\"core\"",
     "F.glsl:1: error: \"bogus\" is not a valid shading language profile; if present, it must be "
     "\"core\"",
     "F.glsl:1:17: error: \"bogus\" is not a valid shading language profile; if present, it must "
     "be \"core\"",
     17,
     0,
     kFragment},
    {"a directive after a comment over two lines",
     {{0, "/* a\n b */ #version 999\nvoid main() {}\n"}},
     "0:1(10): error: GLSL 9.99 is not supported. Supported versions are: 1.10, 1.20, 1.30, "
     "1.40, 1.50, 3.30, 4.00, 4.10, 4.20, 4.30, 4.40, 4.50, 1.00 ES, 3.00 ES, 3.10 ES, and 3.20 "
     "ES",
     "F.glsl:1: error: GLSL 9.99 is not supported. Supported versions are: 1.10, 1.20, 1.30, "
     "1.40, 1.50, 3.30, 4.00, 4.10, 4.20, 4.30, 4.40, 4.50, 1.00 ES, 3.00 ES, 3.10 ES, and 3.20 "
     "ES",
     "F.glsl:2:16: error: GLSL 9.99 is not supported. Supported versions are: 1.10, 1.20, 1.30, "
     "1.40, 1.50, 3.30, 4.00, 4.10, 4.20, 4.30, 4.40, 4.50, 1.00 ES, 3.00 ES, 3.10 ES, and 3.20 "
     "ES",
     16,
     0,
     kFragment},
    {"#line K 0 after #line 1 1: the line of the number where Mesa's column can be",
     {{0, "#line 1 1\nvoid main()\n{\n#line 2 0\n\tbreak;\n}\n"}},
     "0:3(2): error: break may only appear in a loop or a switch",
     "F.glsl:5: error: break may only appear in a loop or a switch",
     "F.glsl:5:2: error: break may only appear in a loop or a switch",
     2,
     0,
     kFragment},
    {"#line K 0 after #line 1 1 from 3.30 on",
     {{0, "#version 330\n#line 1 1\nvoid main()\n{\n#line 2 0\n\tbreak;\n}\n"}},
     "0:2(2): error: break may only appear in a loop or a switch",
     "F.glsl:6: error: break may only appear in a loop or a switch",
     "F.glsl:6:2: error: break may only appear in a loop or a switch",
     2,
     0,
     kFragment},
    {"a directive the preprocessor keeps is no line of Mesa's compiler",
     {{0, "#line 1 1\n#define a b(\n#define b(x)\n#line 2 0\nb(a)\n"}},
     "0:3(2): error: syntax error, unexpected end of file",
     "F.glsl:5: error: syntax error, unexpected end of file",
     "F.glsl:5:2: error: syntax error, unexpected end of file",
     2,
     0,
     kFragment},
    {"a directive's own line is no line Mesa's compiler names before one of code",
     {{0, "#version 330\n#line 1 1\nfloat a;\n#line 2 0\nx\n"}},
     "0:2(1): error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     "F.glsl:5: error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     "F.glsl:5:1: error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     1,
     0,
     kFragment},
    {"nor in one source",
     {{0, "#version 330\n#line 1 0\nfloat a;\n#line 2 0\nx\n"}},
     "0:2(1): error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     "F.glsl:5: error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     "F.glsl:5:1: error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     1,
     0,
     kFragment},
    {"what the message quotes is looked for in code, not in comments",
     {{0, "#version 120\n#line 1 1\nuniform float u; // gl_ClipDistance came with GLSL 1.30\n"
          "#line 1 0\nvoid main() { gl_ClipDistance[0] = u; }\n"}},
     "0:2(15): error: `gl_ClipDistance' undeclared",
     "F.glsl:5: error: `gl_ClipDistance' undeclared",
     "F.glsl:5:15: error: `gl_ClipDistance' undeclared",
     15,
     30,
     kFragment},
    {"Mesa's preprocessor writes the source number it has: its 0 is source 0",
     {{0, "#version 330\n#line 1 2\nfloat a;\nfloat b;\n#line 2 0\n#endif\n"}},
     "0:2(1): preprocessor error: #endif without #if",
     "F.glsl:6: preprocessor error: #endif without #if",
     "F.glsl:6:1: error: preprocessor: #endif without #if",
     1,
     0,
     kFragment},
    {"a test suite's shader whose header comment names what the message quotes",
     {{1, kClipDistance}},
     "0:6(2): error: `gl_ClipDistance' undeclared",
     "F.glsl:19: error: `gl_ClipDistance' undeclared",
     "F.glsl:19:2: error: `gl_ClipDistance' undeclared",
     2,
     17,
     kFragment},
    {"and its other message, which quotes nothing",
     {{1, kClipDistance}},
     "0:6(2): error: value of type float cannot be assigned to variable of type error",
     "F.glsl:19: error: value of type float cannot be assigned to variable of type error",
     "F.glsl:19:2: error: value of type float cannot be assigned to variable of type error",
     2,
     0,
     kFragment},
    {"a line that begins inside a comment is none Mesa's compiler names",
     {{0, "#version 330\n#line 1 0\n/* a\n */ float b = 2.0 * 3.0;\n#line 2 0\n"
          "float c = 1.0 + true;\n"}},
     "0:2(11): error: operands to arithmetic operators must be numeric",
     "F.glsl:6: error: operands to arithmetic operators must be numeric",
     "F.glsl:6:11: error: operands to arithmetic operators must be numeric",
     11,
     0,
     kFragment},
    {"it names the line the comment began on",
     {{0, "#version 330\n#line 1 0\n/* a\n */ float b = 2.0 * true;\n"}},
     "0:1(12): error: operands to arithmetic operators must be numeric",
     "F.glsl:3: error: operands to arithmetic operators must be numeric",
     "F.glsl:4:15: error: operands to arithmetic operators must be numeric",
     15,
     0,
     kFragment},
    {"#line N \"path\" and #line N S in turn: an #error in source 0",
     {{1, kCppStyleLines}},
     "0:3(1): preprocessor error: #error at \"0:3\"",
     "F.glsl:4: preprocessor error: #error at \"0:3\"",
     "F.glsl:4:1: error: preprocessor: #error at \"0:3\"",
     1,
     0,
     kFragment},
    {"#line N \"path\" leaves Mesa's preprocessor the source number it had",
     {{1, kCppStyleLines}},
     "2:7(1): preprocessor error: #error at \"b.cc:7\"",
     "F.glsl:25: (source 2) preprocessor error: #error at \"b.cc:7\"",
     "F.glsl:25:1: error: (source 2) preprocessor: #error at \"b.cc:7\"",
     1,
     0,
     kFragment},
    {"of two lines of one number and source, the one whose #error the message quotes",
     {{1, kCppStyleLines}},
     "3:4(1): preprocessor error: #error at \"3:4\"",
     "F.glsl:34: (source 3) preprocessor error: #error at \"3:4\"",
     "F.glsl:34:1: error: (source 3) preprocessor: #error at \"3:4\"",
     1,
     0,
     kFragment},
    {"and the other",
     {{1, kCppStyleLines}},
     "3:4(1): preprocessor error: #error at \"c.h:4\"",
     "F.glsl:37: (source 3) preprocessor error: #error at \"c.h:4\"",
     "F.glsl:37:1: error: (source 3) preprocessor: #error at \"c.h:4\"",
     1,
     0,
     kFragment},
    {"#line 010 is octal: line 8",
     {{0, "#version 450\n#line 010\nvoid main() {}\nx\n"}},
     "0:9(1): error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     "F.glsl:4: error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     "F.glsl:4:1: error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     1,
     0,
     kFragment},
    {"the number one past a #line's lines is not one of them",
     {{0, "#version 330\n#line 10\nfloat a;\nfloat b;\n#line 12\nfloat c;\nx\n"}},
     "0:13(1): error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     "F.glsl:7: error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     "F.glsl:7:1: error: syntax error, unexpected NEW_IDENTIFIER, expecting end of file",
     1,
     0,
     kFragment},
    {"a line that cannot be placed: a note at the begin line",
     {{26, "#version 330\n#line L\nx\n"}},
     "0:150(1): error: x",
     "0:150(1): error: x",
     "F.glsl:26: error: 0:150(1): error: x",
     0,
     0,
     kWritten},
    {"a line of no known form: at the begin line, its severity from its first word",
     {{26, kUndeclared}},
     "warning: extension `GL_foo' unsupported",
     "warning: extension `GL_foo' unsupported",
     "F.glsl:26: warning: extension `GL_foo' unsupported",
     0,
     0,
     kWritten},
};

// A case in a failure message: its title.
void PrintTo(const LogCase& logCase, std::ostream* out) {
    *out << logCase.title;
}

// Gives the case's blocks the form LineMap is built from. The order is kept, since it is the order
// in which the texts are joined and numbered, and it matches the order driver_log() hands them to
// the driver.
std::vector<LogSource> sources_of(const LogCase& logCase) {
    std::vector<LogSource> sources;
    // Every block is given the same file name, as blocks of one file would be, so the "F.glsl" in
    // the expected strings comes from here and has to change together with it.
    for (const Block& block : logCase.blocks)
        sources.push_back({"F.glsl", block.beginLine, block.text});
    return sources;
}

// Needs no fixture state: these tests work on text alone and run on a machine without a graphics
// driver. MesaLine is kept apart for that reason.
class CompilerLog : public ::testing::TestWithParam<LogCase> {};

// Takes one log line through both readers, locate_log_line() for the text and read_diagnostic()
// for the parts, then reads the GCC form back with a pattern and compares it with the parts it was
// made from. The checks are EXPECTs, so one run shows every field of a row that is off and not
// just the first.
TEST_P(CompilerLog, TheTextLineAndTheDiagnostic) {
    const LogCase& logCase = GetParam();
    // One map serves both readers, so a difference between located and gcc comes from the readers
    // and not from how the blocks were numbered.
    const LineMap map(sources_of(logCase));
    EXPECT_EQ(locate_log_line(logCase.logLine, map), logCase.located);
    // A single block without text holds nothing that a begin line alone does not tell, so the
    // overload that takes a file name and a line must give the same answer as the map. For 0:12(3)
    // at 26 both have to say F.glsl:38. With text or several blocks the two may rightly differ, as
    // #line and the joins come into play.
    if (logCase.blocks.size() == 1 && logCase.blocks[0].text.empty()) {
        EXPECT_EQ(locate_log_line(logCase.logLine, "F.glsl", logCase.blocks[0].beginLine),
                  logCase.located);
    }
    // Reads the compiler's own line, not the one already located: the column is dropped from the
    // located text and could not be found again there.
    const Diagnostic diagnostic = read_diagnostic(logCase.logLine, map);
    // Holds the file, the line, the column if there is one, the severity and the message together;
    // the checks on the fields below tell which of them went wrong.
    EXPECT_EQ(gcc_line(diagnostic), logCase.gcc);
    // The line as the compiler wrote it must survive, since the message is reworked: "2:50(1):
    // preprocessor error: #error here" has become "(source 2) preprocessor: #error here" there,
    // and the original could not be rebuilt from it.
    EXPECT_EQ(diagnostic.raw, logCase.logLine);
    // Zero means that no column is known, and gcc_line() then leaves it out: "F.glsl:38: error:
    // ..." and not "F.glsl:38:0: error: ...".
    EXPECT_EQ(diagnostic.column, logCase.column);
    // The end column does not show in the GCC form, so this is the one check that covers it.
    EXPECT_EQ(diagnostic.endColumn, logCase.endColumn);
    // What an editor's GCC problem matcher reads of it: every placed line of
    // an error or a warning, with its parts.
    static const std::regex kMatcher(
        R"(^(.*?):(\d+):(\d*):?\s+(?:fatal\s+)?(warning|error):\s+(.*)$)");
    std::smatch match;
    // Kept in a variable because the match holds iterators into the string it was made from; they
    // have to stay valid until the last group is read below. The standard library refuses a
    // temporary here for the same reason.
    const std::string text = gcc_line(diagnostic);
    const bool matched = std::regex_match(text, match, kMatcher);
    // The pattern knows only the words warning and error, so a note must not fit it. The rows of
    // the table all expect an error or a warning, which means that each of them is expected to
    // match.
    EXPECT_EQ(matched, diagnostic.severity != Severity::Note);
    // Without a match the groups are empty, and comparing them would only add noise to the failure
    // already reported above.
    if (!matched)
        return;
    // The file has to come out without any of the place that follows it, so that an editor can
    // open it by this name.
    EXPECT_EQ(match[1].str(), diagnostic.file);
    EXPECT_EQ(match[2].str(), std::to_string(diagnostic.line));
    // With no column the third group matches nothing: in "F.glsl:38: error:" the pattern takes the
    // colon after 38 and goes straight on to the blank. An absent column is therefore compared as
    // an empty string and not as "0".
    EXPECT_EQ(match[3].str(), diagnostic.column == 0 ? "" : std::to_string(diagnostic.column));
    // Ties the word printed in the line to the severity kept in the diagnostic, so the two cannot
    // drift apart.
    EXPECT_EQ(match[4].str(), severity_word(diagnostic.severity));
    // Everything after the severity belongs to the message, including a "(source 2)" or an error
    // code such as C1008 that was moved there.
    EXPECT_EQ(match[5].str(), diagnostic.message);
}

// Why this process has no context to compile in, or "" when it has one:
// made once, through EGL or a hidden window as the tools make it, with
// Mesa's shader cache off so that a warning comes every time.
const std::string& context_failure() {
    // The first call runs the function and later calls reuse its result, so all MesaLine cases
    // share one context, and a machine without one does not try again for every case.
    static const std::string failure = [] {
        // Comes before the context is opened, so that the driver starts up with the setting
        // already in place.
        disable_shader_cache();
        std::string error;
        // On success the text is dropped and an empty string returned, whatever error may hold.
        // Callers take emptiness as the sign of success, so a failure has to arrive with a text.
        return open_offscreen_context(GlUse::Compile, error) ? std::string() : error;
    }();
    // The string is static and lives until the process ends, so handing out a reference is fine,
    // and callers can ask as often as they like.
    return failure;
}

// The driver's log for the blocks' texts as one shader of the case's type, given as
// one source string each, as the manager gives them.
std::string driver_log(const LogCase& logCase) {
    // Filled in step with lengths: entry i of both describes block i, as glShaderSource() expects.
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
    // The reference matters. The pointers gathered here are used after the loop, so they have to
    // lead into the case's own strings; a copy made for each pass would be gone by then.
    for (const Block& block : logCase.blocks) {
        texts.push_back(block.text.data());
        // With explicit lengths GL reads exactly this many characters and does not look for a
        // terminating zero. GL counts in GLint, hence the cast; the table's texts are far below
        // its limit.
        lengths.push_back(static_cast<GLint>(block.text.size()));
    }
    // Needs a current context, so context_failure() must have been called and found empty first.
    // The type is a real one, because mesa_lines() leaves out the rows marked kWritten.
    const GLuint shader = glCreateShader(logCase.driver);
    // GL treats the strings as one text joined without anything in between, which is what makes
    // line numbers run on from block to block. It copies them, so the vectors are not needed after
    // this call.
    glShaderSource(shader, static_cast<GLsizei>(texts.size()), texts.data(), lengths.data());
    // The result is not asked for. Most of these shaders are meant to fail, while those that only
    // draw a warning may compile; either way it is the log that counts.
    glCompileShader(shader);
    // Starts at 0 so that a query which writes nothing leaves a defined value for the size below.
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminating zero and is 0 when there is no log. At least
    // one character is kept so that &log[0] is a place GL may write to and the size passed on is
    // never 0.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    // The null pointer says that the number of characters written is not wanted; the end is found
    // from the terminating zero instead.
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
    // The shader was never attached to a program, so it goes at once and the cases leave nothing
    // behind in the shared context.
    glDeleteShader(shader);
    // Cuts the string at the zero GL wrote. A log of 39 characters is reported as 40, and without
    // this step the zero would stay as part of the text and reach log_lines().
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Takes the same rows as CompilerLog but only those Mesa can be asked about, and is a suite of its
// own so that a missing driver skips these checks and not the reading of the log lines.
class MesaLine : public ::testing::TestWithParam<LogCase> {};

// Checks the input side of the table. CompilerLog shows that a log line is read correctly; this
// shows that the line is one the driver really writes for these blocks. After a change in Mesa's
// wording or numbering this is the test that fails, and the row's expected strings then have to be
// worked out anew.
TEST_P(MesaLine, IsWhatTheDriverWrites) {
    const LogCase& logCase = GetParam();
    // Also makes the context on the first case to get here. It has to stay ahead of the GL calls
    // below, which need one that is current.
    if (!context_failure().empty()) {
        // With CI set in the environment a missing context is a failure, since a skip there would
        // let the whole suite stop checking without anyone noticing. On other machines it is only
        // a skip.
        if (std::getenv("CI") != nullptr)
            FAIL() << context_failure();
        // Leaves the test body at once, so nothing below runs without a context.
        GTEST_SKIP() << context_failure();
    }
    // GL gives its version as unsigned characters, hence the cast, and a null pointer if the query
    // fails; both the test and the message below allow for that.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The expected lines are in Mesa's words and with Mesa's columns, so another driver's log
    // would say nothing about them. This is a skip even under CI.
    if (version == nullptr || std::strstr(version, "Mesa") == nullptr)
        GTEST_SKIP() << "the driver is not Mesa: " << (version != nullptr ? version : "?");
    const std::string log = driver_log(logCase);
    // Split by the function the tools' own reading relies on for whole lines, so a line is
    // compared here without its line break.
    const std::vector<std::string> lines = log_lines(log);
    // The line may stand anywhere in the log, as one shader can give several messages: the one
    // that writes gl_ClipDistance has two rows, one for each. The comparison is exact and covers
    // the whole line, and a failure prints the full log, from which a changed wording can be read
    // off.
    EXPECT_NE(std::find(lines.begin(), lines.end(), logCase.logLine), lines.end()) << log;
}

// The cases whose log line is Mesa's.
std::vector<LogCase> mesa_lines() {
    // The rows are copied, because the chosen ones do not lie side by side in the table; the
    // vector is then handed to ValuesIn().
    std::vector<LogCase> cases;
    for (const LogCase& logCase : kLogCases) {
        // Any shader type lets a row in, so a row for another stage needs no change here.
        if (logCase.driver != kWritten)
            cases.push_back(logCase);
    }
    return cases;
}

// Every row of the table takes part here, whichever compiler its line comes from. The last
// argument makes the test names; GoogleTest wants them unique within a suite and built from
// letters, digits and underscores, which a new row's name has to meet too.
INSTANTIATE_TEST_SUITE_P(Table, CompilerLog, ::testing::ValuesIn(kLogCases), TitleName());
// Uses the same naming, so a row can be found under the same name in both suites when its line and
// its reading have to be compared.
INSTANTIATE_TEST_SUITE_P(Table, MesaLine, ::testing::ValuesIn(mesa_lines()), TitleName());

// Covers both kinds of line break, since a driver may end its lines with either, and logs that
// hold no message at all.
TEST(LogLines, SplitsOnLineBreaksAndDropsEmptyLines) {
    // The blank line between "one" and "two" is dropped, the carriage return does not stay on
    // "two", and "three" counts although no line break follows it.
    EXPECT_EQ(log_lines("one\n\ntwo\r\nthree"), (std::vector<std::string>{"one", "two", "three"}));
    // An empty log gives no lines, not one empty line, so a shader without messages yields no
    // diagnostics.
    EXPECT_TRUE(log_lines("").empty());
    // Nothing but line breaks is the same as an empty log.
    EXPECT_TRUE(log_lines("\n\n").empty());
}

// A driver can quote very long source lines back. Reading them must neither fail nor cut them
// short, which a matcher that goes one call deeper for each character could not promise at this
// length. Each known form is tried with a long message, then a long number is put in the place
// itself.
TEST(LocateLogLine, LinesOfAMegabyteAreMappedOrPassWhole) {
    // 1 << 20 is 1,048,576 characters, and none of them could be taken for a place or a severity.
    const std::string huge(1 << 20, 'x');
    const LineMap map({{"F.glsl", 26, "#version 330\n"}});
    EXPECT_EQ(locate_log_line("0:1(3): error: " + huge, map), "F.glsl:27: error: " + huge);
    // The NVIDIA form. The error code stays in front of the message, and the blank before the
    // first colon goes.
    EXPECT_EQ(locate_log_line("0(1) : error C0000: " + huge, map),
              "F.glsl:27: error C0000: " + huge);
    // The AMD and glslang form, where the severity stands before the place and has to end up after
    // it.
    EXPECT_EQ(locate_log_line("ERROR: 0:1: " + huge, map), "F.glsl:27: ERROR: " + huge);
    // There is no place to map, so the line has to come back whole, long message included.
    EXPECT_EQ(locate_log_line("warning: " + huge, map), "warning: " + huge);
    // A run of digits far beyond what an integer type can hold, used first as a line number and
    // then as a source number, with different outcomes.
    const std::string digits(1 << 20, '7');
    // As a line number it names no line of the text, so the log line passes through unchanged; it
    // must not wrap around to some small number that happens to exist.
    EXPECT_EQ(locate_log_line("0:" + digits + "(1): error: x", map),
              "0:" + digits + "(1): error: x");
    EXPECT_EQ(locate_log_line(digits + ":1(1): error: x", map),
              "F.glsl:27: (source " + digits + ") error: x");
}

} // namespace

// The variable a linker's line names, in each form Mesa's linker writes.
TEST(LinkerVariable, IsTheNameTheLineIsAbout) {
    // An empty name stands for a message that is about no variable. The rows show the rules: the
    // first quoted name counts, so the types quoted after `a' are passed over; a varying is found
    // without any quotes; a quoted function is not a variable; and a quote that is never closed
    // names nothing.
    const struct {
        const char* message;
        const char* name;
    } cases[] = {
        {"vertex shader output `a' declared as type `vec3', but fragment shader input declared "
         "as type `vec4'",
         "a"},
        {"vertex shader output `a' specifies no interpolation qualifier, but fragment shader "
         "input specifies flat interpolation qualifier",
         "a"},
        {"uniform `level' declared as type `int' and type `float'", "level"},
        {"fragment shader varying shade not written by vertex shader", "shade"},
        {"unresolved reference to function `helper'", ""},
        {"vertex shader does not write to `gl_Position'. ", "gl_Position"},
        {"link failed", ""},
        {"an unclosed `quote", ""},
    };
    // The message is added to a failure because the rows have no titles to tell them apart.
    for (const auto& c : cases)
        EXPECT_EQ(linker_variable(c.message), c.name) << c.message;
}

// Mesa's linker ends some messages with a line feed before their full stop,
// and writes them again for each stage: each is given once, without the
// stray stops.
TEST(ReadDiagnostics, EachMessageOnceWithoutStrayStops) {
    const LineMap map({{"F.glsl", 7, std::string_view()}});
    // The stop that ends one message lands at the start of the next line. Once it is taken off,
    // the second and third lines equal the first and are dropped as repeats, and the lone stop on
    // the fourth leaves nothing. The last line also begins with a stop, but there it is part of
    // the text and has to stay.
    const std::string log = "warning: fragment shader varying b not written by vertex shader\n"
                            ".warning: fragment shader varying b not written by vertex shader\n"
                            ".warning: fragment shader varying b not written by vertex shader\n"
                            ".\n"
                            ".hidden files are text\n";
    std::vector<std::string> lines;
    // Collects the GCC form of each diagnostic, so that one comparison covers place, severity and
    // message.
    for (const Diagnostic& diagnostic : read_diagnostics(log, map))
        lines.push_back(gcc_line(diagnostic));
    // Comparing whole vectors checks the number and the order too: three copies give one warning,
    // and the other text follows it. That text has no severity word, so it is expected as a note.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "F.glsl:7: warning: fragment shader varying b not written by vertex shader",
                  "F.glsl:7: note: .hidden files are text"}));
}
