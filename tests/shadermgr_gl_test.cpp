// Compiling, linking and releasing through the shader manager, on a real
// OpenGL context, from a multi-block file of its own.

#include "GlShaderBuild.h"
#include "GlShaderMgr.h"
#include "allocation_count.h"
#include "block_compile.h"
#include "capture.h"
#include "files.h"
#include "gl_context.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Blocks picked so that they combine or clash in known ways. vs hands a vec3 color to fs or gs, gs
// passes it on as gsColor to fsAfterGs, and fsVec4Color compiles by itself but cannot link with vs
// because it reads a vec4. fsCallsHelper has no version line and no body for helperColor, so
// header must come before it and one of the helper blocks supplies the body. notes holds just a
// comment, so it may stand before a block that opens with its version line.
const char* const kTestFile = R"(Blocks for the shader manager's tests.

#beginglsl codeblock notes
// Comments may come before the version line.
#endglsl

#beginglsl codeblock header
#version 330 core
#endglsl

#beginglsl codeblock colorHelper
vec3 helperColor() { return vec3(0.0, 0.0, 1.0); }
#endglsl

#beginglsl codeblock otherColorHelper
vec3 helperColor() { return vec3(1.0, 1.0, 0.0); }
#endglsl

#beginglsl vertexshader vs
#version 330 core
layout (location = 0) in vec3 pos;
out vec3 color;
void main() { gl_Position = vec4(pos, 1.0); color = vec3(1.0, 0.0, 0.0); }
#endglsl

#beginglsl fragmentshader fs
#version 330 core
in vec3 color;
out vec4 fragColor;
void main() { fragColor = vec4(color, 1.0); }
#endglsl

#beginglsl fragmentshader fsGreen
#version 330 core
out vec4 fragColor;
void main() { fragColor = vec4(0.0, 1.0, 0.0, 1.0); }
#endglsl

#beginglsl fragmentshader fsCallsHelper
vec3 helperColor();
out vec4 fragColor;
void main() { fragColor = vec4(helperColor(), 1.0); }
#endglsl

#beginglsl fragmentshader fsVec4Color
#version 330 core
in vec4 color;
out vec4 fragColor;
void main() { fragColor = color; }
#endglsl

#beginglsl fragmentshader fsBroken
#version 330 core
void main() { this is not GLSL; }
#endglsl

#beginglsl geometryshader gs
#version 330 core
layout (triangles) in;
layout (triangle_strip, max_vertices = 3) out;
in vec3 color[];
out vec3 gsColor;
void main()
{
    for (int i = 0; i < 3; ++i) {
        gl_Position = gl_in[i].gl_Position;
        gsColor = color[i];
        EmitVertex();
    }
    EndPrimitive();
}
#endglsl

#beginglsl fragmentshader fsAfterGs
#version 330 core
in vec3 gsColor;
out vec4 fragColor;
void main() { fragColor = vec4(gsColor, 1.0); }
#endglsl
)";

// Fixed first line of a failed compile's report; the driver's own log follows it, so tests compare
// this part exactly and the log loosely.
const std::string kCompileFailed = "GlShaderMgr compilation::Shader compilation failed!\n";

// Reads the table as it stands at the call, so an expected text built with it follows any edit
// made to the records by hand. The first record of that name wins. An unknown name marks the test
// as failed and gives an empty string, without ending the test.
std::string text_of(const std::string& block) {
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList) {
        if (info.shaderName == block)
            return info.sourceCode;
    }
    ADD_FAILURE() << "no block " << block;
    return "";
}

// Gives the shader kept in the block's own record, 0 when none is kept. A missing block also gives
// 0, but adds a failure first, so a misspelt name cannot pass a comparison with 0.
GLuint record_shader(const std::string& block) {
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList) {
        if (info.shaderName == block)
            return info.shaderObject;
    }
    ADD_FAILURE() << "no block " << block;
    return 0;
}

// Gives a reference into the table itself, so a change through it is a change the manager sees.
// The name must be in the table, since the result of the search is dereferenced as it is. Do not
// hold the reference across an erase or a push_back.
ShdrInfo& record_named(const std::string& name) {
    auto& list = GlShaderMgr::shaderInfoList;
    return *std::find_if(list.begin(), list.end(),
                         [&](const ShdrInfo& info) { return info.shaderName == name; });
}

std::string source_of(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    // The length OpenGL reports includes the closing null and is 0 for a shader without source.
    // One zeroed character is then still allocated, so the return below reads a valid empty
    // string.
    std::vector<char> text(length > 0 ? length : 1, '\0');
    glGetShaderSource(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
    return text.data();
}

// How many OpenGL shader or program objects `body` creates. Mesa hands out
// names in one rising sequence for both, so a probe before and after shows
// any object made in between.
int objects_created_by(const std::function<void()>& body) {
    const GLuint before = glCreateProgram();
    body();
    const GLuint after = glCreateProgram();
    glDeleteProgram(before);
    glDeleteProgram(after);
    // With before at 7 and after at 10, the names 8 and 9 were handed out in between: 10 - 7 - 1 =
    // 2. Objects that the body has already deleted are counted as well, and both probes stay alive
    // until the second name is known.
    return static_cast<int>(after - before) - 1;
}

// How many of the OpenGL shader and program objects that `body` creates are
// still alive after it: every name handed out in between is looked at.
int objects_left_by(const std::function<void()>& body) {
    const GLuint before = glCreateProgram();
    body();
    const GLuint after = glCreateProgram();
    int live = 0;
    // Runs strictly between the two probes, so neither is counted. A shader that is marked for
    // deletion but still attached to a program counts as alive, because glIsShader still says yes
    // to it.
    for (GLuint name = before + 1; name < after; ++name)
        live += glIsShader(name) || glIsProgram(name) ? 1 : 0;
    glDeleteProgram(before);
    glDeleteProgram(after);
    return live;
}

// Draws a triangle over the middle of the framebuffer with `program` and
// returns the colour of the middle pixel.
Pixel draw_with(GLuint program);

// The report of one failed compile: the fixed lines around the driver's log.
void expect_compile_failure(const std::string& out, const std::string& firstName) {
    const std::string tail = "\n   Above errors from compiling: " + firstName + ".\n";
    // Strictly greater, so at least one character of driver log must stand between the two fixed
    // parts. It also has to stop the helper here, because out.size() - tail.size() below would
    // wrap around for a shorter text. A fatal failure leaves this helper alone; the calling test
    // goes on.
    ASSERT_GT(out.size(), kCompileFailed.size() + tail.size()) << out;
    EXPECT_EQ(out.compare(0, kCompileFailed.size(), kCompileFailed), 0) << out;
    EXPECT_EQ(out.compare(out.size() - tail.size(), tail.size(), tail), 0) << out;
}

// Gives each test a context, an empty manager and then the blocks of kTestFile. Tests go through
// compile and link below, which leave what the manager printed in out and err, so those must be
// checked before the next call of either replaces them.
class ShaderMgrTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        // Skipping or failing fatally in the base class returns control to this function like any
        // other return, so it has to be asked about before anything here uses the context.
        if (IsSkipped() || HasFatalFailure())
            return;
        reset_shader_manager();
        const std::string file = dir.write("test.glsl", kTestFile);
        ASSERT_TRUE(capture_output([&] { GlShaderMgr::LoadShaderSource(file); }).err.empty());
    }
    void TearDown() override {
        // Reset first, while the context of the base class is still there: this undoes SetUp in
        // reverse order.
        reset_shader_manager();
        GlContextTest::TearDown();
    }

    // `failing` may arm allocation failures (allocation_count.h) for the
    // manager's call alone.
    GLuint compile(
        std::vector<const char*> names, const std::function<void()>& failing = [] {}) {
        // Runs one CompileShader request with its output captured. The allocation failures are
        // armed as the last step before the manager's call and disarmed as the first step after
        // it, so neither the vector of names nor the strings stored in out and err can be hit by
        // them.
        GLuint shader = 0;
        const CapturedOutput output = capture_output([&] {
            failing();
            shader = GlShaderMgr::CompileShader(static_cast<int>(names.size()), names.data());
            stop_failing_allocations();
        });
        out = output.out;
        err = output.err;
        return shader;
    }

    GLuint link(
        std::vector<GLuint> shaders, const std::function<void()>& failing = [] {}) {
        // Works as compile does, for LinkShaderProgram. In a call such as link({vs,
        // compile({"fs"})}) the inner compile runs first and its output is then overwritten, so
        // out and err describe the link. An empty list reaches the manager as a count of 0.
        GLuint program = 0;
        const CapturedOutput output = capture_output([&] {
            failing();
            program =
                GlShaderMgr::LinkShaderProgram(static_cast<int>(shaders.size()), shaders.data());
            stop_failing_allocations();
        });
        out = output.out;
        err = output.err;
        return program;
    }

    // Holds the shader files a test writes; SetUp puts test.glsl here, and tests that read a
    // second file add it under another name.
    TempDir dir;
    // Standard output of the latest compile or link. Compiler and linker reports arrive here, as
    // do refusals to link, while errors about block names go to err.
    std::string out;
    std::string err;
};

