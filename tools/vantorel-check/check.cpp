// vantorel-check [OPTION...] FILE [BLOCK ...] [FILE [BLOCK ...]]...: reads
// shader source files of named blocks with GlShaderMgr, lists their blocks,
// and compiles every shader-type block (or only the named ones) on an OpenGL
// context that needs no display (offscreen_context.h). The compiler's
// diagnostics come out as "FILE:LINE:COLUMN: SEVERITY: message", LINE being
// the line of the file, so that editors can jump to them (compiler_log.h);
// --format=json and --format=sarif give the same as data, --format=github
// as GitHub's workflow commands. -D NAME[=VALUE] and -U NAME define and
// undefine macros in every shader, after its #version line (defines.h);
// --werror makes warnings errors.
//
// A BLOCK may join names with '+' ("common+myFragment"): the blocks are
// compiled as one shader in that order, as GlShaderMgr::CompileShader builds
// it. --link links compiled BLOCKs into a program, as
// GlShaderMgr::LinkShaderProgram does, and reports the linker's log.
//
// Operands: the first is a FILE; after it, an operand that names an existing
// file, or looks like a path (a '/' or a '.'), or is "-" (standard input),
// is the next FILE, and any other is a BLOCK of the FILE before it. Several
// FILEs are checked on --jobs threads, each with its own context, and
// reported in the order given.
//
// Exit status, the worst of the files: 0 when everything compiles and links,
// 1 when anything fails, 2 when the check cannot be made (the file cannot be
// read as blocks, a named block is missing, a BLOCK or --link breaks the
// manager's rules, no OpenGL context, wrong arguments).
//
// --watch checks a file again every time it is saved, until interrupted.

#include "block_compile.h"
#include "check_report.h"
#include "command_line.h"
#include "compiler_log.h"
#include "console.h"
#include "defines.h"
#include "file_watch.h"
#include "glsl_scan.h"
#include "offscreen_context.h"

#include "GlShaderBuild.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const ToolCommand kCommand = {
    "vantorel-check",
    "usage: vantorel-check [OPTION...] FILE [BLOCK ...] [FILE [BLOCK ...]]...\n"
    "Lists the blocks of shader source files and compiles their shader blocks\n"
    "(or the named ones); diagnostics are given as FILE:LINE:COLUMN: SEVERITY: message.\n"
    "A BLOCK may join names with + (common+myFragment): one shader compiled\n"
    "from those blocks in that order, as GlShaderMgr::CompileShader builds it\n"
    "(exactly one of a shader type, the others code blocks). After the first\n"
    "FILE, an operand that is an existing file, has a / or a . or is - is a\n"
    "FILE, any other a BLOCK of the FILE before it. - is standard input.\n"
    "Exit status: 0 all compile (and link), 1 some fail, 2 the check cannot be made\n"
    "or its output written.\n"
    "  --link BLOCK,...     link the BLOCKs' shaders into a program and report the\n"
    "                       linker's log; may be given several times; for every FILE\n"
    "  -D NAME[=VALUE]      define the macro NAME as VALUE (else 1) in every shader,\n"
    "                       after its #version line; -D and -U apply in their order\n"
    "  -U NAME              undefine the macro NAME (a -D before it)\n"
    "  --werror             warnings are errors: printed so, and they fail\n"
    "  --format=FORMAT      text (the default), json, sarif (SARIF 2.1.0) or github\n"
    "                       (GitHub's workflow commands: annotations in a pull request)\n"
    "  --profile=PROFILE    compatibility (the default, as the viewer) or core:\n"
    "                       the OpenGL context the shaders are compiled in\n"
    "  --jobs N             check N files at a time (default: up to 8 or the\n"
    "                       processors, more than one once the check lasts)\n"
    "  --stdin-name NAME    the name of standard input in messages (<stdin>)\n"
    "  --watch              check again whenever a FILE is saved, until interrupted\n"
    "  --help, -h           this text\n"
    "  --version            the version\n",
    {"--watch", "--werror"},
    {"--link", "--format", "--profile", "--jobs", "--stdin-name", "-D", "-U"},
};

