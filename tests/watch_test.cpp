// The watch's rules without a kernel or a clock: when a save is reported
// (SaveSettle, with made-up times), which folders are watched for a path
// (plan_watch, over a file system in memory), and how the watches are set up
// while that file system changes under them (WatchSet, over a kernel in
// memory).

#include "file_watch.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Time = SaveSettle::Time;
using Event = SaveSettle::Event;
using Settle = FileWatch::Settle;

// Time() is the zero of the clock, so the times in a test are plain offsets from one shared start
// and nothing has to sleep.
Time at_ms(int ms) {
    return Time() + std::chrono::milliseconds(ms);
}

// ---- SaveSettle ----

struct TimedEvent {
    Event event;
    int ms;
};

// Saves every 50 ms for `ms`.
std::vector<TimedEvent> burst(int ms) {
    std::vector<TimedEvent> events;
    for (int at = 0; at <= ms; at += 50)
        events.push_back({Event::Whole, at});
    return events;
}

// One row of the table. The events must stand in order of time, since they are passed to take() as
// listed, and due() is asked once after the last of them.
struct SettleCase {
    const char* title;
    Settle settle;
    std::vector<TimedEvent> events;
    int dueMs; // -1: nothing due, the file still being written
};

// How the numbers come about: saves at 0, 50 and 120 are due at 120 + 100 = 220. The burst would
// be due at 3100, but the limit of one second from its first event gives 1000. A Whole at 60 ends
// the 500 ms wait that Gone began, so the save is due at 60, or at 160 when quiet is asked for. A
// second Gone at 20 starts that wait anew: 520.
const SettleCase kSettleCases[] = {
    {"a save is due once quiet", Settle::AfterQuiet, {{Event::Whole, 0}}, 100},
    {"events less than 100 ms apart count once",
     Settle::AfterQuiet,
     {{Event::Whole, 0}, {Event::Whole, 50}, {Event::Whole, 120}},
     220},
    {"a long burst is reported after a second", Settle::AfterQuiet, burst(3000), 1000},
    {"the first save after a quiet time at once", Settle::FirstAtOnce, {{Event::Whole, 0}}, 0},
    {"a file just made waits until it is closed", Settle::FirstAtOnce, {{Event::Opened, 0}}, -1},
    {"and is reported once closed, however late",
     Settle::FirstAtOnce,
     {{Event::Opened, 0}, {Event::Whole, 3000}},
     3000},
    {"closed late, after quiet events are past due",
     Settle::AfterQuiet,
     {{Event::Opened, 0}, {Event::Whole, 3000}},
     1000},
    {"a file gone is given 500 ms to come back", Settle::FirstAtOnce, {{Event::Gone, 0}}, 500},
    {"also when saves are quiet", Settle::AfterQuiet, {{Event::Gone, 0}}, 500},
    {"moved aside, made and closed: at once",
     Settle::FirstAtOnce,
     {{Event::Gone, 0}, {Event::Opened, 50}, {Event::Whole, 60}},
     60},
    {"moved aside, made and closed: once quiet",
     Settle::AfterQuiet,
     {{Event::Gone, 0}, {Event::Opened, 50}, {Event::Whole, 60}},
     160},
    {"gone again after it came back",
     Settle::FirstAtOnce,
     {{Event::Gone, 0}, {Event::Whole, 10}, {Event::Gone, 20}},
     520},
    {"no event, nothing due", Settle::FirstAtOnce, {}, -1},
};

// GoogleTest finds this by argument-dependent lookup and prints the title when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const SettleCase& c, std::ostream* out) {
    *out << c.title;
}

class SettleCases : public ::testing::TestWithParam<SettleCase> {};

