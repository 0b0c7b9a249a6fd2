// The GLSL symbol index on shader files of named blocks, as an editor asks
// it: hover, definitions, references, rename, completion, signature help,
// the lookups of quick fixes and link errors, and what it keeps while the
// text is broken. No OpenGL context is needed: the index reads with glslang.

#include "glsl_index.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using glsl_index::Block;
using glsl_index::BlockType;
using glsl_index::CompletionItem;
using glsl_index::Index;
using glsl_index::Insertion;
using glsl_index::Location;
using glsl_index::Occurrence;
using glsl_index::Position;
using glsl_index::Profile;
using glsl_index::Settings;
using glsl_index::SymbolKind;

namespace {

// The blocks of a shader file's text, as the manager reads them.
std::vector<Block> blocks_of(const std::string& file) {
    // Line numbers are kept as lines of the whole file, not of the block, so positions taken from
    // the file text can be handed to the index unchanged.
    std::vector<Block> blocks;
    std::istringstream in(file);
    std::string line;
    std::size_t number = 0; // from 0
    bool inside = false;
    while (std::getline(in, line)) {
        // Asking rfind for position 0 makes this a prefix test: a marker counts at the very start
        // of a line. The 11 below is the length of the marker with its space, so what remains is
        // the type and the name.
        if (line.rfind("#beginglsl ", 0) == 0) {
            std::istringstream words(line.substr(11));
            std::string type, name;
            words >> type >> name;
            Block block;
            block.name = name;
            // A type word that is none of the three stages becomes a code block, so a misspelt
            // stage ends up here as well as "codeblock".
            block.type = type == "vertexshader"     ? BlockType::Vertex
                         : type == "fragmentshader" ? BlockType::Fragment
                         : type == "geometryshader" ? BlockType::Geometry
                                                    : BlockType::Code;
            block.firstLine = number + 1;
            blocks.push_back(block);
            inside = true;
        } else if (line.rfind("#endglsl", 0) == 0) {
            inside = false;
        } else if (inside) {
            // getline drops the newline, so it is put back. Without it the lines of a block would
            // run together and its line numbers would be lost.
            blocks.back().text += line + "\n";
        }
        // Marker lines and lines outside the blocks are counted too; otherwise firstLine would
        // drift from the place in the file.
        ++number;
    }
    return blocks;
}

// Where the `nth` (from 0) `needle` of the file starts, `plus` bytes on.
Position at(const std::string& file, const std::string& needle, int nth = 0, std::size_t plus = 0) {
    std::size_t offset = file.find(needle);
    // Each search starts one byte after the last match, so overlapping matches are counted as
    // well. The loop stops early when the needle runs out, and the check below then reports which
    // one was wanted.
    for (int i = 0; i < nth && offset != std::string::npos; ++i)
        offset = file.find(needle, offset + 1);
    EXPECT_NE(offset, std::string::npos) << needle << " #" << nth;
    offset += plus;
    Position position;
    // The line number is the count of newlines before the offset, so the first line is 0, as in
    // the firstLine of a block.
    position.line = static_cast<std::size_t>(std::count(file.begin(), file.begin() + offset, '\n'));
    // The search goes back from the byte before the offset, so that an offset standing on a
    // newline still belongs to the line this newline ends.
    const std::size_t lineStart = file.rfind('\n', offset - 1);
    // Columns are bytes from 0. With the last newline at byte 45 and the offset at 50, the column
    // is 50 - 45 - 1 = 4. Where no newline comes before, the offset is itself the column.
    position.column = lineStart == std::string::npos ? offset : offset - lineStart - 1;
    return position;
}

// A location as "LINE:COLUMN" (from 1), for messages and comparisons.
std::string where(const Location& location) {
    return std::to_string(location.line + 1) + ":" + std::to_string(location.column + 1);
}
// The same form for a Position, so that an answer of the index and a place found with at() compare
// as strings and a failure shows both readably.
std::string where(const Position& position) {
    return std::to_string(position.line + 1) + ":" + std::to_string(position.column + 1);
}

// Most tests find their places by searching this text, so an edit can change which match a needle
// hits. "vs" has no #version because "common", joined before it, brings one. The blocks from
// "notgeometry" on belong to no program and are there for their versions and stages.
const std::string kFile = R"(Notes before the blocks are for the reader.
#beginglsl codeblock common
#version 330 core
struct Light { vec3 dir; float k; };
uniform Light light;
float shade(vec3 n, float k)
{
    float a;
    a = max(dot(n, light.dir), 0.0) * k;
    return a;
}
float shade(float x) { return x * light.k; }
#endglsl
#beginglsl vertexshader vs
layout (location = 0) in vec3 pos;
out vec3 theColor;
void main()
{
    gl_Position = vec4(pos, 1.0);
    theColor = vec3(shade(pos, 2.0)) + shade(pos.x);
}
#endglsl
#beginglsl fragmentshader fs
#version 330 core
in vec3 theColor;
in vec3 normal;
out vec4 FragColor;
uniform sampler2D tex;
void main()
{
    vec4 c = texture(tex, theColor.xy);
    FragColor = c * vec4(theColor, 1.0);
}
#endglsl
#beginglsl geometryshader gs
#version 330 core
layout(points) in;
layout(points, max_vertices = 1) out;
void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); EndPrimitive(); }
#endglsl
#beginglsl fragmentshader notgeometry
#version 330 core
out vec4 o;
void main() { EmitVertex(); o = textureGather(t, vec2(0.0)) * gl_ModelViewMatrix[0]; }
#endglsl
#beginglsl vertexshader old
#version 120
void main() { gl_Position = gl_ModelViewMatrix * gl_Vertex; }
#endglsl
#beginglsl vertexshader middle
#version 140
void main() { gl_Position = gl_ModelViewMatrix * vec4(1.0); }
#endglsl
#beginglsl fragmentshader noversion
void main() { gl_FragColor = vec4(1.0); }
#endglsl
)";

// The profile matters to the 1.40 block, whose legacy built-ins depend on the context.
// Compatibility is the default because the shared fixture expects them to be there.
Settings file_settings(Profile profile = Profile::Compatibility) {
    Settings settings;
    settings.profile = profile;
    // Each inner list is a program and each string a shader, with "+" joining blocks in order.
    // "common+vs" and "fs" stand in both programs, so the tests also show that an answer is not
    // repeated for each program.
    settings.programs = {{"common+vs", "fs"}, {"common+vs", "gs", "fs"}};
    return settings;
}

