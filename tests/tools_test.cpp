// The tools: command lines, PNG files, and the built vantorel-gallery and
// vantorel-check run as a user runs them.

#include "capture.h"
#include "command_line.h"
#include "files.h"
#include "image_expectations.h"
#include "offscreen_context.h"
#include "png_image.h"
#include "run.h"
#include "test_names.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The programs are started by a shell whose working folder is a test's temporary folder, so a
// relative path in one of these macros would be looked up there. The checker prints the shader
// file's path as it was given, and the tests compare that text too.
const std::string kGallery = VANTOREL_GALLERY;
const std::string kCheck = VANTOREL_CHECK;
const std::string kShaderFile = VANTOREL_SHADER_FILE;

// ---- command lines ----

struct CommandLineCase {
    // Becomes the test's name through name_from_title, which turns spaces and punctuation into
    // underscores. GoogleTest needs the names of one suite to differ, so two titles may not differ
    // in punctuation alone.
    const char* title;
    std::vector<std::string> words; // after the program's name
    // kContinue when parsing went through, and then the options and operands are compared as well.
    // With any other status the program is to end there, and only the printed text is compared.
    int status;
    std::string out, err;
    // A flag has an empty value, so --flag is written "--flag=". The first = is the one this
    // notation adds: the word -D=Y gives option -D the value "=Y", hence "-D==Y".
    std::vector<std::string> options; // "name=value", in order
    std::vector<std::string> operands;
};

// The first list holds the flags, which refuse a value, and the second the options that need one.
// One long and one single-letter option are in the second, because just the single-letter kind may
// have its value joined on without a sign, as in -DNAME=1.
const ToolCommand kTool = {
    "tool", "usage: tool [--flag] [--value V] [-D V] ARG...\n", {"--flag"}, {"--value", "-D"}};
// This and kTool must stay above the table: objects at namespace scope in one file are initialized
// in the order they are defined, and the table copies their strings while it is being initialized.
const std::string kVersion = std::string("tool (Vantorel) ") + VANTOREL_VERSION + "\n";

// Words are taken from left to right, which settles the less obvious rows. In "-D", "-D" the
// second word is the value of the first, giving "-D=-D". In "a", "--help", "--bogus" the help ends
// the parse before the unknown option is reached, so nothing goes to standard error.
const CommandLineCase kCommandLines[] = {
    {"operands only", {"a", "b"}, kContinue, "", "", {}, {"a", "b"}},
    {"options anywhere before operands or after",
     {"--flag", "a", "--value", "v1", "b", "--value=v2"},
     kContinue,
     "",
     "",
     {"--flag=", "--value=v1", "--value=v2"},
     {"a", "b"}},
    {"double dash ends the options",
     {"a", "--", "--flag", "-x", "--help"},
     kContinue,
     "",
     "",
     {},
     {"a", "--flag", "-x", "--help"}},
    {"lone dash is an operand", {"-"}, kContinue, "", "", {}, {"-"}},
    {"empty value", {"--value="}, kContinue, "", "", {"--value="}, {}},
    {"a one-letter option's value in its word or the next",
     {"-DNAME=1", "a", "-D", "X", "-D=Y", "-D", "-D"},
     kContinue,
     "",
     "",
     {"-D=NAME=1", "-D=X", "-D==Y", "-D=-D"},
     {"a"}},
    {"a longer option is not split",
     {"--valueX"},
     2,
     "",
     "tool: unknown option --valueX (see tool --help)\n",
     {},
     {}},
    {"help", {"a", "--help", "--bogus"}, 0, kTool.usage, "", {}, {}},
    {"short help", {"-h"}, 0, kTool.usage, "", {}, {}},
    {"version", {"--version"}, 0, kVersion, "", {}, {}},
    {"unknown long option",
     {"a", "--bogus"},
     2,
     "",
     "tool: unknown option --bogus (see tool --help)\n",
     {},
     {}},
    {"unknown short option", {"-x"}, 2, "", "tool: unknown option -x (see tool --help)\n", {}, {}},
    {"flag given a value",
     {"--flag=1"},
     2,
     "",
     "tool: option --flag takes no value (see tool --help)\n",
     {},
     {}},
    {"value missing",
     {"a", "--value"},
     2,
     "",
     "tool: option --value needs a value (see tool --help)\n",
     {},
     {}},
};

class ParseCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ParseCommandLine, OptionsOperandsAndWhatItPrints) {
    // Word 0 stands for the program's name, as main would receive it. The messages start with
    // "tool:" and the parser must not count this word as an operand.
    std::vector<std::string> words = {"tool"};
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    // The pointers lead into the strings of `words`, so that vector must not grow or change once
    // this loop has begun. &word[0] gives the writable, null-terminated text that a char* argv
    // calls for.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    CommandLine line;
    int status = kContinue;
    // The capture holds just the parse. The expectations come after it, since a failure message
    // printed inside would be caught as the tool's own output.
    const CapturedOutput output = capture_output([&] {
        status = parse_command_line(static_cast<int>(argv.size()), argv.data(), kTool, line);
    });
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(output.out, GetParam().out);
    EXPECT_EQ(output.err, GetParam().err);
    if (status != kContinue)
        return;
    // Name and value are joined into one string so that a single vector comparison checks names,
    // values, repeats and order, and prints them readably when it fails.
    std::vector<std::string> options;
    for (const CommandLine::Option& option : line.options)
        options.push_back(option.name + "=" + option.value);
    EXPECT_EQ(options, GetParam().options);
    EXPECT_EQ(line.operands, GetParam().operands);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseCommandLine, ::testing::ValuesIn(kCommandLines), TitleName());

