// The GLSL index on a file of 1,001 blocks (a code block joined to 500
// vertex shaders, each in a program with a fragment shader): hover,
// definition, completion and references at places all over the file, and
// the index's update after a change of one block, beside the OpenGL
// driver's compile of that block's shader, one after the other, run after
// run, and glslang's parse of an empty shader (what every parse costs
// whatever its text). Prints percentiles. The driver compiles with Mesa's shader cache off,
// on a context made without any display; without one, its column is
// missing and says why.
//
//   glsl_index_bench [QUERIES] [UPDATES]    (defaults 2000 and 100)

#include "GlShaderBuild.h"
#include "bench_support.h"
#include "block_compile.h"
#include "glsl_front.h"
#include "glsl_index.h"
#include "offscreen_context.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::common_text;
using bench::fragment_text;
using bench::kPrograms;
using bench::ms_since;
using bench::quantile;
using bench::vertex_text;
using glsl_index::Block;
using glsl_index::BlockType;
using glsl_index::Position;

struct File {
    std::vector<Block> blocks;
    glsl_index::Settings settings;
};

// A line count of `text`.
std::size_t lines_of(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The file, its blocks' first lines counted as the shader file has them:
// a begin line before each text and an end line after it.
File make_file() {
    File file;
    std::size_t line = 0;
    const auto add = [&](const std::string& name, BlockType type, const std::string& text) {
        Block block;
        block.name = name;
        block.type = type;
        block.text = text;
        block.firstLine = line + 1;
        line += lines_of(text) + 2;
        file.blocks.push_back(block);
    };
    add("common", BlockType::Code, common_text());
    for (int i = 0; i < kPrograms; ++i) {
        add("v" + std::to_string(i), BlockType::Vertex, vertex_text(i, 0));
        add("f" + std::to_string(i), BlockType::Fragment, fragment_text(i));
        file.settings.programs.push_back({"common+v" + std::to_string(i), "f" + std::to_string(i)});
    }
    return file;
}

// The position of the `needle` of block `b`, `plus` bytes into it.
Position position_in(const Block& block, const std::string& needle, std::size_t plus) {
    const std::size_t offset = block.text.find(needle) + plus;
    const std::size_t line = static_cast<std::size_t>(
        std::count(block.text.begin(), block.text.begin() + static_cast<long>(offset), '\n'));
    const std::size_t start = block.text.rfind('\n', offset == 0 ? 0 : offset - 1);
    return {block.firstLine + line, start == std::string::npos ? offset : offset - start - 1};
}

// Percentiles of times in milliseconds, printed times `scale`.
void print_row(const char* title, const std::vector<double>& times, double scale = 1) {
    std::printf("%-44s %6zu %9.3f %9.3f %9.3f\n", title, times.size(), scale * quantile(times, 0.5),
                scale * quantile(times, 0.95), scale * quantile(times, 1.0));
}

// The driver's compile of the shader of `blocks`, as the tools compile it.
double driver_compile(GLenum type, const std::vector<const std::string*>& texts) {
    std::vector<const GLchar*> strings;
    std::vector<GLint> lengths;
    for (const std::string* text : texts) {
        strings.push_back(text->c_str());
        lengths.push_back(static_cast<GLint>(text->size()));
    }
    const Clock::time_point start = Clock::now();
    const GlBuildResult result = GlShaderBuild::CompileTexts(
        type, static_cast<GLsizei>(strings.size()), strings.data(), lengths.data());
    const double elapsed = ms_since(start);
    if (result.object != 0)
        glDeleteShader(result.object);
    if (result.status != GlBuildStatus::Built)
        std::fprintf(stderr, "glsl_index_bench: the driver did not compile: %s\n",
                     result.log.c_str());
    return elapsed;
}

// glslang's parse of an empty shader of the language of the changed block:
// the part of every parse that does not depend on the text.
double empty_parse() {
    static const std::vector<std::string_view> kEmpty{"#version 330 core\nvoid main() {}\n"};
    const Clock::time_point start = Clock::now();
    glsl_index::parse_shader(glsl_index::Stage::Vertex, kEmpty, "");
    return ms_since(start);
}

} // namespace