// All events are taken before due() is asked, so a due time may lie before the last event, as 1000
// does for a file closed at 3000.
TEST_P(SettleCases, SaveIsDueWhenTheRulesSay) {
    const SettleCase& c = GetParam();
    SaveSettle settle(c.settle);
    for (const TimedEvent& e : c.events)
        settle.take(e.event, at_ms(e.ms));
    const std::optional<Time> due = settle.due();
    // A negative dueMs is a marker and not a time, so it must be sorted out before at_ms() is used
    // on it.
    if (c.dueMs < 0) {
        EXPECT_FALSE(due.has_value());
    } else {
        // ASSERT leaves the test here when nothing is due; with EXPECT the next line would read an
        // empty optional.
        ASSERT_TRUE(due.has_value());
        EXPECT_EQ(*due, at_ms(c.dueMs));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SettleCases, ::testing::ValuesIn(kSettleCases), TitleName());

// One object goes through several reports, because what is tested is the state it keeps between
// them: the time of the last report decides whether the next save is due at once or has to wait
// for quiet.
TEST(SaveSettle, AfterAReportTheNextSaveStartsAnewAndIsQuietFirstIfClose) {
    SaveSettle settle(Settle::FirstAtOnce);
    settle.take(Event::Whole, at_ms(0));
    settle.reported(at_ms(0));
    // The report uses up the save that was pending, so nothing is due until another event comes.
    EXPECT_FALSE(settle.due().has_value());
    settle.take(Event::Whole, at_ms(50)); // within 100 ms of the report
    // Only 50 ms have passed since the report at 0, so even FirstAtOnce waits for quiet here: 50 +
    // 100 = 150.
    EXPECT_EQ(settle.due(), at_ms(150));
    settle.reported(at_ms(150));
    settle.take(Event::Whole, at_ms(400)); // quiet since
    // 400 is 250 ms after the report at 150, so the save counts as a first one again and is due at
    // its own time.
    EXPECT_EQ(settle.due(), at_ms(400));
    // Exactly the quiet time after a report is quiet enough; a moment less
    // is not.
    settle.reported(at_ms(400));
    settle.take(Event::Whole, at_ms(500));
    // 500 - 400 is exactly 100, which pins the comparison as "at least" and not "more than".
    EXPECT_EQ(settle.due(), at_ms(500));
    settle.reported(at_ms(500));
    settle.take(Event::Whole, at_ms(599));
    // 599 - 500 is 99, one short of quiet, so the save is due at 599 + 100 = 699.
    EXPECT_EQ(settle.due(), at_ms(699));
}

// ---- A file system and a kernel in memory ----

// Paths without a leading slash start in the working folder, /w.
class MemoryFileSystem : public WatchFileSystem {
  public:
    enum class Type { Folder, File, Link };
    struct Node {
        Type type;
        std::string target; // of a link
        // The node stays in the map, as a working folder that was deleted still is the place where
        // relative paths start. Erasing /w instead would make resolve() throw at nodes.at().
        bool deleted = false;
        bool magic = false; // a link of /proc: its target text names nothing, yet it opens
    };
    // Keyed by absolute path. A path is found only if each folder on the way has a node of its
    // own, so tests make "a" before "a/b"; making a file does not make its folders.
    std::map<std::string, Node> nodes{{"/", {Type::Folder, ""}}, {"/w", {Type::Folder, ""}}};

    void folder(const std::string& path) { nodes[absolute(path)] = {Type::Folder, ""}; }
    void file(const std::string& path) { nodes[absolute(path)] = {Type::File, ""}; }
    // Linking a path that exists already replaces its node, which is how the tests point a link
    // elsewhere. The target is kept as written and is read only when the link is followed.
    void link(const std::string& path, const std::string& target, bool magic = false) {
        nodes[absolute(path)] = {Type::Link, target, false, magic};
    }
    void remove(const std::string& path) {
        const std::string at = absolute(path);
        for (auto it = nodes.begin(); it != nodes.end();)
            it = it->first == at || it->first.rfind(at + "/", 0) == 0 ? nodes.erase(it) : ++it;
    }

    // The text is not normalized. Paths given to folder(), file() and link() must be free of ".",
    // ".." and doubled slashes, because resolve() looks up keys without them.
    static std::string absolute(const std::string& path) {
        return path[0] == '/' ? path : "/w/" + path;
    }

    // With a null node, path is the place where the walk stopped: for a/b/c with no a/b it is
    // /w/a/b. The pointer leads into the map, so it holds only until that node is erased.
    struct Found {
        std::string path;
        const Node* node; // nullptr: nothing there
    };

    // Where `path` leads, from the folder `from`, following links on the way
    // and (when `followLast`) the one at its end.
    Found resolve(const std::string& path, bool followLast, const std::string& from = "/w",
                  int depth = 0) const {
        // The starting folder must have a node, as nodes.at() below throws otherwise.
        std::string at = path[0] == '/' ? "/" : from;
        std::vector<std::string> parts;
        for (std::size_t begin = 0; begin <= path.size();) {
            // After the last slash find() gives npos, which min() turns into the size; begin then
            // passes the size and the loop ends.
            const std::size_t end = std::min(path.find('/', begin), path.size());
            const std::string part = path.substr(begin, end - begin);
            // Dropping empty parts and "." makes "./a", "a//b" and "a/" work. An empty path has no
            // parts and leads to the starting folder itself.
            if (!part.empty() && part != ".")
                parts.push_back(part);
            begin = end + 1;
        }
        const Node* node = &nodes.at(at);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Covers both a missing part and a file used as a folder: more parts follow, but there
            // is nothing to go into.
            if (node == nullptr || node->type != Type::Folder)
                return {at, nullptr};
            if (parts[i] == "..") {
                // By now `at` has had its links replaced, so ".." after a link means the parent of
                // the target, as in the kernel. For /w, rfind gives 0 and max() keeps the one
                // slash, so the result is "/"; the parent of "/" is "/".
                at = at == "/" ? "/" : at.substr(0, std::max<std::size_t>(1, at.rfind('/')));
            } else {
                at = at == "/" ? "/" + parts[i] : at + "/" + parts[i];
            }
            const auto it = nodes.find(at);
            node = it == nodes.end() ? nullptr : &it->second;
            const bool last = i + 1 == parts.size();
            // A link in the middle of a path is followed in any case; followLast matters only for
            // the last part.
            if (node != nullptr && node->type == Type::Link && (!last || followLast)) {
                // A magic link is itself the result, so that it exists although its text leads
                // nowhere. The depth ends loops: a to b to a adds one at each link and gives up as
                // missing beyond 40.
                if (node->magic || depth > 40)
                    return {at, node->magic ? node : nullptr};
                const std::string folder = at.substr(0, std::max<std::size_t>(1, at.rfind('/')));
                // A relative target starts at the folder of the link, not at /w. followLast is
                // true here so that a chain of links is followed to its end.
                const Found target = resolve(node->target, true, folder, depth + 1);
                at = target.path;
                node = target.node;
            }
        }
        return {at, node};
    }

    // An empty string means the folder can be watched. The deleted flag is looked at last, as it
    // says something only of a folder that was found.
    std::string folder_problem(const std::string& path) const override {
        const Found found = resolve(path, true);
        if (found.node == nullptr)
            return "No such file or directory";
        if (found.node->type != Type::Folder)
            return "Not a directory";
        return found.node->deleted ? "it was deleted" : "";
    }
    // The last link is not followed, so a link whose target is missing is still reported as Link
    // and not as Missing.
    Entry entry(const std::string& path) const override {
        const Found found = resolve(path, false);
        if (found.node == nullptr)
            return Entry::Missing;
        return found.node->type == Type::Link ? Entry::Link : Entry::Other;
    }
    // Gives the text as stored, relative or not; joining it to the folder of the link is left to
    // the caller.
    std::string link_target(const std::string& path) const override {
        const Found found = resolve(path, false);
        return found.node != nullptr && found.node->type == Type::Link ? found.node->target : "";
    }
    // Unlike entry(), this follows the last link: a dangling link does not exist, while a magic
    // one does.
    bool exists(const std::string& path) const override {
        return resolve(path, true).node != nullptr;
    }
};