TEST(ToolOutput, AHelpOrVersionThatCannotBeWrittenIsAFailure) {
    // /dev/full takes nothing: a disk that is full. (The checker's own
    // output: CheckTest.OutputThatCannotBeWrittenIsAFailure.)
    for (const char* words : {"--help", "--version"}) {
        // The redirection is part of the command, so it replaces the standard output that
        // run_command set up, while standard error is still collected. Opening /dev/full succeeds;
        // it is the write that fails, with "No space left on device", so the tool must check its
        // output after writing.
        const CommandResult result =
            run_command(shell_quote(VANTOREL_LSP) + " " + std::string(words) + " >/dev/full",
                        std::filesystem::temp_directory_path());
        EXPECT_EQ(result.status, 2) << words;
        EXPECT_EQ(result.err,
                  "vantorel-lsp: cannot write standard output: No space left on device\n")
            << words;
    }
}

// ---- PNG files ----

TEST(PngFiles, RoundTripKeepsEveryPixel) {
    const TempDir dir;
    // Width and height differ so that a mix-up of the two would show. At three bytes a pixel the
    // fill below runs from 0 to 17 * 13 = 221 without wrapping, so all 18 bytes differ and a
    // swapped channel, pixel or row changes the result.
    RgbImage image(3, 2);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 13);
    const std::string file = (dir.path() / "small.png").string();
    std::string error;
    ASSERT_TRUE(write_png(file, image, error)) << error;
    RgbImage back;
    ASSERT_TRUE(read_png(file, back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, image.pixels);
}

// Lists names directly in `folder`, hidden ones and folders included, so a temporary file left
// behind shows up whatever it is called. The sort is needed because a directory iterator gives
// entries in no particular order. A folder that does not exist makes it throw.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads in binary mode, so the bytes come back unchanged. A file that cannot be opened gives an
// empty string rather than an error, so callers that compare two files should know beforehand that
// both were written.
std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A small picture of varied pixels: its PNG, a few hundred bytes, fits in
// the buffer of a FILE, so that its bytes reach the file only when it is
// closed.
RgbImage small_picture() {
    RgbImage image(8, 8);
    // 37 has no factor in common with 256, so the values repeat only after 256 steps. The 8 * 8 *
    // 3 = 192 bytes are all different, which keeps the PNG from shrinking to almost nothing; the
    // test with the 50-byte limit depends on that.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 37);
    return image;
}

TEST(PngFiles, FailedWriteLeavesNothingUnderAnyName) {
    const TempDir dir;
    const RgbImage image(4, 4);
    std::string error;
    // The parent folder does not exist and write_png is expected not to create it. The listing at
    // the end of the test covers this part too: a folder called "missing" would appear in it.
    const std::string missing = (dir.path() / "missing" / "a.png").string();
    EXPECT_FALSE(write_png(missing, image, error));
    EXPECT_EQ(error, "cannot write " + missing + ": No such file or directory");

    // A folder stands where the file should go: the finished file cannot
    // take its name, and the temporary file goes too.
    std::filesystem::create_directory(dir.path() / "taken.png");
    // Empties the text of the first failure, so that the next comparison can pass only on a
    // message from the second write.
    error.clear();
    const std::string taken = (dir.path() / "taken.png").string();
    EXPECT_FALSE(write_png(taken, image, error));
    EXPECT_EQ(error, "cannot write " + taken + ": Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken.png"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken.png"});
}

// What `body` returned in a child process whose files may not grow past
// `bytes`, with SIGXFSZ ignored so that a write past it fails with EFBIG
// ("File too large") instead of ending the process.
struct LimitedRun {
    // True only when the child exited normally with status 0. It is false as well when the pipe
    // could not be made or a signal ended the child, so tests look at `error` to know that the
    // failure was the one they wanted.
    bool ok;
    std::string error;
};

// The limit is set in a forked child because it applies to a whole process, and lowering the hard
// limit cannot in general be undone. The child's result comes back by two ways: the text of
// `error` through a pipe, the bool as the exit status.
LimitedRun run_with_file_size_limit(rlim_t bytes, const std::function<bool(std::string&)>& body) {
    int channel[2];
    if (pipe(channel) != 0)
        return {false, "no pipe"};
    const pid_t child = fork();
    // The child gives up the end it does not use, sets the limit and runs `body` on its own copy
    // of memory. Changes `body` makes to captured variables are therefore not seen by the parent;
    // only the pipe and the files on disk are.
    if (child == 0) {
        close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool ok = body(error);
        // The file-size limit does not hold back this write, since a pipe is not a regular file.
        const ssize_t written = write(channel[1], error.data(), error.size());
        // _exit, not exit or return: the child has copies of the parent's objects, and running
        // their destructors would let the copied TempDir delete the folder the parent still has to
        // inspect. It also keeps inherited stdio buffers from being printed twice and the child
        // from going on with the test run.
        _exit(ok && written >= 0 ? 0 : 1);
    }
    // The parent has to close its copy of the writing end, or the read loop would wait for ever: a
    // pipe reports its end only when no process holds the writing end open.
    close(channel[1]);
    LimitedRun run = {false, ""};
    char buffer[512];
    // Read to the end before waiting for the child. In the other order a message larger than the
    // pipe's buffer would block the child in write while the parent blocks in waitpid.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        run.error.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

TEST(PngFiles, AWriteCutShortKeepsTheOldFileAndGivesTheSystemsReason) {
    const TempDir dir;
    // The old file is written by the parent, outside the limit. Its text is shorter than 50 bytes
    // and is no PNG, so a new picture cut off at the limit could not be mistaken for it.
    const std::string file = dir.write("picture.png", "the old picture");
    const RgbImage image = small_picture();
    const LimitedRun run = run_with_file_size_limit(
        50, [&](std::string& error) { return write_png(file, image, error); });
    // The bytes past 50 fail when the buffer goes out, as the file closes.
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "cannot write " + file + ": File too large");
    EXPECT_EQ(bytes_of(file), "the old picture");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"picture.png"});
}

