// libFuzzer target: arbitrary bytes read by LoadShaderSource, as one file or
// as two files one after the other into the same table, with the table
// edited by hand in between as callers may (emptied, a record erased, renamed
// or added, two names swapped). The files are memory files, so no disk is
// touched. Besides the sanitizers' reports, the table must keep its promises
// after every input: known types only, no name twice, texts made of whole
// lines, every record found by its name, and the words of its begin line
// kept as they were written.

#include "GlShaderBuild.h"
#include "GlShaderMgr.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file in memory, named by its descriptor.
class MemoryFile {
  public:
    explicit MemoryFile(const std::string& bytes) : fd_(memfd_create("shaders", 0)) {
        if (fd_ < 0 || write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
    }
    ~MemoryFile() { close(fd_); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void check_table() {
    std::set<std::string> names;
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList) {
        if (info.typeIndex < 0 || info.typeIndex > 3)
            std::abort();
        if (!names.insert(info.shaderName).second)
            std::abort();
        if (!info.sourceCode.empty() && info.sourceCode.back() != '\n')
            std::abort();
        if (info.shaderObject != 0)
            std::abort();
        if (&*GlShaderMgr::FindShdrInfo(info.shaderName) != &info)
            std::abort();
        const std::string& rest = info.wordsAfterName;
        if (!rest.empty() && (is_blank(rest.front()) || is_blank(rest.back()) ||
                              rest.find('\n') != std::string::npos || !info.nameGiven))
            std::abort();
    }
}

bool has_name(const std::string& name) {
    const auto& list = GlShaderMgr::shaderInfoList;
    return std::any_of(list.begin(), list.end(),
                       [&](const ShdrInfo& info) { return info.shaderName == name; });
}

// One edit of the kind a caller makes by hand; names stay unique, so that
// any name twice afterwards is the reader's doing.
void edit_by_hand(FuzzedDataProvider& provider) {
    auto& list = GlShaderMgr::shaderInfoList;
    const int edit = provider.ConsumeIntegralInRange(0, 5);
    const std::size_t at = list.empty() ? 0 : provider.ConsumeIntegral<std::size_t>() % list.size();
    switch (edit) {
    case 1:
        list.clear();
        break;
    case 2:
        if (!list.empty())
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    case 3: {
        const std::string name = provider.ConsumeRandomLengthString(16);
        if (!list.empty() && !has_name(name))
            list[at].shaderName = name;
        break;
    }
    case 4: {
        const std::string name = provider.ConsumeRandomLengthString(16);
        if (!has_name(name))
            list.push_back(ShdrInfo{provider.ConsumeIntegralInRange(0, 3), name, "", 0, "", 0, 0});
        break;
    }
    case 5:
        if (!list.empty())
            std::swap(list[at].shaderName, list[list.size() - 1 - at].shaderName);
        break;
    }
}

bool same_record(const ShdrInfo& a, const ShdrInfo& b) {
    return a.typeIndex == b.typeIndex && a.shaderName == b.shaderName &&
           a.sourceCode == b.sourceCode && a.sourceFile == b.sourceFile &&
           a.beginLine == b.beginLine && a.endLine == b.endLine && a.nameGiven == b.nameGiven &&
           a.wordsAfterName == b.wordsAfterName;
}

// The text read from memory gives the records the file gave the manager.
void same_as_from_memory(const std::string& text, const std::string& path) {
    GlBlockTable table;
    GlShaderReader::ReadText(text, path, table);
    const auto& list = GlShaderMgr::shaderInfoList;
    if (!std::equal(list.begin(), list.end(), table.Records().begin(), table.Records().end(),
                    same_record))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The manager reports every format error on std::cerr; thousands of
    // inputs a second would spend their time writing. Sanitizer reports do
    // not go through it.
    std::cerr.setstate(std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool twoFiles = provider.ConsumeBool();
    std::string first = twoFiles ? provider.ConsumeRandomLengthString(size)
                                 : provider.ConsumeRemainingBytesAsString();

    GlShaderMgr::shaderInfoList.clear();
    const MemoryFile firstFile(first);
    GlShaderMgr::LoadShaderSource(firstFile.path());
    check_table();
    same_as_from_memory(first, firstFile.path());
    if (twoFiles) {
        edit_by_hand(provider);
        check_table();
        const MemoryFile secondFile(provider.ConsumeRemainingBytesAsString());
        GlShaderMgr::LoadShaderSource(secondFile.path());
        check_table();
    }
    GlShaderMgr::FinishLoadShaders();
    GlShaderMgr::shaderInfoList.clear();
    return 0;
}
