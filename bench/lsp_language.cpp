// vantorel-lsp's language features on a file of 1,001 blocks (a code block
// joined to 500 vertex shaders, each in a program with a fragment shader of
// its own, the programs configured), in one run:
//
//   - through the server's pipes, as an editor asks: the round trip of
//     hover (a joined block's function), definition (into the code block)
//     and completion (a name begun, built-ins too), each at a block drawn at
//     random, beside the round trip of a trivial request to the same server
//     (documentSymbol of a one-block document), on an idle server and while
//     a block of another document that takes about 2 s to compile compiles
//     (a request 20 ms after each answer, over five such compiles): the
//     median, the 95th percentile and the largest;
//   - in this process, the server's own code: the index brought up to the
//     text after a change of one block (the blocks given to the index, its
//     update) beside the driver's compile of that block's shader as the
//     compile thread compiles it (the code block and the changed block),
//     one after the other, change after change, for a block of 9 lines and
//     one of 130; the reader's read of the whole text apart, and the
//     index's update by itself (its blocks made beforehand, as
//     glsl_index_bench gives them) beside.
//
// Both compile with Mesa's shader cache off. Needs no display.
//
//   lsp_language LSP [REQUESTS [CHANGES]]   (defaults 500 and 200)

#include "bench_support.h"
#include "block_compile.h"
#include "lsp_index.h"
#include "lsp_pipe.h"
#include "offscreen_context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Clock;
using bench::common_text;
using bench::fragment_text;
using bench::kPrograms;
using bench::ms_since;
using bench::quantile;
using bench::read_file;
using bench::slow_text;
using bench::vertex_text;
using lsp::json;

const double kDeadline = 120; // seconds
const char* const kUri = "file:///bench/blocks.glsl";
const char* const kSmallUri = "file:///bench/small.glsl";
const char* const kSlowUri = "file:///bench/slow.glsl";
const int kSlowCompiles = 5;
const useconds_t kPause = 20000;

// The file, its vertex block `changed` of `helpers` helpers and `value`.
std::string file_text(int changed = -1, int value = 0, int helpers = 0) {
    std::string text = "A code block joined to 500 vertex shaders.\n#beginglsl codeblock common\n" +
                       common_text() + "#endglsl\n";
    for (int i = 0; i < kPrograms; ++i) {
        const std::string n = std::to_string(i);
        text += "#beginglsl vertexshader v" + n + "\n" +
                (i == changed ? vertex_text(i, value, helpers) : vertex_text(i, 0)) +
                "#endglsl\n#beginglsl fragmentshader f" + n + "\n" + fragment_text(i) +
                "#endglsl\n";
    }
    return text;
}

json programs() {
    json list = json::array();
    for (int i = 0; i < kPrograms; ++i)
        list.push_back({"common+v" + std::to_string(i), "f" + std::to_string(i)});
    return list;
}

void print_row(const char* title, const std::vector<double>& times) {
    std::printf("%-46s %6zu %9.3f %9.3f %9.3f\n", title, times.size(), quantile(times, 0.5),
                quantile(times, 0.95), quantile(times, 1.0));
}

