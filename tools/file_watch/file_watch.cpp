#include "file_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

// ---- When a save is reported ----

void SaveSettle::take(Event event, Time at) {
    if (!pending_) {
        pending_ = true;
        firstAt_ = at;
        atOnce_ = settle_ == FileWatch::Settle::FirstAtOnce &&
                  (!reportedAt_ || at - *reportedAt_ >= kQuiet);
    }
    lastAt_ = at;
    last_ = event;
}

std::optional<SaveSettle::Time> SaveSettle::due() const {
    if (!pending_ || last_ == Event::Opened)
        return std::nullopt;
    if (last_ == Event::Gone)
        return lastAt_ + kGoneGrace;
    if (atOnce_)
        return lastAt_;
    return std::min(lastAt_ + kQuiet, firstAt_ + kLongest);
}

void SaveSettle::reported(Time at) {
    pending_ = false;
    reportedAt_ = at;
}

// ---- Which folders are watched for a path ----

namespace {

// Symbolic links followed, as the system follows them.
const int kMaxLinks = 40;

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

void want(WatchPlan& plan, const std::string& path, WatchPlan::Look look, const std::string& name,
          WatchPlan::Role role) {
    plan.folders.push_back({path, look, {}, !is_start(path)});
    if (!name.empty())
        plan.folders.back().entries.push_back({name, role});
}

// The folders above `folder` on its path: a rename of any of them moves the
// file away from the path.
void want_ancestors(WatchPlan& plan, std::string folder) {
    while (!is_start(folder)) {
        folder = split_path(folder).first;
        if (!is_start(folder))
            want(plan, folder, WatchPlan::Look::Renames, std::string(), WatchPlan::Role::File);
    }
}

// `folder` is missing: the watch waits for it on the nearest folder above it
// that is there, unless it may not (`refuse`) or none can bring it back.
void await_folder(WatchPlan& plan, const std::string& folder, bool refuse,
                  const WatchFileSystem& fs) {
    if (refuse) {
        plan.error = "cannot watch the folder " + folder + ": " + fs.folder_problem(folder);
        return;
    }
    std::string child = folder;
    while (!is_start(child) && !fs.folder_problem(split_path(child).first).empty())
        child = split_path(child).first;
    const std::string parent = split_path(child).first;
    if (is_start(child) || !fs.folder_problem(parent).empty()) {
        plan.error = "the folder " + child + " is gone and cannot come back";
        return;
    }
    want(plan, parent, WatchPlan::Look::Arrivals, split_path(child).second,
         WatchPlan::Role::Component);
    want_ancestors(plan, parent);
}

} // namespace

WatchPlan plan_watch(const std::string& file, bool first, const WatchFileSystem& fs) {
    WatchPlan plan;
    std::string path = file;
    for (int link = 0; link <= kMaxLinks; ++link) {
        const std::string folder = split_path(path).first;
        if (!fs.folder_problem(folder).empty()) {
            await_folder(plan, folder, first && link == 0, fs);
            return plan;
        }
        const std::size_t own = plan.folders.size(); // the folder's own; its ancestors follow
        want(plan, folder, WatchPlan::Look::Entries, split_path(path).second,
             WatchPlan::Role::File);
        want_ancestors(plan, folder);
        const WatchFileSystem::Entry entry = fs.entry(path);
        if (entry == WatchFileSystem::Entry::Missing) {
            // The system finds a file where the links' texts name none: a
            // link of /proc such as /dev/stdin to "pipe:[1234]".
            if (link > 0 && fs.exists(file))
                plan.unfollowable = path;
            return plan;
        }
        if (entry == WatchFileSystem::Entry::Other) {
            plan.fileExists = true;
            return plan;
        }
        plan.folders[own].entries.back().role = WatchPlan::Role::Link;
        const std::string target = fs.link_target(path);
        if (target.empty())
            return plan;
        // A relative target starts from the link's own folder.
        path = target[0] == '/' ? target : folder + "/" + target;
    }
    return plan; // a loop of links: what is watched so far tells of its end
}

// ---- Setting up the watches of a plan ----

bool WatchSet::arm(bool first, std::string& error) {
    for (int attempt = 0; attempt < kArmAttempts; ++attempt) {
        const Armed armed = arm_once(first, error);
        if (armed != Armed::Raced)
            return armed == Armed::Done;
    }
    if (!unfollowable_.empty())
        error = "cannot watch " + file_ + ": its links lead to " + unfollowable_ +
                ", which names no file";
    else
        error = "the folders of " + file_ + " keep changing; they cannot be watched";
    return false;
}

