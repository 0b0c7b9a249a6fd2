// Waiting, without polling, for a file to be saved: written in place, or
// replaced by a new file renamed over it, as editors do.
//
//     FileWatch watch("shaders/Vantorel.glsl");
//     if (!watch.ok()) { report(watch.error()); return; }
//     while (watch.wait() == FileWatch::Change::Saved)
//         check_again();
//     report(watch.error());     // Lost: why the file cannot be watched
//
// The watch follows the path as it is opened: through symbolic links to the
// file they name (a change of the link is a save too), and through its
// folder being deleted and made again (the watch waits for the folder to
// come back, and a file in it is a save). It is lost when a folder on the
// path is renamed or moved away (the path then names nothing the watch can
// follow), when the file system goes, or when watching fails.
//
// wait() blocks the calling thread; stop(), from any other thread, wakes it.
// Events that come less than 100 ms apart count as one save, reported when
// they have been quiet for 100 ms; a longer burst gives a save at least every
// second. With Settle::FirstAtOnce the first save after 100 ms without a
// report is reported at once, with the events already queued; those that
// follow it within 100 ms count as one save again. A file just made is
// waited for until it is closed either way.
// Watching works on Linux (inotify); elsewhere ok() is false.

#ifndef VANTOREL_FILE_WATCH_H
#define VANTOREL_FILE_WATCH_H

#include <string>

class FileWatch {
  public:
    enum class Settle {
        AfterQuiet,  // a save is reported once its events are quiet
        FirstAtOnce, // the first save after a quiet time is reported at once
    };
    explicit FileWatch(const std::string& file, Settle settle = Settle::AfterQuiet);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Whether the watch could be set up; error() says why not.
    bool ok() const;
    const std::string& error() const { return error_; }

    enum class Change {
        Saved,   // the file was saved; saves close together count once (see above)
        Stopped, // stop() was called
        Lost,    // the file can no longer be watched; error() says why
    };
    Change wait();

    // Makes the current or next wait() return Stopped. Safe from any thread.
    void stop();

  private:
    struct Impl;
    Impl* impl_;
    Settle settle_;
    std::string error_;
};

#endif
