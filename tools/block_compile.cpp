/*
 * Compiles shader blocks with OpenGL, links the resulting shaders, and returns the driver's logs
 * as lines. Blocks are looked up in GlShaderMgr's list, and unit_problem tells whether a set of
 * them can form one shader, a check the compile functions do not make themselves.
 * compile_blocks_keeping hands the blocks' texts to the driver and, in the same order, to a
 * LineMap, so that the log can be placed in the files. Compiling and linking need a current OpenGL
 * context.
 */
#include "block_compile.h"

#include "compiler_log.h"

#include <algorithm>

namespace {

// An info log as text, whatever length the driver reports.
template <typename GetLength, typename GetLog>
std::string info_log(GetLength getLength, GetLog getLog) {
    // Starts at 0 so that a query that fails and writes nothing reads as an empty log.
    GLint length = 0;
    getLength(&length);
    if (length < 1)
        return std::string();
    // The reported length includes the closing NUL, so the whole log fits.
    std::vector<char> log(static_cast<std::size_t>(length), '\0');
    getLog(length, log.data());
    // Guarantees an end inside the buffer, since the return below reads up to the first NUL.
    log.back() = '\0';
    return log.data();
}

std::string shader_log(GLuint shader) {
    return info_log(
        [&](GLint* length) { glGetShaderiv(shader, GL_INFO_LOG_LENGTH, length); },
        [&](GLsizei size, char* log) { glGetShaderInfoLog(shader, size, nullptr, log); });
}

std::string program_log(GLuint program) {
    return info_log(
        [&](GLint* length) { glGetProgramiv(program, GL_INFO_LOG_LENGTH, length); },
        [&](GLsizei size, char* log) { glGetProgramInfoLog(program, size, nullptr, log); });
}

} // namespace

// Gives the first block of that name, or null. The pointer goes into the manager's own list, so it
// lasts only until that list is changed.
const ShdrInfo* find_block(const std::string& name) {
    const std::vector<ShdrInfo>& blocks = GlShaderMgr::shaderInfoList;
    const auto found = std::find_if(blocks.begin(), blocks.end(),
                                    [&](const ShdrInfo& info) { return info.shaderName == name; });
    return found == blocks.end() ? nullptr : &*found;
}

// A false result also means that typeIndex is a valid index into glShaderTypes, which
// compile_blocks_keeping relies on.
bool is_code_block(const ShdrInfo& block) {
    // The manager's type names list the shader types first, then "codeblock".
    return static_cast<std::size_t>(block.typeIndex) >= GlShaderMgr::glShaderTypes.size();
}

// An empty result means exactly one block has a shader type, with any number of code blocks around
// it. Messages name the set by joining the names, as in "a+b".
std::string unit_problem(const std::vector<const ShdrInfo*>& blocks) {
    std::string unit;
    std::vector<const ShdrInfo*> typed;
    for (const ShdrInfo* block : blocks) {
        unit += (unit.empty() ? "" : "+") + block->shaderName;
        if (!is_code_block(*block))
            typed.push_back(block);
    }
    if (typed.empty() && blocks.size() == 1)
        return unit + " is a code block, which is not compiled by itself";
    if (typed.empty())
        return unit + " joins code blocks only; a shader needs one block of a shader type";
    if (typed.size() > 1)
        return unit + " joins " + typed[0]->shaderName + " and " + typed[1]->shaderName +
               ", both of a shader type; a shader has exactly one";
    return std::string();
}

// The caller owns `shader` and must delete it, also when compiling failed; it is 0 when no block
// has a shader type.
BlockCompile compile_blocks_keeping(const std::vector<const ShdrInfo*>& blocks, GLuint& shader) {
    BlockCompile result;
    shader = 0;
    const ShdrInfo* typed = nullptr;
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
    std::vector<LogSource> sources;
    for (const ShdrInfo* block : blocks) {
        if (!is_code_block(*block))
            typed = block;
        // Pointers into the blocks' own text are enough, because glShaderSource copies the strings
        // before it returns. The lengths go with them, so no closing NUL is needed.
        texts.push_back(block->sourceCode.data());
        lengths.push_back(static_cast<GLint>(block->sourceCode.size()));
        sources.push_back({block->sourceFile, block->beginLine, block->sourceCode});
    }
    if (typed == nullptr)
        return result;
    shader = glCreateShader(GlShaderMgr::glShaderTypes[typed->typeIndex]);
    glShaderSource(shader, static_cast<GLsizei>(texts.size()), texts.data(), lengths.data());
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    result.compiled = compiled == GL_TRUE;
    // Read whether or not compiling succeeded, so warnings of a good shader are kept.
    result.diagnostics = locate_log(shader_log(shader), LineMap(sources));
    return result;
}

BlockCompile compile_blocks(const std::vector<const ShdrInfo*>& blocks) {
    GLuint shader = 0;
    BlockCompile result = compile_blocks_keeping(blocks, shader);
    if (shader != 0)
        glDeleteShader(shader);
    return result;
}

// The shaders stay the caller's: deleting the program detaches them but does not delete them.
ProgramLink link_shaders(const std::vector<GLuint>& shaders) {
    ProgramLink result;
    const GLuint program = glCreateProgram();
    for (GLuint shader : shaders)
        glAttachShader(program, shader);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    result.linked = linked == GL_TRUE;
    // The log has to be fetched before the program is deleted. Its lines are only split, not
    // placed in a file.
    result.diagnostics = log_lines(program_log(program));
    glDeleteProgram(program);
    return result;
}