TEST(PngFiles, APictureHasThePermissionsOfANewFile) {
    const TempDir dir;
    const RgbImage image = small_picture();
    // The masks are octal. 022 leaves 0666 & ~022 = 0644 and 027 leaves 0640, so a fixed mode in
    // the writer could match one of them but not both. The file names carry the decimal values,
    // mask-18.png and mask-23.png.
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        const mode_t before = umask(mask);
        const std::string file = (dir.path() / ("mask-" + std::to_string(mask) + ".png")).string();
        std::string error;
        const bool written = write_png(file, image, error);
        // The umask belongs to the whole process, so it is put back before the assertion:
        // ASSERT_TRUE returns from the test on failure and would leave the mask changed for later
        // tests.
        umask(before);
        ASSERT_TRUE(written) << error;
        struct stat info;
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        // The & 0777 drops the file-type bits that st_mode also holds.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
    }
}

TEST(PngFiles, ASetThatCannotTakeItsPlaceLeavesTheFolderAsItWas) {
    const TempDir dir;
    dir.write("a.png", "the old a");
    std::filesystem::create_directory(dir.path() / "c.png");
    const RgbImage image = small_picture();
    std::string error;
    {
        // The block ends the set's life before the folder is looked at, so the listing below shows
        // what is left after its destructor as well as after the failed commit. The picture for
        // d.png, staged but not in place, must be gone by then.
        PngFileSet set(dir.path().string());
        for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
            ASSERT_TRUE(set.write(name, image, error)) << error;
        // Nothing under a final name changes before the commit.
        EXPECT_EQ(bytes_of(dir.path() / "a.png"), "the old a");
        EXPECT_FALSE(set.commit(error));
    }
    EXPECT_EQ(error, "cannot write " + (dir.path() / "c.png").string() + ": Is a directory");
    // a.png and b.png were put in place before c.png failed: a.png has its
    // old file back, and b.png, which was not there, is gone again.
    EXPECT_EQ(bytes_of(dir.path() / "a.png"), "the old a");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.png", "c.png"}));
}

TEST(PngFiles, ASetDroppedBeforeItsCommitLeavesNothing) {
    const TempDir dir;
    std::string error;
    {
        PngFileSet set(dir.path().string());
        ASSERT_TRUE(set.write("a.png", small_picture(), error)) << error;
        // The staged picture is already on disk under some temporary name. Only the number of
        // files is checked, since that name is the set's own business; the empty listing below
        // then proves that the destructor removed something real.
        EXPECT_EQ(names_in(dir.path()).size(), 1u);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(PngFiles, ReadingSomethingElseFails) {
    const TempDir dir;
    std::string error;
    RgbImage image;
    EXPECT_FALSE(read_png(dir.write("not.png", "GIF89a, not a PNG"), image, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(read_png((dir.path() / "absent.png").string(), image, error));
}

// ---- the programs ----

// The tools run as on a machine without any display server: DISPLAY and
// WAYLAND_DISPLAY are unset for them.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { need_offscreen_context(); }

    // `arguments` may start with variables for the program: "NAME=VALUE ...".
    CommandResult run(const std::string& program, const std::string& arguments,
                      const std::string& variables = "") {
        // `variables` and `arguments` go to the shell as they are, so that assignments before the
        // program take effect and one string can hold several words. Callers must therefore quote
        // a path that may contain spaces; only the program's path is quoted here.
        return run_without_display(variables + " " + shell_quote(program) + " " + arguments,
                                   dir.path());
    }

    // GoogleTest makes a new fixture object for each test, so each starts in an empty folder, and
    // relative names such as "pics" in one test cannot meet those of another.
    TempDir dir;
};

// For the ways to OpenGL that need the display's X server.
class DisplayProgramTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // A skip or fatal failure raised in the base SetUp returns only from the function it is
        // in, so this one must stop by itself. Otherwise the display would be asked for in a test
        // that is already over.
        if (IsSkipped() || HasFatalFailure())
            return;
        need_display();
    }

    CommandResult run_on_display(const std::string& program, const std::string& arguments,
                                 const std::string& variables) {
        return run_command(variables + " " + shell_quote(program) + " " + arguments, dir.path());
    }
};

// The newline is dropped, and a last line without one counts like any other, so tests that care
// about the final newline must look at the text itself. Empty text gives no lines at all, and
// front() or back() may not be used on that.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void expect_pixels(const RgbImage& picture, int image, int scale, int left, int top,
                   int extraTolerance) {
    for (const ExpectedPixel& p : expected_pixels(image)) {
        // Maps a position of the full-size frame into a copy reduced by `scale` whose top left
        // corner is at (`left`, `top`). Column 300, row 450 in a half-size copy at (8, 8) is read
        // at (8 + 150, 8 + 225) = (158, 233). The integer division picks the reduced pixel that
        // covers the original one.
        const std::uint8_t* seen = picture.at(left + p.column / scale, top + p.row / scale);
        const int tolerance = p.tolerance + extraTolerance;
        EXPECT_TRUE(std::abs(seen[0] - p.r) <= tolerance && std::abs(seen[1] - p.g) <= tolerance &&
                    std::abs(seen[2] - p.b) <= tolerance)
            << "image " << image << ", " << p.what << ": (" << int(seen[0]) << ", " << int(seen[1])
            << ", " << int(seen[2]) << ")";
    }
}