// Holds one index of kFile for a whole suite, so that the shaders are not parsed again for each
// test. The tests share it and must only query it: an update in one would change what the next one
// sees.
class FileIndex : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The suites derived from this fixture use the same static pointer. Each suite builds the
        // index before its first test and frees it after its last.
        index_ = new Index;
        index_->update(blocks_of(kFile), file_settings());
    }
    static void TearDownTestSuite() {
        delete index_;
        // Cleared so that a stale pointer is not left behind for the next suite that uses the
        // fixture.
        index_ = nullptr;
    }
    static Index* index_;
};
Index* FileIndex::index_ = nullptr;

// ---- hover ----

struct HoverCase {
    // In a row with found false the last three fields are not read, because the test returns
    // first. Such rows carry Variable and empty strings as fillers.
    const char* title;
    const char* needle;
    int nth;
    bool found;
    SymbolKind kind;
    const char* declaration; // one of the declarations, exactly
    const char* declaredIn;  // a user symbol's block
};

// The needle picks the block as well as the name: "gl_ModelViewMatrix * gl_Vertex" occurs in the
// 1.20 shader and "gl_ModelViewMatrix * vec4" in the 1.40 one, so the same name is asked under
// different versions.
const HoverCase kHoverCases[] = {
    {"a built-in function of a 330 fragment shader", "texture(tex", 0, true,
     SymbolKind::BuiltinFunction, "vec4 texture(sampler2D, vec2)", ""},
    {"EmitVertex in a geometry shader", "EmitVertex(); EndPrimitive", 0, true,
     SymbolKind::BuiltinFunction, "void EmitVertex()", ""},
    {"EmitVertex not in a fragment shader", "EmitVertex(); o =", 0, false, SymbolKind::Variable, "",
     ""},
    {"textureGather not in 330 core without its extension", "textureGather", 0, false,
     SymbolKind::Variable, "", ""},
    {"gl_ModelViewMatrix not in a 330 core shader", "gl_ModelViewMatrix[0]", 0, false,
     SymbolKind::Variable, "", ""},
    {"gl_ModelViewMatrix in a 120 shader", "gl_ModelViewMatrix * gl_Vertex", 0, true,
     SymbolKind::BuiltinVariable, "uniform mat4 gl_ModelViewMatrix", ""},
    {"gl_ModelViewMatrix in a 140 shader of a compatibility context", "gl_ModelViewMatrix * vec4",
     0, true, SymbolKind::BuiltinVariable, "uniform mat4 gl_ModelViewMatrix", ""},
    {"a built-in output of a vertex shader", "gl_Position = vec4(pos", 0, true,
     SymbolKind::BuiltinVariable, "out vec4 gl_Position", ""},
    {"a built-in of a shader without version", "gl_FragColor", 0, true, SymbolKind::BuiltinVariable,
     "vec4 gl_FragColor", ""},
    {"a function of a joined code block", "shade(pos, 2.0)", 0, true, SymbolKind::Function,
     "float shade(vec3 n, float k)", "common"},
    {"the other overload of it", "shade(pos.x)", 0, true, SymbolKind::Function,
     "float shade(float x)", "common"},
    {"a struct", "Light light", 0, true, SymbolKind::Struct, "struct Light { vec3 dir; float k; }",
     "common"},
    {"a uniform of a struct type", "light.dir", 0, true, SymbolKind::Variable,
     "uniform Light light", "common"},
    {"a member of it", "dir), 0.0", 0, true, SymbolKind::Member, "vec3 dir", "common"},
    {"a local without initialiser", "a = max", 0, true, SymbolKind::Variable, "float a", "common"},
    {"a parameter", "n, light.dir", 0, true, SymbolKind::Parameter, "vec3 n", "common"},
    {"an output", "theColor = vec3", 0, true, SymbolKind::Variable, "out vec3 theColor", "vs"},
    {"an input", "theColor.xy", 0, true, SymbolKind::Variable, "in vec3 theColor", "fs"},
    {"an input with its layout", "pos, 1.0", 0, true, SymbolKind::Variable,
     "layout(location = 0) in vec3 pos", "vs"},
    {"a keyword", "return a", 0, false, SymbolKind::Variable, "", ""},
};

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in a
// second ::testing::Test base beside the one FileIndex already has.
class Hovers : public FileIndex, public ::testing::WithParamInterface<HoverCase> {};

TEST_P(Hovers, DeclarationOfTheNameUnderTheCursor) {
    const HoverCase& c = GetParam();
    // The cursor is one byte into the needle. For a one-letter name such as "a" in "a = max" that
    // is the place just after it, which must still count as being on the name.
    const glsl_index::Hover hover = index_->hover(at(kFile, c.needle, c.nth, 1));
    ASSERT_EQ(hover.found, c.found) << hover.name;
    if (!c.found)
        return;
    EXPECT_EQ(hover.kind, c.kind);
    // One match among the declarations is enough, since a built-in function such as texture has an
    // overload for each of many sampler types.
    EXPECT_NE(std::find(hover.declarations.begin(), hover.declarations.end(), c.declaration),
              hover.declarations.end())
        << (hover.declarations.empty() ? "nothing" : hover.declarations.front());
    // The range must begin at the first byte of the name although the cursor was one byte further
    // on.
    EXPECT_EQ(where(hover.range), where(at(kFile, c.needle, c.nth)));
    // An empty declaredIn in the row stands for a built-in, which no block declares, so declared
    // is expected false exactly there.
    EXPECT_EQ(hover.declared, *c.declaredIn != '\0');
    EXPECT_EQ(hover.declaredIn, c.declaredIn);
}

INSTANTIATE_TEST_SUITE_P(Index, Hovers, ::testing::ValuesIn(kHoverCases), TitleName());

// Needs an index of its own, as the shared one is built for a compatibility context.
TEST(IndexProfile, A140ShaderOfACoreContextHasNoLegacyBuiltIns) {
    Index index;
    index.update(blocks_of(kFile), file_settings(Profile::Core));
    EXPECT_FALSE(index.hover(at(kFile, "gl_ModelViewMatrix * vec4", 0, 2)).found);
    // The profile does not take the matrix away from a 1.20 shader; the 1.40 shader above loses
    // it.
    EXPECT_TRUE(index.hover(at(kFile, "gl_ModelViewMatrix * gl_Vertex", 0, 2)).found);
    EXPECT_TRUE(index.hover(at(kFile, "gl_Position = gl_ModelViewMatrix * vec4", 0, 1)).found)
        << "gl_Position is in 1.40 in any context";
}

