// How fast LoadShaderSource reads, against a bare std::getline loop over the
// same file in the same run. The files are generated into a temporary folder
// before the benchmarks start:
//   small blocks  blocks of three short lines, one after the other
//   large blocks  eight blocks sharing the file
//   free text     nine lines of ten outside any block, a few blocks
// at about 1 KB, 1 MB and 64 MB, and files of 1,000 to 100,000 small blocks
// for the growth with the block count.
//
// Baselines: the bare loop; the same loop keeping every line it reads (the
// least that holding the text in memory costs); and, for the growth, a plain
// reference reader that keeps every block as a ShdrInfo in a vector and its
// name in a std::unordered_map.
//
// Memory: the 64 MB files and the 1 MB file of small blocks are read first
// with the allocator as it comes (large blocks of memory are given back to
// the system when freed, so each read touches fresh pages), then everything
// with freed memory kept in the process (mallopt), so that neither side pays
// for touching pages for the first time.
//
// After the benchmarks, tables give each reading time as a ratio of its
// baselines, and the growth from 10,000 to 100,000 blocks.

#include "GlShaderMgr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <malloc.h>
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

// The reference for the growth with the block count: what the manager keeps,
// kept as plainly as can be, each name checked in a hash map. It reads the
// generated files only (begin lines with one blank between their words).
bool read_reference_file(const std::string& path, std::vector<ShdrInfo>& blocks,
                         std::unordered_map<std::string, std::size_t>& names) {
    std::ifstream in(path);
    std::string line;
    unsigned long long lineNumber = 0;
    bool blockOpen = false;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.compare(0, 11, "#beginglsl ") == 0) {
            const std::size_t nameStart = line.find(' ', 11) + 1;
            std::string name = line.substr(nameStart);
            if (!names.emplace(name, blocks.size()).second)
                return false;
            blocks.push_back(ShdrInfo{3, std::move(name), std::string(), 0, path, lineNumber, 0});
            blockOpen = true;
        } else if (line.compare(0, 8, "#endglsl") == 0) {
            blocks.back().endLine = lineNumber;
            blockOpen = false;
        } else if (blockOpen) {
            blocks.back().sourceCode += line;
            blocks.back().sourceCode += '\n';
        }
    }
    return !blocks.empty();
}

void read_reference(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::vector<ShdrInfo> blocks;
        std::unordered_map<std::string, std::size_t> names;
        if (!read_reference_file(path, blocks, names))
            state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

const std::string& blocks_file(std::int64_t blocks) {
    static std::map<std::int64_t, std::string> files;
    std::string& path = files[blocks];
    if (path.empty())
        path = make_file(Shape::SmallBlocks, 0, static_cast<std::size_t>(blocks));
    return path;
}

void read_blocks(benchmark::State& state) {
    read_with_manager(state, blocks_file(state.range(0)));
}

void read_blocks_reference(benchmark::State& state) {
    read_reference(state, blocks_file(state.range(0)));
}

const std::int64_t kBlockCounts[] = {1000, 10000, 100000};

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

    // `prefix` names the memory behaviour the cases ran with.
    void print_ratios(const std::string& title, const std::string& prefix,
                      const std::vector<std::string>& cases) const {
        std::printf("\n%s\n%-18s %16s %13s %13s %8s %8s\n", title.c_str(), "file",
                    "LoadShaderSource", "bare getline", "getline+keep", "ratio", "to keep");
        for (const std::string& name : cases) {
            const double* load = find(prefix + "load/" + name);
            const double* bare = find(prefix + "getline/" + name);
            const double* keep = find(prefix + "keep/" + name);
            if (load == nullptr || bare == nullptr || keep == nullptr)
                continue;
            std::printf("%-18s %16.3f %13.3f %13.3f %8.2f %8.2f\n", name.c_str(), *load, *bare,
                        *keep, *load / *bare, *load / *keep);
        }
        std::printf("(times per read in ms; ratio: to the bare getline loop; to keep: to the\n"
                    "same loop keeping every line)\n");
        std::fflush(stdout);
    }

    void print_growth() const {
        std::printf("\nGrowth with the block count (freed memory kept)\n%-10s %16s %13s\n",
                    "blocks", "LoadShaderSource", "reference");
        for (std::int64_t blocks : kBlockCounts) {
            const double* load = find("load/blocks/" + std::to_string(blocks));
            const double* reference = find("reference/blocks/" + std::to_string(blocks));
            if (load != nullptr && reference != nullptr)
                std::printf("%-10lld %16.3f %13.3f\n", static_cast<long long>(blocks), *load,
                            *reference);
        }
        const double* load10 = find("load/blocks/10000");
        const double* load100 = find("load/blocks/100000");
        const double* ref10 = find("reference/blocks/10000");
        const double* ref100 = find("reference/blocks/100000");
        if (load10 && load100 && ref10 && ref100) {
            const double loadGrowth = *load100 / *load10;
            const double referenceGrowth = *ref100 / *ref10;
            std::printf("%-10s %16.2f %13.2f   manager's growth / reference's: %.2f\n", "10k->100k",
                        loadGrowth, referenceGrowth, loadGrowth / referenceGrowth);
        }
        std::printf("(times per read in ms; reference: getline, ShdrInfo records in a vector,\n"
                    "names in a std::unordered_map)\n");
        std::fflush(stdout);
    }

  private:
    const double* find(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found == seconds_.end() ? nullptr : &found->second;
    }

    std::map<std::string, double> seconds_;
};

