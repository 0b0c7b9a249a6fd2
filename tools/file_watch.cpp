#include "file_watch.h"

#ifdef __linux__

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One save is often several events: they count once when no further event
// comes within this time; a burst that goes on longer counts every so often.
// A file just made is being written: its save is whole when it is closed, so
// it is waited for in this way even where a save is taken at once.
const auto kSettle = std::chrono::milliseconds(100);
const auto kLongestSettle = std::chrono::milliseconds(1000);
const int kForever = -1;
// Symbolic links followed, as the system follows them.
const int kMaxLinks = 40;
// Attempts at setting up the watches while the folders change under them.
const int kArmAttempts = 10;

// What an entry of a watched folder is to the watch.
enum class Role {
    File,      // the file itself: an event is a save
    Link,      // a symbolic link on the way to it: a change re-routes the watch
    Component, // a missing folder on the way: its coming makes the watch go deeper
};

// The inotify events for each kind of watched folder.
const uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                               IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;
const uint32_t kAwaitEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
const uint32_t kAncestorEvents = IN_MOVE_SELF;

struct Entry {
    std::string name;
    Role role;
    bool operator==(const Entry& other) const { return name == other.name && role == other.role; }
};

// A folder to watch, before it is watched.
struct Wanted {
    std::string path;
    uint32_t events;
    std::vector<Entry> entries;
    bool moveLoses; // a rename of it leaves the path naming something else
    bool operator==(const Wanted& other) const {
        return path == other.path && events == other.events && entries == other.entries &&
               moveLoses == other.moveLoses;
    }
};

// "a/b/c" gives "a/b" and "c"; "c" gives "." and "c"; "/c" gives "/" and "c".
std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

// The folders "." and ".." and "/" are where a path starts: a path through
// them does not change when they are renamed, and they have no parent of
// their own on it.
bool is_start(const std::string& folder) {
    const std::string last = split_path(folder).second;
    return folder == "/" || last == "." || last == ".." || last.empty();
}

// Why `path` is not a folder that still has a name (a deleted folder that a
// process still holds, such as a deleted working folder, has none); empty
// when it is one.
std::string folder_problem(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return std::strerror(ENOTDIR);
    if (info.st_nlink == 0)
        return "it was deleted";
    return std::string();
}

bool is_live_folder(const std::string& path) {
    return folder_problem(path).empty();
}

void want(std::vector<Wanted>& wanted, const std::string& path, uint32_t events,
          const std::string& name, Role role) {
    wanted.push_back({path, events, {}, !is_start(path)});
    if (!name.empty())
        wanted.back().entries.push_back({name, role});
}

// The folders above `folder` on its path: a rename of any of them moves the
// file away from the path.
void want_ancestors(std::vector<Wanted>& wanted, std::string folder) {
    while (!is_start(folder)) {
        folder = split_path(folder).first;
        if (!is_start(folder))
            want(wanted, folder, kAncestorEvents, std::string(), Role::File);
    }
}

std::string read_link(const std::string& path) {
    std::vector<char> target(256);
    for (;;) {
        const ssize_t got = readlink(path.c_str(), target.data(), target.size());
        if (got < 0)
            return std::string();
        if (static_cast<std::size_t>(got) < target.size())
            return std::string(target.data(), static_cast<std::size_t>(got));
        target.resize(target.size() * 2);
    }
}

} // namespace

struct FileWatch::Impl {
    struct Watch {
        int descriptor;
        std::string path;
        std::vector<Entry> entries;
        bool moveLoses;
    };

    std::string file;
    int inotify = -1;
    int stopPipe[2] = {-1, -1};
    bool armed = false;
    std::vector<Watch> watches;
    // When wait() last returned Saved, if it has.
    bool reported = false;
    Clock::time_point lastReport;
    bool fileExists = false; // when the watches were last set up
    // Where the links lead to a name that is no file, though the system
    // opens the path; empty unless they do.
    std::string unfollowable;

    // What happened in a batch of events.
    struct Outcome {
        bool saved = false;
        bool rearm = false;
        bool rearmSaves = false; // a re-arm that finds the file is a save
        // The file was made and is being written (true), or the last event
        // ends a save (false): closed after writing, renamed, deleted.
        std::optional<bool> writing;
        std::string lost; // why the watch is lost, if it is
    };

    enum class Armed { Done, Raced, Failed };

