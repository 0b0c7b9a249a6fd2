// Running a program of the build as a user would, from a shell.

#ifndef VANTOREL_TESTS_RUN_H
#define VANTOREL_TESTS_RUN_H

#include <filesystem>
#include <string>

struct CommandResult {
    int status; // the exit status, or -1 when the command did not exit normally
    std::string out;
    std::string err;
};

// Runs `command` with /bin/sh in `folder`, its standard output and standard
// error each kept apart.
CommandResult run_command(const std::string& command, const std::filesystem::path& folder);

// Runs `command` as run_command does, with DISPLAY and WAYLAND_DISPLAY unset:
// as on a machine without any display server.
CommandResult run_without_display(const std::string& command, const std::filesystem::path& folder);

// `text` quoted for the shell.
std::string shell_quote(const std::string& text);

// Whether an X server is there for programs that open windows; without one,
// tests that need it skip, or fail when CI is set.
bool have_display();

// For a fixture's SetUp, in tests of programs that need an X server: without
// one the test is skipped, or fails when CI is set.
void need_display();

// For a fixture's SetUp, in tests of the tools: without an OpenGL context that
// needs no display server (EGL, as the tools make it) the test is skipped, or
// fails when CI is set.
void need_offscreen_context();

#endif