WatchSet::Armed WatchSet::arm_once(bool first, std::string& error) {
    const WatchPlan plan = plan_watch(file_, first, fs_);
    unfollowable_ = plan.unfollowable;
    if (!plan.error.empty()) {
        error = plan.error;
        return Armed::Failed;
    }
    if (!plan.unfollowable.empty())
        return Armed::Raced; // unless it stays so: a file made just now
    std::vector<Watch> now;
    const Armed armed = add_watches(plan, now, error);
    drop_missing_from(armed == Armed::Done ? now : watches_, armed == Armed::Done ? watches_ : now);
    if (armed != Armed::Done)
        return armed;
    watches_ = now;
    fileExists_ = plan.fileExists;
    // What changed while the watches were set up went unseen: a folder made,
    // a link pointed elsewhere, the file written. Had anything, the path
    // leads elsewhere now, and the watches are set up again.
    return plan_watch(file_, first, fs_) == plan ? Armed::Done : Armed::Raced;
}

WatchSet::Armed WatchSet::add_watches(const WatchPlan& plan, std::vector<Watch>& now,
                                      std::string& error) {
    // The same folder may come by several paths; the kernel has one watch
    // for it, which must look for all that any of them want.
    std::vector<std::optional<WatchKernel::FolderId>> ids;
    for (const WatchPlan::Folder& folder : plan.folders) {
        ids.push_back(kernel_.identify(folder.path));
        if (!ids.back() && !folder.entries.empty())
            return Armed::Raced; // an ancestor gone is left out below
    }
    for (std::size_t i = 0; i < plan.folders.size(); ++i) {
        const WatchPlan::Folder& folder = plan.folders[i];
        unsigned looks = 0;
        for (std::size_t j = 0; j < plan.folders.size(); ++j) {
            if (ids[i] && ids[j] == ids[i])
                looks |= 1u << static_cast<unsigned>(plan.folders[j].look);
        }
        const bool ancestor = folder.entries.empty();
        int problem = 0;
        const int descriptor = ids[i] ? kernel_.add(folder.path, looks, problem) : -1;
        if (descriptor < 0) {
            if (!ids[i] || problem == ENOENT || problem == ENOTDIR) {
                if (!ancestor)
                    return Armed::Raced;
                continue;
            }
            if (ancestor && problem == EACCES)
                continue; // a folder above that cannot be read: its rename goes unseen
            error = "cannot watch the folder " + folder.path + ": " + std::strerror(problem);
            return Armed::Failed;
        }
        auto known = std::find_if(now.begin(), now.end(),
                                  [&](const Watch& w) { return w.descriptor == descriptor; });
        if (known == now.end())
            known = now.insert(now.end(), {descriptor, folder.path, {}, false});
        known->entries.insert(known->entries.end(), folder.entries.begin(), folder.entries.end());
        known->moveLoses = known->moveLoses || folder.moveLoses;
    }
    return Armed::Done;
}

// Drops the watches of `old` that `kept` does not have.
void WatchSet::drop_missing_from(const std::vector<Watch>& kept, const std::vector<Watch>& old) {
    for (const Watch& watch : old) {
        const bool keep = std::any_of(kept.begin(), kept.end(), [&](const Watch& w) {
            return w.descriptor == watch.descriptor;
        });
        if (!keep)
            kernel_.remove(watch.descriptor);
    }
}

const WatchSet::Watch* WatchSet::find(int descriptor) const {
    for (const Watch& watch : watches_) {
        if (watch.descriptor == descriptor)
            return &watch;
    }
    return nullptr;
}

// ---- The kernel's events between them ----

#ifdef __linux__

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
const int kForever = -1;

