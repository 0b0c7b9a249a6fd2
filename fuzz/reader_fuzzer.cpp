// libFuzzer target: arbitrary bytes read by LoadShaderSource, as one file or
// as two files one after the other into the same table. The files are
// memory files, so no disk is touched. Besides the sanitizers' reports, the
// table must keep its promises after every input: known types only, no name
// twice, texts made of whole lines.

#include "GlShaderMgr.h"

#include <fuzzer/FuzzedDataProvider.h>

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
    }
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
    std::string second = provider.ConsumeRemainingBytesAsString();

    GlShaderMgr::shaderInfoList.clear();
    const MemoryFile firstFile(first);
    GlShaderMgr::LoadShaderSource(firstFile.path());
    check_table();
    if (twoFiles) {
        const MemoryFile secondFile(second);
        GlShaderMgr::LoadShaderSource(secondFile.path());
        check_table();
    }
    GlShaderMgr::FinishLoadShaders();
    GlShaderMgr::shaderInfoList.clear();
    return 0;
}