// The gallery's lines: for each picture in order its file and a title of
// its own, then the contact sheet and where the gallery is.
void expect_gallery_lines(const std::string& out, const std::string& folder) {
    std::vector<std::string> titles;
    std::string expected;
    const std::vector<std::string> lines = lines_of(out);
    // Stops at the shorter of ten and the number of lines, so output that ends early is reported
    // by the comparison at the end instead of being read past.
    for (std::size_t image = 0; image < 10 && image < lines.size(); ++image) {
        const std::string file = folder + "/image-" + std::to_string(image) + ".png: ";
        EXPECT_EQ(lines[image].rfind(file, 0), 0u) << lines[image];
        // The min keeps substr within its range: a line shorter than the expected prefix would
        // otherwise make it throw, and here it gives an empty title that the next check reports.
        titles.push_back(lines[image].substr(std::min(file.size(), lines[image].size())));
        EXPECT_FALSE(titles.back().empty()) << "image " << image << " has a title";
        for (std::size_t before = 0; before < image; ++before)
            EXPECT_NE(titles[before], titles[image]) << "images " << before << " and " << image;
        // The titles are not known here, so the expected text is rebuilt from those just read. The
        // whole-text comparison at the end then catches what the loop cannot: extra lines, a wrong
        // order at the end, or a lost newline.
        expected += file + titles.back() + "\n";
    }
    expected += folder + "/contact-sheet.png: all ten\nThe gallery is in " + folder + "\n";
    EXPECT_EQ(out, expected);
}

TEST_F(ProgramTest, GalleryWritesTheTenImagesUprightAndTheContactSheet) {
    const CommandResult result = run(kGallery, "out/pictures");
    // Neither "out" nor "out/pictures" exists beforehand, so a status of 0 also shows that the
    // gallery makes the parent folders it needs.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    expect_gallery_lines(result.out, "out/pictures");

    const auto folder = dir.path() / "out" / "pictures";
    std::string error;
    for (int image = 0; image < 10; ++image) {
        RgbImage picture;
        ASSERT_TRUE(read_png((folder / ("image-" + std::to_string(image) + ".png")).string(),
                             picture, error))
            << error;
        ASSERT_EQ(picture.width, 600);
        ASSERT_EQ(picture.height, 900);
        expect_pixels(picture, image, 1, 0, 0, 0);
    }

    // Half size, five by two, with an 8-pixel grey gutter around each.
    RgbImage sheet;
    ASSERT_TRUE(read_png((folder / "contact-sheet.png").string(), sheet, error)) << error;
    // Each cell is a 300x450 picture plus 8 pixels of gutter, 308 by 458, and one more gutter
    // closes the far side: 1548 by 924 in all.
    ASSERT_EQ(sheet.width, 5 * 308 + 8);
    ASSERT_EQ(sheet.height, 2 * 458 + 8);
    EXPECT_EQ(sheet.at(3, 3)[0], 96);
    // The images fill the sheet row by row. Image 7 is at column 7 % 5 = 2 and row 7 / 5 = 1, so
    // its corner is at (8 + 2 * 308, 8 + 458) = (624, 466). The extra tolerance of 6 allows for
    // sheet pixels being means of four.
    for (int image = 0; image < 10; ++image)
        expect_pixels(sheet, image, 2, 8 + (image % 5) * 308, 8 + (image / 5) * 458, 6);
}