TEST_F(ShaderMgrTest, BlockCompiledOnceIsHandedOutAgainSilently) {
    const GLuint vs = compile({"vs"});
    ASSERT_NE(vs, 0u);
    EXPECT_EQ(out + err, "");
    EXPECT_TRUE(glIsShader(vs));
    // A block compiled by itself is kept in its own record. Lists of several names are kept apart
    // from the records, as later tests check.
    EXPECT_EQ(record_shader("vs"), vs);
    EXPECT_EQ(source_of(vs), text_of("vs"));

    EXPECT_EQ(objects_created_by([&] { EXPECT_EQ(compile({"vs"}), vs); }), 0);
    EXPECT_EQ(out + err, "");
}

TEST_F(ShaderMgrTest, FailedCompileReportsOnEveryRequest) {
    // By itself and after a code block: the report names the first block.
    for (const std::vector<const char*>& names :
         std::vector<std::vector<const char*>>{{"fsBroken"}, {"notes", "fsBroken"}}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Exactly one new object for each attempt: a failure is not remembered, so the second
            // request goes to the compiler again and prints the full report again. The record
            // stays at 0 for the same reason.
            EXPECT_EQ(objects_created_by([&] { EXPECT_EQ(compile(names), 0u); }), 1);
            expect_compile_failure(out, names[0]);
            EXPECT_EQ(err, "");
            EXPECT_EQ(record_shader("fsBroken"), 0u);
        }
    }
}

// One refused request, used by two tests: through the manager it must print err, and through the
// build core it must give problem and at without printing.
struct NameErrorCase {
    const char* title;
    std::vector<const char*> names;
    std::string err;
    GlBlockProblem problem; // as the build core gives it, with nothing printed
    // Index in names of the name that decided the problem. For two shader types it is the second
    // of them: fs, notes, fsGreen gives 2.
    int at;
};

const std::string kNoShader = "GlShaderMgr::CompileShader: No shader with name '";
const std::string kNullName = "GlShaderMgr::CompileShader: Null shader name not permitted.\n";
const std::string kTwoShaderTypes =
    "GlShaderMgr::CompileShader: Found two code blocks specifying shader type: should be exactly "
    "one!\n";

// The cases also pin down the order of the checks. Names are looked at from left to right and the
// first problem ends the search, so vs, fs, absent stops at 1 and absent is not reported. That no
// block has a shader type is known only after the whole list, so header, absent reports the
// missing name at 1 and not the lone code block at 0. An empty name is treated like a null one.
const NameErrorCase kNameErrors[] = {
    {"letter case differs", {"VS"}, kNoShader + "VS.\n", GlBlockProblem::NoSuchBlock, 0},
    {"empty name", {""}, kNullName, GlBlockProblem::NullName, 0},
    {"null name", {nullptr}, kNullName, GlBlockProblem::NullName, 0},
    {"null name after good ones",
     {"header", "vs", nullptr},
     kNullName,
     GlBlockProblem::NullName,
     2},
    {"lone code block",
     {"header"},
     "GlShaderMgr::CompileShader: Cannot compile code block 'header' by itself!\n",
     GlBlockProblem::NoShaderType,
     0},
    {"only code blocks",
     {"header", "colorHelper"},
     "GlShaderMgr::CompileShader: Cannot compile code block 'header' by itself!\n",
     GlBlockProblem::NoShaderType,
     0},
    {"missing name among code blocks",
     {"header", "absent"},
     kNoShader + "absent.\n",
     GlBlockProblem::NoSuchBlock,
     1},
    {"two shader-type blocks, later names not looked up",
     {"vs", "fs", "absent"},
     kTwoShaderTypes,
     GlBlockProblem::TwoShaderTypes,
     1},
    {"two blocks of the same shader type",
     {"fs", "notes", "fsGreen"},
     kTwoShaderTypes,
     GlBlockProblem::TwoShaderTypes,
     2},
};

class CompileNameErrors : public ShaderMgrTest,
                          public ::testing::WithParamInterface<NameErrorCase> {};

TEST_P(CompileNameErrors, OneLineOnStandardErrorNothingCompiled) {
    EXPECT_EQ(objects_created_by([&] { EXPECT_EQ(compile(GetParam().names), 0u); }), 0);
    EXPECT_EQ(err, GetParam().err);
    EXPECT_EQ(out, "");
    // Looks at the whole table because some lists have a good shader block before the bad name,
    // such as header, vs, null. That block must not have been compiled on the way.
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList)
        EXPECT_EQ(info.shaderObject, 0u) << info.shaderName;
}