class SystemFileSystem : public WatchFileSystem {
  public:
    std::string folder_problem(const std::string& path) const override {
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            return std::strerror(errno);
        if (!S_ISDIR(info.st_mode))
            return std::strerror(ENOTDIR);
        // A deleted folder that a process still holds, such as a deleted
        // working folder, has no name.
        if (info.st_nlink == 0)
            return "it was deleted";
        return std::string();
    }
    Entry entry(const std::string& path) const override {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            return Entry::Missing;
        return S_ISLNK(info.st_mode) ? Entry::Link : Entry::Other;
    }
    std::string link_target(const std::string& path) const override {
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
    bool exists(const std::string& path) const override {
        struct stat info;
        return stat(path.c_str(), &info) == 0;
    }
};

// The inotify events for each look at a folder.
const uint32_t kLookEvents[] = {
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
        IN_MOVE_SELF,                                        // Entries
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF, // Arrivals
    IN_MOVE_SELF,                                            // Renames
};

class Inotify : public WatchKernel {
  public:
    explicit Inotify(int descriptor) : inotify_(descriptor) {}
    std::optional<FolderId> identify(const std::string& path) const override {
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return FolderId{static_cast<unsigned long long>(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino)};
    }
    int add(const std::string& path, unsigned looks, int& error) override {
        uint32_t events = IN_ONLYDIR;
        for (unsigned look = 0; look < std::size(kLookEvents); ++look) {
            if (looks & (1u << look))
                events |= kLookEvents[look];
        }
        const int descriptor = inotify_add_watch(inotify_, path.c_str(), events);
        error = descriptor < 0 ? errno : 0;
        return descriptor;
    }
    void remove(int descriptor) override { inotify_rm_watch(inotify_, descriptor); }

  private:
    int inotify_;
};

// A file just made is being written, unless it came whole: a link, a
// folder, a second name of a file.
SaveSettle::Event made(const std::string& path) {
    struct stat info;
    const bool written =
        lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
    return written ? SaveSettle::Event::Opened : SaveSettle::Event::Whole;
}

SaveSettle::Event file_event(uint32_t mask, const std::string& path) {
    if (mask & IN_CREATE)
        return made(path);
    if (mask & (IN_DELETE | IN_MOVED_FROM))
        return SaveSettle::Event::Gone;
    return SaveSettle::Event::Whole; // closed after writing, renamed over
}

// What a batch of events did.
struct Outcome {
    std::vector<SaveSettle::Event> file; // the file's own events, in order
    bool rearm = false;
    bool rearmSaves = false;   // the path changed: a save, whether the file is there or not
    bool arrivalSaves = false; // a folder came or went: a save if the file is there
    bool remounted = false;    // the mounts changed: a save if the path leads elsewhere
    std::string lost;          // why the watch is lost, if it is
};

void take_entry_event(const inotify_event& event, const WatchSet::Watch& watch, Outcome& outcome) {
    for (const WatchPlan::Entry& entry : watch.entries) {
        if (entry.name != event.name)
            continue;
        outcome.rearm = true;
        if (entry.role == WatchPlan::Role::Component)
            outcome.arrivalSaves = true;
        else if (entry.role == WatchPlan::Role::Link)
            outcome.rearmSaves = true;
        else
            outcome.file.push_back(file_event(event.mask, watch.path + "/" + entry.name));
    }
}

void take_event(const inotify_event& event, const WatchSet& watches, Outcome& outcome) {
    if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: look again at everything.
        outcome.rearm = outcome.rearmSaves = true;
        return;
    }
    const WatchSet::Watch* watch = watches.find(event.wd);
    if (watch == nullptr)
        return; // a watch dropped before its last events were read
    if (event.mask & IN_UNMOUNT) {
        outcome.lost = "the file system of the folder " + watch->path + " was unmounted";
    } else if (event.mask & IN_MOVE_SELF) {
        if (watch->moveLoses)
            outcome.lost = "the folder " + watch->path + " was renamed or moved away";
    } else if (event.mask & (IN_DELETE_SELF | IN_IGNORED)) {
        outcome.rearm = outcome.arrivalSaves = true;
    } else if (event.len != 0) {
        take_entry_event(event, *watch, outcome);
    }
}

int milliseconds_until(std::optional<Clock::time_point> deadline) {
    if (!deadline)
        return kForever;
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up, so that the wait does not wake just before the deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

enum class Wake { Events, Quiet, Stop, Failed };

} // namespace

// The system's table of mounts: poll() marks it when a file system is
// mounted or unmounted. inotify says nothing of a file system mounted over a
// watched folder, whose files are then others than those watched.
const char* const kMountTable = "/proc/self/mounts";

