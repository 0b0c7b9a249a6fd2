/*
 * Points descriptors 1 and 2 at temporary files while the body runs, then puts them back and reads
 * the files. If the body throws, the destructors put them back.
 */
#include "capture.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace {

// Points one descriptor at a fresh temporary file until it is restored.
class Redirect {
  public:
    explicit Redirect(int fd) : fd_(fd), file_(std::tmpfile()), saved_(dup(fd)) {
        if (file_ == nullptr || saved_ < 0 || dup2(fileno(file_), fd_) < 0)
            throw std::runtime_error("cannot redirect a standard stream");
    }
    ~Redirect() {
        restore();
        if (file_ != nullptr)
            std::fclose(file_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

    std::string finish() {
        restore();
        std::string text;
        // The writes through fd_ moved the file offset shared with file_, so reading has to start
        // again from the beginning.
        std::rewind(file_);
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            text.append(buffer, got);
        return text;
    }

  private:
    void restore() {
        // After the first call saved_ is -1, so the destructor does nothing more once finish() has
        // run.
        if (saved_ >= 0) {
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
    }
    int fd_;
    std::FILE* file_;
    int saved_;
};

void flush_all() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

} // namespace

CapturedOutput capture_output(const std::function<void()>& body) {
    // Text still buffered from before would otherwise land in the capture.
    flush_all();
    Redirect out(STDOUT_FILENO);
    Redirect err(STDERR_FILENO);
    body();
    flush_all();
    CapturedOutput captured;
    captured.out = out.finish();
    captured.err = err.finish();
    return captured;
}