// Watches kept by folder, as inotify keeps them: one descriptor a folder.
class MemoryKernel : public WatchKernel {
  public:
    explicit MemoryKernel(const MemoryFileSystem& fs) : fs_(fs) {}

    std::map<int, std::string> active; // descriptor: the folder's path
    // By descriptor, the events asked for by the latest add, as a mask with one bit for each Look.
    std::map<int, unsigned> looks;
    // Counted together with the call of onAdd, so it stays 0 in a test that sets no hook.
    int adds = 0;
    // Lets a test change the file system in the middle of arm(), at the moment when a real change
    // would slip between reading the folders and watching them.
    std::function<void(int)> onAdd; // after each add, its number from 1

    // The path is resolved first, so two spellings of a folder, such as x and x/a/.., get the same
    // identity.
    std::optional<FolderId> identify(const std::string& path) const override {
        const MemoryFileSystem::Found found = fs_.resolve(path, true);
        if (found.node == nullptr || found.node->type != MemoryFileSystem::Type::Folder)
            return std::nullopt;
        return FolderId{1, static_cast<unsigned long long>(descriptor_of(found.path))};
    }
    int add(const std::string& path, unsigned wanted, int& error) override {
        const std::optional<FolderId> id = identify(path);
        if (!id) {
            error = ENOENT;
            return -1;
        }
        // The inode serves as the descriptor, so adding a folder twice returns the same descriptor
        // and replaces its entries below, without a second watch.
        const int descriptor = static_cast<int>(id->inode);
        active[descriptor] = fs_.resolve(path, true).path;
        looks[descriptor] = wanted; // as inotify, the events of the latest add
        // Comes after the watch is recorded, so a change made by the hook counts as one that
        // happened with this watch already in place.
        if (onAdd)
            onAdd(++adds);
        return descriptor;
    }
    void remove(int descriptor) override {
        active.erase(descriptor);
        looks.erase(descriptor);
    }

