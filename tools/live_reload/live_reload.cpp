#include "live_reload.h"

#include "block_compile.h"
#include "compiler_log.h"
#include "file_kind.h"

#include "GlShaderMgr.h"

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

// The shaders of one reload, each block compiled once though two programs
// share it; 0 for a block that did not compile. They are deleted at the
// end: those attached to a program live on with it.
struct Compiled {
    std::string block;
    GLuint shader;
};

// The report of a compile that did not build, as the manager words it, with
// the compiler's lines at the lines of the file.
void report_compile_failure(const std::string& name, bool made, const BlockCompile& result,
                            LiveReload& reload) {
    if (!made) {
        reload.report += "GlShaderMgr compilation: Not a shader! Possibly an allocation error.\n";
    } else {
        reload.report += "GlShaderMgr compilation::Shader compilation failed!\n";
        for (const std::string& line : result.diagnostics)
            reload.report += line + "\n";
        reload.report += "\n";
    }
    reload.report += "   Above errors from compiling: " + name + ".\n";
}

// Compiles the block `name`, or hands out the shader already compiled from it.
GLuint compile_once(const char* name, const std::string& file, std::vector<Compiled>& compiled,
                    LiveReload& reload) {
    for (const Compiled& done : compiled) {
        if (done.block == name)
            return done.shader;
    }
    GLuint shader = 0;
    const ShdrInfo* block = find_block(name);
    if (block == nullptr || is_code_block(*block)) {
        // The manager says what is wrong in its own words; it compiles
        // nothing for such a block.
        GlShaderMgr::CompileShader(1, &name);
        note_problem(reload,
                     file + (block == nullptr ? ": no block " + std::string(name)
                                              : ": " + std::string(name) + " is no shader"));
    } else {
        const BlockCompile result = compile_blocks_keeping({block}, shader);
        if (!result.compiled) {
            report_compile_failure(name, shader != 0, result, reload);
            if (shader != 0)
                glDeleteShader(shader);
            shader = 0;
            reload.diagnostics.insert(reload.diagnostics.end(), result.diagnostics.begin(),
                                      result.diagnostics.end());
            for (Diagnostic diagnostic : result.found) {
                diagnostic.block = name;
                reload.errors.push_back(gcc_line(diagnostic));
            }
            const std::string place = first_error_place(result.diagnostics, file);
            note_problem(reload, place.empty() ? file + ": compile error" : place);
        }
    }
    compiled.push_back({name, shader});
    return shader;
}

// The program of `blocks`, linked when both compiled; 0 when it did not build.
GLuint build_program(const ProgramBlocks& blocks, const std::string& file,
                     std::vector<Compiled>& compiled, LiveReload& reload) {
    const GLuint vertex = compile_once(blocks.vertexBlock, file, compiled, reload);
    const GLuint fragment = compile_once(blocks.fragmentBlock, file, compiled, reload);
    if (vertex == 0 || fragment == 0)
        return 0;
    GLuint program = 0;
    const ProgramLink linked = link_shaders_keeping({vertex, fragment}, program);
    if (!linked.linked) {
        reload.report += "GlShaderMgr linking: Shader program link failed!\n" + linked.log + "\n";
        for (const std::string& line : log_lines(linked.log))
            reload.errors.push_back(line);
        note_problem(reload, file + ": link error");
        return 0;
    }
    GlShaderMgr::programList.push_back(program); // as the manager lists what it linked
    return program;
}

void build_programs(const std::string& file, LivePrograms& programs, LiveReload& reload) {
    std::vector<Compiled> compiled;
    for (int i = 0; i < kProgramCount; ++i) {
        const GLuint program = build_program(kProgramBlocks[i], file, compiled, reload);
        reload.built[i] = program != 0;
        if (program == 0)
            continue;
        // A program still in use goes once the next frame uses another.
        if (programs.names[i] != 0)
            glDeleteProgram(programs.names[i]);
        programs.names[i] = program;
    }
    for (const Compiled& done : compiled) {
        if (done.shader != 0)
            glDeleteShader(done.shader);
    }
}

} // namespace

LiveReload reload_live_programs(const std::string& file, LivePrograms& programs) {
    LiveReload reload;
    GlShaderMgr::ResetShaderSource();
    reload.refused = refuse_special_file(file);
    if (reload.refused.empty())
        reload.read = GlShaderMgr::LoadShaderSource(file);
    if (!reload.read)
        reload.problem = file + ": read error";
    else
        build_programs(file, programs, reload);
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
