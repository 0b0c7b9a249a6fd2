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

#include "compiler_log.h"
#include "hidden_context.h"

#include "GlShaderMgr.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#ifdef __linux__
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

const char* const kUsage =
    "usage: vantorel-check [--watch] FILE [BLOCK ...]\n"
    "Lists the blocks of a shader source file and compiles its shader blocks\n"
    "(or the named ones); diagnostics are given as FILE:LINE: message.\n"
    "Exit status: 0 all compile, 1 some fail, 2 the check cannot be made.\n"
    "  --watch  check again whenever FILE is saved, until interrupted\n";

const int kAllCompile = 0;
const int kSomeFail = 1;
const int kCannotCheck = 2;
const int kCodeBlockTypeIndex = 3;

struct Options {
    bool watch = false;
    std::string file;
    std::vector<std::string> blocks;
};

bool parse_arguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--watch" && options.file.empty())
            options.watch = true;
        else if (!argument.empty() && argument[0] == '-' && options.file.empty())
            return false;
        else if (options.file.empty())
            options.file = argument;
        else
            options.blocks.push_back(argument);
    }
    return !options.file.empty();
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

// Compiles one block by itself, printing the compiler's diagnostics located
// in the file. Returns whether it compiled.
bool compile_block(const ShdrInfo& block) {
    const GLuint shader = glCreateShader(GlShaderMgr::glShaderTypes[block.typeIndex]);
    const GLchar* text = block.sourceCode.data();
    const GLint length = static_cast<GLint>(block.sourceCode.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    for (const std::string& line : log_lines(compile_log(shader)))
        std::printf("%s\n", locate_log_line(line, block.sourceFile, block.beginLine).c_str());
    glDeleteShader(shader);
    std::printf("%s: %s\n", block.shaderName.c_str(), compiled ? "compiles" : "does not compile");
    return compiled == GL_TRUE;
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

#ifdef __linux__

void print_separator() {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::printf("\n==== %s ====\n", stamp);
}

// Blocks until the file is saved again, whether the editor writes it in place
// or renames a new file over it; waits on inotify, without polling.
class FileWatch {
  public:
    explicit FileWatch(const std::string& file) : fd_(inotify_init1(IN_CLOEXEC)) {
        const std::string::size_type slash = file.rfind('/');
        folder_ = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
        name_ = slash == std::string::npos ? file : file.substr(slash + 1);
        if (fd_ >= 0)
            watch_ = inotify_add_watch(fd_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FileWatch() {
        if (fd_ >= 0)
            close(fd_);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool ok() const { return fd_ >= 0 && watch_ >= 0; }
    const std::string& folder() const { return folder_; }

    // Returns once the file has changed, or false when the watch fails.
    bool wait_for_change() {
        while (!changed(-1)) {
            if (failed_)
                return false;
        }
        // One save is often several events: let them settle.
        while (changed(100)) {
        }
        return !failed_;
    }

  private:
    // Whether an event for the file arrives within `timeoutMs` (-1: forever).
    bool changed(int timeoutMs) {
        pollfd ready = {fd_, POLLIN, 0};
        const int count = poll(&ready, 1, timeoutMs);
        if (count <= 0) {
            failed_ = count < 0;
            return false;
        }
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            failed_ = true;
            return false;
        }
        bool forFile = false;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name_ == event->name)
                forFile = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return forFile;
    }

    int fd_;
    int watch_ = -1;
    bool failed_ = false;
    std::string folder_;
    std::string name_;
};

int watch(const Options& options) {
    FileWatch fileWatch(options.file);
    if (!fileWatch.ok()) {
        std::fprintf(stderr, "vantorel-check: cannot watch the folder %s\n",
                     fileWatch.folder().c_str());
        return kCannotCheck;
    }
    check(options);
    std::fflush(stdout);
    while (fileWatch.wait_for_change()) {
        print_separator();
        check(options);
        std::fflush(stdout);
    }
    std::fprintf(stderr, "vantorel-check: the watch of %s failed\n", options.file.c_str());
    return kCannotCheck;
}

#else

int watch(const Options&) {
    std::fprintf(stderr, "vantorel-check: --watch works on Linux only\n");
    return kCannotCheck;
}

#endif

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parse_arguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return kCannotCheck;
    }
    std::string error;
    if (open_hidden_context(error) == nullptr) {
        std::fprintf(stderr, "vantorel-check: %s\n", error.c_str());
        glfwTerminate();
        return kCannotCheck;
    }
    const int status = options.watch ? watch(options) : check(options);
    glfwTerminate();
    return status;
}
