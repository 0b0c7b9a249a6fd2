#include "live_reload.h"

#include "block_compile.h"
#include "file_kind.h"

#include "GlShaderBuild.h"

namespace {

void note_problem(LiveReload& reload, const std::string& problem) {
    if (reload.problem.empty())
        reload.problem = problem;
}

// "FILE:LINE: error" for the first error the compiler placed at a line of
// the file; empty when there is none.
std::string first_error_place(const std::vector<Diagnostic>& diagnostics) {
    for (const Diagnostic& diagnostic : diagnostics) {
        if (diagnostic.placed && diagnostic.severity == Severity::Error)
            return diagnostic.file + ":" + std::to_string(diagnostic.line) + ": error";
    }
    return std::string();
}

// What one reload builds from: the file's blocks, and the define lines
// every shader gets.
struct Source {
    const GlBlockTable& table;
    const std::string& file;
    std::string_view defineLines;
};

// The shaders of one reload, each block compiled once though two programs
// share it; 0 for a block that did not compile. They are deleted at the
// end: those attached to a program live on with it.
struct Compiled {
    std::string block;
    GLuint shader;
};

// The shader of the block `name`, compiled when it can be; 0 after noting
// why not.
GLuint compile_block(const Source& source, const std::string& name, LiveReload& reload) {
    const std::string& file = source.file;
    std::vector<const ShdrInfo*> blocks;
    const auto find = [&](const std::string& blockName) { return source.table.Find(blockName); };
    const std::string problem = resolve_joined(name, file, find, blocks);
    if (!problem.empty()) {
        reload.errors.push_back(problem);
        note_problem(
            reload, file + (blocks.empty() ? ": no block " + name : ": " + name + " is no shader"));
        return 0;
    }
    GLuint shader = 0;
    BlockCompile result = compile_blocks_keeping(blocks, shader, source.defineLines);
    if (result.compiled)
        return shader;
    if (shader != 0)
        glDeleteShader(shader);
    for (Diagnostic& diagnostic : result.diagnostics) {
        diagnostic.block = name;
        reload.errors.push_back(gcc_line(diagnostic));
    }
    reload.errors.push_back(name + ": does not compile");
    const std::string place = first_error_place(result.diagnostics);
    note_problem(reload, place.empty() ? file + ": compile error" : place);
    reload.diagnostics.insert(reload.diagnostics.end(), result.diagnostics.begin(),
                              result.diagnostics.end());
    return 0;
}

// Compiles the block `name`, or hands out the shader already compiled from it.
GLuint compile_once(const Source& source, const char* name, std::vector<Compiled>& compiled,
                    LiveReload& reload) {
    for (const Compiled& done : compiled) {
        if (done.block == name)
            return done.shader;
    }
    const GLuint shader = compile_block(source, name, reload);
    compiled.push_back({name, shader});
    return shader;
}

// The program of `blocks`, linked when both compiled; 0 when it did not build.
GLuint build_program(const Source& source, const ProgramBlocks& blocks,
                     std::vector<Compiled>& compiled, LiveReload& reload) {
    const GLuint vertex = compile_once(source, blocks.vertexBlock, compiled, reload);
    const GLuint fragment = compile_once(source, blocks.fragmentBlock, compiled, reload);
    const std::string& file = source.file;
    if (vertex == 0 || fragment == 0)
        return 0;
    GLuint program = 0;
    const ShdrInfo* first = source.table.Find(blocks.vertexBlock);
    const ProgramLink linked =
        link_shaders_keeping({vertex, fragment}, file, first->beginLine, program);
    if (!linked.linked) {
        for (const Diagnostic& diagnostic : linked.diagnostics)
            reload.errors.push_back(diagnostic.raw);
        reload.errors.push_back(std::string(blocks.vertexBlock) + "," + blocks.fragmentBlock +
                                ": does not link");
        note_problem(reload, file + ": link error");
        return 0;
    }
    return program;
}

void build_programs(const Source& source, LivePrograms& programs, LiveReload& reload) {
    std::vector<Compiled> compiled;
    for (int i = 0; i < kProgramCount; ++i) {
        const GLuint program = build_program(source, kProgramBlocks[i], compiled, reload);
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

LiveReload reload_live_programs(const std::string& file, LivePrograms& programs,
                                std::string_view defineLines) {
    LiveReload reload;
    const std::string refusal = refuse_special_file(file);
    if (!refusal.empty()) {
        reload.unreadable = refusal + "; it is not read";
        reload.problem = file + ": read error";
        return reload;
    }
    GlBlockTable table;
    const GlReadResult read = GlShaderReader::ReadFile(file, table);
    reload.read = read.ok();
    if (!reload.read) {
        reload.unreadable = unreadable_reason(read, file);
        if (reload.unreadable.empty()) {
            reload.diagnostics.push_back(read_problem_diagnostic(read, file));
            reload.errors.push_back(gcc_line(reload.diagnostics.back()));
        }
        reload.problem = file + ": read error";
        return reload;
    }
    build_programs(Source{table, file, defineLines}, programs, reload);
    return reload;
}

void delete_live_programs(LivePrograms& programs) {
    for (GLuint& program : programs.names) {
        if (program != 0)
            glDeleteProgram(program);
        program = 0;
    }
}