const int kAllCompile = 0;
const int kSomeFail = 1;
const int kCannotCheck = 2;
const char kLinkSeparator = ',';
const char* const kStdin = "-";
// Where a message about a define line points: the K-th -D or -U.

// A FILE operand and the BLOCK operands that follow it.
struct FileOperand {
    std::string path;               // as given; "-" for standard input
    std::vector<std::string> units; // BLOCK operands, as written
};

struct Options {
    bool watch = false;
    bool werror = false;
    std::string defineLines; // the lines -D and -U put into every shader, in order
    ReportFormat format = ReportFormat::Text;
    GlProfile profile = GlProfile::Compatibility;
    unsigned jobs = 0; // 0: the processor count
    std::string stdinName = "<stdin>";
    std::vector<FileOperand> files;
    std::vector<std::string> links; // --link values, as written
};

// ---- the command line ----

// Whether an operand after the first FILE is a FILE rather than a BLOCK.
bool is_file_operand(const std::string& word) {
    std::error_code error;
    return word == kStdin || word.find_first_of("/\\.") != std::string::npos ||
           std::filesystem::exists(word, error);
}

// The value of a single-valued option, the last one given, or `fallback`.
std::string last_value(const CommandLine& line, const std::string& name,
                       const std::string& fallback) {
    const std::vector<std::string> values = line.values(name);
    return values.empty() ? fallback : values.back();
}

bool read_choices(const CommandLine& line, Options& options, std::string& wrong) {
    const std::string format = last_value(line, "--format", "text");
    const std::string profile = last_value(line, "--profile", "compatibility");
    const std::string jobs = last_value(line, "--jobs", "0");
    if (!parse_report_format(format, options.format))
        wrong = "unknown format " + format + " (text, json, sarif or github)";
    else if (profile != "compatibility" && profile != "core")
        wrong = "unknown profile " + profile + " (compatibility or core)";
    else if (jobs.empty() || jobs.size() > 4 || jobs.find_first_not_of("0123456789") != jobs.npos)
        wrong = "--jobs needs a number of threads, not " + jobs;
    if (!wrong.empty())
        return false;
    options.profile = profile == "core" ? GlProfile::Core : GlProfile::Compatibility;
    options.jobs = static_cast<unsigned>(std::stoul(jobs));
    options.stdinName = last_value(line, "--stdin-name", options.stdinName);
    return true;
}