    // Compares with resolved paths, so the folder must be given as /w/a/b and not as a/b.
    bool watches(const std::string& folder) const {
        for (const auto& watch : active) {
            if (watch.second == folder)
                return true;
        }
        return false;
    }

  private:
    // Numbers are handed out from 1 in the order in which paths are first asked for, and are kept
    // after a watch is removed, so a path has one number for the whole test.
    int descriptor_of(const std::string& path) const {
        const auto known = ids_.find(path);
        if (known != ids_.end())
            return known->second;
        const int id = static_cast<int>(ids_.size()) + 1;
        ids_[path] = id;
        return id;
    }
    // Held by reference: the kernel sees changes to the file system at once, and the file system
    // must outlive it.
    const MemoryFileSystem& fs_;
    // Mutable because identify() is const but may be the first to ask about a path.
    mutable std::map<std::string, int> ids_;
};

// ---- plan_watch ----

using Role = WatchPlan::Role;
using Look = WatchPlan::Look;

// Turns a plan into one line, so that a table row can state it whole. Folders and entries keep
// their order, which the comparison therefore checks too. A plan for a missing file simply ends
// after the last "; ".
std::string describe(const WatchPlan& plan) {
    std::string text;
    for (const WatchPlan::Folder& folder : plan.folders) {
        text += folder.path;
        text += folder.look == Look::Entries    ? " entries"
                : folder.look == Look::Arrivals ? " arrivals"
                                                : " renames";
        for (const WatchPlan::Entry& entry : folder.entries)
            text += " " + entry.name +
                    (entry.role == Role::File   ? "(file)"
                     : entry.role == Role::Link ? "(link)"
                                                : "(folder)");
        text += folder.moveLoses ? " moving-loses; " : "; ";
    }
    if (plan.fileExists)
        text += "exists";
    if (!plan.unfollowable.empty())
        text += "unfollowable " + plan.unfollowable;
    if (!plan.error.empty())
        text += "error: " + plan.error;
    return text;
}

