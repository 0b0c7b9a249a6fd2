// GlShaderMgr: reading shader source files of named blocks, compiling shaders
// from named blocks, linking programs. See GlShaderMgr.h for the file format.
// The compiling and linking themselves, and the rules of named blocks, are
// GlShaderBuild's; this file reads the file, keeps shaders and reports.

#include "GlShaderMgr.h"

#include "GlShaderBuild.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <iostream>
#include <new>
#include <string_view>

std::vector<std::string> GlShaderMgr::shaderTypeNames(std::begin(kShaderTypeNames),
                                                      std::end(kShaderTypeNames));
std::vector<GLenum> GlShaderMgr::glShaderTypes(std::begin(GlShaderBuild::kShaderTypes),
                                               std::end(GlShaderBuild::kShaderTypes));
std::vector<ShdrInfo> GlShaderMgr::shaderInfoList;
std::vector<GLuint> GlShaderMgr::programList;
std::vector<GlShaderMgr::MultiBlockShader> GlShaderMgr::multiBlockShaders;

namespace {

// The manager's table: shaderInfoList, with the index that finds its names.
GlBlockTable& table() {
    static GlBlockTable blocks(GlShaderMgr::shaderInfoList);
    return blocks;
}

// Name errors are rare and must not be lost if the program dies right after:
// one line each, flushed. Written piece by piece, so that reporting allocates
// nothing, even when memory has run out.
template <typename... Pieces> void report(const Pieces&... pieces) {
    (std::cerr << ... << pieces) << std::endl;
}

// Makes room for one more entry ahead of time, so that appending it once an
// OpenGL object exists cannot run out of memory.
template <typename T> void make_room_for_one(std::vector<T>& list) {
    if (list.size() == list.capacity())
        list.reserve(list.empty() ? 4 : 2 * list.size());
}

// Whether a shader the manager keeps is still there to hand out. The caller
// owns what it was given and may have deleted it: once deleted (even while
// a program still holds it) it is not handed out again, and a name the
// driver has since given to another object is not taken for it.
bool still_kept(GLuint shader, GLenum type) {
    if (!glIsShader(shader))
        return false;
    GLint deleted = GL_TRUE, kind = 0, compiled = GL_FALSE;
    glGetShaderiv(shader, GL_DELETE_STATUS, &deleted);
    glGetShaderiv(shader, GL_SHADER_TYPE, &kind);
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    return deleted == GL_FALSE && static_cast<GLenum>(kind) == type && compiled != GL_FALSE;
}

// The one report of a compile or link that did not build, in the shape both
// share: the object when it built, else 0 after its lines.
GLuint report_build(const GlBuildResult& built, const char* noObject, const char* failedFormat) {
    if (built.status == GlBuildStatus::Built)
        return built.object;
    if (built.status == GlBuildStatus::NoObject)
        std::printf("%s", noObject);
    else
        std::printf(failedFormat, built.log.c_str());
    return 0;
}

// The one place where a broken rule of named blocks becomes its message.
void report_block_problem(const GlBlockList& list, const char* const* names) {
    const char* name =
        list.problem == GlBlockProblem::NoNames || list.problem == GlBlockProblem::NullArray
            ? ""
            : names[list.at];
    switch (list.problem) {
    case GlBlockProblem::None:
        return;
    case GlBlockProblem::NoNames:
        return report("GlShaderMgr::CompileShader: At least one shader name is needed.");
    case GlBlockProblem::NullArray:
        return report("GlShaderMgr::CompileShader: Null array of shader names not permitted.");
    case GlBlockProblem::NullName:
        return report("GlShaderMgr::CompileShader: Null shader name not permitted.");
    case GlBlockProblem::NoSuchBlock:
        return report("GlShaderMgr::CompileShader: No shader with name '", name, ".");
    case GlBlockProblem::BadTypeIndex:
        return report("GlShaderMgr::CompileShader: Invalid shader type index ",
                      list.blocks[list.at]->typeIndex, " of code block '", name, "'.");
    case GlBlockProblem::TwoShaderTypes:
        return report("GlShaderMgr::CompileShader: Found two code blocks specifying shader type: "
                      "should be exactly one!");
    case GlBlockProblem::NoShaderType:
        return report("GlShaderMgr::CompileShader: Cannot compile code block '", names[0],
                      "' by itself!");
    case GlBlockProblem::TextReleased:
        return report("GlShaderMgr::CompileShader: The text of code block '", name,
                      "' was released by FinishLoadShaders.");
    }
}

} // namespace