int main(int argc, char** argv) {
    const int queries = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int updates = argc > 2 ? std::atoi(argv[2]) : 100;
    if (queries <= 0 || updates <= 0) {
        std::fprintf(stderr, "usage: glsl_index_bench [QUERIES] [UPDATES]\n");
        return 2;
    }
    File file = make_file();
    std::printf("a file of %zu blocks, %d programs of a code block joined to a vertex shader and "
                "a fragment shader\n\n",
                file.blocks.size(), kPrograms);

    glsl_index::Index index;
    Clock::time_point start = Clock::now();
    glsl_index::UpdateStats stats = index.update(file.blocks, file.settings);
    std::printf("first update (built-in tables of two languages, %zu shaders parsed): %.1f ms\n",
                stats.shadersParsed, ms_since(start));
    start = Clock::now();
    stats = index.update(file.blocks, file.settings);
    std::printf("update with no change (%zu shaders parsed): %.2f ms\n\n", stats.shadersParsed,
                ms_since(start));

    // Queries at places all over the file: each in a block of the type it
    // needs, drawn at random.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pick(0, kPrograms - 1);
    struct Query {
        const char* title;
        BlockType type;
        std::function<bool(const Block&)> run;
    };
    const Query kQueries[] = {
        {"hover on a user function of a joined block", BlockType::Vertex,
         [&](const Block& b) { return index.hover(position_in(b, "shade(", 1)).found; }},
        {"hover on a built-in function", BlockType::Fragment,
         [&](const Block& b) { return index.hover(position_in(b, "texture(", 1)).found; }},
        {"definition of a joined block's function", BlockType::Vertex,
         [&](const Block& b) { return index.definition(position_in(b, "shade(", 1)).size() == 1; }},
        {"definition of an input", BlockType::Fragment,
         [&](const Block& b) {
             return index.definition(position_in(b, "theColor.xy", 1)).size() == 1;
         }},
        {"completion of a name begun (built-ins too)", BlockType::Fragment,
         [&](const Block& b) { return !index.completion(position_in(b, "tex,", 2)).empty(); }},
        {"completion of members after a dot", BlockType::Vertex,
         [&](const Block& b) {
             return !index.completion(position_in(b, "light.color", 6)).empty();
         }},
        {"references of an output through its program", BlockType::Vertex,
         [&](const Block& b) {
             return index.references(position_in(b, "theColor;", 1)).size() == 5;
         }},
    };
    const double kMicroseconds = 1000;
    std::printf("%-44s %6s %9s %9s %9s\n", "queries, microseconds", "count", "p50", "p95", "max");
    for (const Query& query : kQueries) {
        std::vector<double> times;
        for (int i = 0; i < queries; ++i) {
            const std::size_t program = static_cast<std::size_t>(pick(random));
            const Block& block =
                file.blocks[1 + 2 * program + (query.type == BlockType::Vertex ? 0 : 1)];
            start = Clock::now();
            const bool answered = query.run(block);
            times.push_back(ms_since(start));
            if (!answered) {
                std::fprintf(stderr, "glsl_index_bench: %s: no answer in %s\n", query.title,
                             block.name.c_str());
                return 1;
            }
        }
        print_row(query.title, times, kMicroseconds);
    }
    {
        std::vector<double> times;
        const Position at = position_in(file.blocks[0], "shade(", 1);
        for (int i = 0; i < std::max(1, queries / 20); ++i) {
            start = Clock::now();
            const std::size_t found = index.references(at).size();
            times.push_back(ms_since(start));
            if (found != 1 + kPrograms) {
                std::fprintf(stderr, "glsl_index_bench: %zu references of shade\n", found);
                return 1;
            }
        }
        print_row("references of a function of 500 joins", times, kMicroseconds);
    }

    // A change of one vertex block: its shader (the code block joined to
    // it) is parsed again; the driver compiles that shader.
    std::string error;
    disable_shader_cache();
    const bool driver = open_offscreen_context(GlUse::Compile, error);
    if (!driver)
        std::printf("\nno OpenGL context, the driver's compile not measured: %s\n", error.c_str());
    const std::size_t changed = 501; // v250
    struct Change {
        const char* title;
        int helpers; // 0: the block as it is, else a block of a real size
    };
    const Change kChanges[] = {{"a block of 9 lines", 0}, {"a block of 130 lines", 25}};
    std::printf("\n%-44s %6s %9s %9s %9s\n", "one-block change, milliseconds", "count", "p50",
                "p95", "max");
    for (const Change& change : kChanges) {
        std::vector<double> indexTimes, driverTimes, floorTimes;
        for (int run = 0; run < updates; ++run) {
            file.blocks[changed].text = vertex_text(250, run + 1, change.helpers);
            start = Clock::now();
            stats = index.update(file.blocks, file.settings);
            indexTimes.push_back(ms_since(start));
            if (stats.shadersParsed != 1 || stats.blocksScanned != 1) {
                std::fprintf(stderr, "glsl_index_bench: %zu shaders parsed, %zu blocks scanned\n",
                             stats.shadersParsed, stats.blocksScanned);
                return 1;
            }
            floorTimes.push_back(empty_parse());
            if (driver)
                driverTimes.push_back(driver_compile(
                    GL_VERTEX_SHADER, {&file.blocks[0].text, &file.blocks[changed].text}));
        }
        const std::string title = std::string("index update, ") + change.title;
        print_row(title.c_str(), indexTimes);
        print_row("glslang's parse of an empty shader", floorTimes);
        if (!driver)
            continue;
        const std::string compile = std::string("the driver's compile of its shader");
        print_row(compile.c_str(), driverTimes);
        std::printf("%-44s %6s %9.2f %9.2f\n", "ratio, index / driver", "",
                    quantile(indexTimes, 0.5) / quantile(driverTimes, 0.5),
                    quantile(indexTimes, 0.95) / quantile(driverTimes, 0.95));
        std::printf("%-44s %6s %9.2f %9.2f\n", "ratio, empty parse / driver", "",
                    quantile(floorTimes, 0.5) / quantile(driverTimes, 0.5),
                    quantile(floorTimes, 0.95) / quantile(driverTimes, 0.95));
    }
    if (driver)
        close_offscreen_context();
    return 0;
}
