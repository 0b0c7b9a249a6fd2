/*
 * Runs shell commands for the tests and decides whether the machine can run them at all. A
 * command's two streams go to files in a temporary folder, which are read back before that folder
 * goes away. The need_ functions skip the test, or fail it when CI is set.
 */
#include "run.h"

#include "files.h"
#include "offscreen_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The braces make the redirections cover the whole of `command`, even several parts joined by
// semicolons. If the cd fails, the command does not run and both texts come back empty.
CommandResult run_command(const std::string& command, const std::filesystem::path& folder) {
    const TempDir outputs;
    const auto out = outputs.path() / "out";
    const auto err = outputs.path() / "err";
    const std::string line = "cd " + shell_quote(folder.string()) + " && { " + command + "; } >" +
                             shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int raw = std::system(line.c_str());
    CommandResult result;
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

CommandResult run_without_display(const std::string& command, const std::filesystem::path& folder) {
    return run_command("unset DISPLAY WAYLAND_DISPLAY; " + command, folder);
}

bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// FAIL and GTEST_SKIP return from this function alone, so a SetUp with more to do must check the
// outcome itself.
void need_display() {
    if (have_display())
        return;
    if (std::getenv("CI") != nullptr)
        FAIL() << "no X server (DISPLAY is not set)";
    GTEST_SKIP() << "no X server (DISPLAY is not set)";
}

namespace {

// Why the tools cannot have OpenGL here without a display, or "" when they
// can: found out once per test program, through EGL as the tools do.
const std::string& offscreen_failure() {
    static const std::string failure = [] {
        const char* const variable = "VANTOREL_GL_CONTEXT";
        const char* saved = std::getenv(variable);
        // Copied, since the setenv below may invalidate the pointer from getenv.
        const std::string before = saved != nullptr ? saved : "";
        setenv(variable, "egl", 1);
        std::string error;
        const bool opened = open_offscreen_context(GlUse::Compile, error);
        close_offscreen_context();
        if (saved != nullptr)
            setenv(variable, before.c_str(), 1);
        else
            unsetenv(variable);
        return opened ? std::string() : error;
    }();
    return failure;
}

} // namespace

void need_offscreen_context() {
    if (offscreen_failure().empty())
        return;
    if (std::getenv("CI") != nullptr)
        FAIL() << offscreen_failure();
    GTEST_SKIP() << offscreen_failure();
}