bool GlShaderMgr::LoadShaderSource(const std::string& filename) {
    const GlReadResult read = GlShaderReader::ReadFile(filename, table());
    GlShaderReader::WriteReport(std::cerr, read, filename);
    return read.ok();
}

bool GlShaderMgr::AllocateShdrInfo(std::string& typeName, const std::string& blockName) {
    GlReadResult added;
    try {
        added.problem = GlShaderReader::AddBlock(table(), typeName, blockName, ShdrInfo{});
        if (added.problem == GlReadProblem::InvalidTypeName)
            added.name = typeName; // lowered
        else if (added.problem == GlReadProblem::DuplicateName)
            added.name = blockName;
    } catch (const std::bad_alloc&) {
        report("GlShaderMgr::AllocateShdrInfo: Out of memory registering shader code block `",
               blockName, "'.");
        return false;
    }
    if (added.ok())
        return true;
    const GlReadMessage message = GlShaderReader::MessageOf(added, std::string_view());
    report("GlShaderMgr::", message.operation, ": ", message.before, message.subject,
           message.after);
    return false;
}

std::vector<ShdrInfo>::iterator GlShaderMgr::FindShdrInfo(const std::string& blockName) {
    return shaderInfoList.begin() + static_cast<std::ptrdiff_t>(table().Position(blockName));
}

GLuint GlShaderMgr::CompileShader(int count, const char* const* names) {
    bool compiling = false;
    try {
        GlBlockList list = GlShaderBuild::FindBlocks(table(), count, names);
        if (list.problem != GlBlockProblem::None) {
            report_block_problem(list, names);
            return 0;
        }
        // The shader's type is the one glShaderTypes gives the block's type.
        const std::size_t typeIndex = static_cast<std::size_t>(
            list.blocks[static_cast<std::size_t>(list.shaderBlock)]->typeIndex);
        list.shaderType = typeIndex < glShaderTypes.size() ? glShaderTypes[typeIndex] : 0;
        return CompileNamedBlocks(count, names, list, compiling);
    } catch (const std::bad_alloc&) {
        // Reported with the name errors until the compiler is called, with
        // its reports after; a shader made by then is gone already. Every
        // name up to the one being looked up has been checked, but memory
        // may run out before the first is.
        const char* first = count >= 1 && names != nullptr && names[0] != nullptr ? names[0] : "";
        if (compiling)
            std::printf("GlShaderMgr::CompileShader: Out of memory compiling shader %s.\n", first);
        else
            report("GlShaderMgr::CompileShader: Out of memory compiling shader ", first, ".");
        return 0;
    }
}

GLuint GlShaderMgr::CompileNamedBlocks(int count, const char* const* names, const GlBlockList& list,
                                       bool& compiling) {
    // A block asked for by itself keeps its shader in its own record. A list
    // of several blocks is kept under that exact list, its texts and type,
    // so that it never stands in for any one of its blocks compiled alone.
    // Whatever keeping the shader needs is made ready before the shader is.
    GLuint* kept = nullptr;
    MultiBlockShader listed{{}, {}, list.shaderType, 0};
    if (count == 1) {
        kept = &shaderInfoList[static_cast<std::size_t>(list.blocks[0] - shaderInfoList.data())]
                    .shaderObject;
        if (*kept != 0 && still_kept(*kept, list.shaderType))
            return *kept;
        *kept = 0;
    } else {
        listed.names.assign(names, names + count);
        for (int i = 0; i < count; ++i)
            listed.texts.emplace_back(list.blocks[i]->sourceCode);
        if (const GLuint shader = kept_multi_block_shader(listed))
            return shader;
        make_room_for_one(multiBlockShaders);
    }

    compiling = true;
    const GlBuildResult compiled = GlShaderBuild::CompileBlocks(list);
    if (check_compile_status(compiled.object) == 0) {
        std::printf("   Above errors from compiling: %s.\n", names[0]);
        if (compiled.object != 0)
            glDeleteShader(compiled.object); // the caller only sees 0: nobody else could
        return 0;
    }
    if (kept != nullptr) {
        *kept = compiled.object;
    } else {
        listed.shaderObject = compiled.object;
        multiBlockShaders.push_back(std::move(listed));
    }
    return compiled.object;
}