// The gallery's frame has the samples the viewer's window gets: the count
// nearest to the one asked for among those the driver offers, whatever they
// are (this machine's driver offers only a few).
struct SampleCountCase {
    const char* title;
    int wanted;
    int maxSamples;
    // May come in any order. When empty there is nothing to choose from, and the result is
    // `wanted` held down to `maxSamples`: 9 stays 9 under a maximum of 16 and becomes 4 under a
    // maximum of 4.
    std::vector<int> offered;
    int expected;
};

// Distance decides, not direction. For 9 among 10 and 8 both are one away and the smaller wins;
// for 4 among 16 and 8 the answer is 8, although it is more than was asked for.
const SampleCountCase kSampleCountCases[] = {
    {"powers of two up to 16: 8", 9, 16, {16, 8, 4, 2}, 8},
    {"up to 8: 8", 9, 8, {8, 4, 2}, 8},
    {"10 and 8 as near: the smaller", 9, 32, {32, 16, 10, 8, 4}, 8},
    {"in rising order", 9, 16, {2, 4, 8, 16}, 8},
    {"the count asked for itself", 9, 16, {16, 12, 9, 4}, 9},
    {"only more than asked for", 4, 16, {16, 8}, 8},
    {"only 2", 9, 2, {2}, 2},
    {"none listed, more at most", 9, 16, {}, 9},
    {"none listed, fewer at most", 9, 4, {}, 4},
    {"no multisampling", 9, 0, {}, 0},
};

class GallerySampleCount : public ::testing::TestWithParam<SampleCountCase> {};

TEST_P(GallerySampleCount, IsTheNearestTheDriverOffers) {
    const SampleCountCase& c = GetParam();
    EXPECT_EQ(nearest_sample_count(c.wanted, c.maxSamples, c.offered), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Table, GallerySampleCount, ::testing::ValuesIn(kSampleCountCases),
                         TitleName());

// The number of the sheet's pixels in the cell at (`left`, `top`) that are not
// the mean of their 2x2 square of `picture`, rounded to the nearest (a half
// up), and the first of them in `first`.
int pixels_not_the_rounded_mean(const RgbImage& sheet, const RgbImage& picture, int left, int top,
                                std::string& first) {
    // Counts single channel values, so one pixel with all three channels wrong adds three. The
    // caller expects 0, for which this makes no difference.
    int wrong = 0;
    for (int y = 0; y < picture.height / 2; ++y) {
        for (int x = 0; x < picture.width / 2; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                const int sum = picture.at(2 * x, 2 * y)[channel] +
                                picture.at(2 * x + 1, 2 * y)[channel] +
                                picture.at(2 * x, 2 * y + 1)[channel] +
                                picture.at(2 * x + 1, 2 * y + 1)[channel];
                // Adding 2 before the integer division rounds to the nearest: a sum of 9 gives 11
                // / 4 = 2 for 2.25, and a sum of 10 gives 12 / 4 = 3 for 2.5. A plain sum / 4
                // would be one too low for remainders 2 and 3.
                const int mean = (sum + 2) / 4; // a half rounded up
                const int seen = sheet.at(left + x, top + y)[channel];
                // The right side of && runs only on a mismatch, so `wrong` goes up just then, and
                // the old value 0 marks the first one, which alone is described. Without a
                // mismatch `first` is left as it was.
                if (seen != mean && wrong++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                            std::to_string(channel) + ": " + std::to_string(seen) + ", not " +
                            std::to_string(mean) + " from a sum of " + std::to_string(sum);
            }
        }
    }
    return wrong;
}

TEST_F(ProgramTest, GalleryContactSheetPixelsAreTheRoundedMeansOfTheImages) {
    // The blended corners of image 8 give sums of every remainder.
    const CommandResult result = run(kGallery, "pics");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto folder = dir.path() / "pics";
    std::string error;
    RgbImage sheet;
    ASSERT_TRUE(read_png((folder / "contact-sheet.png").string(), sheet, error)) << error;
    for (int image = 0; image < 10; ++image) {
        RgbImage picture;
        ASSERT_TRUE(read_png((folder / ("image-" + std::to_string(image) + ".png")).string(),
                             picture, error))
            << error;
        std::string first;
        // The call fills `first` before the message is put together, because the macro evaluates
        // its operands first and the streamed text only on failure.
        EXPECT_EQ(pixels_not_the_rounded_mean(sheet, picture, 8 + (image % 5) * 308,
                                              8 + (image / 5) * 458, first),
                  0)
            << "image " << image << ", first at " << first;
    }
}

TEST_F(ProgramTest, GalleryWritesIntoGalleryByDefault) {
    const CommandResult result = run(kGallery, "");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "gallery" / "contact-sheet.png"));
    EXPECT_EQ(lines_of(result.out).back(), "The gallery is in gallery");
}

