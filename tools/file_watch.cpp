#include "file_watch.h"

#ifdef __linux__

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

struct FileWatch::Impl {
    int inotify = -1;
    int watch = -1;
    int stopPipe[2] = {-1, -1};
    std::string folder;
    std::string name;
};

namespace {

const int kForever = -1;

enum class Wake { Event, Quiet, Stop, Failed };

} // namespace

FileWatch::FileWatch(const std::string& file, int settleMs) : impl_(new Impl), settleMs_(settleMs) {
    const std::string::size_type slash = file.rfind('/');
    impl_->folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    impl_->name = slash == std::string::npos ? file : file.substr(slash + 1);
    impl_->inotify = inotify_init1(IN_CLOEXEC);
    if (impl_->inotify < 0 || pipe2(impl_->stopPipe, O_CLOEXEC) != 0) {
        error_ = std::string("cannot watch files: ") + std::strerror(errno);
        return;
    }
    // The folder, not the file: a file renamed over the old one is a new
    // file, which a watch on the old one would never see.
    impl_->watch =
        inotify_add_watch(impl_->inotify, impl_->folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    if (impl_->watch < 0)
        error_ = "cannot watch the folder " + impl_->folder + ": " + std::strerror(errno);
}

FileWatch::~FileWatch() {
    for (int fd : {impl_->inotify, impl_->stopPipe[0], impl_->stopPipe[1]}) {
        if (fd >= 0)
            close(fd);
    }
    delete impl_;
}

bool FileWatch::ok() const {
    return impl_->inotify >= 0 && impl_->watch >= 0 && impl_->stopPipe[0] >= 0;
}

void FileWatch::stop() {
    if (impl_->stopPipe[1] >= 0) {
        const char byte = 1;
        while (write(impl_->stopPipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

namespace {

// Waits up to `timeoutMs` for an event about `name` in the watched folder.
Wake next_event(int inotify, int stopFd, const std::string& name, int timeoutMs,
                std::string& error) {
    pollfd ready[2] = {{inotify, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int count = poll(ready, 2, timeoutMs);
    if (count < 0) {
        if (errno == EINTR)
            return Wake::Quiet;
        error = std::string("waiting for changes failed: ") + std::strerror(errno);
        return Wake::Failed;
    }
    if (count == 0)
        return Wake::Quiet;
    if (ready[1].revents != 0)
        return Wake::Stop;
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = read(inotify, buffer, sizeof buffer);
    if (got <= 0) {
        error = std::string("reading file events failed: ") + std::strerror(errno);
        return Wake::Failed;
    }
    bool forFile = false;
    for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name)
            forFile = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return forFile ? Wake::Event : Wake::Quiet;
}

} // namespace

FileWatch::Change FileWatch::wait() {
    if (!ok())
        return Change::Lost;
    for (;;) {
        const Wake wake =
            next_event(impl_->inotify, impl_->stopPipe[0], impl_->name, kForever, error_);
        if (wake == Wake::Stop)
            return Change::Stopped;
        if (wake == Wake::Failed)
            return Change::Lost;
        if (wake == Wake::Event)
            break;
    }
    // One save is often several events: they count once when no further
    // event comes within the settle time.
    for (;;) {
        const Wake wake =
            next_event(impl_->inotify, impl_->stopPipe[0], impl_->name, settleMs_, error_);
        if (wake == Wake::Stop)
            return Change::Stopped;
        if (wake == Wake::Failed)
            return Change::Lost;
        if (wake == Wake::Quiet)
            return Change::Saved;
    }
}

#else

struct FileWatch::Impl {};

FileWatch::FileWatch(const std::string&, int settleMs)
    : impl_(new Impl), settleMs_(settleMs), error_("watching files works on Linux only") {}
FileWatch::~FileWatch() {
    delete impl_;
}
bool FileWatch::ok() const {
    return false;
}
FileWatch::Change FileWatch::wait() {
    return Change::Lost;
}
void FileWatch::stop() {}

#endif