    // The folders to watch for the file as the path now leads to it.
    bool plan(std::vector<Wanted>& wanted, bool first, std::string& error) {
        fileExists = false;
        unfollowable.clear();
        std::string path = file;
        for (int link = 0; link <= kMaxLinks; ++link) {
            const std::string folder = split_path(path).first;
            const std::string name = split_path(path).second;
            if (!is_live_folder(folder)) {
                if (first && link == 0) {
                    error = "cannot watch the folder " + folder + ": " + folder_problem(folder);
                    return false;
                }
                // Wait for the missing folder on the nearest one there is.
                std::string child = folder;
                while (!is_start(child) && !is_live_folder(split_path(child).first))
                    child = split_path(child).first;
                const std::string parent = split_path(child).first;
                if (is_start(child) || !is_live_folder(parent)) {
                    error = "the folder " + child + " is gone and cannot come back";
                    return false;
                }
                want(wanted, parent, kAwaitEvents, split_path(child).second, Role::Component);
                want_ancestors(wanted, parent);
                return true;
            }
            const std::size_t own = wanted.size(); // the folder's own; its ancestors follow
            want(wanted, folder, kFolderEvents, name, Role::File);
            want_ancestors(wanted, folder);
            struct stat info;
            if (lstat(path.c_str(), &info) != 0) {
                // The system finds a file where the links' texts name none:
                // a link of /proc such as /dev/stdin to "pipe:[1234]".
                unfollowable = link > 0 && stat(file.c_str(), &info) == 0 ? path : std::string();
                return true;
            }
            if (!S_ISLNK(info.st_mode)) {
                fileExists = true;
                return true;
            }
            wanted[own].entries.back().role = Role::Link;
            const std::string target = read_link(path);
            if (target.empty())
                return true;
            path = target[0] == '/' ? target : folder + "/" + target;
        }
        return true; // a loop of links: what is watched so far tells of its end
    }

    // Sets up the watches for the file as the path now leads to it, one per
    // folder, and drops those no longer needed.
    Armed arm_once(bool first, std::string& error) {
        std::vector<Wanted> wanted;
        if (!plan(wanted, first, error))
            return Armed::Failed;
        if (!unfollowable.empty())
            return Armed::Raced; // unless it stays so: a file made just now
        const bool existed = fileExists;
        // The same folder may come by several paths; inotify has one watch
        // for it, whose events must be all that any of them want.
        std::vector<struct stat> identity(wanted.size());
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (stat(wanted[i].path.c_str(), &identity[i]) != 0) {
                if (!wanted[i].entries.empty())
                    return Armed::Raced;
                identity[i].st_ino = 0; // an ancestor gone: left out below
            }
        }
        std::vector<Watch> now;
        const Armed armed = add_watches(wanted, identity, now, error);
        drop_watches_missing_from(armed == Armed::Done ? now : watches,
                                  armed == Armed::Done ? watches : now);
        if (armed != Armed::Done)
            return armed;
        watches = now;
        // What changed while the watches were set up went unseen: a folder
        // made, a link pointed elsewhere, the file written. Had anything,
        // the path leads elsewhere now, and the watches are set up again.
        std::vector<Wanted> after;
        if (!plan(after, first, error))
            return Armed::Failed;
        return after == wanted && fileExists == existed ? Armed::Done : Armed::Raced;
    }

    // Drops the watches of `old` that `kept` does not have.
    void drop_watches_missing_from(const std::vector<Watch>& kept, const std::vector<Watch>& old) {
        for (const Watch& watch : old) {
            const bool keep = std::any_of(kept.begin(), kept.end(), [&](const Watch& w) {
                return w.descriptor == watch.descriptor;
            });
            if (!keep)
                inotify_rm_watch(inotify, watch.descriptor);
        }
    }

    Armed add_watches(const std::vector<Wanted>& wanted, const std::vector<struct stat>& identity,
                      std::vector<Watch>& now, std::string& error) {
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const Wanted& folder = wanted[i];
            uint32_t events = 0;
            for (std::size_t j = 0; j < wanted.size(); ++j) {
                if (identity[j].st_dev == identity[i].st_dev &&
                    identity[j].st_ino == identity[i].st_ino)
                    events |= wanted[j].events;
            }
            const int descriptor =
                inotify_add_watch(inotify, folder.path.c_str(), events | IN_ONLYDIR);
            if (descriptor < 0) {
                const bool ancestor = folder.entries.empty();
                if (errno == ENOENT || errno == ENOTDIR) {
                    if (!ancestor)
                        return Armed::Raced;
                    continue;
                }
                if (ancestor && errno == EACCES)
                    continue; // a folder above that cannot be read: its rename goes unseen
                error = "cannot watch the folder " + folder.path + ": " + std::strerror(errno);
                return Armed::Failed;
            }
            auto known = std::find_if(now.begin(), now.end(),
                                      [&](const Watch& w) { return w.descriptor == descriptor; });
            if (known == now.end()) {
                now.push_back({descriptor, folder.path, {}, false});
                known = now.end() - 1;
            }
            known->entries.insert(known->entries.end(), folder.entries.begin(),
                                  folder.entries.end());
            known->moveLoses = known->moveLoses || folder.moveLoses;
        }
        return Armed::Done;
    }

    bool arm(bool first, std::string& error) {
        for (int attempt = 0; attempt < kArmAttempts; ++attempt) {
            const Armed armed = arm_once(first, error);
            if (armed != Armed::Raced)
                return armed == Armed::Done;
        }
        if (!unfollowable.empty())
            error = "cannot watch " + file + ": its links lead to " + unfollowable +
                    ", which names no file";
        else
            error = "the folders of " + file + " keep changing; they cannot be watched";
        return false;
    }

    const Watch* find(int descriptor) const {
        for (const Watch& watch : watches) {
            if (watch.descriptor == descriptor)
                return &watch;
        }
        return nullptr;
    }

    void take(const inotify_event& event, Outcome& outcome) const {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: look again at everything.
            outcome.rearm = true;
            outcome.saved = true;
            return;
        }
        const Watch* watch = find(event.wd);
        if (watch == nullptr)
            return; // a watch dropped before its last events were read
        if (event.mask & IN_UNMOUNT) {
            outcome.lost = "the file system of the folder " + watch->path + " was unmounted";
            return;
        }
        if (event.mask & IN_MOVE_SELF) {
            if (watch->moveLoses)
                outcome.lost = "the folder " + watch->path + " was renamed or moved away";
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_IGNORED)) {
            outcome.rearm = true;
            outcome.rearmSaves = true;
            return;
        }
        if (event.len == 0)
            return;
        for (const Entry& entry : watch->entries) {
            if (entry.name != event.name)
                continue;
            outcome.rearm = true;
            if (entry.role == Role::Component) {
                outcome.rearmSaves = true;
                continue;
            }
            outcome.saved = true;
            if (entry.role == Role::File)
                outcome.writing = (event.mask & IN_CREATE) != 0;
        }
    }
};

