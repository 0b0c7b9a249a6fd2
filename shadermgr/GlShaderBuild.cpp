// Compiling and linking with the status and the log as data, and the rules
// of a shader made of named blocks. See GlShaderBuild.h.

#include "GlShaderBuild.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// What tells a shader's status from a program's: the calls that ask, and
// the status asked for. A shader and a program are read the same way.
struct ObjectKind {
    PFNGLISSHADERPROC isObject;
    PFNGLGETSHADERIVPROC getParameter;
    PFNGLGETSHADERINFOLOGPROC getLog;
    GLenum statusName;
};

ObjectKind shader_kind() {
    return ObjectKind{glIsShader, glGetShaderiv, glGetShaderInfoLog, GL_COMPILE_STATUS};
}

ObjectKind program_kind() {
    return ObjectKind{glIsProgram, glGetProgramiv, glGetProgramInfoLog, GL_LINK_STATUS};
}

// The status of `object` and its log, whatever length the driver reports
// (the length counts the terminating NUL; the log ends at its first NUL).
GlBuildResult read_status(GLuint object, const ObjectKind& kind) {
    GlBuildResult result;
    result.object = object;
    if (!kind.isObject(object))
        return result;
    GLint status = 0;
    kind.getParameter(object, kind.statusName, &status);
    result.status = status != 0 ? GlBuildStatus::Built : GlBuildStatus::Failed;
    GLint length = 0;
    kind.getParameter(object, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        result.log.assign(static_cast<std::size_t>(length), '\0');
        kind.getLog(object, length, nullptr, &result.log[0]);
        result.log.resize(std::strlen(result.log.c_str()));
    }
    return result;
}

// The status of an object just made, which goes again should memory run
// out before it is handed over.
template <typename Delete>
GlBuildResult status_or_delete(GLuint object, const ObjectKind& kind, Delete deleteObject) {
    try {
        return read_status(object, kind);
    } catch (const std::bad_alloc&) {
        deleteObject(object);
        throw;
    }
}

bool refuse(GlBlockList& list, GlBlockProblem problem, int at) {
    list.problem = problem;
    list.at = at;
    return false;
}

// Takes the next block of a shader; false, with the problem noted, when it
// breaks a rule.
bool take_block(GlBlockList& list, const ShdrInfo& block) {
    const int position = static_cast<int>(list.blocks.size());
    list.blocks.push_back(&block);
    if (!GlShaderBuild::IsCodeBlock(block)) {
        const GLenum type = GlShaderBuild::ShaderType(block);
        if (type == 0)
            return refuse(list, GlBlockProblem::BadTypeIndex, position);
        if (list.shaderBlock >= 0)
            return refuse(list, GlBlockProblem::TwoShaderTypes, position);
        list.shaderBlock = position;
        list.shaderType = type;
    }
    list.texts.push_back(block.sourceCode.data());
    list.lengths.push_back(static_cast<GLint>(block.sourceCode.size()));
    return true;
}

// The rules about the blocks as a whole, once each has been taken.
void check_whole(GlBlockList& list) {
    if (list.shaderBlock < 0) {
        refuse(list, GlBlockProblem::NoShaderType, 0);
        return;
    }
    for (std::size_t i = 0; i < list.blocks.size(); ++i) {
        if (list.blocks[i]->textReleased && list.blocks[i]->sourceCode.empty()) {
            refuse(list, GlBlockProblem::TextReleased, static_cast<int>(i));
            return;
        }
    }
}

} // namespace