struct FileWatch::Impl {
    int inotify = -1;
    int stopPipe[2] = {-1, -1};
    int mounts = -1; // the mount table, where there is one
    SystemFileSystem fileSystem;
    Inotify kernel{-1};
    WatchSet watches;
    SaveSettle settle;
    bool armed = false;

    Impl(const std::string& file, Settle how)
        : inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), kernel(inotify),
          watches(file, fileSystem, kernel), settle(how) {}

    // Waits for events or for `deadline`, whichever comes first; `mounted`
    // tells whether the mounts changed.
    Wake await(std::optional<Clock::time_point> deadline, bool& mounted, std::string& error) {
        pollfd ready[3] = {{inotify, POLLIN, 0}, {stopPipe[0], POLLIN, 0}, {mounts, POLLPRI, 0}};
        const int count = poll(ready, mounts >= 0 ? 3 : 2, milliseconds_until(deadline));
        if (count < 0) {
            if (errno == EINTR)
                return Wake::Quiet;
            error = std::string("waiting for changes failed: ") + std::strerror(errno);
            return Wake::Failed;
        }
        if (ready[1].revents != 0)
            return Wake::Stop;
        mounted = (ready[2].revents & (POLLPRI | POLLERR)) != 0;
        return count == 0 ? Wake::Quiet : Wake::Events;
    }

    // Reads the events that have come, until there are none.
    bool read_events(Outcome& outcome, std::string& error) const {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = read(inotify, buffer, sizeof buffer);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return true;
            if (got <= 0) {
                error = std::string("reading file events failed: ") + std::strerror(errno);
                return false;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                take_event(*event, watches, outcome);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    // The watches' descriptors: other ones when the path leads to other folders.
    std::vector<int> descriptors() const {
        std::vector<int> all;
        for (const WatchSet::Watch& watch : watches.watches())
            all.push_back(watch.descriptor);
        std::sort(all.begin(), all.end());
        return all;
    }

    // Hands what the events did to the settle rule, after setting up the
    // watches again where the path may lead elsewhere now.
    bool apply(const Outcome& outcome, std::string& error) {
        if (!outcome.lost.empty()) {
            error = outcome.lost;
            return false;
        }
        const Clock::time_point now = Clock::now();
        for (SaveSettle::Event event : outcome.file)
            settle.take(event, now);
        if (!outcome.rearm)
            return true;
        const std::vector<int> before = descriptors();
        if (!watches.arm(false, error))
            return false;
        const bool there = watches.fileExists();
        const bool elsewhere = outcome.remounted && descriptors() != before;
        if (outcome.rearmSaves || elsewhere || (outcome.arrivalSaves && there))
            settle.take(there ? SaveSettle::Event::Whole : SaveSettle::Event::Gone, now);
        return true;
    }
};

FileWatch::FileWatch(const std::string& file, Settle settle) : impl_(new Impl(file, settle)) {
    if (impl_->inotify < 0 || pipe2(impl_->stopPipe, O_CLOEXEC) != 0) {
        error_ = std::string("cannot watch files: ") + std::strerror(errno);
        return;
    }
    impl_->mounts = open(kMountTable, O_RDONLY | O_CLOEXEC);
    impl_->armed = impl_->watches.arm(true, error_);
}

FileWatch::~FileWatch() {
    for (int fd : {impl_->inotify, impl_->stopPipe[0], impl_->stopPipe[1], impl_->mounts}) {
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

FileWatch::Change FileWatch::wait() {
    if (!ok())
        return Change::Lost;
    for (;;) {
        bool mounted = false;
        const Wake wake = impl_->await(impl_->settle.due(), mounted, error_);
        if (wake == Wake::Stop)
            return Change::Stopped;
        if (wake == Wake::Failed)
            return Change::Lost;
        if (wake == Wake::Events) {
            Outcome outcome;
            outcome.rearm = outcome.remounted = mounted;
            if (!impl_->read_events(outcome, error_) || !impl_->apply(outcome, error_))
                return Change::Lost;
        }
        const std::optional<Clock::time_point> due = impl_->settle.due();
        const Clock::time_point now = Clock::now();
        if (due && *due <= now) {
            impl_->settle.reported(now);
            return Change::Saved;
        }
    }
}

#else

struct FileWatch::Impl {};

FileWatch::FileWatch(const std::string&, Settle)
    : impl_(new Impl), error_("watching files works on Linux only") {}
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