struct PlanCase {
    const char* title;
    std::function<void(MemoryFileSystem&)> make;
    std::string file;
    // Passed on to plan_watch(). It decides what a missing folder means: an error when true,
    // something to wait for when false.
    bool first;
    std::string plan; // as describe() tells it
};

// The rows for a/b/c/f.glsl and a/b/f.glsl are a pair: both lack a/b, but the later plan waits in
// a for b to arrive, while the first one fails. Folders marked moving-loses are those whose own
// move would take the path away; the working folder and / are not marked.
const PlanCase kPlanCases[] = {
    {"a file in the working folder", [](MemoryFileSystem& fs) { fs.file("f.glsl"); }, "f.glsl",
     true, ". entries f.glsl(file); exists"},
    {"a file directly in /: no folder above to watch",
     [](MemoryFileSystem& fs) { fs.file("/f.glsl"); }, "/f.glsl", true,
     "/ entries f.glsl(file); exists"},
    {"a file two folders down: their renames too",
     [](MemoryFileSystem& fs) {
         fs.folder("a");
         fs.folder("a/b");
         fs.file("a/b/f.glsl");
     },
     "a/b/f.glsl", true, "a/b entries f.glsl(file) moving-loses; a renames moving-loses; exists"},
    {"a file not there yet", [](MemoryFileSystem&) {}, "f.glsl", true, ". entries f.glsl(file); "},
    {"a link two folders down, its target found from its own folder",
     [](MemoryFileSystem& fs) {
         // The target ../real.glsl is joined to the folder of the link, which gives x/a/.. in the
         // plan; it is not shortened to x.
         fs.folder("x");
         fs.folder("x/a");
         fs.file("x/real.glsl");
         fs.link("x/a/link.glsl", "../real.glsl");
     },
     "x/a/link.glsl", true,
     "x/a entries link.glsl(link) moving-loses; x renames moving-loses; x/a/.. entries "
     "real.glsl(file); exists"},
    {"a link to an absolute path",
     [](MemoryFileSystem& fs) {
         fs.folder("/s");
         fs.file("/s/t.glsl");
         fs.link("l.glsl", "/s/t.glsl");
     },
     "l.glsl", true, ". entries l.glsl(link); /s entries t.glsl(file) moving-loses; exists"},
    {"a link whose target is missing", [](MemoryFileSystem& fs) { fs.link("l.glsl", "t.glsl"); },
     "l.glsl", true, ". entries l.glsl(link); . entries t.glsl(file); "},
    {"its folder missing, later: waited for where it would come",
     [](MemoryFileSystem& fs) { fs.folder("a"); }, "a/b/c/f.glsl", false,
     "a arrivals b(folder) moving-loses; "},
    {"its folder missing at the start", [](MemoryFileSystem& fs) { fs.folder("a"); }, "a/b/f.glsl",
     true, "error: cannot watch the folder a/b: No such file or directory"},
    {"the working folder deleted", [](MemoryFileSystem& fs) { fs.nodes["/w"].deleted = true; },
     "sub/f.glsl", false, "error: the folder . is gone and cannot come back"},
    {"a link of /proc to a name that is no file",
     [](MemoryFileSystem& fs) {
         // /dev/stdin leads to /proc/fd/0, whose text pipe:[7] would name /proc/fd/pipe:[7]. No
         // such node exists, yet the link opens, hence unfollowable. The folders of both links and
         // of that last name are in the plan all the same, so /proc/fd appears twice.
         fs.folder("/dev");
         fs.folder("/proc");
         fs.folder("/proc/fd");
         fs.link("/dev/stdin", "/proc/fd/0");
         fs.link("/proc/fd/0", "pipe:[7]", true);
     },
     "/dev/stdin", true,
     "/dev entries stdin(link) moving-loses; /proc/fd entries 0(link) moving-loses; /proc "
     "renames moving-loses; /proc/fd entries pipe:[7](file) moving-loses; /proc renames "
     "moving-loses; unfollowable /proc/fd/pipe:[7]"},
};

