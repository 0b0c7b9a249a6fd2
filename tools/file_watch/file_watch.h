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
// come back, and a file in it is a save), and through a file system mounted
// over a folder on the path (its files are watched from then on, and the
// mount is a save). It is lost when a folder on the path is renamed or moved
// away (the path then names nothing the watch can follow), when the file
// system of a watched folder is unmounted, or when watching fails.
//
// wait() blocks the calling thread; stop(), from any other thread, wakes it.
// Events that come less than 100 ms apart count as one save, reported when
// they have been quiet for 100 ms; a longer burst gives a save at least every
// second. With Settle::FirstAtOnce the first save after 100 ms without a
// report is reported at once, with the events already queued; those that
// follow it within 100 ms count as one save again. Either way, a file just
// made is waited for until it is closed, however long that takes, and a file
// deleted or renamed away is given 500 ms to come back before its loss is
// reported: editors that move the old file aside before writing the new one,
// "safe writes" that delete it before renaming the new one over it, and
// version control checking a file out all leave it missing for a moment.
// Watching works on Linux (inotify); elsewhere ok() is false.
//
// Below FileWatch are its two rules, apart from the kernel and the clock so
// that they can be tested alone: SaveSettle, when a save is reported, and
// plan_watch, which folders are watched for a path; WatchSet sets up the
// watches a plan asks for, again over an interface to the kernel.

#ifndef VANTOREL_FILE_WATCH_H
#define VANTOREL_FILE_WATCH_H

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    std::string error_;
};

// ---- When a save is reported ----

// The events of the file go in with their times; due() says when the save
// they make is to be reported. Nothing here reads a clock.
class SaveSettle {
  public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kQuiet{100};     // events closer count once
    static constexpr std::chrono::milliseconds kLongest{1000};  // a burst reports this often
    static constexpr std::chrono::milliseconds kGoneGrace{500}; // a file gone may come back

    enum class Event {
        Whole,  // closed after writing, renamed over or replaced: the file is whole
        Opened, // just made, and being written: whole once it is closed
        Gone,   // deleted or renamed away
    };

    explicit SaveSettle(FileWatch::Settle settle) : settle_(settle) {}

    void take(Event event, Time at);

    // When the save of the events taken since the last report is due (the
    // time may have passed); none when no event was taken or the file is
    // still being written.
    std::optional<Time> due() const;

    // The save was reported at `at`; the events after it make the next one.
    void reported(Time at);

  private:
    FileWatch::Settle settle_;
    bool pending_ = false;
    Event last_ = Event::Whole;
    Time firstAt_, lastAt_;
    bool atOnce_ = false; // the first save after a quiet time, taken at once
    std::optional<Time> reportedAt_;
};

// ---- Which folders are watched for a path ----

// What the plan needs to know of the file system.
class WatchFileSystem {
  public:
    virtual ~WatchFileSystem() = default;
    // Why `path` is not a folder that still has a name, links followed ("No
    // such file or directory", "it was deleted"); empty when it is one.
    virtual std::string folder_problem(const std::string& path) const = 0;
    enum class Entry { Missing, Link, Other };
    // What `path` names, a link at its end not followed.
    virtual Entry entry(const std::string& path) const = 0;
    // The text of the link `path`; empty when it cannot be read.
    virtual std::string link_target(const std::string& path) const = 0;
    // Whether the system finds anything at `path`, links followed.
    virtual bool exists(const std::string& path) const = 0;
};

struct WatchPlan {
    // What an entry of a watched folder is to the watch.
    enum class Role {
        File,      // the file itself: an event is a save
        Link,      // a symbolic link on the way to it: a change re-routes the watch
        Component, // a missing folder on the way: its coming makes the watch go deeper
    };
    struct Entry {
        std::string name;
        Role role;
        bool operator==(const Entry& other) const {
            return name == other.name && role == other.role;
        }
    };
    // What is looked for in a folder.
    enum class Look {
        Entries,  // its entries made, written, renamed, deleted; itself deleted or renamed
        Arrivals, // entries made or renamed into it; itself deleted or renamed
        Renames,  // itself renamed
    };
    struct Folder {
        std::string path;
        Look look;
        std::vector<Entry> entries;
        bool moveLoses; // a rename of it leaves the path naming something else
        bool operator==(const Folder& other) const {
            return path == other.path && look == other.look && entries == other.entries &&
                   moveLoses == other.moveLoses;
        }
    };
    std::vector<Folder> folders;
    bool fileExists = false;
    // Where the links lead to a name that is no file, though the system opens
    // the path (/dev/stdin on a pipe); empty unless they do.
    std::string unfollowable;
    std::string error; // why the path cannot be watched at all; empty when it can
    bool operator==(const WatchPlan& other) const {
        return folders == other.folders && fileExists == other.fileExists &&
               unfollowable == other.unfollowable && error == other.error;
    }
};

// The folders to watch for `file` as its path now leads to it: the file's
// folder, the folders of the links on the way, the nearest folder there is
// when one is missing, and the folders above each. `first`: the file's own
// folder must be there (it may go and come back later).
WatchPlan plan_watch(const std::string& file, bool first, const WatchFileSystem& fs);

// ---- Setting up the watches of a plan ----

// What WatchSet asks of the kernel (inotify on Linux).
class WatchKernel {
  public:
    virtual ~WatchKernel() = default;
    struct FolderId {
        unsigned long long device, inode;
        bool operator==(const FolderId& other) const {
            return device == other.device && inode == other.inode;
        }
    };
    // The folder `path` names, links followed; none when there is none.
    virtual std::optional<FolderId> identify(const std::string& path) const = 0;
    // Watches the folder for every Look in `looks` (bit 1 << Look); returns
    // the watch's descriptor (the same for one folder, however reached), or
    // -1 with the system's error number in `error`.
    virtual int add(const std::string& path, unsigned looks, int& error) = 0;
    virtual void remove(int descriptor) = 0;
};

// The watches for a file, set up again whenever the path may lead elsewhere.
class WatchSet {
  public:
    static constexpr int kArmAttempts = 10; // while the folders change under it

    struct Watch {
        int descriptor;
        std::string path;
        std::vector<WatchPlan::Entry> entries;
        bool moveLoses;
    };

    WatchSet(std::string file, const WatchFileSystem& fs, WatchKernel& kernel)
        : file_(std::move(file)), fs_(fs), kernel_(kernel) {}

    // Sets up the watches as the path now leads to the file and drops those
    // no longer needed. What changes while they are set up goes unseen, so
    // the plan is made again after; when it differs, the watches are set up
    // again, up to kArmAttempts times. False, with `error`, when they cannot.
    bool arm(bool first, std::string& error);

    const Watch* find(int descriptor) const;
    const std::vector<Watch>& watches() const { return watches_; }
    bool fileExists() const { return fileExists_; }

  private:
    enum class Armed { Done, Raced, Failed };
    Armed arm_once(bool first, std::string& error);
    Armed add_watches(const WatchPlan& plan, std::vector<Watch>& now, std::string& error);
    void drop_missing_from(const std::vector<Watch>& kept, const std::vector<Watch>& old);

    std::string file_;
    const WatchFileSystem& fs_;
    WatchKernel& kernel_;
    std::vector<Watch> watches_;
    bool fileExists_ = false;
    std::string unfollowable_;
};

#endif
