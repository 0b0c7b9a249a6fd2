// Waiting, without polling, for a file to be saved: written in place, or
// replaced by a new file renamed over it, as editors do.
//
//     FileWatch watch("shaders/Vantorel.glsl");
//     if (!watch.ok()) { report(watch.error()); return; }
//     while (watch.wait() == FileWatch::Change::Saved)
//         check_again();
//
// wait() blocks the calling thread; stop(), from any other thread, wakes it.
// Events that come within `settleMs` of each other count as one save; with 0,
// wait() returns at the first one, taking along only those already queued.
// Watching works on Linux (inotify); elsewhere ok() is false.

#ifndef VANTOREL_FILE_WATCH_H
#define VANTOREL_FILE_WATCH_H

#include <string>

class FileWatch {
  public:
    static const int kDefaultSettleMs = 100;
    explicit FileWatch(const std::string& file, int settleMs = kDefaultSettleMs);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Whether the watch could be set up; error() says why not.
    bool ok() const;
    const std::string& error() const { return error_; }

    enum class Change {
        Saved,   // the file was saved; several saves within the settle time count once
        Stopped, // stop() was called
        Lost,    // the file can no longer be watched; error() says why
    };
    Change wait();

    // Makes the current or next wait() return Stopped. Safe from any thread.
    void stop();

  private:
    struct Impl;
    Impl* impl_;
    int settleMs_;
    std::string error_;
};

#endif