GLuint GlShaderMgr::kept_multi_block_shader(const MultiBlockShader& listed) {
    for (auto cached = multiBlockShaders.begin(); cached != multiBlockShaders.end(); ++cached) {
        if (cached->names != listed.names || cached->texts != listed.texts ||
            cached->type != listed.type)
            continue;
        if (still_kept(cached->shaderObject, listed.type))
            return cached->shaderObject;
        multiBlockShaders.erase(cached); // the caller deleted it
        return 0;
    }
    return 0;
}

GLuint GlShaderMgr::check_compile_status(GLuint shader) {
    return report_build(GlShaderBuild::CompileStatus(shader),
                        "GlShaderMgr compilation: Not a shader! Possibly an allocation error.\n",
                        "GlShaderMgr compilation::Shader compilation failed!\n%s\n");
}

GLuint GlShaderMgr::LinkShaderProgram(int count, const GLuint* shaders) {
    if (count < 1) {
        std::printf("GlShaderMgr::LinkShaderProgram: At least one shader is needed.\n");
        return 0;
    }
    if (shaders == nullptr) {
        std::printf("GlShaderMgr::LinkShaderProgram: Null array of shaders not permitted.\n");
        return 0;
    }
    try {
        if (!check_ok_to_link(count, shaders))
            return 0;
        make_room_for_one(programList);
        const GlBuildResult linked = GlShaderBuild::LinkShaders(count, shaders);
        if (check_link_status(linked.object) == 0) {
            if (linked.object != 0)
                glDeleteProgram(linked.object); // detaches the shaders, which stay as they were
            return 0;
        }
        programList.push_back(linked.object);
        return linked.object;
    } catch (const std::bad_alloc&) {
        // A program made by then is gone already.
        std::printf("GlShaderMgr::LinkShaderProgram: Out of memory linking shader program.\n");
        return 0;
    }
}

bool GlShaderMgr::check_ok_to_link(int count, const GLuint* shaders) {
    std::vector<GLenum> typesSeen;
    for (int i = 0; i < count; ++i) {
        GLint status = 0;
        if (glIsShader(shaders[i]))
            glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &status);
        if (status == 0) {
            std::printf(
                "GlShaderMgr::check_ok_to_link: Shader is not valid or did not compile. \n");
            return false;
        }
        GLint type = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
        typesSeen.push_back(static_cast<GLenum>(type));
        std::size_t earlier = 0;
        if (GlShaderBuild::RepeatsType(typesSeen, earlier)) {
            std::printf("GlShaderMgr::check_ok_to_link: Cannot link with two shaders of the same "
                        "type!\n");
            return false;
        }
    }
    return true;
}

GLuint GlShaderMgr::check_link_status(GLuint program) {
    return report_build(
        GlShaderBuild::LinkStatus(program),
        "GlShaderMgr linking: Not a shader program! Possibly an allocation error.\n",
        "GlShaderMgr linking: Shader program link failed!\n%s\n");
}

void GlShaderMgr::FinishLoadShaders() {
    // Deleting an attached shader only marks it: it lives on with every
    // program it is attached to, and goes when the last of them goes.
    for (ShdrInfo& info : shaderInfoList) {
        std::string().swap(info.sourceCode); // give the memory back, not just the length
        info.textReleased = true;
        if (info.shaderObject != 0 && glIsShader(info.shaderObject)) {
            glDeleteShader(info.shaderObject);
            info.shaderObject = 0;
        }
    }
    for (const MultiBlockShader& cached : multiBlockShaders) {
        if (glIsShader(cached.shaderObject))
            glDeleteShader(cached.shaderObject);
    }
    multiBlockShaders.clear();
}

void GlShaderMgr::ResetShaderSource() {
    FinishLoadShaders();
    table().Clear();
    programList.clear();
}
