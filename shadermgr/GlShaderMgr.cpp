// GlShaderMgr: reading shader source files of named blocks, compiling shaders
// from named blocks, linking programs. See GlShaderMgr.h for the file format.
// The compiling and linking themselves, and the rules of named blocks, are
// GlShaderBuild's; this file reads the file, keeps shaders and reports.

#include "GlShaderMgr.h"

#include "GlShaderBuild.h"
#include "LineReader.h"
#include "NameIndex.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <new>
#include <string_view>

std::vector<std::string> GlShaderMgr::shaderTypeNames = {"vertexshader", "fragmentshader",
                                                         "geometryshader", "codeblock"};
std::vector<GLenum> GlShaderMgr::glShaderTypes = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER,
                                                  GL_GEOMETRY_SHADER};
std::vector<ShdrInfo> GlShaderMgr::shaderInfoList;
std::vector<GLuint> GlShaderMgr::programList;
std::vector<GlShaderMgr::MultiBlockShader> GlShaderMgr::multiBlockShaders;

namespace {

const std::string_view kBeginWord = "#beginglsl";
const std::string_view kEndWord = "#endglsl";

// The UTF-8 encoding of U+FEFF, which some editors write at the start of a
// text file; it is not part of the text.
const std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// White space as the C locale has it, whatever locale the host program set.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t skip_space(std::string_view line, std::size_t pos) {
    while (pos < line.size() && is_space(line[pos]))
        ++pos;
    return pos;
}

