// Macros given from outside a shader's text (defines.h): what a -D or -U may
// say, the lines they make, where those lines go into the blocks, and the
// compiler's lines placed back at the file's through them.

#include "defines.h"

#include "compiler_log.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A row with an empty why must be read; any other must be refused with exactly that message. Name
// and value are compared only after a successful read, so refused rows leave them empty.
struct ReadCase {
    const char* title;
    // A std::string and not a C string, so that a row can hold a NUL: the one built with length 4
    // keeps the NUL after "A=1", where a plain literal would stop short of it.
    std::string text;
    // True reads the text as a define, false as an undefine. The same text can differ by it:
    // "QUALITY" gets the value "1" as a define and an empty one as an undefine, and "A=1" is
    // refused as an undefine because the whole text is taken for the name.
    bool set;
    std::string name, value; // when read
    std::string why;         // when refused
};

// The first = parts name from value and the rest is kept as written: "EXPR=a = b " gives EXPR and
// "a = b ", with its inner = and last space.
const ReadCase kReadCases[] = {
    {"a name alone stands for 1", "QUALITY", true, "QUALITY", "1", ""},
    {"a name and a value", "QUALITY=2", true, "QUALITY", "2", ""},
    {"an empty value", "EMPTY=", true, "EMPTY", "", ""},
    {"a value with = and spaces", "EXPR=a = b ", true, "EXPR", "a = b ", ""},
    {"a name of _ and digits", "_q1", true, "_q1", "1", ""},
    {"an undefine", "QUALITY", false, "QUALITY", "", ""},
    {"no name", "=1", true, "", "", "no macro name"},
    {"an empty word", "", true, "", "", "no macro name"},
    {"a digit first", "1X=2", true, "", "",
     "`1X' is not a macro name: a letter or _, then letters, digits or _"},
    {"a dash in the name", "A-B", true, "", "",
     "`A-B' is not a macro name: a letter or _, then letters, digits or _"},
    {"an undefine with a value", "A=1", false, "", "",
     "`A=1' is not a macro name: a letter or _, then letters, digits or _"},
    {"GL_ is the driver's", "GL_ES", true, "", "",
     "`GL_ES' is reserved: macro names beginning with GL_ are"},
    {"GL_ undefined too", "GL_core_profile", false, "", "",
     "`GL_core_profile' is reserved: macro names beginning with GL_ are"},
    {"__ anywhere", "A__B=1", true, "", "", "`A__B' is reserved: macro names with __ are"},
    {"__LINE__", "__LINE__", false, "", "", "`__LINE__' is reserved: macro names with __ are"},
    {"defined", "defined", true, "", "", "`defined' cannot be a macro name"},
    {"a line feed in the value", "A=1\n#error", true, "", "",
     "a macro's value cannot hold a line break or a NUL"},
    {"a carriage return in the value", "A=1\r2", true, "", "",
     "a macro's value cannot hold a line break or a NUL"},
    {"a NUL in the value", std::string("A=1\0", 4), true, "", "",
     "a macro's value cannot hold a line break or a NUL"},
    {"a backslash at the end", "A=1 \\", true, "", "", "a macro's value cannot end in a backslash"},
};