TEST_F(ProgramTest, GalleryFailuresGiveOneLineAndLeaveNothingHalfWritten) {
    // A folder that cannot be made.
    dir.write("blocker", "a file");
    // "blocker" is an ordinary file, so no folder can be made beneath it. The empty standard
    // output shows that no picture is announced before the place for it is known to exist.
    CommandResult result = run(kGallery, "blocker/sub");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "vantorel-gallery: cannot make the folder blocker/sub: Not a directory\n");

    // A file that cannot take its place: the folder stays as it was, the
    // old pictures in it too, and nothing of this run is left.
    std::filesystem::create_directories(dir.path() / "pics" / "image-3.png");
    dir.write("pics/image-0.png", "the old image 0");
    dir.write("pics/contact-sheet.png", "the old sheet");
    result = run(kGallery, "pics");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "vantorel-gallery: cannot write pics/image-3.png: Is a directory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(dir.path() / "pics"),
              (std::vector<std::string>{"contact-sheet.png", "image-0.png", "image-3.png"}));
    EXPECT_EQ(bytes_of(dir.path() / "pics" / "image-0.png"), "the old image 0");
    EXPECT_EQ(bytes_of(dir.path() / "pics" / "contact-sheet.png"), "the old sheet");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "pics" / "image-3.png"));

    // Too many arguments.
    result = run(kGallery, "one two");
    // Status 2 marks a command line that is wrong, against 1 above for a run that was asked for
    // properly but failed.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "vantorel-gallery: extra operand two (see vantorel-gallery --help)\n");
}

TEST_F(ProgramTest, GalleryReplacesAnOldGalleryWhole) {
    std::filesystem::create_directories(dir.path() / "pics");
    dir.write("pics/image-4.png", "the old image 4");
    // Folders where a run with one fixed temporary name would write.
    std::vector<std::string> expected = {"contact-sheet.png", "contact-sheet.png.partial"};
    // A file cannot be opened for writing or renamed over a folder, so a fixed ".partial" name
    // would make the run fail. The folders are part of the expected listing as well, since the
    // gallery must not clear away what it did not make.
    std::filesystem::create_directory(dir.path() / "pics" / "contact-sheet.png.partial");
    for (int image = 0; image < 10; ++image) {
        const std::string name = "image-" + std::to_string(image) + ".png";
        std::filesystem::create_directory(dir.path() / "pics" / (name + ".partial"));
        expected.push_back(name);
        expected.push_back(name + ".partial");
    }
    std::sort(expected.begin(), expected.end());
    const CommandResult result = run(kGallery, "pics");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Ten pictures, the contact sheet and the closing line.
    EXPECT_EQ(lines_of(result.out).size(), 12u);
    EXPECT_EQ(names_in(dir.path() / "pics"), expected);
    RgbImage picture;
    std::string error;
    ASSERT_TRUE(read_png((dir.path() / "pics" / "image-4.png").string(), picture, error)) << error;
    expect_pixels(picture, 4, 1, 0, 0, 0);
}

// Where no OpenGL context can be had, both tools say why in one line: the
// checker with status 2 (the check cannot be made), the gallery with 1; and
// neither makes anything.
struct NoContextCase {
    const char* title;
    // Put before the program in the shell command, so it reaches the tool's environment alone and
    // the tests' own process keeps its settings.
    std::string variables;
    std::string reason; // the start of the line after "TOOL: "
    bool whole;         // the reason is the whole line
};

// The MESA_ variable is read by Mesa's drivers, so that row counts on a Mesa driver. The rows with
// `false` give only the start of the line, because text from a library or the driver may follow;
// the last row's message is entirely the tool's own and is compared whole.
const NoContextCase kNoContextCases[] = {
    {"the hidden window chosen without a display", "VANTOREL_GL_CONTEXT=glfw",
     "no OpenGL context could be made (VANTOREL_GL_CONTEXT=glfw): hidden GLFW window: ", false},
    {"an OpenGL older than 3.0", "MESA_GL_VERSION_OVERRIDE=2.1",
     "no OpenGL context could be made: EGL surfaceless: OpenGL 3.0 or newer is needed, but it "
     "offers OpenGL 2.1",
     false},
    {"an unknown choice", "VANTOREL_GL_CONTEXT=vulkan",
     "no OpenGL context: VANTOREL_GL_CONTEXT is \"vulkan\", which is neither egl nor glfw", true},
};

// ProgramTest is already a ::testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class NoContext : public ProgramTest, public ::testing::WithParamInterface<NoContextCase> {
  protected:
    void expect_one_line(const CommandResult& result, const std::string& tool) {
        const std::string start = tool + ": " + GetParam().reason;
        EXPECT_EQ(result.out, "");
        if (GetParam().whole) {
            EXPECT_EQ(result.err, start + "\n");
            return;
        }
        EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
        // More than the start and a newline must be there, so that a message ending at the colon,
        // without the reason from below, does not pass.
        EXPECT_GT(result.err.size(), start.size() + 1) << result.err;
        EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
    }
};

TEST_P(NoContext, CheckCannotCheck) {
    // The file is a valid shader, so a status other than 0 can come only from the context and not
    // from the file.
    dir.write("good.glsl", "#beginglsl vertexshader good\n#version 330 core\n"
                           "void main() { gl_Position = vec4(0.0); }\n#endglsl\n");
    const CommandResult result = run(kCheck, "good.glsl", GetParam().variables);
    EXPECT_EQ(result.status, 2);
    expect_one_line(result, "vantorel-check");
}