// The options from the command line; kContinue, or the status after saying
// in one line what is wrong.
int read_options(const CommandLine& line, Options& options) {
    if (line.operands.empty())
        return usage_error(kCommand, "missing FILE operand");
    std::string wrong;
    if (!read_choices(line, options, wrong) ||
        !read_define_options(line.options, options.defineLines, wrong))
        return option_error(kCommand, wrong);
    options.watch = line.has("--watch");
    options.werror = line.has("--werror");
    options.links = line.values("--link");
    for (const std::string& link : options.links) {
        if (link.empty())
            return option_error(kCommand, "option --link needs a value");
    }
    for (const std::string& word : line.operands) {
        if (options.files.empty() || is_file_operand(word))
            options.files.push_back({word, {}});
        else
            options.files.back().units.push_back(word);
    }
    const bool readsStdin =
        std::any_of(options.files.begin(), options.files.end(),
                    [](const FileOperand& file) { return file.path == kStdin; });
    if (options.watch && readsStdin)
        return option_error(kCommand, "standard input cannot be watched");
    return kContinue;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// ---- reading a file ----

// Reads the file, or standard input, into `report.blocks`; the reader's
// problem goes to standard error in the manager's words, as a diagnostic at
// its line, and with the system's reason when the file could not be read.
bool read_file(const FileOperand& file, FileReport& report) {
    GlBlockTable table(report.blocks);
    GlReadResult read;
    if (file.path == kStdin) {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        read = GlShaderReader::ReadStream(std::cin, report.file, table);
    } else {
        read = GlShaderReader::ReadFile(file.path, table);
    }
    if (read.ok()) {
        report.list_blocks();
        return true;
    }
    std::istringstream lines(manager_read_report(read, report.file));
    for (std::string line; std::getline(lines, line);)
        report.error_line(line);
    const Diagnostic problem = read_problem_diagnostic(read, report.file);
    if (problem.placed)
        report.file_diagnostic(problem);
    report.summarize(report.file + ": cannot be read as shader blocks");
    const std::string unreadable = unreadable_reason(read, report.file);
    if (!unreadable.empty())
        report.cannot_check(unreadable);
    return false;
}

// ---- begin lines that are likely slips ----

// The table keeps what the reader ignored, so the file is not read again: a
// FIFO or a pipe can be read only once.
void warn_about_begin_lines(FileReport& report) {
    for (const ShdrInfo& info : report.blocks) {
        const std::string warning = begin_line_warning(info);
        if (!warning.empty())
            report.warn(info.beginLine, warning);
    }
}

// ---- what to compile and link ----

// The index of the record in the report's table.
std::size_t index_of(const FileReport& report, const ShdrInfo* block) {
    return static_cast<std::size_t>(block - report.blocks.data());
}

// The blocks a BLOCK argument names: a block of that very name, or else the
// blocks its '+' joins.
bool resolve_unit(const std::string& name, const GlBlockTable& table, FileReport& report,
                  UnitReport& unit) {
    unit.name = name;
    std::vector<const ShdrInfo*> blocks;
    const auto find = [&](const std::string& blockName) { return table.Find(blockName); };
    const std::string problem = resolve_joined(name, report.file, find, blocks);
    if (!problem.empty()) {
        report.cannot_check(problem);
        return false;
    }
    for (const ShdrInfo* block : blocks)
        unit.blocks.push_back(index_of(report, block));
    return true;
}

// The unit's index among the report's units, added when it is not there
// yet: a block named twice is compiled once.
std::size_t add_unit(const UnitReport& unit, FileReport& report) {
    for (std::size_t i = 0; i < report.units.size(); ++i) {
        if (report.units[i].blocks == unit.blocks)
            return i;
    }
    report.units.push_back(unit);
    return report.units.size() - 1;
}

// The unit's block of a shader type; resolve_unit has made sure it has one.
const ShdrInfo& shader_block(const FileReport& report, const UnitReport& unit) {
    for (std::size_t block : unit.blocks) {
        if (!GlShaderBuild::IsCodeBlock(report.blocks[block]))
            return report.blocks[block];
    }
    return report.blocks[unit.blocks.front()];
}

// One --link: its members as units, or false after saying why it cannot be.
bool choose_link(const std::string& name, const GlBlockTable& table, FileReport& report,
                 LinkReport& link) {
    link.name = name;
    for (const std::string& member : split(name, kLinkSeparator)) {
        UnitReport unit;
        if (member.empty()) {
            report.cannot_check("--link " + name + " has an empty member");
            return false;
        }
        if (!resolve_unit(member, table, report, unit))
            return false;
        std::vector<GLenum> types;
        for (std::size_t other : link.members)
            types.push_back(GlShaderBuild::ShaderType(shader_block(report, report.units[other])));
        types.push_back(GlShaderBuild::ShaderType(shader_block(report, unit)));
        std::size_t earlier = 0;
        if (GlShaderBuild::RepeatsType(types, earlier)) {
            report.cannot_check("--link " + name + " has two " +
                                kShaderTypeNames[shader_block(report, unit).typeIndex] + "s, " +
                                report.units[link.members[earlier]].name + " and " + member +
                                "; a program has one of each type");
            return false;
        }
        link.members.push_back(add_unit(unit, report));
    }
    return true;
}

// The units to compile (the named ones, or every shader-type block, then
// the members of the links) and the links, each once.
bool choose(const FileOperand& file, const Options& options, FileReport& report) {
    const GlBlockTable table(report.blocks);
    if (file.units.empty()) {
        for (std::size_t i = 0; i < report.blocks.size(); ++i) {
            if (!GlShaderBuild::IsCodeBlock(report.blocks[i]))
                add_unit(UnitReport{report.blocks[i].shaderName, {i}, false, {}}, report);
        }
    }
    for (const std::string& name : file.units) {
        UnitReport unit;
        if (!resolve_unit(name, table, report, unit))
            return false;
        add_unit(unit, report);
    }
    for (const std::string& name : options.links) {
        LinkReport link;
        if (!choose_link(name, table, report, link))
            return false;
        // The members in another order make the same program.
        const bool linkedBefore =
            std::any_of(report.links.begin(), report.links.end(), [&](const LinkReport& other) {
                return std::is_permutation(other.members.begin(), other.members.end(),
                                           link.members.begin(), link.members.end());
            });
        if (!linkedBefore)
            report.links.push_back(link);
    }
    return true;
}

// ---- compiling and linking ----

// Compiles one unit with the define lines; the shader is kept for the links.
GLuint compile_unit(FileReport& report, UnitReport& unit, const Options& options) {
    std::vector<const ShdrInfo*> blocks;
    for (std::size_t block : unit.blocks)
        blocks.push_back(&report.blocks[block]);
    GLuint shader = 0;
    BlockCompile result = compile_blocks_keeping(blocks, shader, options.defineLines);
    unit.compiled = result.compiled;
    unit.diagnostics = std::move(result.diagnostics);
    if (options.werror && warnings_to_errors(unit.diagnostics))
        unit.compiled = false;
    for (Diagnostic& diagnostic : unit.diagnostics)
        diagnostic.block = unit.name;
    report.compiled(unit);
    return shader;
}

// The file's blocks as the symbol index's scanner reads them, each the
// first time a linker names a variable of it.
class FileSymbols {
  public:
    explicit FileSymbols(const FileReport& report)
        : report_(report), scans_(report.blocks.size()) {}

    // Where the program's shaders declare `name`: in each member, the first
    // of its blocks that does.
    std::vector<NamePlace> declarations(const LinkReport& link, const std::string& name) {
        std::vector<NamePlace> places;
        for (std::size_t member : link.members) {
            for (std::size_t block : report_.units[member].blocks) {
                if (const glsl_index::Decl* decl = glsl_index::find_global(scan(block), name)) {
                    places.push_back({report_.blocks[block].beginLine + decl->line + 1,
                                      decl->column + 1, decl->name.size()});
                    break;
                }
            }
        }
        return places;
    }

  private:
    const glsl_index::Scan& scan(std::size_t block) {
        if (!scans_[block])
            scans_[block] = std::make_unique<glsl_index::Scan>(
                glsl_index::scan_block(report_.blocks[block].sourceCode));
        return *scans_[block];
    }

    const FileReport& report_;
    std::vector<std::unique_ptr<glsl_index::Scan>> scans_;
};

// Links one program from its compiled units; a linker's line about a
// variable goes to its declarations.
void link_units(FileReport& report, LinkReport& link, const std::vector<GLuint>& shaders,
                FileSymbols& symbols, bool werror) {
    std::vector<GLuint> members;
    for (std::size_t member : link.members) {
        if (!report.units[member].compiled) {
            link.notCompiled = report.units[member].name;
            report.linked(link);
            return;
        }
        members.push_back(shaders[member]);
    }
    const UnitReport& first = report.units[link.members.front()];
    const ShdrInfo& block = report.blocks[first.blocks.front()];
    const ProgramLink result = link_shaders(members, report.file, block.beginLine);
    link.linked = result.linked;
    link.diagnostics = place_linker_lines(result.diagnostics, [&](const std::string& name) {
        return symbols.declarations(link, name);
    });
    for (Diagnostic& diagnostic : link.diagnostics)
        diagnostic.block = link.name;
    if (werror && warnings_to_errors(link.diagnostics))
        link.linked = false;
    report.linked(link);
}

// Reads one file and chooses what to build of it, with no OpenGL call;
// whether there is anything to build.
bool prepare_file(const FileOperand& file, const Options& options, FileReport& report) {
    report.file = file.path == kStdin ? options.stdinName : file.path;
    report.werror = options.werror;
    if (!read_file(file, report))
        return false;
    warn_about_begin_lines(report);
    return choose(file, options, report);
}

// Compiles and links what prepare_file chose, on the current context.
void build_file(FileReport& report, const Options& options) {
    std::vector<GLuint> shaders;
    for (UnitReport& unit : report.units)
        shaders.push_back(compile_unit(report, unit, options));
    FileSymbols symbols(report);
    for (LinkReport& link : report.links)
        link_units(report, link, shaders, symbols, options.werror);
    for (GLuint shader : shaders) {
        if (shader != 0)
            glDeleteShader(shader);
    }
    report.finish();
}

// ---- many files ----

// The one way the checker's own errors reach standard error.
void say_error(const std::string& text) {
    std::fprintf(stderr, "vantorel-check: %s\n", escape_controls(text).c_str());
}

// The process's first context, made once, when the first file has
// something to build: the checker wants every diagnostic every time, of a
// second identical block or a second run too (see disable_shader_cache),
// and draws nothing, so llvmpipe's rasterizing threads, one per processor,
// would only cost their start.
bool open_main_context(const Options& options, std::string& error) {
    static bool opened = false;
    if (opened)
        return true;
    disable_shader_cache();
    set_unless_set("LP_NUM_THREADS", "0");
    opened = open_offscreen_context(GlUse::Compile, error, options.profile);
    return opened;
}

// Making a context costs a few milliseconds, more than checking a small
// file: unless --jobs asks for threads, the other threads are started only
// once the check has taken this long with files still to check, or sooner
// when the files checked so far foretell as much still to do, and no more
// than kDefaultJobs in all, past which the contexts cost more than they give
// (bench/check_many.sh).
const unsigned kDefaultJobs = 8;
const std::chrono::milliseconds kHelpAfter(15);

using Clock = std::chrono::steady_clock;

// Whether the other threads are worth starting, `checked` files done in
// `elapsed` and `left` to do. The first file's time is left out of the
// foretelling (`first`): it pays for the compiler's start too (its built-in
// functions), some 4 ms, which a small file's 0.1 ms would seem to be.
bool worth_helping(Clock::duration elapsed, Clock::duration first, std::size_t checked,
                   std::size_t left) {
    if (elapsed >= kHelpAfter)
        return true;
    if (checked < 2)
        return false;
    const Clock::duration perFile = (elapsed - first) / static_cast<long>(checked - 1);
    return perFile * static_cast<long>(left) >= kHelpAfter;
}

// Checks the files: each is read first, then, when any has something to
// build, an OpenGL context is made (a file that cannot be read needs none)
// and they are built on up to `jobs` threads, each with its own context
// (the calling thread's is the first). Each report is printed as soon as it
// and all before it are done: in the order of the files, never interleaved.
int check_files(const Options& options, unsigned jobs) {
    std::vector<FileReport> reports(options.files.size());
    std::vector<bool> toBuild(options.files.size(), false);
    for (std::size_t i = 0; i < options.files.size(); ++i)
        toBuild[i] = prepare_file(options.files[i], options, reports[i]);
    if (std::find(toBuild.begin(), toBuild.end(), true) != toBuild.end()) {
        std::string error;
        if (!open_main_context(options, error)) {
            say_error(error);
            return kCannotCheck;
        }
    }
    std::vector<bool> done(options.files.size(), false);
    std::atomic<std::size_t> next{0};
    std::mutex printMutex;
    std::size_t printed = 0;
    const auto check_next = [&](std::size_t i) {
        if (toBuild[i])
            build_file(reports[i], options);
        std::lock_guard<std::mutex> lock(printMutex);
        done[i] = true;
        for (; printed < reports.size() && done[printed]; ++printed)
            print_report(reports[printed], options.format);
    };
    const auto help = [&]() {
        std::string error;
        if (!open_thread_context(options.profile, error))
            return; // the other threads take its files
        for (std::size_t i = next++; i < options.files.size(); i = next++)
            check_next(i);
        close_thread_context();
    };
    const Clock::time_point start = Clock::now();
    Clock::duration first{};
    std::size_t checked = 0;
    std::vector<std::thread> threads;
    for (std::size_t i = next++; i < options.files.size(); i = next++) {
        const Clock::duration elapsed = Clock::now() - start;
        if (threads.empty() && (options.jobs != 0 ||
                                worth_helping(elapsed, first, checked, options.files.size() - i))) {
            for (unsigned thread = 1; thread < jobs; ++thread)
                threads.emplace_back(help);
        }
        check_next(i);
        if (++checked == 1)
            first = Clock::now() - start;
    }
    for (std::thread& thread : threads)
        thread.join();
    return finish_reports(reports, options.format);
}

// ---- watching ----

void print_separator() {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    put_output(std::string("\n==== ") + stamp + " ====\n");
}

// Each file's watch waits on a thread of its own and hands over the index
// of the file saved; the checks are made on the main thread, one at a time.
class Saves {
  public:
    void saved(std::size_t file) {
        std::lock_guard<std::mutex> lock(mutex_);
        saved_.push(file);
        changed_.notify_one();
    }
    void lost(const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        lost_ = why;
        changed_.notify_one();
    }
    // The next file saved; false when a watch was lost, with why.
    bool next(std::size_t& file, std::string& why) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !saved_.empty() || !lost_.empty(); });
        if (!lost_.empty()) {
            why = lost_;
            return false;
        }
        file = saved_.front();
        saved_.pop();
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::queue<std::size_t> saved_;
    std::string lost_;
};