void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.title;
}

class PlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanCases, WatchTheFoldersThePathGoesThrough) {
    const PlanCase& c = GetParam();
    MemoryFileSystem fs;
    c.make(fs);
    EXPECT_EQ(describe(plan_watch(c.file, c.first, fs)), c.plan);
}

INSTANTIATE_TEST_SUITE_P(Table, PlanCases, ::testing::ValuesIn(kPlanCases), TitleName());

// Neither link ever reaches a file, so the planning has to stop by itself. The outcome is a
// missing file and not an error, and folders are still watched, so that a later repair of the
// links can be noticed.
TEST(PlanWatch, ALoopOfLinksEnds) {
    MemoryFileSystem fs;
    fs.link("a.glsl", "b.glsl");
    fs.link("b.glsl", "a.glsl");
    const WatchPlan plan = plan_watch("a.glsl", true, fs);
    EXPECT_FALSE(plan.fileExists);
    EXPECT_TRUE(plan.error.empty());
    EXPECT_FALSE(plan.folders.empty());
}

// ---- WatchSet ----

class WatchSetTest : public ::testing::Test {
  protected:
    // Must be declared before kernel, which is built with a reference to it; members are
    // constructed in this order.
    MemoryFileSystem fs;
    MemoryKernel kernel{fs};
    std::string error;

    // Tells whether the set looks for this name, in this role, in this folder. It asks the set and
    // not the kernel, so the tests check kernel.watches() besides.
    bool entry_watched(const WatchSet& set, const std::string& folder, const std::string& name,
                       Role role) const {
        for (const WatchSet::Watch& watch : set.watches()) {
            // Both sides are resolved, as a watch keeps the path it was planned with: "." and /w
            // are the same folder.
            if (fs.resolve(watch.path, true).path != fs.resolve(folder, true).path)
                continue;
            for (const WatchPlan::Entry& entry : watch.entries) {
                if (entry.name == name && entry.role == role)
                    return true;
            }
        }
        return false;
    }
};

TEST_F(WatchSetTest, AFolderMadeWhileTheWatchesAreSetUpIsFoundByTheNextAttempt) {
    fs.folder("a");
    WatchSet set("a/b/f.glsl", fs, kernel);
    // The folder and the file come just after the watch on a was added, so
    // the event that tells of them was missed.
    kernel.onAdd = [&](int add) {
        // The change happens once. Later adds leave the file system alone, so a further attempt
        // can find it settled.
        if (add == 1) {
            fs.folder("a/b");
            fs.file("a/b/f.glsl");
        }
    };
    // Armed with false because a/b is missing at first; with true that would be an error instead
    // of a wait.
    ASSERT_TRUE(set.arm(false, error)) << error;
    EXPECT_TRUE(set.fileExists());
    EXPECT_TRUE(entry_watched(set, "a/b", "f.glsl", Role::File));
    EXPECT_TRUE(kernel.watches("/w/a/b"));
    EXPECT_FALSE(entry_watched(set, "a", "b", Role::Component)); // no longer awaited
}

// The set must notice that the link it planned with has changed, and must also take back what it
// added for the old target x.
TEST_F(WatchSetTest, ALinkPointedElsewhereWhileTheWatchesAreSetUpIsFollowed) {
    fs.folder("x");
    fs.folder("y");
    fs.file("x/t.glsl");
    fs.file("y/t.glsl");
    fs.link("l.glsl", "x/t.glsl");
    WatchSet set("l.glsl", fs, kernel);
    kernel.onAdd = [&](int add) {
        if (add == 1)
            fs.link("l.glsl", "y/t.glsl");
    };
    ASSERT_TRUE(set.arm(true, error)) << error;
    EXPECT_TRUE(entry_watched(set, "y", "t.glsl", Role::File));
    EXPECT_TRUE(kernel.watches("/w/y"));
    EXPECT_FALSE(kernel.watches("/w/x")) << "the watch of the old target stays";
}