// The LSP position (ASCII: bytes are units) of `needle` + `plus` in the
// block named `block` of the file's text.
json position_in(const std::string& text, const std::string& block, const std::string& needle,
                 std::size_t plus) {
    const std::size_t begin = text.find(" " + block + "\n");
    const std::size_t at = text.find(needle, begin) + plus;
    const std::size_t line = static_cast<std::size_t>(
        std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    const std::size_t start = text.rfind('\n', at - 1) + 1;
    return {{"line", line}, {"character", at - start}};
}

struct Server {
    std::string errFile;
    std::unique_ptr<LspPipe> pipe;
    int lastId = 0;
    int version = 0;
    bool slowPublished = false;

    // The reply to `id`, or a publication of `uri` when `id` is 0.
    bool wait_for(int id, const char* uri, json& reply) {
        json message;
        while (pipe->receive(message, kDeadline)) {
            const json params = message.value("params", json());
            if (message.value("method", "") == "textDocument/publishDiagnostics") {
                slowPublished = slowPublished || params.value("uri", "") == kSlowUri;
                if (id == 0 && params.value("uri", "") == uri)
                    return true;
            } else if (id != 0 && message.value("id", json()) == id) {
                reply = message;
                return true;
            }
        }
        return false;
    }

    // A request's round trip in milliseconds, or negative when it had no
    // result.
    double round_trip(const std::string& method, json params) {
        const Clock::time_point start = Clock::now();
        pipe->send({{"jsonrpc", "2.0"}, {"id", ++lastId}, {"method", method}, {"params", params}});
        json reply;
        if (!wait_for(lastId, nullptr, reply) || reply.value("result", json()).is_null())
            return -1;
        return ms_since(start);
    }

    void open(const char* uri, const std::string& text) {
        pipe->send(lsp::notification(
            "textDocument/didOpen",
            {{"textDocument",
              {{"uri", uri}, {"languageId", "glsl"}, {"version", ++version}, {"text", text}}}}));
    }
};

// One round of the four requests at a block drawn at random.
struct Round {
    const char* title;
    std::function<json(int)> params; // of program i
    const char* method;
};

bool measure_rounds(Server& server, const std::vector<Round>& rounds, std::mt19937& random,
                    std::vector<std::vector<double>>& times, const std::function<bool()>& more) {
    std::uniform_int_distribution<int> pick(0, kPrograms - 1);
    while (more()) {
        const int program = pick(random);
        for (std::size_t r = 0; r < rounds.size(); ++r) {
            const double trip = server.round_trip(rounds[r].method, rounds[r].params(program));
            if (trip < 0) {
                std::fprintf(stderr, "lsp_language: %s had no answer\n", rounds[r].title);
                return false;
            }
            times[r].push_back(trip);
        }
    }
    return true;
}

bool measure_server(const std::string& path, int requests) {
    char folder[] = "/tmp/lsp_language-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    Server server;
    server.errFile = std::string(folder) + "/server.err";
    server.pipe =
        std::make_unique<LspPipe>(std::vector<std::string>{path, "--trace"}, server.errFile,
                                  std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"});
    server.pipe->send({{"jsonrpc", "2.0"},
                       {"id", ++server.lastId},
                       {"method", "initialize"},
                       {"params",
                        {{"processId", nullptr},
                         {"capabilities", json::object()},
                         {"initializationOptions", {{"programs", programs()}}}}}});
    json reply;
    const std::string text = file_text();
    server.open(kSmallUri, "#beginglsl fragmentshader small\n#version 330 core\n#endglsl\n");
    server.open(kUri, text);
    // Its 1,000 shaders and 500 programs built, so that nothing compiles.
    bool ok = server.wait_for(1, nullptr, reply) && server.wait_for(0, kUri, reply);
    if (!ok) {
        std::fprintf(stderr, "lsp_language: no diagnostics of the file (see %s)\n",
                     server.errFile.c_str());
        return false;
    }
    const auto at = [&](const char* block, int i, const char* needle, std::size_t plus) {
        return json{{"textDocument", {{"uri", kUri}}},
                    {"position", position_in(text, block + std::to_string(i), needle, plus)}};
    };
    const std::vector<Round> rounds = {
        {"trivial request (documentSymbol, 1 block)",
         [](int) {
             return json{{"textDocument", {{"uri", kSmallUri}}}};
         },
         "textDocument/documentSymbol"},
        {"hover on a joined block's function", [&](int i) { return at("v", i, "shade(", 1); },
         "textDocument/hover"},
        {"definition of a joined block's function", [&](int i) { return at("v", i, "shade(", 1); },
         "textDocument/definition"},
        {"completion of a name begun", [&](int i) { return at("f", i, "tex,", 2); },
         "textDocument/completion"},
    };
    // The first request makes the index of the file: every shader parsed,
    // the built-in tables of two languages made.
    const double first = server.round_trip("textDocument/hover", at("v", 0, "shade(", 1));
    std::printf("first hover, the index of the file made: %.1f ms\n\n", first);

    std::mt19937 random(1);
    std::vector<std::vector<double>> idle(rounds.size()), busy(rounds.size());
    int count = 0;
    ok = measure_rounds(server, rounds, random, idle, [&] { return count++ < requests; });
    // While the slow block compiles, from when the server says so until its
    // diagnostics come.
    std::size_t compiles = 0;
    for (int edit = 0; ok && edit < kSlowCompiles; ++edit) {
        server.slowPublished = false;
        if (edit == 0) {
            server.open(kSlowUri, slow_text(edit));
        } else {
            server.pipe->send(lsp::notification(
                "textDocument/didChange",
                {{"textDocument", {{"uri", kSlowUri}, {"version", ++server.version}}},
                 {"contentChanges", {{{"text", slow_text(edit)}}}}}));
        }
        const auto compiling = [&] {
            const std::string errors = read_file(server.errFile);
            std::size_t found = 0;
            for (std::size_t i = errors.find("compiling slow"); i != std::string::npos;
                 i = errors.find("compiling slow", i + 1))
                ++found;
            return found;
        };
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
        while (compiling() <= compiles && Clock::now() < deadline)
            usleep(1000);
        ok = compiling() > compiles;
        compiles = compiling();
        ok = ok && measure_rounds(server, rounds, random, busy, [&] {
                 usleep(kPause);
                 return !server.slowPublished;
             });
    }
    if (ok) {
        std::printf("%-46s %6s %9s %9s %9s\n", "round trip, idle, ms", "count", "p50", "p95",
                    "max");
        for (std::size_t r = 0; r < rounds.size(); ++r)
            print_row(rounds[r].title, idle[r]);
        std::printf("\n%-46s %6s %9s %9s %9s\n", "round trip while a 2 s compile runs, ms", "count",
                    "p50", "p95", "max");
        for (std::size_t r = 0; r < rounds.size(); ++r)
            print_row(rounds[r].title, busy[r]);
    }
    server.pipe->send({{"jsonrpc", "2.0"}, {"id", ++server.lastId}, {"method", "shutdown"}});
    server.pipe->send(lsp::notification("exit", json::object()));
    server.pipe->wait_exit(kDeadline);
    std::remove(server.errFile.c_str());
    rmdir(folder);
    return ok;
}

// The server's index update after a one-block change, beside the driver's
// compile of that block's shader.
bool measure_update(int changes) {
    std::string error;
    disable_shader_cache();
    if (!open_offscreen_context(GlUse::Compile, error)) {
        std::printf("\nno OpenGL context, the index update not measured: %s\n", error.c_str());
        return false;
    }
    lsp::LspSettings settings;
    for (const json& program : programs())
        settings.programs.push_back(program.get<std::vector<std::string>>());
    lsp::DocumentIndex index;
    // The index by itself, given the blocks whole, as glsl_index_bench does:
    // what the server's path adds to it.
    glsl_index::Index bare;
    const auto bare_blocks = [](const lsp::LspText& text, const GlBlockTable& table) {
        static const glsl_index::BlockType kTypes[] = {
            glsl_index::BlockType::Vertex, glsl_index::BlockType::Fragment,
            glsl_index::BlockType::Geometry, glsl_index::BlockType::Code};
        std::vector<glsl_index::Block> blocks;
        for (const ShdrInfo& block : table.Records())
            blocks.push_back({block.shaderName, kTypes[block.typeIndex], block.sourceCode,
                              text.line_of(text.reader_line_start(block.beginLine + 1))});
        return blocks;
    };
    const auto text_of = [](std::string bytes) {
        return std::make_shared<const lsp::DocumentText>(
            lsp::DocumentText{kUri, 1, lsp::LspText(std::move(bytes))});
    };
    {
        auto text = text_of(file_text());
        GlBlockTable blocks;
        GlShaderReader::ReadText(text->text.text(), kUri, blocks);
        index.of(text, blocks, settings);
        bare.update(bare_blocks(text->text, blocks), lsp::index_settings(settings));
    }
    const int changed = 250;
    struct Change {
        const char* title;
        int helpers;
    };
    const Change kChanges[] = {{"a block of 9 lines", 0}, {"a block of 130 lines", 25}};
    std::printf("\n%-46s %6s %9s %9s %9s\n", "one-block change, ms", "count", "p50", "p95", "max");
    for (const Change& change : kChanges) {
        std::vector<double> reads, updates, bareUpdates, compiles;
        for (int run = 0; run < changes; ++run) {
            auto text = text_of(file_text(changed, run + 1, change.helpers));
            GlBlockTable blocks;
            Clock::time_point start = Clock::now();
            GlShaderReader::ReadText(text->text.text(), kUri, blocks);
            reads.push_back(ms_since(start));
            start = Clock::now();
            index.of(text, blocks, settings);
            updates.push_back(ms_since(start));
            const glsl_index::UpdateStats& stats = index.last_update();
            if (stats.shadersParsed != 1 || stats.blocksScanned != 1) {
                std::fprintf(stderr, "lsp_language: %zu shaders parsed, %zu blocks scanned\n",
                             stats.shadersParsed, stats.blocksScanned);
                return false;
            }
            const std::vector<glsl_index::Block> given = bare_blocks(text->text, blocks);
            start = Clock::now();
            bare.update(given, lsp::index_settings(settings));
            bareUpdates.push_back(ms_since(start));
            const std::vector<const ShdrInfo*> shader = {
                blocks.Find("common"), blocks.Find("v" + std::to_string(changed))};
            GLuint object = 0;
            start = Clock::now();
            const BlockCompile compiled = compile_blocks_keeping(shader, object);
            compiles.push_back(ms_since(start));
            if (object != 0)
                glDeleteShader(object);
            if (!compiled.compiled) {
                std::fprintf(stderr, "lsp_language: the driver did not compile: %s\n",
                             compiled.log.c_str());
                return false;
            }
        }
        std::printf("%s:\n", change.title);
        print_row("  the reader's read of the whole text", reads);
        print_row("  the index brought up to the text", updates);
        print_row("  the index by itself, its blocks given", bareUpdates);
        print_row("  the driver's compile of its shader", compiles);
        std::printf("%-46s %6s %9.2f %9.2f\n", "  ratio, index / driver", "",
                    quantile(updates, 0.5) / quantile(compiles, 0.5),
                    quantile(updates, 0.95) / quantile(compiles, 0.95));
    }
    close_offscreen_context();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lsp_language LSP [REQUESTS [CHANGES]]\n");
        return 2;
    }
    const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    const int changes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
    std::printf("a file of %d blocks: a code block joined to %d vertex shaders, each in a program "
                "with a fragment shader\n\n",
                2 * kPrograms + 1, kPrograms);
    const bool served = measure_server(argv[1], requests);
    const bool updated = measure_update(changes);
    return served && updated ? 0 : 1;
}