TEST_P(NoContext, GalleryMakesNothing) {
    const CommandResult result = run(kGallery, "pictures", GetParam().variables);
    EXPECT_EQ(result.status, 1);
    expect_one_line(result, "vantorel-gallery");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pictures"));
}

INSTANTIATE_TEST_SUITE_P(Table, NoContext, ::testing::ValuesIn(kNoContextCases), TitleName());

// What keeps the gallery from drawing is said on standard error as
// vantorel-check says it, at the lines of the file, then in one line of its
// own; standard output stays empty and nothing is made.
TEST_F(ProgramTest, GalleryRefusesAShaderFileThatDoesNotBuild) {
    std::ifstream shipped(kShaderFile, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from taking this line for
    // the declaration of a function.
    const std::string good((std::istreambuf_iterator<char>(shipped)),
                           std::istreambuf_iterator<char>());
    std::string typo = good;
    const std::string right = "vec4(theColor, 1.0)";
    // Needed before the replacement: std::string::replace throws on npos. If the shipped shader no
    // longer has this expression, the test stops here with a plain failure.
    ASSERT_NE(typo.find(right), std::string::npos);
    typo.replace(typo.find(right), right.size(), "vec4(theColour, 1.0)");
    const struct {
        const char* what;
        std::string text; // of mine.glsl; empty: none there
        std::vector<std::string> err;
    } cases[] = {
        {"a shader that does not compile",
         typo,
         {"mine.glsl:45:22: error: `theColour' undeclared",
          "mine.glsl:45:17: error: cannot construct `vec4' from a non-numeric data type",
          "fragmentShader_Vantorel: does not compile",
          "vantorel-gallery: the shader programs could not be built from mine.glsl"}},
        {"a file that is no file of blocks",
         "notes\n#endglsl\n",
         {"mine.glsl:2: error: Unexpected #endglsl encountered.",
          "vantorel-gallery: mine.glsl cannot be read as shader blocks"}},
        {"no file", "", {"vantorel-gallery: cannot read mine.glsl: No such file or directory"}},
    };
    for (const auto& c : cases) {
        // The cases share one file name, so the previous case's file must go first; otherwise the
        // last case would find it. Removing a file that is not there is no error.
        std::filesystem::remove(dir.path() / "mine.glsl");
        if (!c.text.empty())
            dir.write("mine.glsl", c.text);
        const CommandResult result = run(kGallery, "--file mine.glsl pictures");
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(lines_of(result.err), c.err) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "pictures")) << c.what;
    }
}

const char* const kFileWithMistakes = "Two shaders, one with a mistake at line 11.\n"
                                      "#beginglsl vertexshader good\n"
                                      "#version 330 core\n"
                                      "void main() { gl_Position = vec4(0.0); }\n"
                                      "#endglsl\n"
                                      "\n"
                                      "#beginglsl fragmentshader bad\n"
                                      "#version 330 core\n"
                                      "out vec4 color;\n"
                                      "void main() {\n"
                                      "    color = vec4(undeclared, 1.0);\n"
                                      "}\n"
                                      "#endglsl\n"
                                      "#beginglsl codeblock helper\n"
                                      "float x;\n"
                                      "#endglsl\n";

TEST_F(ProgramTest, CheckPointsAtTheLinesOfTheFile) {
    dir.write("bad.glsl", kFileWithMistakes);
    const CommandResult result = run(kCheck, "bad.glsl");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = lines_of(result.out);
    // The least that can be there: one heading, three blocks, the good shader's verdict, one
    // error, the bad shader's verdict and the summary make 8. It must be an ASSERT, as the fixed
    // indexes below rely on it.
    ASSERT_GE(lines.size(), 8u) << result.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"bad.glsl: 3 blocks", "  good    vertexshader    lines 2-5",
                                        "  bad     fragmentshader  lines 7-13",
                                        "  helper  codeblock       lines 14-16"}));
    EXPECT_EQ(lines[4], "good: compiles");
    int located = 0;
    for (std::size_t i = 5; i + 2 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("bad.glsl:11:", 0), 0u) << lines[i];
        ++located;
    }
    EXPECT_GE(located, 1);
    EXPECT_EQ(lines[lines.size() - 2], "bad: does not compile");
    EXPECT_EQ(lines.back(), "bad.glsl: 1 of 2 shaders do not compile");
}

TEST_F(ProgramTest, CheckCompilesOnlyTheNamedBlocks) {
    dir.write("bad.glsl", kFileWithMistakes);
    const CommandResult result = run(kCheck, "bad.glsl good");
    // The file still holds a shader that does not compile, but it was not named, so it counts
    // neither for the status nor in the "1 of 1" of the summary.
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = lines_of(result.out);
    // Counted from the end, so that the check does not depend on what is listed before the
    // verdicts.
    EXPECT_EQ(lines[lines.size() - 2], "good: compiles");
    EXPECT_EQ(lines.back(), "bad.glsl: 1 of 1 shaders compile");
}

TEST_F(ProgramTest, CheckPassesTheShippedFile) {
    const CommandResult result = run(kCheck, shell_quote(kShaderFile));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(lines_of(result.out).front(), kShaderFile + ": 5 blocks");
    EXPECT_EQ(lines_of(result.out).back(), kShaderFile + ": 5 of 5 shaders compile");
}