// ---- definition, declaration, references, highlights ----

struct JumpCase {
    const char* title;
    const char* from; // needle, then where its name is declared
    int fromNth;
    const char* to;
    int toNth;
};

// Needles reach over line ends to tell equal names apart. "a;\n" first matches the declaration
// "float a;", while "a;\n}" matches the return. "k; }" with nth 1 skips the struct, which also
// contains it, and lands on "light.k; }", whose declaration is back at the first "k; };".
const JumpCase kDefinitionCases[] = {
    {"a function of a joined code block", "shade(pos, 2.0)", 0, "shade(vec3 n", 0},
    {"the overload by its argument types", "shade(pos.x)", 0, "shade(float x)", 0},
    {"a local without initialiser", "a = max", 0, "a;\n", 0},
    {"a local from its use in return", "a;\n}", 0, "a;\n", 0},
    {"a parameter", "k;\n    return", 0, "k)\n{", 0},
    {"a uniform of a joined block", "light.k", 0, "light;", 0},
    {"a struct member", "k; }", 1, "k; };", 0},
    {"an input", "theColor.xy", 0, "theColor;\nin vec3 normal", 0},
    {"an output", "theColor = vec3", 0, "theColor;\nvoid main", 0},
    {"a local with initialiser", "c * vec4", 0, "c = texture", 0},
};

class Definitions : public FileIndex, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(Definitions, GoToWhereTheNameIsDeclared) {
    const JumpCase& c = GetParam();
    const std::vector<Location> found = index_->definition(at(kFile, c.from, c.fromNth));
    // "common" is joined into the same shader in two programs, yet its definitions must come back
    // once.
    ASSERT_EQ(found.size(), 1u);
    // Comparing the places tells the overloads apart: "shade(pos.x)" must lead to "shade(float x)"
    // and not to the two-parameter one above it.
    EXPECT_EQ(where(found[0]), where(at(kFile, c.to, c.toNth)));
}

INSTANTIATE_TEST_SUITE_P(Index, Definitions, ::testing::ValuesIn(kDefinitionCases), TitleName());

// Hover finds these built-ins, but there is no line of the file to jump to, so the list is empty
// rather than an error.
TEST_F(FileIndex, BuiltInsAndKeywordsHaveNoDefinition) {
    EXPECT_TRUE(index_->definition(at(kFile, "texture(tex")).empty());
    EXPECT_TRUE(index_->definition(at(kFile, "gl_Position = vec4(pos")).empty());
    EXPECT_TRUE(index_->definition(at(kFile, "return a")).empty());
}

TEST(IndexDeclaration, APrototypeIsTheDeclarationAndTheBodyTheDefinition) {
    const std::string file = "#beginglsl fragmentshader f\n"
                             "#version 330 core\n"
                             "float twice(float v);\n"
                             "out vec4 o;\n"
                             "void main() { o = vec4(twice(1.0)); }\n"
                             "float twice(float v) { return 2.0 * v; }\n"
                             "#endglsl\n";
    Index index;
    index.update(blocks_of(file), Settings());
    // Both questions are asked from the call, so the two answers differ by what is asked and not
    // by where the cursor is.
    const Position call = at(file, "twice(1.0)");
    const std::vector<Location> declarations = index.declaration(call);
    const std::vector<Location> definitions = index.definition(call);
    ASSERT_EQ(declarations.size(), 1u);
    ASSERT_EQ(definitions.size(), 1u);
    // The needles differ after the parenthesis: ";" marks the prototype and " {" the body.
    EXPECT_EQ(where(declarations[0]), where(at(file, "twice(float v);")));
    EXPECT_EQ(where(definitions[0]), where(at(file, "twice(float v) {")));
}

struct ReferencesCase {
    const char* title;
    const char* needle;
    int nth;
    std::vector<std::pair<const char*, int>> expected; // needles, in file order
};

// The output row shows how stages are linked: from the assignment in "vs" come its declaration and
// that use, then the input of the same name in "fs" and its two uses, five in all. The rows for
// shade leave out the other overload and its call.
const ReferencesCase kReferencesCases[] = {
    {"a function of a code block and its call in a joined shader",
     "shade(vec3 n",
     0,
     {{"shade(vec3 n", 0}, {"shade(pos, 2.0)", 0}}},
    {"the same from the call", "shade(pos, 2.0)", 0, {{"shade(vec3 n", 0}, {"shade(pos, 2.0)", 0}}},
    {"a uniform used in the code block only",
     "light;",
     0,
     {{"light;", 0}, {"light.dir", 0}, {"light.k", 0}}},
    {"an output and the input of the next stage",
     "theColor = vec3",
     0,
     {{"theColor;\nvoid main", 0},
      {"theColor = vec3", 0},
      {"theColor;\nin vec3 normal", 0},
      {"theColor.xy", 0},
      {"theColor, 1.0", 0}}},
    {"a local", "a = max", 0, {{"a;\n", 0}, {"a = max", 0}, {"a;\n}", 0}}},
    {"a member", "dir), 0.0", 0, {{"dir; float", 0}, {"dir), 0.0", 0}}},
    {"a built-in has none", "texture(tex", 0, {}},
};

class References : public FileIndex, public ::testing::WithParamInterface<ReferencesCase> {};

TEST_P(References, EveryUseThroughTheJoins) {
    const ReferencesCase& c = GetParam();
    std::vector<std::string> expected, found;
    // The expected places are turned into strings in file order. The comparison of whole vectors
    // then fails on a missing, extra or repeated use and on a wrong order.
    for (const auto& needle : c.expected)
        expected.push_back(where(at(kFile, needle.first, needle.second)));
    for (const Occurrence& occurrence : index_->references(at(kFile, c.needle, c.nth, 1)))
        found.push_back(where(occurrence.at));
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Index, References, ::testing::ValuesIn(kReferencesCases), TitleName());

TEST_F(FileIndex, ReferencesWithoutDeclarations) {
    std::vector<std::string> found;
    // The false leaves out declarations: of the three places listed for light in the table above,
    // the two uses remain.
    for (const Occurrence& occurrence : index_->references(at(kFile, "light;"), false))
        found.push_back(where(occurrence.at));
    EXPECT_EQ(found, (std::vector<std::string>{where(at(kFile, "light.dir")),
                                               where(at(kFile, "light.k"))}));
}

