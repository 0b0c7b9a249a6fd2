// vantorel-lsp as an editor waits for it, each figure side by side for
// the server given and, when one is given, another build of it (the one
// before a change), in one run:
//
//   - the time from a didChange of one block of a five-block file (and of
//     all five, and of one block of a thousand) to the publishDiagnostics
//     of that text, against a vantorel-check process on the same file, one
//     after the other, run after run; the medians and their ratio;
//   - the round trip of a trivial request (documentSymbol) to an idle
//     server, on a thousand blocks and on five, and on five while a block
//     of another document that takes about 2 s to compile compiles: the
//     median and the 95th percentile.
//
// Both compile with Mesa's shader cache off, as they run by default. Needs
// no display. The changes send the whole text, which every build takes.
//
//   lsp_change LSP CHECK [RUNS [BEFORE]]   (RUNS default 100; a tenth of them
//                                           for the thousand)

#include "bench_support.h"
#include "lsp_pipe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::Clock;
using bench::ms_since;
using bench::quantile;
using bench::read_file;
using bench::slow_text;
using lsp::json;

const double kDeadline = 60; // seconds
const char* const kUri = "file:///bench/blocks.glsl";
const char* const kSlowUri = "file:///bench/slow.glsl";
// Slow compiles the round trips are measured over, and the pause between
// one answer and the next request.
const int kSlowCompiles = 5;
const useconds_t kPause = 20000;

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

json text_document(const char* uri) {
    return {{"textDocument", {{"uri", uri}}}};
}

// A server under measurement, with its pipes and its standard error.
struct Server {
    const char* label;
    std::string errFile;
    std::unique_ptr<LspPipe> pipe;
    int lastId = 1;
    int version = 0;
    bool slowPublished = false; // a publication of kSlowUri came

    // The next message that is `id`'s reply, or the publication of `uri` at
    // `version`; false when none comes in time.
    bool wait_for(int id, const char* uri, int version) {
        json message;
        while (pipe->receive(message, kDeadline)) {
            const json params = message.value("params", json());
            if (message.value("method", "") == "textDocument/publishDiagnostics") {
                slowPublished = slowPublished || params.value("uri", "") == kSlowUri;
                if (id == 0 && params.value("uri", "") == uri &&
                    params.value("version", -1) == version)
                    return true;
            } else if (id != 0 && message.value("id", json()) == id) {
                return true;
            }
        }
        return false;
    }

    bool published(const char* uri, int version) { return wait_for(0, uri, version); }

    // A documentSymbol request's round trip in milliseconds, or negative.
    double round_trip(const char* uri) {
        const Clock::time_point start = Clock::now();
        pipe->send({{"jsonrpc", "2.0"},
                    {"id", ++lastId},
                    {"method", "textDocument/documentSymbol"},
                    {"params", text_document(uri)}});
        return wait_for(lastId, nullptr, 0) ? ms_since(start) : -1;
    }

    void open(const char* uri, const std::string& text) {
        pipe->send(lsp::notification(
            "textDocument/didOpen",
            {{"textDocument",
              {{"uri", uri}, {"languageId", "glsl"}, {"version", ++version}, {"text", text}}}}));
    }

    void change(const char* uri, const std::string& text) {
        pipe->send(lsp::notification("textDocument/didChange",
                                     {{"textDocument", {{"uri", uri}, {"version", ++version}}},
                                      {"contentChanges", {{{"text", text}}}}}));
    }
};

