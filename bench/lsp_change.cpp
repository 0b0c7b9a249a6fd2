// The time from a didChange of one block of a five-block file (and of all
// five) to the publishDiagnostics of that text, in vantorel-lsp, against a
// vantorel-check process on the same file, one after the other, run after
// run; prints the medians and their ratio. Both compile with Mesa's shader
// cache off, as they run by default. Needs no display.
//
//   lsp_change LSP CHECK [RUNS]    (default 100)

#include "lsp_pipe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using lsp::json;
using Clock = std::chrono::steady_clock;

const double kDeadline = 60; // seconds
const char* const kUri = "file:///bench/five.glsl";

// Five fragment shaders of a dozen lines; the third one's colour is `value`,
// or every one's with `all`.
std::string five_blocks(int value, bool all) {
    std::string text = "Five blocks, the third one edited.\n";
    for (int i = 1; i <= 5; ++i) {
        const std::string red = i == 3 || all ? std::to_string(value) : std::to_string(i);
        text += "#beginglsl fragmentshader block" + std::to_string(i) +
                "\n#version 330 core\nin vec3 theColor;\nout vec4 FragColor;\n"
                "uniform float scale;\nfloat shade(float x) { return x * x * scale; }\n"
                "void main()\n{\n    vec3 c = theColor * shade(0.5);\n"
                "    FragColor = vec4(c.r + 0." +
                red + ", c.g, c.b, 1.0);\n}\n#endglsl\n";
    }
    return text;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

json note(const std::string& method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Waits for the publication of `version`; false when none comes in time.
bool published(LspPipe& server, int version) {
    json message;
    while (server.receive(message, kDeadline)) {
        if (message.value("method", "") == "textDocument/publishDiagnostics" &&
            message["params"].value("version", -1) == version)
            return true;
    }
    return false;
}

// Runs the checker on `file`, its output dropped; the time it took, or a
// negative number when it did not end with status 0.
double time_check(const std::string& check, const std::string& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(check.c_str()), const_cast<char*>(file.c_str()),
                          nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, check.c_str(), &actions, nullptr, argv, environ) == 0)
        waitpid(pid, &status, 0);
    const double elapsed = milliseconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// One row: `runs` changes, each timed in the server and then as a checker
// process on the same text; false when either fails.
bool measure(LspPipe& server, const std::string& check, const std::string& file, int runs, bool all,
             int& version) {
    std::vector<double> lspTimes;
    std::vector<double> checkTimes;
    for (int run = 1; run <= runs; ++run) {
        const std::string text = five_blocks(++version, all); // not compiled before
        const Clock::time_point start = Clock::now();
        server.send(
            note("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", version}}},
                                            {"contentChanges", {{{"text", text}}}}}));
        if (!published(server, version)) {
            std::fprintf(stderr, "lsp_change: no publication of version %d\n", version);
            return false;
        }
        lspTimes.push_back(milliseconds_since(start));
        std::ofstream(file, std::ios::binary) << text;
        checkTimes.push_back(time_check(check, file));
        if (checkTimes.back() < 0) {
            std::fprintf(stderr, "lsp_change: vantorel-check %s failed\n", file.c_str());
            return false;
        }
    }
    const double lsp = median(lspTimes);
    const double checker = median(checkTimes);
    std::printf("%-40s %11.1f ms %13.1f ms %8.3f\n",
                all ? "all five blocks changed" : "one block of five changed", lsp, checker,
                lsp / checker);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lsp_change LSP CHECK [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    char folder[] = "/tmp/lsp_change-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string file = std::string(folder) + "/five.glsl";
    const std::string errFile = std::string(folder) + "/err";

    LspPipe server({argv[1]}, errFile, {"DISPLAY", "WAYLAND_DISPLAY"});
    server.send({{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "initialize"},
                 {"params", {{"processId", nullptr}, {"capabilities", json::object()}}}});
    server.send(note("textDocument/didOpen", {{"textDocument",
                                               {{"uri", kUri},
                                                {"languageId", "glsl"},
                                                {"version", 0},
                                                {"text", five_blocks(0, false)}}}}));
    if (!published(server, 0)) {
        std::fprintf(stderr, "lsp_change: vantorel-lsp published nothing (see %s)\n",
                     errFile.c_str());
        return 1;
    }
    std::printf("%-40s %14s %16s %8s\n", ("median of " + std::to_string(runs) + " runs").c_str(),
                "vantorel-lsp", "vantorel-check", "ratio");
    int version = 0;
    const bool measured = measure(server, argv[2], file, runs, false, version) &&
                          measure(server, argv[2], file, runs, true, version);
    server.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
    server.send(note("exit", json::object()));
    server.wait_exit(kDeadline);
    std::remove(file.c_str());
    std::remove(errFile.c_str());
    rmdir(folder);
    return measured ? 0 : 1;
}