TEST_P(CompileNameErrors, BuildCoreGivesTheSameProblemAsData) {
    GlBlockList list;
    const CapturedOutput output = capture_output([&] {
        EXPECT_EQ(objects_created_by([&] {
                      const GlBlockTable table(GlShaderMgr::shaderInfoList);
                      list = GlShaderBuild::FindBlocks(table,
                                                       static_cast<int>(GetParam().names.size()),
                                                       GetParam().names.data());
                      // A list that carries a problem may be passed straight on: CompileBlocks
                      // answers with object 0 and makes no OpenGL object, so a caller can look at
                      // the problem afterwards.
                      EXPECT_EQ(GlShaderBuild::CompileBlocks(list).object, 0u);
                  }),
                  0);
    });
    EXPECT_EQ(output.out + output.err, "");
    EXPECT_EQ(list.problem, GetParam().problem);
    EXPECT_EQ(list.at, GetParam().at);
}

INSTANTIATE_TEST_SUITE_P(Names, CompileNameErrors, ::testing::ValuesIn(kNameErrors), TitleName());

// The first compile makes the manager look names up before the table changes. A lookup remembered
// from then would still find fsGreen and miss fsRenamed, so the requests after the renaming show
// that the names are matched against the records as they are now.
TEST_F(ShaderMgrTest, RecordsEditedByHandAreFoundAsTheyStand) {
    ASSERT_NE(compile({"vs"}), 0u) << out; // the names have been looked up once
    auto& list = GlShaderMgr::shaderInfoList;
    const auto record = [&](const std::string& name) {
        return std::find_if(list.begin(), list.end(),
                            [&](const ShdrInfo& info) { return info.shaderName == name; });
    };
    record("fsGreen")->shaderName = "fsRenamed";
    // A second "vs", after the first: the first is the one found.
    record("fsVec4Color")->shaderName = "vs";

    const GLuint renamed = compile({"fsRenamed"});
    ASSERT_NE(renamed, 0u) << out << err;
    // text_of searches by the new name too, so this is the unchanged text of the former fsGreen
    // record.
    EXPECT_EQ(source_of(renamed), text_of("fsRenamed"));
    EXPECT_EQ(compile({"fsGreen"}), 0u);
    EXPECT_EQ(err, kNoShader + "fsGreen.\n");
    GLint type = 0;
    glGetShaderiv(compile({"vs"}), GL_SHADER_TYPE, &type);
    EXPECT_EQ(type, GL_VERTEX_SHADER);
}

TEST_F(ShaderMgrTest, CountBelowOneReadsNoNames) {
    // The count is judged before the array: a null pointer with 0 or -1 gives the message about
    // the count, not the one about a null array.
    for (int count : {0, -1}) {
        // Starts at 1 so that the 0 checked below must have come from the call.
        GLuint shader = 1;
        const CapturedOutput output = capture_output([&] {
            EXPECT_EQ(
                objects_created_by([&] { shader = GlShaderMgr::CompileShader(count, nullptr); }),
                0);
        });
        EXPECT_EQ(shader, 0u);
        EXPECT_EQ(output.err, "GlShaderMgr::CompileShader: At least one shader name is needed.\n");
        EXPECT_EQ(output.out, "");
    }
}

TEST_F(ShaderMgrTest, NullArraysGiveOneLineAndZero) {
    GLuint result = 1;
    CapturedOutput output;
    EXPECT_EQ(objects_created_by([&] {
                  output = capture_output([&] { result = GlShaderMgr::CompileShader(1, nullptr); });
              }),
              0);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(output.err,
              "GlShaderMgr::CompileShader: Null array of shader names not permitted.\n");
    EXPECT_EQ(output.out, "");

    result = 1;
    EXPECT_EQ(objects_created_by([&] {
                  output =
                      capture_output([&] { result = GlShaderMgr::LinkShaderProgram(1, nullptr); });
              }),
              0);
    EXPECT_EQ(result, 0u);
    // The link reports on standard output, whereas the same mistake in a compile is reported on
    // standard error above. Callers that read these streams depend on the difference.
    EXPECT_EQ(output.out, "GlShaderMgr::LinkShaderProgram: Null array of shaders not permitted.\n");
    EXPECT_EQ(output.err, "");
    EXPECT_TRUE(GlShaderMgr::programList.empty());
}