bool start(Server& server, const std::string& path, const std::string& folder) {
    server.errFile = folder + "/" + server.label + ".err";
    server.pipe =
        std::make_unique<LspPipe>(std::vector<std::string>{path, "--trace"}, server.errFile,
                                  std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"});
    server.pipe->send({{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params", {{"processId", nullptr}, {"capabilities", json::object()}}}});
    server.open(kUri, blocks_text(kRows[0], 0));
    if (!server.published(kUri, server.version)) {
        std::fprintf(stderr, "lsp_change: %s published nothing (see %s)\n", path.c_str(),
                     server.errFile.c_str());
        return false;
    }
    return true;
}

void stop(Server& server) {
    server.pipe->send({{"jsonrpc", "2.0"}, {"id", ++server.lastId}, {"method", "shutdown"}});
    server.pipe->send(lsp::notification("exit", json::object()));
    server.pipe->wait_exit(kDeadline);
    std::remove(server.errFile.c_str());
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
    const double elapsed = ms_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// One row: `runs` changes, each timed in every server and then as a
// checker process on the same text; false when any fails. The first
// change, to the row's file, is not timed.
bool measure(std::vector<Server>& servers, const std::string& check, const std::string& file,
             int runs, const Row& row, int& value) {
    std::vector<std::vector<double>> lspTimes(servers.size());
    std::vector<double> checkTimes;
    for (int run = 0; run <= runs; ++run) {
        const std::string text = blocks_text(row, ++value); // not compiled before
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const Clock::time_point start = Clock::now();
            servers[i].change(kUri, text);
            if (!servers[i].published(kUri, servers[i].version)) {
                std::fprintf(stderr, "lsp_change: %s: no publication of version %d\n",
                             servers[i].label, servers[i].version);
                return false;
            }
            if (run != 0)
                lspTimes[i].push_back(ms_since(start));
        }
        if (run == 0)
            continue;
        std::ofstream(file, std::ios::binary) << text;
        checkTimes.push_back(time_check(check, file));
        if (checkTimes.back() < 0) {
            std::fprintf(stderr, "lsp_change: vantorel-check %s failed\n", file.c_str());
            return false;
        }
    }
    const double checker = quantile(checkTimes, 0.5);
    std::printf("%-30s %4d", row.title, runs);
    for (const std::vector<double>& times : lspTimes)
        std::printf(" %9.1f ms", quantile(times, 0.5));
    std::printf(" %11.1f ms %7.3f\n", checker, quantile(lspTimes[0], 0.5) / checker);
    return true;
}

void print_round_trips(const char* title, const std::vector<std::vector<double>>& trips) {
    std::printf("%-34s", title);
    for (const std::vector<double>& times : trips)
        std::printf(" %5zu %8.2f ms %8.2f ms", times.size(), quantile(times, 0.5),
                    quantile(times, 0.95));
    std::printf("\n");
}

// documentSymbol's round trip on an idle server, `count` times, on the
// document `uri`.
std::vector<double> idle_round_trips(Server& server, const char* uri, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(server.round_trip(uri));
    return times;
}

// documentSymbol's round trips while the slow block compiles: a request
// kPause after the answer to the one before (as an editor asks while one
// moves about), from the time the server says it compiles until the
// diagnostics of that text come, over kSlowCompiles texts.
bool busy_round_trips(Server& server, std::vector<double>& times) {
    std::size_t compiles = 0;
    for (int edit = 0; edit < kSlowCompiles; ++edit) {
        server.slowPublished = false;
        if (edit == 0)
            server.open(kSlowUri, slow_text(edit));
        else
            server.change(kSlowUri, slow_text(edit));
        const Clock::time_point deadline =
            Clock::now() +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kDeadline));
        const auto compiling = [&] {
            const std::string errors = read_file(server.errFile);
            std::size_t count = 0;
            for (std::size_t at = errors.find("compiling slow"); at != std::string::npos;
                 at = errors.find("compiling slow", at + 1))
                ++count;
            return count;
        };
        while (compiling() <= compiles && Clock::now() < deadline)
            usleep(1000);
        if (compiling() <= compiles)
            return false;
        compiles = compiling();
        while (!server.slowPublished) {
            const double trip = server.round_trip(kUri);
            if (trip < 0)
                return false;
            times.push_back(trip);
            usleep(kPause);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lsp_change LSP CHECK [RUNS [BEFORE]]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    char folder[] = "/tmp/lsp_change-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string file = std::string(folder) + "/blocks.glsl";

    std::vector<Server> servers(argc > 4 ? 2 : 1);
    servers[0].label = "now";
    if (servers.size() > 1)
        servers[1].label = "before";
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (!start(servers[i], argv[i == 0 ? 1 : 4], folder))
            return 1;
    }
    std::printf("%-30s %4s", "change to diagnostics, median", "runs");
    for (const Server& server : servers)
        std::printf(" %12s", server.label);
    std::printf(" %14s %7s\n", "vantorel-check", "ratio");
    int value = 0;
    bool measured = true;
    for (const Row& row : kRows) {
        measured = measured &&
                   measure(servers, argv[2], file, std::max(3, runs / row.runsDivisor), row, value);
    }

    std::printf("\n%-34s", "documentSymbol round trip");
    for (const Server& server : servers)
        std::printf(" %5s %11s %11s", server.label, "median", "p95");
    std::printf("\n");
    if (measured) {
        std::vector<std::vector<double>> small;
        std::vector<std::vector<double>> large;
        std::vector<std::vector<double>> busy(servers.size());
        for (Server& server : servers) {
            server.change(kUri, blocks_text(kRows[2], ++value));
            measured = measured && server.published(kUri, server.version);
            large.push_back(idle_round_trips(server, kUri, runs));
        }
        for (Server& server : servers) {
            server.change(kUri, blocks_text(kRows[0], ++value));
            measured = measured && server.published(kUri, server.version);
            small.push_back(idle_round_trips(server, kUri, runs));
        }
        for (std::size_t i = 0; i < servers.size() && measured; ++i)
            measured = busy_round_trips(servers[i], busy[i]);
        print_round_trips("idle, 5 blocks", small);
        print_round_trips("idle, 1,000 blocks", large);
        print_round_trips("while a 2 s compile runs, 5 blocks", busy);
    }
    for (Server& server : servers)
        stop(server);
    std::remove(file.c_str());
    rmdir(folder);
    return measured ? 0 : 1;
}