int watch(const Options& options) {
    std::vector<std::unique_ptr<FileWatch>> watches;
    for (const FileOperand& file : options.files) {
        watches.push_back(std::make_unique<FileWatch>(file.path));
        if (!watches.back()->ok()) {
            say_error(watches.back()->error());
            return kCannotCheck;
        }
    }
    check_files(options, 1);
    if (!output_written(kCommand))
        return kCannotCheck;
    Saves saves;
    std::vector<std::thread> waiters;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        waiters.emplace_back([&, i]() {
            while (watches[i]->wait() == FileWatch::Change::Saved)
                saves.saved(i);
            saves.lost("the watch of " + options.files[i].path + " failed: " + watches[i]->error());
        });
    }
    std::size_t file = 0;
    std::string why;
    bool written = true;
    while (written && saves.next(file, why)) {
        if (options.format == ReportFormat::Text)
            print_separator(); // a JSON or SARIF document follows its last one directly
        Options one = options;
        one.files = {options.files[file]};
        check_files(one, 1);
        written = output_written(kCommand);
    }
    if (written)
        say_error(why);
    for (const std::unique_ptr<FileWatch>& fileWatch : watches)
        fileWatch->stop();
    for (std::thread& waiter : waiters)
        waiter.join();
    return kCannotCheck;
}

} // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    CommandLine line;
    const int handled = parse_command_line(argc, argv, kCommand, line);
    if (handled != kContinue)
        return handled;
    Options options;
    const int wrongUse = read_options(line, options);
    if (wrongUse != kContinue)
        return wrongUse;
    unsigned jobs = options.jobs != 0 ? options.jobs
                                      : std::min(kDefaultJobs, std::thread::hardware_concurrency());
    jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(options.files.size())));
    const int status = options.watch ? watch(options) : check_files(options, jobs);
    close_offscreen_context();
    // Output that was lost is no result, whatever the check found.
    return output_written(kCommand) ? status : kCannotCheck;
}