TEST_F(ShaderMgrTest, TypeIndexOutOfRangeGivesOneLineAndZero) {
    // A record edited by hand, even one whose shader is kept, alone or
    // behind a code block.
    ASSERT_NE(compile({"vs"}), 0u) << out;
    // The shader of vs is already kept at this point, so the index has to be checked before a kept
    // shader is handed out. Behind a code block the message still names vs, the block with the bad
    // index, and not header, the first name of the list.
    for (int typeIndex : {7, 4, -1, 1000000}) {
        record_named("vs").typeIndex = typeIndex;
        for (const std::vector<const char*>& names :
             std::vector<std::vector<const char*>>{{"vs"}, {"header", "vs"}}) {
            EXPECT_EQ(objects_created_by([&] { EXPECT_EQ(compile(names), 0u); }), 0);
            EXPECT_EQ(err, "GlShaderMgr::CompileShader: Invalid shader type index " +
                               std::to_string(typeIndex) + " of code block 'vs'.\n");
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(ShaderMgrTest, SeveralBlocksReachTheCompilerInNameOrder) {
    // Code blocks before and after the shader-type block.
    const GLuint fs = compile({"header", "fsCallsHelper", "colorHelper"});
    ASSERT_NE(fs, 0u) << out;
    EXPECT_EQ(out + err, "");
    // The texts are joined in the order of the request and not of the table: in the file
    // colorHelper stands before fsCallsHelper, here its text comes last.
    EXPECT_EQ(source_of(fs), text_of("header") + text_of("fsCallsHelper") + text_of("colorHelper"));
    // The shader of a list is not written into the records of its blocks. If it were, asking for
    // one of them alone would hand out a shader built from other texts as well.
    EXPECT_EQ(record_shader("colorHelper"), 0u);
    EXPECT_EQ(record_shader("fsCallsHelper"), 0u);

    GLint type = 0;
    glGetShaderiv(fs, GL_SHADER_TYPE, &type);
    EXPECT_EQ(type, GL_FRAGMENT_SHADER);

    // The same list again is the same shader.
    EXPECT_EQ(objects_created_by([&] {
                  EXPECT_EQ(compile({"header", "fsCallsHelper", "colorHelper"}), fs);
              }),
              0);
    EXPECT_EQ(out + err, "");

    // A list that shares only its first names is another shader.
    const GLuint shorter = compile({"header", "fsCallsHelper"});
    ASSERT_NE(shorter, 0u) << out;
    EXPECT_NE(shorter, fs);
    EXPECT_EQ(source_of(shorter), text_of("header") + text_of("fsCallsHelper"));
}

// Ways a caller changes the table between compiles of one list of names.
struct TableEdit {
    const char* title;
    std::function<void(TempDir&)> edit;
};

const TableEdit kTableEdits[] = {
    {"emptied and another file read",
     [](TempDir& dir) {
         GlShaderMgr::shaderInfoList.clear();
         const std::string other = dir.write(
             "other.glsl", "#beginglsl codeblock header\n#version 330 core\n#endglsl\n"
                           "#beginglsl fragmentshader fsCallsHelper\nvec3 helperColor();\n"
                           "out vec4 c;\nvoid main() { c = vec4(helperColor(), 0.5); }\n"
                           "#endglsl\n"
                           "#beginglsl codeblock colorHelper\n"
                           "vec3 helperColor() { return vec3(0.5); }\n#endglsl\n");
         ASSERT_EQ(capture_output([&] { GlShaderMgr::LoadShaderSource(other); }).err, "");
     }},
    {"record erased and pushed back edited",
     [](TempDir&) {
         auto& list = GlShaderMgr::shaderInfoList;
         // A copy, not a reference, because the record is erased from the list before the edited
         // one is pushed back. The name then stands at the end of the table, so its position
         // changes along with its text.
         ShdrInfo edited = record_named("colorHelper");
         edited.sourceCode = "vec3 helperColor() { return vec3(0.25); }\n";
         list.erase(std::find_if(list.begin(), list.end(), [](const ShdrInfo& info) {
             return info.shaderName == "colorHelper";
         }));
         list.push_back(edited);
     }},
    {"records renamed",
     [](TempDir&) {
         // Swaps the names and leaves the texts and positions alone: colorHelper now stands for
         // the body that returns vec3(1.0, 1.0, 0.0). The number of records and the set of names
         // stay the same, so neither can reveal the edit.
         std::swap(record_named("colorHelper").shaderName,
                   record_named("otherColorHelper").shaderName);
     }},
};

class SeveralBlocksAfterTableEdit : public ShaderMgrTest,
                                    public ::testing::WithParamInterface<TableEdit> {};

TEST_P(SeveralBlocksAfterTableEdit, CompilesTheTextsAsTheTableNowStands) {
    const std::vector<const char*> names = {"header", "fsCallsHelper", "colorHelper"};
    const GLuint before = compile(names);
    ASSERT_NE(before, 0u) << out;
    GetParam().edit(dir);
    // A fatal assertion inside an edit leaves just the edit's lambda, so the test must look for it
    // here and stop by itself.
    if (HasFatalFailure())
        return;

    // Built after the edit, so it holds the new texts that the next compile has to use.
    const std::string texts = text_of("header") + text_of("fsCallsHelper") + text_of("colorHelper");
    const GLuint after = compile(names);
    ASSERT_NE(after, 0u) << out << err;
    EXPECT_NE(after, before);
    EXPECT_EQ(source_of(after), texts);
    EXPECT_EQ(compile(names), after) << "kept under its new texts";
}

INSTANTIATE_TEST_SUITE_P(Edits, SeveralBlocksAfterTableEdit, ::testing::ValuesIn(kTableEdits),
                         TitleName());

TEST_F(ShaderMgrTest, BlockAloneAfterAListEndingInItGetsItsOwnText) {
    // fs is the block with the shader type in this list, so its record is the one that could
    // wrongly receive the list's shader. The request for fs alone would then get the text of notes
    // as well.
    const GLuint listed = compile({"notes", "fs"});
    ASSERT_NE(listed, 0u) << out;
    EXPECT_EQ(source_of(listed), text_of("notes") + text_of("fs"));

    const GLuint alone = compile({"fs"});
    ASSERT_NE(alone, 0u) << out;
    EXPECT_NE(alone, listed);
    EXPECT_EQ(source_of(alone), text_of("fs"));
    EXPECT_EQ(record_shader("fs"), alone);

    // And the list still gets its own shader afterwards.
    EXPECT_EQ(compile({"notes", "fs"}), listed);
}

TEST_F(ShaderMgrTest, ObjectThatIsNoShaderIsReported) {
    // A shader type the driver refuses makes glCreateShader give 0.
    const GLenum saved = GlShaderMgr::glShaderTypes[2];
    GlShaderMgr::glShaderTypes[2] = 0x1234;
    const GLuint shader = compile({"gs"});
    GlShaderMgr::glShaderTypes[2] = saved;
    EXPECT_EQ(shader, 0u);
    EXPECT_EQ(out, "GlShaderMgr compilation: Not a shader! Possibly an allocation error.\n"
                   "   Above errors from compiling: gs.\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(record_shader("gs"), 0u);
}

TEST_F(ShaderMgrTest, LinkedProgramsAreListedInLinkOrder) {
    const GLuint vs = compile({"vs"});
    const GLuint fs = compile({"fs"});
    const GLuint fsGreen = compile({"fsGreen"});
    const GLuint gs = compile({"gs"});
    const GLuint fsAfterGs = compile({"fsAfterGs"});
    ASSERT_TRUE(vs && fs && fsGreen && gs && fsAfterGs);

    std::vector<GLuint> linked;
    // vs takes part in all three programs, which shows that a shader stays usable after a link.
    // The second list has the fragment shader first, so the order of stages does not matter, and
    // the third adds a geometry stage between the two.
    for (const std::vector<GLuint>& shaders :
         std::vector<std::vector<GLuint>>{{vs, fs}, {fsGreen, vs}, {vs, gs, fsAfterGs}}) {
        const GLuint program = link(shaders);
        ASSERT_NE(program, 0u) << out;
        EXPECT_EQ(out + err, "");
        EXPECT_TRUE(glIsProgram(program));
        GLint attached = 0;
        // The shaders are still attached after the link. This is why deleting one of them later
        // only marks it until its programs let go.
        glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
        EXPECT_EQ(attached, static_cast<GLint>(shaders.size()));
        linked.push_back(program);
        // Compared inside the loop, so each link must add its program at the end and leave the
        // earlier ones in place.
        EXPECT_EQ(GlShaderMgr::programList, linked);
    }
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0) << "linking makes no program current";
}

TEST_F(ShaderMgrTest, LinkRefusalsPrintOneLineAndCreateNoProgram) {
    const GLuint vs = compile({"vs"});
    ASSERT_NE(vs, 0u);
    // The object of a failed compile: it exists but did not compile.
    const GLuint broken = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = "#version 330 core\nvoid main() { nonsense }\n";
    glShaderSource(broken, 1, &text, nullptr);
    glCompileShader(broken);

    const std::string notValid =
        "GlShaderMgr::check_ok_to_link: Shader is not valid or did not compile. \n";
    const std::string sameType =
        "GlShaderMgr::check_ok_to_link: Cannot link with two shaders of the same type!\n";
    // What each list of shaders must print on standard output. In the case of 0 and 0xBAD neither
    // shader is valid, yet one line is expected, so the check ends at the first bad shader. The
    // cases that start with vs show that the second shader is examined too.
    const struct {
        std::vector<GLuint> shaders;
        std::string out;
    } cases[] = {
        {{vs, vs}, sameType},
        {{0, 0xBAD}, notValid},
        {{vs, 0}, notValid},
        {{vs, broken}, notValid},
        {{}, "GlShaderMgr::LinkShaderProgram: At least one shader is needed.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(objects_created_by([&] { EXPECT_EQ(link(c.shaders), 0u); }), 0);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, "");
        EXPECT_TRUE(GlShaderMgr::programList.empty());
    }
    glDeleteShader(broken);
}

TEST_F(ShaderMgrTest, FailedLinkPrintsTheLinkersLogAndIsNotListed) {
    // Linked first so that the program list is not empty when the next link fails: the failure
    // must neither add to the list nor drop what is in it.
    const GLuint good = link({compile({"vs"}), compile({"fs"})});
    ASSERT_NE(good, 0u);
    // The vertex shader writes a vec3 where this fragment shader reads a vec4.
    const GLuint vs = compile({"vs"});
    const GLuint fsVec4 = compile({"fsVec4Color"});
    ASSERT_NE(fsVec4, 0u) << out;
    // The one object is the program that failed to link. Both shaders were compiled before the
    // count began, and unlike a refusal this failure is found out by the linker, after the program
    // was made.
    EXPECT_EQ(objects_created_by([&] { EXPECT_EQ(link({vs, fsVec4}), 0u); }), 1);
    const std::string head = "GlShaderMgr linking: Shader program link failed!\n";
    // The extra 1 allows for the closing newline, so at least one character of linker log has to
    // be there.
    ASSERT_GT(out.size(), head.size() + 1) << out;
    EXPECT_EQ(out.compare(0, head.size(), head), 0) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(err, "");
    EXPECT_EQ(GlShaderMgr::programList, std::vector<GLuint>{good});
}

TEST_F(ShaderMgrTest, FailedCompilesAndLinksLeaveNoObjectBehind) {
    const GLuint vs = compile({"vs"});
    const GLuint fsVec4 = compile({"fsVec4Color"});
    ASSERT_TRUE(vs && fsVec4);
    // Each round has three failures: a block alone, a list, and a link. All 300 must be refused
    // for the count of leftovers to mean anything, which is what refused checks. vs and fsVec4 are
    // compiled before the count starts and so are not taken for leftovers.
    const int failures = 100;
    int refused = 0;
    EXPECT_EQ(objects_left_by([&] {
                  for (int i = 0; i < failures; ++i) {
                      refused += compile({"fsBroken"}) == 0;
                      refused += compile({"notes", "fsBroken"}) == 0;
                      refused += link({vs, fsVec4}) == 0;
                  }
              }),
              0);
    EXPECT_EQ(refused, 3 * failures);
    EXPECT_TRUE(GlShaderMgr::programList.empty());

    // The shaders of the failed links are whole and link again.
    const GLuint program = link({vs, compile({"fs"})});
    EXPECT_NE(program, 0u) << out;
    EXPECT_EQ(GlShaderMgr::programList, std::vector<GLuint>{program});
}

TEST_F(ShaderMgrTest, BuildCoreReturnsObjectStatusAndLogAndPrintsNothing) {
    const std::string good = text_of("fs");
    const std::string broken = text_of("fsBroken");
    GlBuildResult built, failed, none, linked, notLinked;
    const CapturedOutput output = capture_output([&] {
        const GlBlockTable table(GlShaderMgr::shaderInfoList);
        const GlBlockList list =
            GlShaderBuild::FindBlocks(table, 1, std::vector<const char*>{"fs"}.data());
        built = GlShaderBuild::CompileBlocks(list);
        const GLchar* text = broken.c_str();
        failed = GlShaderBuild::CompileTexts(GL_FRAGMENT_SHADER, 1, &text, nullptr);
        // A type the driver refuses yields NoObject with an empty log, as opposed to Failed, where
        // an object exists and has a log to read.
        none = GlShaderBuild::CompileTexts(0x1234, 1, &text, nullptr);
        const GLuint vs = compile({"vs"});
        // The core takes shaders from either source: vs comes from the manager, built.object from
        // the core itself.
        linked = GlShaderBuild::LinkShaders(2, std::vector<GLuint>{vs, built.object}.data());
        const GLuint fsVec4 = compile({"fsVec4Color"});
        notLinked = GlShaderBuild::LinkShaders(2, std::vector<GLuint>{vs, fsVec4}.data());
    });
    // The refused shader type above leaves an error pending in OpenGL; it is expected, so it is
    // cleared here.
    discard_gl_errors();
    EXPECT_EQ(output.out + output.err, "");

    EXPECT_EQ(built.status, GlBuildStatus::Built);
    EXPECT_TRUE(glIsShader(built.object));
    EXPECT_EQ(source_of(built.object), good);
    EXPECT_EQ(failed.status, GlBuildStatus::Failed);
    EXPECT_TRUE(glIsShader(failed.object)) << "the caller's to delete";
    EXPECT_NE(failed.log.find("error"), std::string::npos) << failed.log;
    // The failed object is still alive, so its log can be read again and must match the one in the
    // result. The same is checked for the failed link below.
    EXPECT_EQ(failed.log, GlShaderBuild::CompileStatus(failed.object).log);
    EXPECT_EQ(none.status, GlBuildStatus::NoObject);
    EXPECT_EQ(none.log, "");

    EXPECT_EQ(linked.status, GlBuildStatus::Built);
    EXPECT_TRUE(glIsProgram(linked.object));
    EXPECT_EQ(notLinked.status, GlBuildStatus::Failed);
    EXPECT_TRUE(glIsProgram(notLinked.object));
    EXPECT_FALSE(notLinked.log.empty());
    EXPECT_EQ(notLinked.log, GlShaderBuild::LinkStatus(notLinked.object).log);
    // The manager keeps none of them.
    EXPECT_TRUE(GlShaderMgr::programList.empty());
    // The text of this block was compiled, but through the core, which does not write to the
    // record. The objects are therefore deleted by this test.
    EXPECT_EQ(record_shader("fs"), 0u);
    for (GLuint shader : {built.object, failed.object})
        glDeleteShader(shader);
    for (GLuint program : {linked.object, notLinked.object})
        glDeleteProgram(program);
}

TEST_F(ShaderMgrTest, ToolsLinkKeepingHoldsTheProgramOnlyWhenItLinked) {
    const GLuint vs = compile({"vs"});
    const GLuint fs = compile({"fs"});
    const GLuint fsVec4 = compile({"fsVec4Color"});
    ASSERT_TRUE(vs && fs && fsVec4);
    GLuint program = 0;
    ProgramLink good;
    // The shaders exist before the count starts, so the single object left is the program that the
    // caller now owns.
    EXPECT_EQ(objects_left_by([&] {
                  good = link_shaders_keeping({vs, fs}, "F.glsl", 1, program);
              }),
              1);
    EXPECT_TRUE(good.linked);
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_EQ(draw_with(program).r, 255);
    glDeleteProgram(program);

    ProgramLink bad;
    EXPECT_EQ(objects_left_by([&] {
                  bad = link_shaders_keeping({vs, fsVec4}, "F.glsl", 1, program);
              }),
              0);
    EXPECT_FALSE(bad.linked);
    // program still held the name of the deleted program before this call, so the 0 shows that a
    // failed link overwrites it and leaves the caller no old name to use.
    EXPECT_EQ(program, 0u);
    EXPECT_FALSE(bad.log.empty());
    EXPECT_FALSE(bad.diagnostics.empty());
    EXPECT_TRUE(GlShaderMgr::programList.empty());
}

// The name is that of the first block asked for, whichever block the memory ran out on. The line
// goes to standard error or to standard output, depending on whether the compiler had been called
// yet.
std::string compile_out_of_memory(const std::string& firstName) {
    return "GlShaderMgr::CompileShader: Out of memory compiling shader " + firstName + ".\n";
}

const std::string kLinkOutOfMemory =
    "GlShaderMgr::LinkShaderProgram: Out of memory linking shader program.\n";

TEST_F(ShaderMgrTest, MemoryRunningOutInACompileIsReportedAndLeavesNoObject) {
    // Each allocation of a failing compile fails in turn, and every one after
    // it. Once it has compiled anything, the driver makes no allocation of
    // its own while it compiles a text it rejects, so every failure is the
    // manager's.
    const std::string rejected = text_of("fsBroken");
    unsigned long driverAllocations = 0;
    // Two rounds, because the driver may allocate the first time it compiles. The count of the
    // second round replaces that of the first, and it must be 0 for the loop below to blame every
    // refusal on the manager.
    for (int probe = 0; probe < 2; ++probe) {
        const unsigned long before = allocation_count();
        const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        const char* text = rejected.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glDeleteShader(shader);
        driverAllocations = allocation_count() - before;
    }
    ASSERT_EQ(driverAllocations, 0u) << "the driver allocates while compiling";

    bool beforeTheCompiler = false, afterTheCompiler = false;
    // With allowed at 0 the very first allocation is refused, at 1 the second and those after it,
    // and so on, which moves the failure through the whole call one step at a time. The loop ends
    // with the first run in which nothing was refused; the limit of 1000 stops it if that run
    // never comes.
    for (unsigned long allowed = 0;; ++allowed) {
        ASSERT_LT(allowed, 1000u);
        GLuint shader = 1;
        EXPECT_EQ(
            objects_left_by([&] {
                shader = compile({"notes", "fsBroken"}, [&] { fail_allocations_after(allowed); });
            }),
            0)
            << allowed;
        EXPECT_EQ(shader, 0u);
        // Nothing was refused, so memory sufficed and the request must end in the ordinary report
        // of a failed compile.
        if (allocations_refused() == 0) {
            expect_compile_failure(out, "notes");
            break;
        }
        // One line: with the name errors until the compiler is called, with
        // its reports after.
        EXPECT_EQ(out + err, compile_out_of_memory("notes")) << allowed;
        (err.empty() ? afterTheCompiler : beforeTheCompiler) = true;
    }
    EXPECT_TRUE(beforeTheCompiler);
    EXPECT_TRUE(afterTheCompiler);

    // Nothing was kept of the failed requests: a good list compiles, once.
    EXPECT_EQ(
        compile({"header", "fsCallsHelper", "colorHelper"}, [] { fail_allocations_after(0); }), 0u);
    EXPECT_EQ(err, compile_out_of_memory("header"));
    EXPECT_EQ(out, "");
    // The same names as in the refused request, now with memory available: a result of 0 kept from
    // before would show up here.
    const GLuint fs = compile({"header", "fsCallsHelper", "colorHelper"});
    EXPECT_TRUE(glIsShader(fs)) << out;
    EXPECT_EQ(compile({"header", "fsCallsHelper", "colorHelper"}), fs);
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList)
        EXPECT_EQ(info.shaderObject, 0u) << info.shaderName;
}

TEST_F(ShaderMgrTest, MemoryRunningOutInALinkIsReportedAndLeavesNoProgram) {
    const GLuint vs = compile({"vs"});
    const GLuint fs = compile({"fs"});
    ASSERT_TRUE(vs && fs);

    // Before the program is made.
    GLuint program = 1;
    // With no allocation allowed the link gives up before it creates its program, hence no object
    // made at all, rather than one made and deleted.
    EXPECT_EQ(objects_created_by([&] {
                  program = link({vs, fs}, [] { fail_allocations_after(0); });
              }),
              0);
    EXPECT_EQ(program, 0u);
    EXPECT_EQ(out, kLinkOutOfMemory);
    EXPECT_EQ(err, "");

    // After: a link that fails with a log of 100 KB, the only allocation of
    // that size (the driver's own while linking are a few hundred bytes).
    const std::string name(100000, 'v');
    const std::string file = dir.write(
        "long.glsl", "#beginglsl vertexshader vsLong\n#version 330 core\n"
                     "layout (location = 0) in vec3 pos;\nout vec3 " +
                         name + ";\nvoid main() { gl_Position = vec4(pos, 1.0); " + name +
                         " = pos; }\n#endglsl\n"
                         "#beginglsl fragmentshader fsLong\n#version 330 core\nin vec4 " +
                         name + ";\nout vec4 c;\nvoid main() { c = " + name + "; }\n#endglsl\n");
    ASSERT_EQ(capture_output([&] { GlShaderMgr::LoadShaderSource(file); }).err, "");
    const GLuint vsLong = compile({"vsLong"});
    const GLuint fsLong = compile({"fsLong"});
    ASSERT_TRUE(vsLong && fsLong) << out;
    EXPECT_EQ(objects_left_by([&] {
                  // The limit is 50000 bytes, half the name's length: well above the driver's own
                  // small allocations and below the log that quotes the name. Both shaders are
                  // compiled beforehand, so their large texts are not affected.
                  program = link({vsLong, fsLong}, [&] { fail_allocations_over(name.size() / 2); });
              }),
              0);
    // Exactly one refusal shows that the limit was reached and that it hit nothing besides the
    // log.
    EXPECT_EQ(allocations_refused(), 1u);
    EXPECT_EQ(program, 0u);
    EXPECT_EQ(out, kLinkOutOfMemory);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(GlShaderMgr::programList.empty());

    // The shaders are as they were and link.
    const GLuint good = link({vs, fs});
    EXPECT_NE(good, 0u) << out;
    EXPECT_EQ(GlShaderMgr::programList, std::vector<GLuint>{good});
}

Pixel draw_with(GLuint program) {
    // Three corners of three floats for the input at location 0. At mid height the triangle still
    // reaches from -0.4 to 0.4 across, so the centre lies well inside it.
    const float corners[] = {-0.8f, -0.8f, 0.0f, 0.8f, -0.8f, 0.0f, 0.0f, 0.8f, 0.0f};
    GLuint vertexArray = 0, buffer = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);

    // The centre of a 600 by 900 viewport is the pixel (300, 450) read below. Depth test, blending
    // and polygon mode are set so that this pixel shows the fragment shader's output unchanged,
    // and the clear to zero makes a triangle that was not drawn read as black.
    glViewport(0, 0, 600, 900);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    const Pixel middle = Framebuffer::read().at(300, 450);

    // The program must not stay current: deleting a current program only marks it, and callers
    // delete theirs right after drawing.
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    return middle;
}

TEST_F(ShaderMgrTest, ReleaseEmptiesTheTableAndLinkedProgramsStillDraw) {
    const GLuint vs = compile({"vs"});
    const GLuint red = link({vs, compile({"fs"})});
    // Asking for vs again hands out the shader already kept, so the red and the green program
    // share one vertex shader. The checks on detaching further down rely on this.
    const GLuint green = link({compile({"vs"}), compile({"fsGreen"})});
    const GLuint listed = compile({"notes", "fs"});
    ASSERT_TRUE(red && green && listed);
    // The names are copied before the release, to check that it empties the records but keeps
    // their number, names and order.
    const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const ShdrInfo& info : GlShaderMgr::shaderInfoList)
            all.push_back(info.shaderName);
        return all;
    }();

    // The second call finds everything already released. It must change nothing and cause no
    // OpenGL error.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(capture_output(GlShaderMgr::FinishLoadShaders).out, "");
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_EQ(GlShaderMgr::shaderInfoList.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const ShdrInfo& info = GlShaderMgr::shaderInfoList[i];
            EXPECT_EQ(info.shaderName, names[i]);
            EXPECT_EQ(info.sourceCode, "");
            EXPECT_EQ(info.shaderObject, 0u);
        }
        // The release concerns texts and shaders; the linked programs stay listed and usable.
        EXPECT_EQ(GlShaderMgr::programList, (std::vector<GLuint>{red, green}));
    }

    // The shared vertex shader is marked for deletion and lives on with the
    // two programs; a shader that no program holds is gone.
    GLint deleteStatus = GL_FALSE;
    // The name can still be queried because two programs hold the shader. For listed, which was
    // never linked, such a query would be an error, so it is checked with glIsShader instead.
    glGetShaderiv(vs, GL_DELETE_STATUS, &deleteStatus);
    EXPECT_EQ(deleteStatus, GL_TRUE);
    EXPECT_FALSE(glIsShader(listed));

    const Pixel fromRed = draw_with(red);
    EXPECT_EQ(fromRed.r, 255);
    EXPECT_EQ(fromRed.g, 0);
    const Pixel fromGreen = draw_with(green);
    EXPECT_EQ(fromGreen.r, 0);
    EXPECT_EQ(fromGreen.g, 255);

    glDetachShader(red, vs);
    EXPECT_TRUE(glIsShader(vs)) << "still attached to the other program";
    glDetachShader(green, vs);
    EXPECT_FALSE(glIsShader(vs)) << "deleted when the last program let go";

    // A program that starts over empties the table itself and reads the file
    // again: the list compiles afresh, not into the shader deleted above.
    GlShaderMgr::shaderInfoList.clear();
    const std::string file = dir.write("again.glsl", kTestFile);
    EXPECT_EQ(capture_output([&] { GlShaderMgr::LoadShaderSource(file); }).err, "");
    const GLuint listedAgain = compile({"notes", "fs"});
    EXPECT_NE(listedAgain, listed);
    EXPECT_TRUE(glIsShader(listedAgain));
    EXPECT_EQ(source_of(listedAgain), text_of("notes") + text_of("fs"));
}

