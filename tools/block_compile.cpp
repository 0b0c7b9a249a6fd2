#include "block_compile.h"

#include "compiler_log.h"

namespace {

const int kCodeBlockTypeIndex = 3;

std::string compile_log(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length < 1)
        return std::string();
    std::vector<char> log(static_cast<std::size_t>(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.back() = '\0';
    return log.data();
}

} // namespace

BlockCompile compile_blocks(const std::vector<const ShdrInfo*>& blocks) {
    BlockCompile result;
    const ShdrInfo* typed = nullptr;
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
    for (const ShdrInfo* block : blocks) {
        if (block->typeIndex != kCodeBlockTypeIndex)
            typed = block;
        texts.push_back(block->sourceCode.data());
        lengths.push_back(static_cast<GLint>(block->sourceCode.size()));
    }
    if (typed == nullptr)
        return result;
    const GLuint shader = glCreateShader(GlShaderMgr::glShaderTypes[typed->typeIndex]);
    glShaderSource(shader, static_cast<GLsizei>(texts.size()), texts.data(), lengths.data());
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    result.compiled = compiled == GL_TRUE;
    const ShdrInfo& first = *blocks.front();
    for (const std::string& line : log_lines(compile_log(shader)))
        result.diagnostics.push_back(locate_log_line(line, first.sourceFile, first.beginLine));
    glDeleteShader(shader);
    return result;
}