struct FileCase {
    Shape shape;
    std::size_t bytes;
    const char* size;
};

// Registers the three readers of each file, their names led by `prefix`.
std::vector<std::string> register_files(const std::vector<FileCase>& files,
                                        const std::string& prefix) {
    std::vector<std::string> cases;
    for (const FileCase& file : files) {
        const std::string path = make_file(file.shape, file.bytes);
        const std::string name = std::string(shape_name(file.shape)) + "/" + file.size;
        cases.push_back(name);
        benchmark::RegisterBenchmark((prefix + "getline/" + name).c_str(), read_bare, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "keep/" + name).c_str(), read_and_keep, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "load/" + name).c_str(), read_with_manager, path)
            ->Unit(benchmark::kMillisecond);
    }
    return cases;
}

// Freed memory stays in the process for the next read: nothing is given back
// to the system, and no block is large enough for a mapping of its own. The
// one exception is the keeping loop's single string on a 64 MB file: glibc
// maps anything above 32 MB on its own whatever it is told, so that baseline
// still touches fresh pages (the manager's blocks there are 8 MB each).
void keep_freed_memory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest glibc allows
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

} // namespace

int main(int argc, char** argv) {
    std::random_device random;
    folder =
        std::filesystem::temp_directory_path() / ("vantorel-bench-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;

    // First with the allocator as it comes: every read of a large file pays
    // for touching its memory for the first time.
    const std::vector<std::string> firstTouchCases =
        register_files({{Shape::SmallBlocks, 1 << 20, "1MB"},
                        {Shape::LargeBlocks, 64 << 20, "64MB"},
                        {Shape::FreeText, 64 << 20, "64MB"}},
                       "first-touch/");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();

    keep_freed_memory();
    const std::vector<std::string> cases = register_files(
        {
            {Shape::SmallBlocks, 1 << 10, "1KB"},
            {Shape::SmallBlocks, 1 << 20, "1MB"},
            {Shape::LargeBlocks, 1 << 10, "1KB"},
            {Shape::LargeBlocks, 1 << 20, "1MB"},
            {Shape::LargeBlocks, 64 << 20, "64MB"},
            {Shape::FreeText, 1 << 10, "1KB"},
            {Shape::FreeText, 1 << 20, "1MB"},
            {Shape::FreeText, 64 << 20, "64MB"},
        },
        "");
    for (std::int64_t blocks : kBlockCounts) {
        benchmark::RegisterBenchmark("reference/blocks", read_blocks_reference)
            ->Arg(blocks)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("load/blocks", read_blocks)
            ->Arg(blocks)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);

    reporter.print_ratios("Freed memory kept", "", cases);
    reporter.print_ratios("First touch (the allocator as it comes)", "first-touch/",
                          firstTouchCases);
    reporter.print_growth();
    benchmark::Shutdown();

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