TEST_F(FileIndex, HighlightsStayInTheBlock) {
    // block_at turns a line of the file into the index of its block, the same number that a
    // location carries in its block field.
    const std::size_t fs = index_->block_at(at(kFile, "theColor.xy").line);
    const std::vector<Occurrence> found = index_->highlights(at(kFile, "theColor.xy"));
    // The input's declaration and its two uses in "fs". References from the same cursor would add
    // the two places in "vs", making five.
    ASSERT_EQ(found.size(), 3u);
    for (const Occurrence& occurrence : found)
        EXPECT_EQ(occurrence.at.block, fs);
    EXPECT_TRUE(found[0].declaration);
    EXPECT_FALSE(found[1].declaration);
}

TEST(IndexAlone, WithoutProgramsEachBlockIsAlone) {
    // The same function name in two blocks: without programs they share
    // nothing, and the shader block that calls one it does not declare
    // finds none.
    const std::string file = "#beginglsl codeblock lib\n"
                             "float f() { return 1.0; }\n"
                             "#endglsl\n"
                             "#beginglsl fragmentshader a\n"
                             "#version 330 core\n"
                             "float f() { return 2.0; }\n"
                             "out vec4 o;\n"
                             "void main() { o = vec4(f()); }\n"
                             "#endglsl\n"
                             "#beginglsl fragmentshader b\n"
                             "#version 330 core\n"
                             "out vec4 o;\n"
                             "void main() { o = vec4(f()); }\n"
                             "#endglsl\n";
    Index index;
    index.update(blocks_of(file), Settings());
    // Block "lib" has a function with the same signature, but no program joins it to "a", so the
    // count is two: the definition in "a" and its call.
    const std::vector<Occurrence> found = index.references(at(file, "f() { return 2.0"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(where(found[1].at), where(at(file, "f()); }")));
    // The second match is the call in "b", which neither declares f nor is joined to a block that
    // does.
    EXPECT_TRUE(index.definition(at(file, "f()); }", 1)).empty());
    // The function of "lib" has its own declaration as its single reference; the calls in the
    // other blocks are not counted for it.
    EXPECT_EQ(index.references(at(file, "f() { return 1.0")).size(), 1u);
}

// ---- rename ----

TEST_F(FileIndex, RenameAFunctionThroughAJoin) {
    const glsl_index::Rename rename = index_->rename(at(kFile, "shade(pos, 2.0)"), "lit");
    ASSERT_TRUE(rename.ok) << rename.error;
    std::vector<std::string> found;
    for (const Location& change : rename.changes) {
        found.push_back(where(change));
        // The length is that of the old name, the five bytes of "shade" to be replaced, not the
        // three of "lit".
        EXPECT_EQ(change.length, 5u);
    }
    // The overload "shade(float x)" and its call "shade(pos.x)" must not be among the changes, or
    // a rename of one function would take the other with it.
    EXPECT_EQ(found, (std::vector<std::string>{where(at(kFile, "shade(vec3 n")),
                                               where(at(kFile, "shade(pos, 2.0)"))}));
}

TEST_F(FileIndex, RenameAnOutputRenamesTheNextStagesInput) {
    const glsl_index::Rename rename = index_->rename(at(kFile, "theColor;\nvoid main"), "tint");
    ASSERT_TRUE(rename.ok) << rename.error;
    // The same five places that references gives for theColor: two in "vs" and three in "fs".
    // Renaming just one side would break the link between the stages, which match by name.
    EXPECT_EQ(rename.changes.size(), 5u);
    // And from the input, the output of the stage before.
    EXPECT_EQ(index_->rename(at(kFile, "theColor.xy"), "tint").changes.size(), 5u);
}

struct RenameRefusal {
    const char* title;
    const char* needle;
    const char* newName;
};

// The first three rows are refused for the symbol under the cursor. The others start from light,
// which can be renamed, so there it is the new name that is refused.
const RenameRefusal kRenameRefusals[] = {
    {"a built-in function", "texture(tex", "sample"},
    {"a built-in variable", "gl_Position = vec4(pos", "where"},
    {"a keyword", "return a", "give"},
    {"a name that is a keyword", "light;", "uniform"},
    {"a name of the built-ins' own prefix", "light;", "gl_light"},
    {"a name that is no name", "light;", "2light"},
    {"an empty name", "light;", ""},
};

class RenameRefused : public FileIndex, public ::testing::WithParamInterface<RenameRefusal> {};

TEST_P(RenameRefused, NothingChanges) {
    const RenameRefusal& c = GetParam();
    const glsl_index::Rename rename = index_->rename(at(kFile, c.needle, 0, 1), c.newName);
    // A refusal has three parts: ok is false, an error is there to show, and no changes are given
    // that a caller could apply by mistake.
    EXPECT_FALSE(rename.ok);
    EXPECT_FALSE(rename.error.empty());
    EXPECT_TRUE(rename.changes.empty());
}

INSTANTIATE_TEST_SUITE_P(Index, RenameRefused, ::testing::ValuesIn(kRenameRefusals), TitleName());

TEST_F(FileIndex, PrepareRenameGivesTheName) {
    Location name;
    // The cursor is three bytes into "light", and the answer must still cover the whole name: its
    // first byte and its length of 5.
    ASSERT_TRUE(index_->prepare_rename(at(kFile, "light.dir", 0, 3), name));
    EXPECT_EQ(where(name), where(at(kFile, "light.dir")));
    EXPECT_EQ(name.length, 5u);
    EXPECT_FALSE(index_->prepare_rename(at(kFile, "texture(tex", 0, 2), name));
    EXPECT_FALSE(index_->prepare_rename(at(kFile, "EmitVertex(); End"), name));
}

// ---- completion and signature help ----

struct CompletionCase {
    // The '$' marks the cursor and is taken out before the text is indexed, so each row needs
    // exactly one.
    const char* title;
    std::string text; // a fragment shader's main, the cursor at its '$'
    std::vector<const char*> offered;
    std::vector<const char*> notOffered;
};

// In the row on scope, the text itself closes main and opens g, and the brace added after it
// closes g instead. The local inside belongs to main, so it must not be offered in g although it
// stands earlier in the text.
const CompletionCase kCompletionCases[] = {
    {"built-ins of the version and stage",
     "vec4 c = tex$",
     {"texture", "textureLod", "textureSize", "tex"},
     {"textureGather", "imageLoad"}},
    {"user symbols of a joined code block", "float s = sha$", {"shade"}, {}},
    {"members after a dot", "float s = light.$", {"dir", "k"}, {"texture", "shade"}},
    {"members being typed", "float s = light.d$", {"dir"}, {"k"}},
    {"locals in scope only", "float inside = 1.0; } void g() { float x = ins$", {}, {"inside"}},
    {"keywords and types", "re$", {"return"}, {}},
    {"types", "vec$", {"vec3", "vec4"}, {}},
    {"no double types before 4.00", "dve$", {}, {"dvec3"}},
    {"no geometry built-ins in a fragment shader", "Emit$", {}, {"EmitVertex"}},
    {"fragment built-ins", "dFd$", {"dFdx", "dFdy"}, {}},
};

class Completions : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(Completions, WhatMayBeWrittenThere) {
    const CompletionCase& c = GetParam();
    std::string main = c.text;
    // The text of main gets a line of its own starting at column 0, so the index of '$' in it is
    // also the cursor's column. That holds as long as a row has no newline.
    const std::size_t cursor = main.find('$');
    main.erase(cursor, 1);
    const std::string file = "#beginglsl codeblock common\n"
                             "#version 330 core\n"
                             "struct Light { vec3 dir; float k; };\n"
                             "uniform Light light;\n"
                             "float shade(vec3 n) { return n.x; }\n"
                             "#endglsl\n"
                             "#beginglsl fragmentshader fs\n"
                             "uniform sampler2D tex;\n"
                             "void main() {\n" +
                             main +
                             "\n}\n"
                             "#endglsl\n";
    Settings settings;
    // The join gives "fs" its #version as well as light and shade. Without it the rows on joined
    // symbols and on built-ins of 3.30 would have nothing to rest on.
    settings.programs = {{"common+fs"}};
    Index index;
    index.update(blocks_of(file), settings);
    const std::vector<CompletionItem> items =
        index.completion({9, cursor}); // the line of main's text
    // label is a string, so == compares the text and not the pointers.
    const auto offered = [&](const char* label) {
        return std::any_of(items.begin(), items.end(),
                           [&](const CompletionItem& item) { return item.label == label; });
    };
    for (const char* label : c.offered)
        EXPECT_TRUE(offered(label)) << label;
    for (const char* label : c.notOffered)
        EXPECT_FALSE(offered(label)) << label;
}

INSTANTIATE_TEST_SUITE_P(Index, Completions, ::testing::ValuesIn(kCompletionCases), TitleName());

TEST(IndexCompletion, AnEnabledExtensionBringsItsBuiltIns) {
    // textureGather is not in 3.30 core, as the cases above show, so it is the #extension line
    // that brings it. The statement in main is unfinished, so the names must be offered while the
    // text is not valid GLSL.
    const std::string file = "#beginglsl fragmentshader fs\n"
                             "#version 330 core\n"
                             "#extension GL_ARB_texture_gather : enable\n"
                             "void main() { textureGa }\n"
                             "#endglsl\n";
    Index index;
    index.update(blocks_of(file), Settings());
    std::vector<std::string> labels;
    // The 9 is the length of "textureGa", which puts the cursor just after the last letter typed.
    for (const CompletionItem& item : index.completion(at(file, "textureGa", 0, 9))) {
        labels.push_back(item.label);
        EXPECT_EQ(item.kind, SymbolKind::BuiltinFunction);
    }
    // The whole list is compared: each name appears once however many overloads it has, and
    // nothing that does not begin with the typed letters may slip in.
    EXPECT_EQ(labels, (std::vector<std::string>{"textureGather", "textureGatherOffset"}));
}

// Two empty strings have a meaning here: an empty name expects no help at all, and an empty
// activeLabel leaves the chosen overload unchecked.
struct SignatureCase {
    const char* title;
    const char* needle; // the cursor just after it
    const char* name;
    std::size_t activeParameter;
    const char* activeLabel;
};

// After "vec3(shade(" no argument is written yet, so either overload may be the active one and no
// label is given. After "shade(pos, " the second argument has begun, and just one of the two
// overloads has a second parameter.
const SignatureCase kSignatureCases[] = {
    {"a built-in, second argument", "texture(tex, ", "texture", 1, ""},
    {"a user function of a joined block", "shade(pos, ", "shade", 1,
     "float shade(vec3 n, float k)"},
    {"a user function, first argument", "vec3(shade(", "shade", 0, ""},
    {"inside a nested call", "vec3(shade(pos, 2.0", "shade", 1, "float shade(vec3 n, float k)"},
    {"the outer call after the inner", "vec4(theColor, ", "", 0, ""},
};

class Signatures : public FileIndex, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(Signatures, TheCallsSignaturesAndItsActiveParameter) {
    const SignatureCase& c = GetParam();
    // The needle's own length is the offset, so the cursor stands just after its last byte, where
    // the next character would be typed.
    const glsl_index::SignatureHelp help =
        index_->signature_help(at(kFile, c.needle, 0, std::string(c.needle).size()));
    if (*c.name == '\0') {
        EXPECT_FALSE(help.found) << help.name; // vec4 is a constructor, not a function
        return;
    }
    ASSERT_TRUE(help.found);
    EXPECT_EQ(help.name, c.name);
    EXPECT_EQ(help.activeParameter, c.activeParameter);
    // This must hold before the index is used on the next line, so it is an ASSERT, which ends the
    // test.
    ASSERT_LT(help.activeSignature, help.signatures.size());
    const glsl_index::Signature& active = help.signatures[help.activeSignature];
    if (*c.activeLabel != '\0') {
        EXPECT_EQ(active.label, c.activeLabel);
    }
    // The active signature must have a parameter at the active position. For "shade(pos, " the
    // position is 1, so "shade(float x)", with its one parameter, would fail here.
    ASSERT_GT(active.parameters.size(), c.activeParameter);
}

INSTANTIATE_TEST_SUITE_P(Index, Signatures, ::testing::ValuesIn(kSignatureCases), TitleName());

TEST_F(FileIndex, SignatureParametersAreTheirPartsOfTheLabel) {
    // The 11 is the length of "shade(pos, ", so the cursor is in the second argument.
    const glsl_index::SignatureHelp help = index_->signature_help(at(kFile, "shade(pos, ", 0, 11));
    ASSERT_TRUE(help.found);
    const glsl_index::Signature& active = help.signatures[help.activeSignature];
    ASSERT_EQ(active.parameters.size(), 2u);
    // begin and end are byte offsets into the label, with end just past the last byte. In "float
    // shade(vec3 n, float k)" the first parameter is 12 to 18 and the second 20 to 27, which lets
    // an editor mark the active one.
    const auto part = [&](std::size_t i) {
        return active.label.substr(active.parameters[i].begin,
                                   active.parameters[i].end - active.parameters[i].begin);
    };
    EXPECT_EQ(part(0), "vec3 n");
    EXPECT_EQ(part(1), "float k");
}

// ---- quick fixes and link errors ----

struct SimilarCase {
    const char* title;
    const char* needle; // where the name stands
    const char* name;
    std::vector<std::string> expected;
};

// The needle only sets the place, and so which names can be seen; the misspelt name need not stand
// there. Two swapped letters count as one edit, so "tehColor" still finds theColor. "textur" finds
// texture but not tex, which is three letters away.
const SimilarCase kSimilarCases[] = {
    {"a letter missing", "c * vec4", "theColr", {"theColor"}},
    {"two letters swapped", "c * vec4", "tehColor", {"theColor"}},
    {"a letter too many", "c * vec4", "theColorr", {"theColor"}},
    {"a built-in", "c * vec4", "textur", {"texture"}},
    {"a joined block's function", "gl_Position = vec4(pos", "shadee", {"shade"}},
    {"nothing near", "c * vec4", "zzzz", {}},
};

class SimilarNames : public FileIndex, public ::testing::WithParamInterface<SimilarCase> {};

TEST_P(SimilarNames, OneEditAway) {
    const SimilarCase& c = GetParam();
    // The full list is compared, so a name further off that is suggested too makes the test fail.
    EXPECT_EQ(index_->similar_names(at(kFile, c.needle), c.name), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Index, SimilarNames, ::testing::ValuesIn(kSimilarCases), TitleName());

TEST_F(FileIndex, TheVersionLineTheOtherBlocksUse) {
    const std::size_t noVersion = index_->block_at(at(kFile, "gl_FragColor").line);
    const Insertion insertion = index_->version_line(noVersion);
    ASSERT_TRUE(insertion.found);
    // Of the versions in kFile, 330 core stands in four blocks, and 120 and 140 in one each.
    EXPECT_EQ(insertion.text, "#version 330 core\n");
    EXPECT_EQ(insertion.at.block, noVersion);
    // The place is the very start of the block's text, because GLSL allows nothing but comments
    // and white space before #version.
    EXPECT_EQ(where(insertion.at), where(at(kFile, "void main() { gl_FragColor")));
    // A block with its own #version gets none.
    EXPECT_FALSE(index_->version_line(index_->block_at(at(kFile, "theColor.xy").line)).found);
}

TEST_F(FileIndex, TheMissingOutputGoesAfterThePreviousStagesOutputs) {
    const std::size_t fs = index_->block_at(at(kFile, "theColor.xy").line);
    // "fs" reads normal, but no earlier stage writes it. "fs" follows "vs" in the first program
    // and "gs" in the second; the line is expected in "vs".
    const Insertion insertion = index_->missing_output(fs, "normal");
    ASSERT_TRUE(insertion.found);
    EXPECT_EQ(insertion.text, "out vec3 normal;\n");
    EXPECT_EQ(insertion.at.block, index_->block_at(at(kFile, "theColor = vec3").line));
    // The place is the start of the line after "out vec3 theColor;", so the inserted text, which
    // ends in a newline, pushes main down and leaves the existing outputs as they are.
    EXPECT_EQ(where(insertion.at), where(at(kFile, "void main()\n{\n    gl_Position")));
    EXPECT_FALSE(index_->missing_output(fs, "FragColor").found) << "an output is no input";
}

TEST(IndexQuickFix, AMissingOutputKeepsTheInterpolation) {
    // The vertex shader has no output to insert after, so the line must go below its directives:
    // an #extension has to come before the declarations.
    const std::string file = "#beginglsl vertexshader v\n"
                             "#version 330 core\n"
                             "#extension GL_ARB_explicit_attrib_location : enable\n"
                             "void main() { gl_Position = vec4(0.0); }\n"
                             "#endglsl\n"
                             "#beginglsl geometryshader g\n"
                             "#version 330 core\n"
                             "layout(points) in;\n"
                             "layout(points, max_vertices = 1) out;\n"
                             "flat in int id[];\n"
                             "void main() { EmitVertex(); }\n"
                             "#endglsl\n";
    Settings settings;
    settings.programs = {{"v", "g"}};
    Index index;
    index.update(blocks_of(file), settings);
    const Insertion insertion = index.missing_output(1, "id");
    ASSERT_TRUE(insertion.found);
    // The input of a geometry shader is an array with one element for each vertex of the
    // primitive, while the vertex shader writes a single value. So "id[]" loses its brackets, and
    // flat is kept.
    EXPECT_EQ(insertion.text, "flat out int id;\n");
    EXPECT_EQ(where(insertion.at), where(at(file, "void main() { gl_Position")));
}

// Before GLSL 1.30 an output is declared a varying (centroid the one
// interpolation kept); a shader without #version is 1.10.
TEST(IndexQuickFix, AMissingOutputOfALegacyShaderIsAVarying) {
    struct Case {
        const char* version; // the vertex shader's #version line, or ""
        const char* text;
    };
    // The fragment shader stays at 1.20 and only the version of the vertex shader changes. The
    // expected text follows the shader that gets the line: with 1.30 there it is "out", although
    // the input is still written as a varying.
    const Case cases[] = {
        {"#version 120\n", "centroid varying vec3 n;\n"},
        {"", "centroid varying vec3 n;\n"},
        {"#version 130\n", "centroid out vec3 n;\n"},
    };
    for (const Case& test : cases) {
        // Names the version line of the current case in any failure below, since all the cases run
        // in one test.
        SCOPED_TRACE(test.version);
        const std::string file = std::string("#beginglsl vertexshader v\n") + test.version +
                                 "void main() { gl_Position = vec4(0.0); }\n"
                                 "#endglsl\n"
                                 "#beginglsl fragmentshader f\n"
                                 "#version 120\n"
                                 "centroid varying vec3 n;\n"
                                 "void main() { gl_FragColor = vec4(n, 1.0); }\n"
                                 "#endglsl\n";
        Settings settings;
        settings.programs = {{"v", "f"}};
        Index index;
        index.update(blocks_of(file), settings);
        // Block 1 is the fragment shader, the second block of the text; the answer is a line for
        // block 0.
        const Insertion insertion = index.missing_output(1, "n");
        ASSERT_TRUE(insertion.found);
        EXPECT_EQ(insertion.text, test.text);
    }
}

struct GlobalCase {
    const char* title;
    const char* shader;
    const char* name;
    const char* needle; // empty: none
};

// A shader is named as in the settings, with its joins, so a uniform declared in "common" is found
// under "common+vs". theColor is in two rows: the shader given decides whether the input or the
// output is meant.
const GlobalCase kGlobalCases[] = {
    {"an input of a block", "fs", "theColor", "theColor;\nin vec3 normal"},
    {"an output of a joined shader", "common+vs", "theColor", "theColor;\nvoid main"},
    {"a uniform of its code block", "common+vs", "light", "light;"},
    {"a uniform of the block", "fs", "tex", "tex;"},
    {"a local is no global", "common+vs", "a", ""},
    {"a function is no global variable", "common+vs", "shade", ""},
    {"a shader the file lacks", "nowhere", "tex", ""},
};

class GlobalDeclarations : public FileIndex, public ::testing::WithParamInterface<GlobalCase> {};

TEST_P(GlobalDeclarations, ForTheLinkersMessages) {
    const GlobalCase& c = GetParam();
    Location found;
    // The location is an output argument and is read below only when the call returned true.
    const bool declared = index_->global_declaration(c.shader, c.name, found);
    ASSERT_EQ(declared, *c.needle != '\0');
    if (declared) {
        EXPECT_EQ(where(found), where(at(kFile, c.needle)));
    }
}

INSTANTIATE_TEST_SUITE_P(Index, GlobalDeclarations, ::testing::ValuesIn(kGlobalCases), TitleName());

// ---- broken text, and what is parsed again ----

const std::string kGood = "#beginglsl fragmentshader fs\n"
                          "#version 330 core\n"
                          "uniform float gain;\n"
                          "uniform sampler2D tex;\n"
                          "out vec4 o;\n"
                          "float half_of(float v) { return v * 0.5; }\n"
                          "void main()\n"
                          "{\n"
                          "    float level;\n"
                          "    level = half_of(gain);\n"
                          "    o = texture(tex, vec2(level)) * level;\n"
                          "}\n"
                          "#endglsl\n";

// The first match of from is replaced, so it must occur in kGood exactly as written, including its
// leading spaces.
struct BrokenCase {
    const char* title;
    const char* from; // replaced in kGood
    const char* to;
};

// Each keeps the uniform, the function, the local and the built-in known.
const BrokenCase kBrokenCases[] = {
    {"a statement half typed", "    o = texture", "    float b = \n    o = texture"},
    {"a syntax error before the uses", "uniform float gain;", "uniform float gain;\nfloat x = ;"},
    {"an unclosed call", "level = half_of(gain);", "level = half_of(gain;"},
    {"a #version being typed", "#version 330 core", "#version 33"},
    {"a directive misspelt", "#version 330 core", "#versio 330 core"},
};

class BrokenText : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenText, KeepsWhatItKnew) {
    const BrokenCase& c = GetParam();
    Index index;
    // The good text comes first, so the index has one full parse to fall back on when the broken
    // text replaces it.
    index.update(blocks_of(kGood), Settings());
    std::string broken = kGood;
    broken.replace(broken.find(c.from), std::string(c.from).size(), c.to);
    index.update(blocks_of(broken), Settings());

    // All places are looked up in the broken text. Some rows add a line, and there the answers
    // must be at the new places and not at those of the last good parse. The 2 steps over the
    // parenthesis and into the name.
    const glsl_index::Hover uniform = index.hover(at(broken, "(gain", 0, 2));
    ASSERT_TRUE(uniform.found);
    EXPECT_EQ(uniform.declarations.front(), "uniform float gain");
    const std::vector<Location> local = index.definition(at(broken, "level)) *"));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(where(local[0]), where(at(broken, "level;")));
    const std::vector<Location> function = index.definition(at(broken, "half_of(gain"));
    ASSERT_EQ(function.size(), 1u);
    EXPECT_EQ(where(function[0]), where(at(broken, "half_of(float")));
    const glsl_index::Hover builtIn = index.hover(at(broken, "texture", 0, 1));
    ASSERT_TRUE(builtIn.found) << "the built-ins of the last good parse";
    EXPECT_EQ(builtIn.kind, SymbolKind::BuiltinFunction);
    // The declaration, the assignment, and the two uses in the line of texture. A statement that
    // does not parse must not hide the uses before or after it.
    EXPECT_EQ(index.references(at(broken, "level;")).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Index, BrokenText, ::testing::ValuesIn(kBrokenCases), TitleName());

TEST(IndexBroken, ABlockNeverParsedHasItsScannerOnly) {
    // The first and only text has a syntax error in main, so unlike in the cases above there is no
    // earlier parse to draw on.
    const std::string file = "#beginglsl fragmentshader fs\n"
                             "#version 330 core\n"
                             "uniform float gain;\n"
                             "void main() { float x = gain * ; }\n"
                             "#endglsl\n";
    Index index;
    index.update(blocks_of(file), Settings());
    // The hover has to come from reading the declaration in the broken text itself.
    const glsl_index::Hover hover = index.hover(at(file, "gain *", 0, 1));
    ASSERT_TRUE(hover.found);
    EXPECT_EQ(hover.declarations.front(), "uniform float gain");
}

TEST(IndexUpdate, OnlyChangedShadersAreParsedAgain) {
    std::string file;
    // The shaders differ in their name and in one number, so that each can be changed without
    // touching the others.
    for (int i = 0; i < 5; ++i)
        file += "#beginglsl fragmentshader f" + std::to_string(i) +
                "\n#version 330 core\nout vec4 o;\nvoid main() { o = vec4(" + std::to_string(i) +
                ".0); }\n#endglsl\n";
    Index index;
    const glsl_index::UpdateStats first = index.update(blocks_of(file), Settings());
    EXPECT_EQ(first.blocksScanned, 5u);
    EXPECT_EQ(first.shadersParsed, 5u);
    const glsl_index::UpdateStats same = index.update(blocks_of(file), Settings());
    // Updating with equal text is expected to cost no work, which lets a caller send the whole
    // file after each change.
    EXPECT_EQ(same.blocksScanned, 0u);
    EXPECT_EQ(same.shadersParsed, 0u);

    std::string changed = file;
    // The 9 is the length of "vec4(3.0)". The new text is as long, so nothing else in the file
    // moves and the edit touches block f3 alone.
    changed.replace(changed.find("vec4(3.0)"), 9, "vec4(9.0)");
    const glsl_index::UpdateStats one = index.update(blocks_of(changed), Settings());
    EXPECT_EQ(one.blocksScanned, 1u);
    EXPECT_EQ(one.shadersParsed, 1u);

    // A block that only moved is neither scanned nor parsed again.
    const glsl_index::UpdateStats moved =
        index.update(blocks_of("A new first line.\n" + changed), Settings());
    EXPECT_EQ(moved.blocksScanned, 0u);
    EXPECT_EQ(moved.shadersParsed, 0u);
    // Although nothing was scanned or parsed, the answers must follow the move: the cursor here is
    // one line lower than before.
    EXPECT_TRUE(index.hover(at("A new first line.\n" + changed, "o = vec4(9", 0, 0)).found);

    // New settings parse the shaders again: a define changes what they say.
    Settings defined;
    defined.defines = {"SCALE=2.0"};
    // The blocks have not changed since the last update, so the five parses come from the new
    // define alone.
    EXPECT_EQ(index.update(blocks_of(changed), defined).shadersParsed, 5u);
}

TEST(IndexUpdate, ChangingACodeBlockParsesTheShadersJoinedToIt) {
    const std::string file =
        "#beginglsl codeblock common\n#version 330 core\nfloat k() { return 1.0; }\n"
        "#endglsl\n"
        "#beginglsl vertexshader v\nvoid main() { gl_Position = vec4(k()); }\n#endglsl\n"
        "#beginglsl fragmentshader f\nout vec4 o;\nvoid main() { o = vec4(k()); }\n"
        "#endglsl\n";
    Settings settings;
    settings.programs = {{"common+v", "common+f"}};
    Index index;
    // The file has three blocks but two shaders: the code block is parsed as part of each shader
    // that joins it, not by itself.
    EXPECT_EQ(index.update(blocks_of(file), settings).shadersParsed, 2u);
    std::string changed = file;
    changed.replace(changed.find("1.0"), 3, "2.0");
    // The edit is in "common" and the text of "v" and "f" is the same as before, yet both must be
    // parsed again, because it is part of what each of them compiles.
    EXPECT_EQ(index.update(blocks_of(changed), settings).shadersParsed, 2u);
    // The definition in "common" and one call in each of the two shaders, which shows that both
    // joins still hold after the second update.
    EXPECT_EQ(index.references(at(changed, "k() {")).size(), 3u);
}

TEST(IndexDefines, ADefineOfTheSettingsIsKnown) {
    const std::string file = "#beginglsl fragmentshader f\n#version 330 core\nout vec4 o;\n"
                             "void main() { o = vec4(SCALE); }\n#endglsl\n";
    Settings settings;
    // One define with a value and one without, the two forms a setting can take here.
    settings.defines = {"SCALE=2.0", "FAST"};
    Index index;
    index.update(blocks_of(file), settings);
    const glsl_index::Hover hover = index.hover(at(file, "SCALE", 0, 1));
    ASSERT_TRUE(hover.found);
    EXPECT_EQ(hover.kind, SymbolKind::Macro);
    // The define has no line in the file, so it is shown as the directive it stands for, with the
    // "=" of the setting written as a space.
    EXPECT_EQ(hover.declarations, std::vector<std::string>{"#define SCALE 2.0"});
}

TEST(IndexThreads, IndexesUpdatedOnThreadsOfTheirOwn) {
    // glslang's pools are per thread: each Index parses on the thread that
    // updates it, and its queries touch no glslang memory afterwards, so
    // another thread may ask them.
    const int kThreads = 4;
    // The vector has its full size before the first thread starts. Growing it later would move the
    // elements while threads are using them.
    std::vector<Index> indexes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // vector is captured by reference because the results must land in it.
        threads.emplace_back([&indexes, t] {
            std::string file = kFile;
            // Each thread gets a different number, from 0.5 to 3.5, in place of 2.0. The length
            // stays three bytes, so places looked up in kFile below are right for every copy.
            file.replace(file.find("2.0))"), 3, std::to_string(t) + ".5");
            indexes[static_cast<std::size_t>(t)].update(blocks_of(file), file_settings());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Index& index : indexes) {
        const glsl_index::Hover hover = index.hover(at(kFile, "texture(tex", 0, 1));
        ASSERT_TRUE(hover.found);
        EXPECT_EQ(hover.kind, SymbolKind::BuiltinFunction);
        // The definition and its call in "vs", so the join between blocks has come through the
        // parse on the other thread.
        EXPECT_EQ(index.references(at(kFile, "shade(vec3 n")).size(), 2u);
    }
}

TEST(IndexBroken, EveryPrefixOfABlockAsItIsTyped) {
    // A block typed from its first byte to its last: each text is indexed,
    // and every query at every place of it answers without fault.
    const std::string text =
        "#version 330 core\n"
        "struct L { vec3 d; };\n"
        "uniform L l[2];\n"
        "/* a comment */ in vec3 n;\n"
        "out vec4 o;\n"
        "float f(vec3 v, float k) { float a; a = dot(v, l[0].d) * k; return a; }\n"
        "void main() {\n"
        "    for (int i = 0; i < 2; ++i) o += vec4(f(n, float(i)));\n"
        "}\n";
    // One index takes all the prefixes in turn, so each text is also an edit of the one before,
    // with whatever the index kept from it.
    Index index;
    // Runs from the empty text up to and including the whole one, so both ends are tried.
    for (std::size_t length = 0; length <= text.size(); ++length) {
        Block block;
        block.name = "typed";
        block.type = BlockType::Fragment;
        // The block is built by hand without markers around it, so the places below are counted
        // from the first line of this text.
        block.text = text.substr(0, length);
        index.update({block}, Settings());
        std::size_t line = 0, column = 0;
        // The place after the last byte is asked too, since that is where the cursor stands while
        // typing. The loop variable hides the helper at() inside this loop.
        for (std::size_t at = 0; at <= length; ++at) {
            const Position position{line, column};
            // The answers are dropped on purpose: at most of these places nothing definite can be
            // expected, and the check is that each call returns.
            index.hover(position);
            index.references(position);
            index.completion(position);
            index.signature_help(position);
            // The text is read only below length, as the last place has no byte of this prefix
            // under it. A newline starts the next line at column 0, which keeps the position in
            // step with the byte offset.
            if (at < length && text[at] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
    }
    // After all the broken prefixes the complete text must give full answers again; here the
    // member d, reached through an array element.
    const glsl_index::Hover hover = index.hover(at(text, "d) * k", 0, 0));
    ASSERT_TRUE(hover.found);
    EXPECT_EQ(hover.declarations.front(), "vec3 d");
    // The declaration of i, the condition, the increment and the use in float(i), all in the one
    // for statement.
    EXPECT_EQ(index.references(at(text, "i < 2")).size(), 4u);
}

} // namespace