namespace GlShaderBuild {

const ShdrInfo* FindBlock(const GlBlockTable& table, const std::string& name) {
    return table.Find(name);
}

bool IsCodeBlock(const ShdrInfo& block) {
    return block.typeIndex == kCodeBlockTypeIndex;
}

GLenum ShaderType(const ShdrInfo& block) {
    if (IsCodeBlock(block) || block.typeIndex < 0 || block.typeIndex >= kCodeBlockTypeIndex)
        return 0;
    return GlShaderBuild::kShaderTypes[block.typeIndex];
}

GlBlockList FindBlocks(const GlBlockTable& table, int count, const char* const* names) {
    GlBlockList list;
    if (count < 1) {
        refuse(list, GlBlockProblem::NoNames, 0);
        return list;
    }
    if (names == nullptr) {
        refuse(list, GlBlockProblem::NullArray, 0);
        return list;
    }
    for (int i = 0; i < count; ++i) {
        if (names[i] == nullptr || *names[i] == '\0') {
            refuse(list, GlBlockProblem::NullName, i);
            return list;
        }
        const ShdrInfo* block = table.Find(names[i]);
        if (block == nullptr) {
            refuse(list, GlBlockProblem::NoSuchBlock, i);
            return list;
        }
        if (!take_block(list, *block))
            return list;
    }
    check_whole(list);
    return list;
}

GlBlockList CheckBlocks(const std::vector<const ShdrInfo*>& blocks) {
    GlBlockList list;
    if (blocks.empty()) {
        refuse(list, GlBlockProblem::NoNames, 0);
        return list;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i] == nullptr) {
            refuse(list, GlBlockProblem::NullName, static_cast<int>(i));
            return list;
        }
        if (!take_block(list, *blocks[i]))
            return list;
    }
    check_whole(list);
    return list;
}

bool RepeatsType(const std::vector<GLenum>& types, std::size_t& earlier) {
    if (types.empty())
        return false;
    const auto last = types.end() - 1;
    const auto found = std::find(types.begin(), last, *last);
    earlier = static_cast<std::size_t>(found - types.begin());
    return found != last;
}

GlBuildResult CompileBlocks(const GlBlockList& list) {
    if (list.problem != GlBlockProblem::None)
        return GlBuildResult();
    return CompileTexts(list.shaderType, static_cast<GLsizei>(list.texts.size()), list.texts.data(),
                        list.lengths.data());
}

GlBuildResult CompileTexts(GLenum type, GLsizei count, const GLchar* const* texts,
                           const GLint* lengths) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, count, texts, lengths);
    glCompileShader(shader);
    return status_or_delete(shader, shader_kind(), [](GLuint made) { glDeleteShader(made); });
}

GlBuildResult LinkShaders(GLsizei count, const GLuint* shaders) {
    const GLuint program = glCreateProgram();
    for (GLsizei i = 0; i < count; ++i)
        glAttachShader(program, shaders[i]);
    glLinkProgram(program);
    return status_or_delete(program, program_kind(), [](GLuint made) { glDeleteProgram(made); });
}

// Each name stands for GLEW's pointer (glCreateShader is __glewCreateShader),
// and #name for the function's own name.
#define VANTOREL_LOAD_FUNCTION(name)                                                               \
    name = reinterpret_cast<decltype(name)>(lookup(#name));                                        \
    if (name == nullptr)                                                                           \
        return #name;

const char* LoadFunctions(GlProcLookup lookup) {
    VANTOREL_LOAD_FUNCTION(glCreateShader)
    VANTOREL_LOAD_FUNCTION(glShaderSource)
    VANTOREL_LOAD_FUNCTION(glCompileShader)
    VANTOREL_LOAD_FUNCTION(glIsShader)
    VANTOREL_LOAD_FUNCTION(glGetShaderiv)
    VANTOREL_LOAD_FUNCTION(glGetShaderInfoLog)
    VANTOREL_LOAD_FUNCTION(glDeleteShader)
    VANTOREL_LOAD_FUNCTION(glCreateProgram)
    VANTOREL_LOAD_FUNCTION(glAttachShader)
    VANTOREL_LOAD_FUNCTION(glLinkProgram)
    VANTOREL_LOAD_FUNCTION(glIsProgram)
    VANTOREL_LOAD_FUNCTION(glGetProgramiv)
    VANTOREL_LOAD_FUNCTION(glGetProgramInfoLog)
    VANTOREL_LOAD_FUNCTION(glDeleteProgram)
    return nullptr;
}

#undef VANTOREL_LOAD_FUNCTION

GlBuildResult CompileStatus(GLuint shader) {
    return read_status(shader, shader_kind());
}

GlBuildResult LinkStatus(GLuint program) {
    return read_status(program, program_kind());
}

} // namespace GlShaderBuild
