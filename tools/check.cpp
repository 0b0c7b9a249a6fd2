// vantorel-check [--watch] FILE [BLOCK ...]: reads a shader source file of
// named blocks with GlShaderMgr, lists its blocks, and compiles every
// shader-type block (or only the named ones) on a hidden OpenGL context. The
// compiler's diagnostics come out as "FILE:LINE: message", LINE being the line
// of the file, so that editors can jump to them.
//
// Exit status: 0 when every block compiles, 1 when any fails, 2 when the
// check cannot be made (the file cannot be read as blocks, a named block is
// missing or no shader, no OpenGL context, wrong arguments).
//
// --watch checks again every time the file is saved, until interrupted.

#include "block_compile.h"
#include "command_line.h"
#include "file_watch.h"
#include "offscreen_context.h"
#include "viewer.h"

#include "GlShaderMgr.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

const ToolCommand kCommand = {
    "vantorel-check",
    "usage: vantorel-check [--watch] FILE [BLOCK ...]\n"
    "Lists the blocks of a shader source file and compiles its shader blocks\n"
    "(or the named ones); diagnostics are given as FILE:LINE: message.\n"
    "Exit status: 0 all compile, 1 some fail, 2 the check cannot be made.\n"
    "  --watch    check again whenever FILE is saved, until interrupted\n"
    "  --help     this text\n"
    "  --version  the version\n",
    {"--watch"},
    {},
};

const int kAllCompile = 0;
const int kSomeFail = 1;
const int kCannotCheck = 2;
const int kCodeBlockTypeIndex = 3;

struct Options {
    bool watch = false;
    std::string file;
    std::vector<std::string> blocks;
};

// The options from the command line; false when there is no FILE.
bool read_options(const CommandLine& line, Options& options) {
    if (line.operands.empty())
        return false;
    options.watch = line.has("--watch");
    options.file = line.operands.front();
    options.blocks.assign(line.operands.begin() + 1, line.operands.end());
    return true;
}

const ShdrInfo* find_block(const std::string& name) {
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList) {
        if (info.shaderName == name)
            return &info;
    }
    return nullptr;
}

void list_blocks() {
    const auto& blocks = GlShaderMgr::shaderInfoList;
    std::size_t nameWidth = 0;
    for (const ShdrInfo& info : blocks)
        nameWidth = std::max(nameWidth, info.shaderName.size());
    for (const ShdrInfo& info : blocks) {
        std::printf("  %-*s  %-14s  lines %llu-%llu\n", static_cast<int>(nameWidth),
                    info.shaderName.c_str(), GlShaderMgr::shaderTypeNames[info.typeIndex].c_str(),
                    info.beginLine, info.endLine);
    }
}

// The blocks to compile: the named ones, or every shader-type block.
bool choose_blocks(const Options& options, std::vector<const ShdrInfo*>& chosen) {
    if (options.blocks.empty()) {
        for (const ShdrInfo& info : GlShaderMgr::shaderInfoList) {
            if (info.typeIndex != kCodeBlockTypeIndex)
                chosen.push_back(&info);
        }
        return true;
    }
    for (const std::string& name : options.blocks) {
        const ShdrInfo* info = find_block(name);
        if (info == nullptr) {
            std::fprintf(stderr, "vantorel-check: %s has no block named %s\n", options.file.c_str(),
                         name.c_str());
            return false;
        }
        if (info->typeIndex == kCodeBlockTypeIndex) {
            std::fprintf(stderr,
                         "vantorel-check: %s is a code block, which is not compiled by itself\n",
                         name.c_str());
            return false;
        }
        chosen.push_back(info);
    }
    return true;
}

// Compiles one block by itself, printing the compiler's diagnostics located
// in the file. Returns whether it compiled.
bool compile_block(const ShdrInfo& block) {
    const BlockCompile result = compile_blocks({&block});
    for (const std::string& line : result.diagnostics)
        std::printf("%s\n", line.c_str());
    std::printf("%s: %s\n", block.shaderName.c_str(),
                result.compiled ? "compiles" : "does not compile");
    return result.compiled;
}

int check(const Options& options) {
    // A fresh table for every check: a watched file is read again.
    GlShaderMgr::shaderInfoList.clear();
    const bool read = GlShaderMgr::LoadShaderSource(options.file);
    std::fflush(stderr);
    if (!read) {
        std::printf("%s: cannot be read as shader blocks\n", options.file.c_str());
        return kCannotCheck;
    }
    std::printf("%s: %zu blocks\n", options.file.c_str(), GlShaderMgr::shaderInfoList.size());
    list_blocks();

    std::vector<const ShdrInfo*> chosen;
    if (!choose_blocks(options, chosen))
        return kCannotCheck;
    std::size_t failed = 0;
    for (const ShdrInfo* block : chosen) {
        if (!compile_block(*block))
            ++failed;
    }
    if (failed == 0)
        std::printf("%s: %zu of %zu shaders compile\n", options.file.c_str(), chosen.size(),
                    chosen.size());
    else
        std::printf("%s: %zu of %zu shaders do not compile\n", options.file.c_str(), failed,
                    chosen.size());
    return failed == 0 ? kAllCompile : kSomeFail;
}

void print_separator() {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::printf("\n==== %s ====\n", stamp);
}

int watch(const Options& options) {
    FileWatch fileWatch(options.file);
    if (!fileWatch.ok()) {
        std::fprintf(stderr, "vantorel-check: %s\n", fileWatch.error().c_str());
        return kCannotCheck;
    }
    check(options);
    std::fflush(stdout);
    while (fileWatch.wait() == FileWatch::Change::Saved) {
        print_separator();
        check(options);
        std::fflush(stdout);
    }
    std::fprintf(stderr, "vantorel-check: the watch of %s failed: %s\n", options.file.c_str(),
                 fileWatch.error().c_str());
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
    if (!read_options(line, options))
        return usage_error(kCommand);
    std::string error;
    if (!open_offscreen_context(GlUse::Compile, error)) {
        std::fprintf(stderr, "vantorel-check: %s\n", error.c_str());
        glfwTerminate();
        return kCannotCheck;
    }
    const int status = options.watch ? watch(options) : check(options);
    glfwTerminate();
    return status;
}