TEST_F(WatchSetTest, FoldersThatNeverStopChangingEndInAnError) {
    fs.folder("d0");
    fs.link("l.glsl", "d0/t.glsl");
    WatchSet set("l.glsl", fs, kernel);
    // Every watch added, the link leads to a new folder.
    kernel.onAdd = [&](int add) {
        // The folder is made before the link is pointed at it, so the target folder is there
        // whenever the link is read, and the constant change is the sole reason to fail.
        fs.folder("d" + std::to_string(add));
        fs.link("l.glsl", "d" + std::to_string(add) + "/t.glsl");
    };
    EXPECT_FALSE(set.arm(false, error));
    EXPECT_EQ(error, "the folders of l.glsl keep changing; they cannot be watched");
    // At least, not exactly: one attempt may add more than one watch, such as the folder of the
    // link and that of its target.
    EXPECT_GE(kernel.adds, WatchSet::kArmAttempts);
}

TEST_F(WatchSetTest, SettingUpAgainDropsTheWatchesNoLongerNeeded) {
    fs.folder("x");
    fs.folder("y");
    fs.file("x/t.glsl");
    fs.link("l.glsl", "x/t.glsl");
    WatchSet set("l.glsl", fs, kernel);
    ASSERT_TRUE(set.arm(true, error)) << error;
    EXPECT_TRUE(kernel.watches("/w/x"));
    fs.link("l.glsl", "y/t.glsl");
    // The second arm() on the same set compares the new plan with the watches it already holds: x
    // goes, y comes, and the watch on the link stays.
    ASSERT_TRUE(set.arm(false, error)) << error;
    EXPECT_FALSE(set.fileExists()); // y/t.glsl is not there yet
    EXPECT_FALSE(kernel.watches("/w/x"));
    EXPECT_TRUE(entry_watched(set, "y", "t.glsl", Role::File));
    EXPECT_TRUE(entry_watched(set, ".", "l.glsl", Role::Link));
}

// The link and its target both lie in a, so the plan names that folder twice. As the kernel has
// one descriptor for it, the set must merge both entries into one watch, or events for one of the
// names would be lost.
TEST_F(WatchSetTest, OneFolderReachedTwiceHasOneWatchThatLooksForBoth) {
    fs.folder("a");
    fs.file("a/t.glsl");
    fs.link("a/l.glsl", "t.glsl");
    WatchSet set("a/l.glsl", fs, kernel);
    ASSERT_TRUE(set.arm(true, error)) << error;
    // ASSERT, because the next line reads the first element of the map.
    ASSERT_EQ(kernel.active.size(), 1u);
    const int descriptor = kernel.active.begin()->first;
    // A later add replaces the mask of an earlier one, so the mask must hold all that is wanted of
    // the folder; here both names need Entries and one bit is enough.
    EXPECT_EQ(kernel.looks[descriptor], 1u << static_cast<unsigned>(Look::Entries));
    EXPECT_TRUE(entry_watched(set, "a", "l.glsl", Role::Link));
    EXPECT_TRUE(entry_watched(set, "a", "t.glsl", Role::File));
    // The merged watch must keep this mark too, since moving a would lose both the link and the
    // file.
    EXPECT_TRUE(set.find(descriptor)->moveLoses);
}

// The link in leads to /proc/0, which opens, but its text gives a name where nothing can be
// watched. The error names the path as the user gave it and the last name reached.
TEST_F(WatchSetTest, LinksToANameThatIsNoFileAreRefused) {
    fs.folder("/proc");
    fs.link("/proc/0", "pipe:[7]", true);
    fs.link("in", "/proc/0");
    WatchSet set("in", fs, kernel);
    EXPECT_FALSE(set.arm(true, error));
    EXPECT_EQ(error, "cannot watch in: its links lead to /proc/pipe:[7], which names no file");
}

} // namespace