// The word that starts at or after `pos` (empty when there is none); `pos`
// moves past it.
std::string_view next_word(std::string_view line, std::size_t& pos) {
    pos = skip_space(line, pos);
    const std::size_t start = pos;
    while (pos < line.size() && !is_space(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// Whether the word at `pos` begins with `prefix`; a longer word counts too.
bool word_starts_with(std::string_view line, std::size_t pos, std::string_view prefix) {
    return line.substr(pos, prefix.size()) == prefix;
}

enum class LineKind { Text, Begin, End };

// What a line is, by its first word; `line` loses its line feed.
LineKind kind_of(std::string_view& line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    const std::size_t pos = skip_space(line, 0);
    // Both words start with '#': most lines are told apart by one byte.
    if (pos >= line.size() || line[pos] != '#')
        return LineKind::Text;
    if (word_starts_with(line, pos, kBeginWord))
        return LineKind::Begin;
    return word_starts_with(line, pos, kEndWord) ? LineKind::End : LineKind::Text;
}

// The words of a begin line after the begin word itself.
struct BeginWords {
    std::string typeName;
    std::string blockName;
    bool nameGiven;
    std::string_view rest; // what follows the name, without the blanks around it
};

BeginWords begin_words(std::string_view line) {
    std::size_t pos = 0;
    next_word(line, pos); // the begin word
    BeginWords words;
    words.typeName = std::string(next_word(line, pos));
    words.blockName = std::string(next_word(line, pos));
    words.nameGiven = !words.blockName.empty();
    std::string_view rest = line.substr(skip_space(line, pos));
    while (!rest.empty() && is_space(rest.back()))
        rest.remove_suffix(1);
    words.rest = rest;
    return words;
}

// Name errors are rare and must not be lost if the program dies right after:
// one line each, flushed. Written piece by piece, so that reporting allocates
// nothing, even when memory has run out.
template <typename... Pieces> void report(const Pieces&... pieces) {
    (std::cerr << ... << pieces) << std::endl;
}

void report_line_number(unsigned long long lineNumber, const std::string& filename) {
    std::cerr << "     Error on line " << lineNumber << " of " << filename << "." << std::endl;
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
    unsigned long long lineNumber = 1;
    ReadProblem problem = ReadProblem::None;
    try {
        problem = ReadShaderSource(filename, lineNumber);
    } catch (const std::bad_alloc&) {
        // The file and the line being read are let go by now; the table stays
        // as any other error leaves it.
        problem = ReadProblem::OutOfMemory;
    }
    ReportReadProblem(problem, lineNumber, filename);
    return problem == ReadProblem::None;
}

void GlShaderMgr::ReportReadProblem(ReadProblem problem, unsigned long long lineNumber,
                                    const std::string& filename) {
    switch (problem) {
    case ReadProblem::None:
        return;
    case ReadProblem::CannotOpen:
        return report("GlShaderMgr::LoadShaderSource: Failed to open shader source file ", filename,
                      ".");
    case ReadProblem::NestedBegin:
        report("GlShaderMgr::LoadShaderSource: Unexpected #beginglsl while reading source code.");
        break;
    case ReadProblem::StrayEnd:
        report("GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.");
        break;
    case ReadProblem::Refused: // AllocateShdrInfo's own line is out
        break;
    case ReadProblem::ReadError:
        report("GlShaderMgr::LoadShaderSource: Error reading shader source file ", filename, ".");
        break;
    case ReadProblem::MissingEnd:
        report("GlShaderMgr::LoadShaderSource: Unexpected EOF encountered, missing #endglsl.");
        break;
    case ReadProblem::NoBlock:
        report("GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!");
        break;
    case ReadProblem::OutOfMemory:
        report("GlShaderMgr::LoadShaderSource: Out of memory reading shader source file ", filename,
               ".");
        break;
    }
    report_line_number(lineNumber, filename);
}

GlShaderMgr::ReadProblem GlShaderMgr::ReadShaderSource(const std::string& filename,
                                                       unsigned long long& lineNumber) {
    std::ifstream in(filename);
    if (!in.is_open())
        return ReadProblem::CannotOpen;
    block_index().bring_in_step(shaderInfoList);
    const std::size_t countAtStart = shaderInfoList.size();
    bool blockOpen = false;
    LineReader reader(in);
    reader.skip_start(kByteOrderMark);
    std::string_view line;
    for (; reader.next(line); ++lineNumber) {
        const LineKind kind = kind_of(line);
        if (kind == LineKind::Text) {
            if (blockOpen)
                reader.keep(shaderInfoList.back().sourceCode);
            continue;
        }
        reader.keep_done(); // the open block's text is whole before anything else
        if (kind == LineKind::End) {
            if (!blockOpen)
                return ReadProblem::StrayEnd;
            shaderInfoList.back().endLine = lineNumber;
            blockOpen = false;
            continue;
        }
        if (blockOpen)
            return ReadProblem::NestedBegin;
        BeginWords words = begin_words(line);
        ShdrInfo record{};
        record.sourceFile = filename;
        record.beginLine = lineNumber;
        record.nameGiven = words.nameGiven;
        record.wordsAfterName = std::string(words.rest);
        if (!AllocateShdrInfo(words.typeName, words.blockName, std::move(record)))
            return ReadProblem::Refused;
        blockOpen = true;
    }
    reader.keep_done();

    // A read that failed before the end of the file (an I/O error, or a path
    // that names a folder) must not pass for a complete file.
    if (in.bad())
        return ReadProblem::ReadError;
    if (blockOpen)
        return ReadProblem::MissingEnd;
    return shaderInfoList.size() == countAtStart ? ReadProblem::NoBlock : ReadProblem::None;
}

bool GlShaderMgr::AllocateShdrInfo(std::string& typeName, const std::string& blockName,
                                   ShdrInfo&& record) {
    // ASCII only: type names are plain English words, and other bytes must
    // come out exactly as written.
    for (char& c : typeName) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const auto type = std::find(shaderTypeNames.begin(), shaderTypeNames.end(), typeName);
    if (type == shaderTypeNames.end()) {
        report("GlShaderMgr::AllocateShdrInfo: Invalid shader type name `", typeName, "'.");
        return false;
    }
    // The record is made whole before it is appended, so that when memory
    // runs out it is in the table complete or not at all. Entering its name
    // in the index is the test for a duplicate (as FindShdrInfo would find
    // it) and the index's own update at once.
    record.typeIndex = static_cast<int>(type - shaderTypeNames.begin());
    record.shaderName = blockName;
    record.sourceCode.clear();
    record.shaderObject = 0;
    if (!block_index().enter(blockName)) {
        report("GlShaderMgr::AllocateShdrInfo: Duplicated shader code block name `", blockName,
               "'.");
        return false;
    }
    shaderInfoList.push_back(std::move(record));
    return true;
}

std::vector<ShdrInfo>::iterator GlShaderMgr::FindShdrInfo(const std::string& blockName) {
    return shaderInfoList.begin() + static_cast<std::ptrdiff_t>(block_index().find(blockName));
}

GLuint GlShaderMgr::CompileShader(int count, const char* const* names) {
    bool compiling = false;
    try {
        const GlBlockList list = GlShaderBuild::FindBlocks(count, names);
        if (list.problem != GlBlockProblem::None) {
            report_block_problem(list, names);
            return 0;
        }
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
    if (check_compile_status(compiled) == 0) {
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

GLuint GlShaderMgr::check_compile_status(const GlBuildResult& compiled) {
    return report_build(compiled,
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
        if (check_link_status(linked) == 0) {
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
    std::vector<GLint> typesSeen;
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
        if (std::find(typesSeen.begin(), typesSeen.end(), type) != typesSeen.end()) {
            std::printf("GlShaderMgr::check_ok_to_link: Cannot link with two shaders of the same "
                        "type!\n");
            return false;
        }
        typesSeen.push_back(type);
    }
    return true;
}

GLuint GlShaderMgr::check_link_status(const GlBuildResult& linked) {
    return report_build(
        linked, "GlShaderMgr linking: Not a shader program! Possibly an allocation error.\n",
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
    shaderInfoList.clear();
    block_index().clear();
    programList.clear();
}
