#include "live_reload.h"

#include "block_compile.h"

#include "GlShaderMgr.h"

#include <algorithm>
#include <filesystem>

namespace {

bool starts_error(const std::string& text, std::size_t at) {
    return text.compare(at, 5, "error") == 0 || text.compare(at, 5, "ERROR") == 0;
}

// "FILE:LINE: error" for the first diagnostic that is an error at a line of
// `file` ("FILE:LINE: error: ...", "FILE:LINE: error C0000: ...",
// "FILE:LINE: ERROR: ..."); empty when there is none.
std::string first_error_place(const std::vector<std::string>& diagnostics,
                              const std::string& file) {
    const std::string prefix = file + ":";
    for (const std::string& line : diagnostics) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::size_t end = prefix.size();
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            ++end;
        if (end > prefix.size() && line.compare(end, 2, ": ") == 0 && starts_error(line, end + 2))
            return line.substr(0, end) + ": error";
    }
    return std::string();
}

void note_problem(LiveReload& reload, const std::string& problem) {
    if (reload.problem.empty())
        reload.problem = problem;
}

// Says why `blocks` did not build. A block the manager compiled keeps its
// shader in its record; one whose record has none did not compile, and is
// compiled once more for its diagnostics: once, though two programs share
// it. When both blocks compiled, the link failed.
void explain_failure(const ProgramBlocks& blocks, const std::string& file,
                     std::vector<std::string>& explained, LiveReload& reload) {
    bool compiled = true;
    for (const char* name : {blocks.vertexBlock, blocks.fragmentBlock}) {
        const ShdrInfo* block = find_block(name);
        if (block == nullptr) {
            note_problem(reload, file + ": no block " + name);
            compiled = false;
            continue;
        }
        if (is_code_block(*block)) {
            note_problem(reload, file + ": " + name + " is no shader");
            compiled = false;
            continue;
        }
        if (block->shaderObject != 0)
            continue;
        compiled = false;
        if (std::find(explained.begin(), explained.end(), name) != explained.end())
            continue;
        explained.push_back(name);
        const BlockCompile result = compile_blocks({block});
        reload.diagnostics.insert(reload.diagnostics.end(), result.diagnostics.begin(),
                                  result.diagnostics.end());
        const std::string place = first_error_place(result.diagnostics, file);
        note_problem(reload, place.empty() ? file + ": compile error" : place);
    }
    if (compiled)
        note_problem(reload, file + ": link error");
}

// What `file` is when it is something no program reads as a file; empty
// for a file, a folder (the manager says what it found), or nothing there.
std::string special_kind(const std::string& file) {
    std::error_code error;
    switch (std::filesystem::status(file, error).type()) {
    case std::filesystem::file_type::fifo:
        return "a FIFO";
    case std::filesystem::file_type::socket:
        return "a socket";
    case std::filesystem::file_type::character:
        return "a character device";
    case std::filesystem::file_type::block:
        return "a block device";
    default:
        return std::string();
    }
}

} // namespace

LiveReload reload_live_programs(const std::string& file, LivePrograms& programs) {
    LiveReload reload;
    GlShaderMgr::ResetShaderSource();
    const std::string kind = special_kind(file);
    if (!kind.empty())
        reload.refused = file + " is " + kind + ", not a file";
    else
        reload.read = GlShaderMgr::LoadShaderSource(file);
    if (!reload.read) {
        reload.problem = file + ": read error";
    } else {
        std::vector<std::string> explained;
        for (int i = 0; i < kProgramCount; ++i) {
            const GLuint program = build_shader_program(kProgramBlocks[i]);
            reload.built[i] = program != 0;
            if (program == 0) {
                explain_failure(kProgramBlocks[i], file, explained, reload);
                continue;
            }
            // A program still in use goes once the next frame uses another.
            if (programs.names[i] != 0)
                glDeleteProgram(programs.names[i]);
            programs.names[i] = program;
        }
    }
    // The texts and the shaders go; the programs linked from them keep working.
    GlShaderMgr::FinishLoadShaders();
    return reload;
}

void delete_live_programs(LivePrograms& programs) {
    for (GLuint& program : programs.names) {
        if (program != 0)
            glDeleteProgram(program);
        program = 0;
    }
}