// Ways a caller lets go of a shader the manager keeps, once it is linked.
struct ShaderDeletion {
    const char* title;
    std::function<void(GLuint program, GLuint shader)> remove;
};

// The first two ways end with the shader gone, so glIsShader denies its name. In the last one the
// program still holds it: the name stays valid and its delete status alone shows that it must not
// be handed out again. A check of just one of these signs would miss a case.
const ShaderDeletion kShaderDeletions[] = {
    {"detached and deleted",
     [](GLuint program, GLuint shader) {
         glDetachShader(program, shader);
         glDeleteShader(shader);
     }},
    {"deleted with its program",
     [](GLuint program, GLuint shader) {
         glDeleteShader(shader);
         glDeleteProgram(program);
     }},
    {"deleted while its program lives", [](GLuint, GLuint shader) { glDeleteShader(shader); }},
};

class KeptShaderDeleted : public ShaderMgrTest,
                          public ::testing::WithParamInterface<ShaderDeletion> {};

TEST_P(KeptShaderDeleted, IsCompiledAgainNotHandedOut) {
    // One name and a list take different ways through the manager, since a single block is kept in
    // its record and a list is not. Each must notice the deletion.
    for (const std::vector<const char*>& names :
         std::vector<std::vector<const char*>>{{"fs"}, {"notes", "fs"}}) {
        const GLuint vs = compile({"vs"});
        const GLuint fs = compile(names);
        ASSERT_TRUE(vs && fs) << out;
        GetParam().remove(link({vs, fs}), fs);

        const GLuint again = compile(names);
        EXPECT_EQ(out + err, "");
        ASSERT_NE(again, 0u);
        EXPECT_NE(again, fs);
        EXPECT_TRUE(glIsShader(again));
        GLint deleted = GL_TRUE;
        // A shader already marked for deletion would vanish as soon as a program let go of it, so
        // the new one must be unmarked.
        glGetShaderiv(again, GL_DELETE_STATUS, &deleted);
        EXPECT_EQ(deleted, GL_FALSE);
        const GLuint program = link({vs, again});
        EXPECT_NE(program, 0u) << out;
        EXPECT_EQ(draw_with(program).r, 255);
        EXPECT_EQ(compile(names), again) << "the new shader is kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Deletions, KeptShaderDeleted, ::testing::ValuesIn(kShaderDeletions),
                         TitleName());

TEST_F(ShaderMgrTest, CompileAfterReleaseSaysTheTextWasReleased) {
    ASSERT_NE(compile({"vs"}), 0u) << out;
    GlShaderMgr::FinishLoadShaders();
    // vs was compiled before the release and fs was not, yet both give the same message, so a kept
    // shader does not outlive the release. For a list the first block without its text is named:
    // header, fs reports header.
    const struct {
        std::vector<const char*> names;
        const char* released;
    } cases[] = {{{"vs"}, "vs"}, {{"fs"}, "fs"}, {{"header", "fs"}, "header"}};
    for (const auto& c : cases) {
        EXPECT_EQ(objects_created_by([&] { EXPECT_EQ(compile(c.names), 0u); }), 0);
        EXPECT_EQ(err, std::string("GlShaderMgr::CompileShader: The text of code block '") +
                           c.released + "' was released by FinishLoadShaders.\n");
        EXPECT_EQ(out, "");
    }
    // A text put back by hand compiles.
    record_named("fsGreen").sourceCode =
        "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1); }\n";
    EXPECT_NE(compile({"fsGreen"}), 0u) << out << err;
}

TEST_F(ShaderMgrTest, ResetForgetsEverythingSoTheSameFileReadsAgain) {
    const GLuint vs = compile({"vs"});
    const GLuint red = link({vs, compile({"fs"})});
    const GLuint listed = compile({"notes", "fs"});
    const GLuint unlinked = compile({"fsGreen"});
    // Two kinds of shader are set up here: vs and fs are held by the red program, while listed and
    // unlinked belong to no program. The reset must make the latter disappear at once and leave
    // the program working.
    ASSERT_TRUE(red && listed && unlinked);

    EXPECT_EQ(capture_output(GlShaderMgr::ResetShaderSource).out, "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(GlShaderMgr::shaderInfoList.empty());
    EXPECT_TRUE(GlShaderMgr::programList.empty());
    EXPECT_FALSE(glIsShader(listed));
    EXPECT_FALSE(glIsShader(unlinked));
    // The program is the caller's: it still draws with its shaders.
    EXPECT_TRUE(glIsProgram(red));
    EXPECT_EQ(draw_with(red).r, 255);

    // The same names read again without a duplicate, and compile afresh,
    // the several-names list included.
    const std::string file = dir.write("again.glsl", kTestFile);
    // A clean standard error shows that the reset really emptied the table, since the file brings
    // in the same names as before.
    const CapturedOutput again = capture_output([&] { GlShaderMgr::LoadShaderSource(file); });
    EXPECT_EQ(again.err, "");
    const GLuint listedAgain = compile({"notes", "fs"});
    EXPECT_NE(listedAgain, 0u);
    EXPECT_NE(listedAgain, listed);
    EXPECT_TRUE(glIsShader(listedAgain));
    EXPECT_EQ(source_of(listedAgain), text_of("notes") + text_of("fs"));
    // After the reset the manager no longer lists this program, so the test has to delete it.
    glDeleteProgram(red);
}

} // namespace

// The manager's checks, private members each of one object name: what they
// print and give back for no object, a failed one and a good one.
struct GlShaderMgrChecks {
    static GLuint compile_status(GLuint shader) { return GlShaderMgr::check_compile_status(shader); }
    static GLuint link_status(GLuint program) { return GlShaderMgr::check_link_status(program); }
};

namespace {

TEST_F(ShaderMgrTest, StatusChecksTakeTheObjectsNameAndReportAsBefore) {
    const GLuint good = compile({"fs"});
    const GLuint vs = compile({"vs"});
    const GLuint fsVec4 = compile({"fsVec4Color"});
    ASSERT_TRUE(good && vs && fsVec4);
    const std::string broken = text_of("fsBroken");
    const GLchar* text = broken.c_str();
    const GLuint failed = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(failed, 1, &text, nullptr);
    glCompileShader(failed);
    // Both programs are built with OpenGL directly, because the manager's own link would run the
    // check itself and keep or drop the program before the test could pass it in.
    const GLuint linked = glCreateProgram();
    const GLuint unlinked = glCreateProgram();
    for (GLuint shader : {vs, good})
        glAttachShader(linked, shader);
    for (GLuint shader : {vs, fsVec4})
        glAttachShader(unlinked, shader);
    glLinkProgram(linked);
    glLinkProgram(unlinked);
    // The logs are read before the checks run, so that the expected output can be put together
    // exactly, log included.
    const std::string compileLog = GlShaderBuild::CompileStatus(failed).log;
    const std::string linkLog = GlShaderBuild::LinkStatus(unlinked).log;
    ASSERT_FALSE(compileLog.empty());
    ASSERT_FALSE(linkLog.empty());

    struct Case {
        const char* what;
        std::function<GLuint()> check;
        GLuint result;
        std::string out;
    };
    const std::string noShader = "GlShaderMgr compilation: Not a shader! Possibly an allocation error.\n";
    const std::string noProgram =
        "GlShaderMgr linking: Not a shader program! Possibly an allocation error.\n";
    // A good object is given back under its own name with nothing printed; in the other cases the
    // result is 0 and a report. Shaders and programs share one sequence of names, so an object of
    // the wrong kind is a real mix-up, and it must be reported just like the name 0.
    const Case cases[] = {
        {"no shader", [] { return GlShaderMgrChecks::compile_status(0); }, 0u, noShader},
        {"a program is no shader", [&] { return GlShaderMgrChecks::compile_status(linked); }, 0u,
         noShader},
        {"a shader that did not compile", [&] { return GlShaderMgrChecks::compile_status(failed); },
         0u, kCompileFailed + compileLog + "\n"},
        {"a shader that compiled", [&] { return GlShaderMgrChecks::compile_status(good); }, good,
         ""},
        {"no program", [] { return GlShaderMgrChecks::link_status(0); }, 0u, noProgram},
        {"a shader is no program", [&] { return GlShaderMgrChecks::link_status(good); }, 0u,
         noProgram},
        {"a program that did not link", [&] { return GlShaderMgrChecks::link_status(unlinked); },
         0u, "GlShaderMgr linking: Shader program link failed!\n" + linkLog + "\n"},
        {"a program that linked", [&] { return GlShaderMgrChecks::link_status(linked); }, linked,
         ""},
    };
    for (const Case& c : cases) {
        // Neither 0 nor an expected name by design, so a check that gave nothing back would be
        // noticed.
        GLuint result = 1234;
        const CapturedOutput output = capture_output([&] { result = c.check(); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(output.out, c.out) << c.what;
        EXPECT_EQ(output.err, "") << c.what;
    }
    // These three were made by hand in this test. good, vs and fsVec4 came from the manager, which
    // still keeps them, so they are not deleted here.
    glDeleteShader(failed);
    glDeleteProgram(linked);
    glDeleteProgram(unlinked);
}

} // namespace