class ReadDefine : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadDefine, TakesNamesAShaderMayDefine) {
    Define define;
    std::string why;
    const bool read = read_define(GetParam().text, GetParam().set, define, why);
    EXPECT_EQ(read, GetParam().why.empty());
    // Compared for rows that are read too: a successful read must leave why empty.
    EXPECT_EQ(why, GetParam().why);
    if (!read)
        return;
    EXPECT_EQ(define.set, GetParam().set);
    EXPECT_EQ(define.name, GetParam().name);
    EXPECT_EQ(define.value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadDefine, ::testing::ValuesIn(kReadCases), TitleName());

// The default is the value read_define gives to a name without =.
Define set(const std::string& name, const std::string& value = "1") {
    return {true, name, value};
}

Define unset(const std::string& name) {
    return {false, name, ""};
}

// An entry that a later one of the same name overrides leaves an empty line instead of vanishing.
// Line n of the result therefore belongs to entry n of the list, and a compiler message about a
// define line can be traced to its entry: for A=1, B, A=2 the lines are empty, B, and A as 2.
TEST(DefineLines, ALineEachInOrderTheLastOfANameDeciding) {
    EXPECT_EQ(define_lines({}), "");
    EXPECT_EQ(define_lines({set("A"), set("B", "2 + x"), unset("C")}),
              "#define A 1\n#define B 2 + x\n#undef C\n");
    // Redefining a macro is an error to the preprocessor: the last decides.
    EXPECT_EQ(define_lines({set("A", "1"), set("B"), set("A", "2")}),
              "\n#define B 1\n#define A 2\n");
    // Defines and undefines of one name override each other alike; only the later one is written.
    EXPECT_EQ(define_lines({set("A"), unset("A")}), "\n#undef A\n");
    EXPECT_EQ(define_lines({unset("A"), set("A", "")}), "\n#define A \n");
}

// ---- where the lines go, and the log through them ----

const std::string kLines = "#define A 1\n#define B 2\n";

struct Block {
    unsigned long long beginLine;
    std::string text;
};

struct PlaceCase {
    const char* title;
    std::vector<Block> blocks; // in F.glsl, one shader in this order
    std::string joined;        // what the compiler is given
    // The line number counts through joined, or from a #line in it, and the column stands in
    // parentheses.
    std::string logLine;
    std::string located; // the GCC form
};

const PlaceCase kPlaceCases[] = {
    {"after #version",
     {{10, "#version 330 core\nvoid main() { x; }\n"}},
     "#version 330 core\n" + kLines + "void main() { x; }\n",
     "0:4(15): error: `x' undeclared",
     "F.glsl:12:15: error: `x' undeclared"},
    {"at the top without #version",
     {{10, "void main() { x; }\n"}},
     kLines + "void main() { x; }\n",
     "0:3(15): error: `x' undeclared",
     "F.glsl:11:15: error: `x' undeclared"},
    {"Mesa's line 0 is the begin line, not the defines'",
     {{10, "void main() {}\n"}},
     kLines + "void main() {}\n",
     "0:0(0): error: no main",
     "F.glsl:10: error: no main"},
    {"comments and blank lines before #version",
     {{0, "// a shader\n\n/* of\n many lines */ #version 330\nx\n"}},
     "// a shader\n\n/* of\n many lines */ #version 330\n" + kLines + "x\n",
     "0:7(1): error: x",
     "F.glsl:5:1: error: x"},
    {"a #version that a backslash goes on from",
     {{0, "#version 330 \\\ncore\nx\n"}},
     "#version 330 \\\ncore\n" + kLines + "x\n",
     "0:5(1): error: x",
     "F.glsl:3:1: error: x"},
    {"a #version that a block comment goes on from",
     {{0, "#version 330 /* the\nversion */\nx\n"}},
     "#version 330 /* the\nversion */\n" + kLines + "x\n",
     "0:5(1): error: x",
     "F.glsl:3:1: error: x"},
    {"code before #version: at the top",
     {{0, "int a;\n#version 330\n"}},
     kLines + "int a;\n#version 330\n",
     "0:3(1): error: x",
     "F.glsl:1:1: error: x"},
    {"#version in the second block",
     {{0, "// only a comment\n"}, {20, "#version 330\nx\n"}},
     "// only a comment\n#version 330\n" + kLines + "x\n",
     "0:5(1): error: x",
     "F.glsl:22:1: error: x"},
    {"#version the last line of a block",
     {{0, "#version 330\n"}, {20, "x\n"}},
     "#version 330\n" + kLines + "x\n",
     "0:4(1): error: x",
     "F.glsl:21:1: error: x"},
    {"through #line",
     {{10, "#version 330\n#line 100\nvoid main() { x; }\n"}},
     "#version 330\n" + kLines + "#line 100\nvoid main() { x; }\n",
     "0:100(15): error: `x' undeclared",
     "F.glsl:13:15: error: `x' undeclared"},
    {"a #line 1 after a header: the line that holds what the message quotes",
     {{0, "#version 330 core\nuniform float scale;\n#line 1\n"
          "void main() { gl_Position = vec4(undefinedThing); }\n"}},
     "#version 330 core\n" + kLines +
         "uniform float scale;\n#line 1\nvoid main() { gl_Position = vec4(undefinedThing); }\n",
     "0:1(34): error: `undefinedThing' undeclared",
     "F.glsl:4:34: error: `undefinedThing' undeclared"},
    {"a message about a define line points at the define",
     {{10, "#version 330\nvoid main() {}\n"}},
     "#version 330\n" + kLines + "void main() {}\n",
     "0:3(11): preprocessor error: syntax error, unexpected HASH_TOKEN",
     "<command line>:2:11: error: preprocessor: syntax error, unexpected HASH_TOKEN"},
    {"past the end counts on from the last block",
     {{10, "#version 330\nfloat x\n"}},
     "#version 330\n" + kLines + "float x\n",
     "0:5(8): error: unexpected end of file",
     "F.glsl:13: error: unexpected end of file"},
};

class WithDefines : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(WithDefines, GoAfterTheVersionAndLeaveTheFilesLines) {
    std::vector<LogSource> sources;
    // By reference, since the pieces may point into the block's text; a copy made for each turn of
    // the loop would be gone before they are used.
    for (const Block& block : GetParam().blocks)
        sources.push_back({"F.glsl", block.beginLine, block.text});
    const std::vector<LogSource> pieces = with_defines(sources, kLines, "<command line>");
    std::string joined;
    for (const LogSource& piece : pieces)
        joined.append(piece.text);
    // The pieces in order must be the exact text the compiler gets, or the line numbers in its log
    // would not match those LineMap counts through them.
    EXPECT_EQ(joined, GetParam().joined);
    EXPECT_EQ(gcc_line(read_diagnostic(GetParam().logLine, LineMap(pieces))), GetParam().located);
}

INSTANTIATE_TEST_SUITE_P(Table, WithDefines, ::testing::ValuesIn(kPlaceCases), TitleName());

// Without define lines no extra piece may appear, not even an empty one.
TEST(WithDefines, NoDefinesLeaveTheSourcesAsTheyAre) {
    const std::string text = "#version 330\nx\n";
    const std::vector<LogSource> pieces = with_defines({{"F.glsl", 3, text}}, "", "<command line>");
    ASSERT_EQ(pieces.size(), 1u);
    // Compares addresses, not characters: the piece must refer to the caller's text, so that text
    // has to outlive the pieces.
    EXPECT_EQ(pieces[0].text.data(), text.data());
    EXPECT_EQ(pieces[0].beginLine, 3u);
}

// With no block to split or precede, the define lines still have to reach the compiler, as the
// only piece.
TEST(WithDefines, AnEmptyShaderGetsTheDefinesAlone) {
    const std::vector<LogSource> pieces = with_defines({}, kLines, "<command line>");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].text, kLines);
}

// The text has no #version, so the define piece comes first. A message without a line must still
// fall to the file's block and its beginLine, 7, and not to the command line.
TEST(WithDefines, ANoteOfNoPlaceIsAtTheBlocksBeginLine) {
    const std::vector<LogSource> pieces =
        with_defines({{"F.glsl", 7, "void main() {}\n"}}, kLines, "<command line>");
    EXPECT_EQ(gcc_line(read_diagnostic("warning: something", LineMap(pieces))),
              "F.glsl:7: warning: something");
}

} // namespace
