// How fast LoadShaderSource reads, against a bare std::getline loop over the
// same file in the same run. The files are generated into a temporary folder
// before the benchmarks start:
//   small blocks  blocks of three short lines, one after the other
//   large blocks  eight blocks sharing the file
//   free text     nine lines of ten outside any block, a few blocks
// at about 1 KB, 1 MB and 64 MB (small blocks not at 64 MB: the duplicate
// check scans the table for every new block, so that file would take minutes;
// the growth with the block count is measured on its own).
//
// After the benchmarks, a table gives each reading time as a ratio of the
// bare loop's, and of the same loop keeping every line it reads (the least
// that holding the text in memory costs).

#include "GlShaderMgr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char* const kGlslLine = "    vec4 color = texture(sampler, coordinates) * tint + offset;\n";
const char* const kFreeLine =
    "Notes for whoever reads the file: nothing here is compiled at all.\n";

std::filesystem::path folder;

enum class Shape { SmallBlocks, LargeBlocks, FreeText };

const char* shape_name(Shape shape) {
    switch (shape) {
    case Shape::SmallBlocks:
        return "small_blocks";
    case Shape::LargeBlocks:
        return "large_blocks";
    case Shape::FreeText:
        return "free_text";
    }
    return "";
}

void write_block(std::ofstream& out, std::size_t index, std::size_t lines) {
    out << "#beginglsl codeblock block" << index << "\n";
    for (std::size_t i = 0; i < lines; ++i)
        out << kGlslLine;
    out << "#endglsl\n";
}

// Writes a file of about `bytes` bytes (or of exactly `blocks` small blocks).
std::string make_file(Shape shape, std::size_t bytes, std::size_t blocks = 0) {
    const std::string name = std::string(shape_name(shape)) + "-" + std::to_string(bytes) + "-" +
                             std::to_string(blocks) + ".glsl";
    const std::string path = (folder / name).string();
    std::ofstream out(path, std::ios::binary);
    const std::size_t lineBytes = std::char_traits<char>::length(kGlslLine);
    const std::size_t totalLines = bytes / lineBytes + 1;
    switch (shape) {
    case Shape::SmallBlocks:
        for (std::size_t b = 0; b < (blocks ? blocks : bytes / (5 * lineBytes) + 1); ++b)
            write_block(out, b, 3);
        break;
    case Shape::LargeBlocks:
        for (std::size_t b = 0; b < 8; ++b)
            write_block(out, b, totalLines / 8 + 1);
        break;
    case Shape::FreeText:
        for (std::size_t line = 0, b = 0; line < totalLines; line += 10, ++b) {
            for (int i = 0; i < 9; ++i)
                out << kFreeLine;
            if (b % 1000 == 0)
                write_block(out, b, 1);
            else
                out << kGlslLine;
        }
        break;
    }
    return path;
}

void read_with_manager(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        GlShaderMgr::shaderInfoList.clear();
        if (!GlShaderMgr::LoadShaderSource(path))
            state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(GlShaderMgr::shaderInfoList.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    GlShaderMgr::shaderInfoList.clear();
}

// The floor: what reading the same lines costs with nothing done to them.
void read_bare(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::ifstream in(path);
        std::string line;
        std::size_t characters = 0;
        while (std::getline(in, line))
            characters += line.size();
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// What keeping the text costs at all: the same loop, every line appended,
// with its line feed, to one string.
void read_and_keep(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::ifstream in(path);
        std::string line;
        std::string kept;
        while (std::getline(in, line)) {
            kept += line;
            kept += '\n';
        }
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void read_blocks(benchmark::State& state) {
    static std::map<std::int64_t, std::string> files;
    std::string& path = files[state.range(0)];
    if (path.empty())
        path = make_file(Shape::SmallBlocks, 0, static_cast<std::size_t>(state.range(0)));
    read_with_manager(state, path);
    state.SetComplexityN(state.range(0));
}

// Keeps each run's time per iteration, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved run reads as plain text.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void print_ratios(const std::vector<std::string>& cases) const {
        std::printf("\n%-18s %16s %13s %13s %8s %8s\n", "file", "LoadShaderSource", "bare getline",
                    "getline+keep", "ratio", "to keep");
        for (const std::string& name : cases) {
            const auto load = seconds_.find("load/" + name);
            const auto bare = seconds_.find("getline/" + name);
            const auto keep = seconds_.find("keep/" + name);
            if (load == seconds_.end() || bare == seconds_.end() || keep == seconds_.end())
                continue;
            std::printf("%-18s %16.3f %13.3f %13.3f %8.2f %8.2f\n", name.c_str(), load->second,
                        bare->second, keep->second, load->second / bare->second,
                        load->second / keep->second);
        }
        std::printf("(times per read in ms; ratio: to the bare getline loop; to keep: to the\n"
                    "same loop keeping every line)\n");
        std::fflush(stdout);
    }

  private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv) {
    std::random_device random;
    folder =
        std::filesystem::temp_directory_path() / ("vantorel-bench-" + std::to_string(random()));
    std::filesystem::create_directories(folder);

    const struct {
        Shape shape;
        std::size_t bytes;
        const char* size;
    } files[] = {
        {Shape::SmallBlocks, 1 << 10, "1KB"},   {Shape::SmallBlocks, 1 << 20, "1MB"},
        {Shape::LargeBlocks, 1 << 10, "1KB"},   {Shape::LargeBlocks, 1 << 20, "1MB"},
        {Shape::LargeBlocks, 64 << 20, "64MB"}, {Shape::FreeText, 1 << 10, "1KB"},
        {Shape::FreeText, 1 << 20, "1MB"},      {Shape::FreeText, 64 << 20, "64MB"},
    };
    std::vector<std::string> cases;
    for (const auto& file : files) {
        const std::string path = make_file(file.shape, file.bytes);
        const std::string name = std::string(shape_name(file.shape)) + "/" + file.size;
        cases.push_back(name);
        benchmark::RegisterBenchmark(("getline/" + name).c_str(), read_bare, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("keep/" + name).c_str(), read_and_keep, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("load/" + name).c_str(), read_with_manager, path)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("load/blocks", read_blocks)
        ->Arg(1000)
        ->Arg(2000)
        ->Arg(4000)
        ->Arg(8000)
        ->Arg(10000)
        ->Complexity(benchmark::oNSquared)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(cases);
    benchmark::Shutdown();

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
