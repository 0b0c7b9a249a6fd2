// The time from a didChange of one block of a five-block file (and of all
// five, and of one block of a thousand) to the publishDiagnostics of that
// text, in vantorel-lsp, against a vantorel-check process on the same file,
// one after the other, run after run; prints the medians and their ratio.
// Both compile with Mesa's shader cache off, as they run by default. Needs no
// display.
//
//   lsp_change LSP CHECK [RUNS]    (default 100; a tenth of them for the thousand)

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
const char* const kUri = "file:///bench/blocks.glsl";

// What a row measures: a file of `blocks` fragment shaders of a dozen lines
// each, of which the third (or, with `all`, every one) is changed.
struct Row {
    const char* title;
    int blocks;
    bool all;
    int runsDivisor; // of the runs asked for: the checker's runs on large files are long
};

const Row kRows[] = {
    {"one block of five changed", 5, false, 1},
    {"all five blocks changed", 5, true, 1},
    {"one block of 1,000 changed", 1000, false, 10},
};

// The file of a row; the changed blocks' colour is `value`.
std::string blocks_text(const Row& row, int value) {
    std::string text = "Fragment shaders, the third one edited.\n";
    for (int i = 1; i <= row.blocks; ++i) {
        const std::string red = i == 3 || row.all ? std::to_string(value) : std::to_string(i);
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
// process on the same text; false when either fails. The first change, to
// the row's file, is not timed.
bool measure(LspPipe& server, const std::string& check, const std::string& file, int runs,
             const Row& row, int& version) {
    std::vector<double> lspTimes;
    std::vector<double> checkTimes;
    for (int run = 0; run <= runs; ++run) {
        const std::string text = blocks_text(row, ++version); // not compiled before
        const Clock::time_point start = Clock::now();
        server.send(
            note("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", version}}},
                                            {"contentChanges", {{{"text", text}}}}}));
        if (!published(server, version)) {
            std::fprintf(stderr, "lsp_change: no publication of version %d\n", version);
            return false;
        }
        if (run == 0)
            continue;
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
    std::printf("%-40s %4d %11.1f ms %13.1f ms %8.3f\n", row.title, runs, lsp, checker,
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
    const std::string file = std::string(folder) + "/blocks.glsl";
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
                                                {"text", blocks_text(kRows[0], 0)}}}}));
    if (!published(server, 0)) {
        std::fprintf(stderr, "lsp_change: vantorel-lsp published nothing (see %s)\n",
                     errFile.c_str());
        return 1;
    }
    std::printf("%-40s %4s %14s %16s %8s\n", "median", "runs", "vantorel-lsp", "vantorel-check",
                "ratio");
    int version = 0;
    bool measured = true;
    for (const Row& row : kRows) {
        measured = measured && measure(server, argv[2], file, std::max(3, runs / row.runsDivisor),
                                       row, version);
    }
    server.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
    server.send(note("exit", json::object()));
    server.wait_exit(kDeadline);
    std::remove(file.c_str());
    std::remove(errFile.c_str());
    rmdir(folder);
    return measured ? 0 : 1;
}