namespace {

enum class Wake { Events, Quiet, Stop, Failed };

} // namespace

FileWatch::FileWatch(const std::string& file, Settle settle) : impl_(new Impl), settle_(settle) {
    impl_->file = file;
    impl_->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (impl_->inotify < 0 || pipe2(impl_->stopPipe, O_CLOEXEC) != 0) {
        error_ = std::string("cannot watch files: ") + std::strerror(errno);
        return;
    }
    impl_->armed = impl_->arm(true, error_);
}

FileWatch::~FileWatch() {
    for (int fd : {impl_->inotify, impl_->stopPipe[0], impl_->stopPipe[1]}) {
        if (fd >= 0)
            close(fd);
    }
    delete impl_;
}

bool FileWatch::ok() const {
    return impl_->armed;
}

void FileWatch::stop() {
    if (impl_->stopPipe[1] >= 0) {
        const char byte = 1;
        while (write(impl_->stopPipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

namespace {

// Waits up to `timeoutMs` for events, and reads what has come into
// `outcome` through `take`.
template <typename Take>
Wake next_events(int inotify, int stopFd, int timeoutMs, Take take, std::string& error) {
    pollfd ready[2] = {{inotify, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int count = poll(ready, 2, timeoutMs);
    if (count < 0) {
        if (errno == EINTR)
            return Wake::Quiet;
        error = std::string("waiting for changes failed: ") + std::strerror(errno);
        return Wake::Failed;
    }
    if (ready[1].revents != 0)
        return Wake::Stop;
    if (count == 0)
        return Wake::Quiet;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(inotify, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return Wake::Events;
        if (got <= 0) {
            error = std::string("reading file events failed: ") + std::strerror(errno);
            return Wake::Failed;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            take(*event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up, so that the wait does not wake just before the deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace

FileWatch::Change FileWatch::wait() {
    if (!ok())
        return Change::Lost;
    bool saved = false;
    bool writing = false;
    bool atOnce = false; // this save is the first after a quiet time, taken at once
    Clock::time_point firstSave, lastSave;
    for (;;) {
        int timeoutMs = kForever;
        if (saved) {
            // Quiet for a while, or the burst has gone on long enough. What
            // has come by then is read first, so that it is part of this save.
            const auto settle = atOnce && !writing ? Clock::duration::zero() : kSettle;
            timeoutMs = milliseconds_until(std::min(lastSave + settle, firstSave + kLongestSettle));
        }
        const bool due = saved && timeoutMs == 0;
        Impl::Outcome outcome;
        const Wake wake = next_events(
            impl_->inotify, impl_->stopPipe[0], timeoutMs,
            [&](const inotify_event& event) { impl_->take(event, outcome); }, error_);
        if (wake == Wake::Stop)
            return Change::Stopped;
        if (wake == Wake::Failed)
            return Change::Lost;
        if (!outcome.lost.empty()) {
            error_ = outcome.lost;
            return Change::Lost;
        }
        if (outcome.rearm) {
            if (!impl_->arm(false, error_))
                return Change::Lost;
            outcome.saved = outcome.saved || (outcome.rearmSaves && impl_->fileExists);
        }
        if (due) {
            impl_->reported = true;
            impl_->lastReport = Clock::now();
            return Change::Saved;
        }
        if (outcome.writing)
            writing = *outcome.writing;
        if (outcome.saved) {
            lastSave = Clock::now();
            if (!saved) {
                firstSave = lastSave;
                atOnce = settle_ == Settle::FirstAtOnce &&
                         (!impl_->reported || firstSave - impl_->lastReport >= kSettle);
            }
            saved = true;
        }
    }
}

#else

struct FileWatch::Impl {};

FileWatch::FileWatch(const std::string&, Settle settle)
    : impl_(new Impl), settle_(settle), error_("watching files works on Linux only") {}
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