TEST_F(ProgramTest, CheckCannotCheckGivesStatusTwo) {
    dir.write("bad.glsl", kFileWithMistakes);
    dir.write("stray.glsl", "text\n#endglsl\n");
    // Status 2 means that the check could not be made, against 1 for shaders that were checked and
    // do not compile. For an absent file the loader's line comes first and the tool adds the
    // system's reason; for the stray #endglsl the loader's two lines are all there is.
    const struct {
        std::string arguments;
        std::string err;
    } cases[] = {
        {"absent.glsl",
         "GlShaderMgr::LoadShaderSource: Failed to open shader source file absent.glsl.\n"
         "vantorel-check: cannot read absent.glsl: No such file or directory\n"},
        {"stray.glsl", "GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.\n"
                       "     Error on line 2 of stray.glsl.\n"},
        {"bad.glsl nope", "vantorel-check: bad.glsl has no block named nope\n"},
        {"bad.glsl helper",
         "vantorel-check: helper is a code block, which is not compiled by itself\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = run(kCheck, c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
    }
    const CommandResult usage = run(kCheck, "");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "vantorel-check: missing FILE operand (see vantorel-check --help)\n");
}

// ---- the ways to a context ----

const char* const kGalleryFiles[] = {
    "image-0.png", "image-1.png", "image-2.png", "image-3.png", "image-4.png",      "image-5.png",
    "image-6.png", "image-7.png", "image-8.png", "image-9.png", "contact-sheet.png"};

// Both overrides are needed. Clip control is part of OpenGL from 4.5 on and an extension before
// that, so lowering the version alone would leave the extension, and removing the extension alone
// would leave the core function.
TEST_F(ProgramTest, GalleryWithoutClipControlStillWritesUprightPictures) {
    // An OpenGL before 4.5 without ARB_clip_control: the frame is drawn with
    // its first row at the bottom and turned over after reading.
    const CommandResult result =
        run(kGallery, "pics",
            "MESA_GL_VERSION_OVERRIDE=4.4COMPAT MESA_EXTENSION_OVERRIDE=-GL_ARB_clip_control");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (int image = 0; image < 10; ++image) {
        RgbImage picture;
        std::string error;
        ASSERT_TRUE(read_png((dir.path() / "pics" / kGalleryFiles[image]).string(), picture, error))
            << error;
        // The same pixels with no added tolerance as for the usual way of drawing, so a picture
        // left upside down, or moved by a row in the turning, is held to the same standard.
        expect_pixels(picture, image, 1, 0, 0, 0);
    }
}

TEST_F(DisplayProgramTest, TheHiddenWindowGivesTheSamePicturesAndChecks) {
    // The first gallery is made with the display variables unset and the second through the hidden
    // window, each in its own folder, so the two sets can be compared file by file.
    CommandResult result = run(kGallery, "egl");
    ASSERT_EQ(result.status, 0) << result.err;
    result = run_on_display(kGallery, "glfw", "VANTOREL_GL_CONTEXT=glfw");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Whole files are compared, so the encoder must give the same bytes for the same pixels. The
    // comparison is done inside EXPECT_TRUE because EXPECT_EQ would print both PNG files on a
    // difference.
    for (const char* file : kGalleryFiles)
        EXPECT_TRUE(bytes_of(dir.path() / "egl" / file) == bytes_of(dir.path() / "glfw" / file))
            << file << " differs between EGL and the hidden window";

    dir.write("bad.glsl", kFileWithMistakes);
    const CommandResult egl = run(kCheck, "bad.glsl");
    const CommandResult glfw = run_on_display(kCheck, "bad.glsl", "VANTOREL_GL_CONTEXT=glfw");
    EXPECT_EQ(glfw.status, 1);
    // The checker's full report must agree, the driver's error messages included, so the way to
    // the context may not affect what the user reads.
    EXPECT_EQ(glfw.out, egl.out);
    EXPECT_EQ(glfw.err, "");
}

TEST_F(DisplayProgramTest, WithoutEglTheToolsUseTheHiddenWindow) {
    // The dispatch library (libglvnd) reads its EGL drivers from this list:
    // naming none leaves EGL without any platform.
    const std::string noEgl = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl-driver.json";
    // No way is chosen here, so the tool may go on to the hidden window after EGL fails, and it
    // does so without mentioning it in the result.
    CommandResult result = run_on_display(kCheck, shell_quote(kShaderFile), noEgl);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).back(), kShaderFile + ": 5 of 5 shaders compile");

    // Naming egl rules out the hidden window although the display is there. The error then lists
    // both EGL ways that were tried, each with its reason, in the order of the attempts.
    result = run_on_display(kCheck, shell_quote(kShaderFile), noEgl + " VANTOREL_GL_CONTEXT=egl");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vantorel-check: no OpenGL context could be made "
                          "(VANTOREL_GL_CONTEXT=egl): EGL surfaceless: this EGL has no "
                          "EGL_MESA_platform_surfaceless; EGL device: this EGL has no "
                          "EGL_EXT_device_enumeration and EGL_EXT_platform_device\n");
}

} // namespace
