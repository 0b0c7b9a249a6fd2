// Reading shader source files into the table of code blocks. No OpenGL
// context is needed: reading makes no OpenGL call.

#include "GlShaderBuild.h"
#include "GlShaderMgr.h"
#include "allocation_count.h"
#include "capture.h"
#include "files.h"
#include "gl_context.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <future>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// AddressSanitizer reserves terabytes of address space, so a limit on it
// cannot stand for a memory limit there.
#if defined(__SANITIZE_ADDRESS__)
#define VANTOREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOREL_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const int kVertex = 0;
const int kFragment = 1;
const int kGeometry = 2;
const int kCodeBlock = 3;

struct Block {
    int typeIndex;
    std::string name;
    std::string text;
};

std::vector<Block> table() {
    std::vector<Block> blocks;
    for (const ShdrInfo& info : GlShaderMgr::shaderInfoList) {
        EXPECT_EQ(info.shaderObject, 0u) << info.shaderName;
        blocks.push_back(Block{info.typeIndex, info.shaderName, info.sourceCode});
    }
    return blocks;
}

void expect_table(const std::vector<Block>& expected) {
    const std::vector<Block> actual = table();
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].typeIndex, expected[i].typeIndex) << "block " << i;
        EXPECT_EQ(actual[i].name, expected[i].name) << "block " << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << "block " << i;
    }
}

// Every occurrence of "@F" in `text` becomes the file name.
std::string with_file(std::string text, const std::string& file) {
    for (std::size_t at = text.find("@F"); at != std::string::npos; at = text.find("@F", at)) {
        text.replace(at, 2, file);
        at += file.size();
    }
    return text;
}

std::string line_number_line(int line) {
    return "     Error on line " + std::to_string(line) + " of @F.\n";
}

const std::string kNoBlock = "GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!\n";
const std::string kMissingEnd =
    "GlShaderMgr::LoadShaderSource: Unexpected EOF encountered, missing #endglsl.\n";
const std::string kNested =
    "GlShaderMgr::LoadShaderSource: Unexpected #beginglsl while reading source code.\n";
const std::string kStrayEnd = "GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.\n";

std::string out_of_memory(const std::string& file) {
    return "GlShaderMgr::LoadShaderSource: Out of memory reading shader source file " + file +
           ".\n";
}

std::string invalid_type(const std::string& name) {
    return "GlShaderMgr::AllocateShdrInfo: Invalid shader type name `" + name + "'.\n";
}

std::string duplicate(const std::string& name) {
    return "GlShaderMgr::AllocateShdrInfo: Duplicated shader code block name `" + name + "'.\n";
}

class ReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_shader_manager(); }
    void TearDown() override { reset_shader_manager(); }

    // Reads `file`, returning the result; `err` and `out` get what it wrote.
    bool load(const std::string& file) {
        bool result = false;
        const CapturedOutput output =
            capture_output([&] { result = GlShaderMgr::LoadShaderSource(file); });
        out = output.out;
        err = output.err;
        return result;
    }

    TempDir dir;
    std::string out;
    std::string err;
};

struct ReaderCase {
    const char* title;
    std::string content;
    bool result;
    std::string err; // "@F" stands for the file name
    std::vector<Block> blocks;
};

const std::string kTwelveLinesMissingEnd = "free text\n"
                                           "#beginglsl vertexshader open\n"
                                           "3\n4\n5\n6\n7\n8\n9\n10\n11\n"
                                           "12";

const ReaderCase kReaderCases[] = {
    {"empty file", "", false, kNoBlock + line_number_line(1), {}},
    {"free text only",
     "Some notes.\nvoid main() {}\n\n",
     false,
     kNoBlock + line_number_line(4),
     {}},
    {"free text, no final line feed", "one\ntwo", false, kNoBlock + line_number_line(3), {}},
    {"missing end line at end of file",
     kTwelveLinesMissingEnd,
     false,
     kMissingEnd + line_number_line(13),
     {{kVertex, "open", "3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n"}}},
    {"blank and indented lines kept, text outside blocks ignored",
     "void outside() {}\n"
     "#beginglsl vertexshader vs\n"
     "    indented\n"
     "\n"
     "\tlast   \n"
     "#endglsl\n"
     "#version 330 core\n",
     true,
     "",
     {{kVertex, "vs", "    indented\n\n\tlast   \n"}}},
    {"last line of a block without line feed",
     "#beginglsl codeblock c\nx = 1;",
     false,
     kMissingEnd + line_number_line(3),
     {{kCodeBlock, "c", "x = 1;\n"}}},
    {"block without text lines",
     "#beginglsl codeblock empty\n#endglsl",
     true,
     "",
     {{kCodeBlock, "empty", ""}}},
    {"carriage return line ends",
     "#beginglsl vertexshader vs\r\nline one\r\n#endglsl\r\n",
     true,
     "",
#ifdef _WIN32
     {{kVertex, "vs", "line one\n"}}},
#else
     {{kVertex, "vs", "line one\r\n"}}},
#endif
    {"white space before and between the words",
     " \t\v\f#beginglsl \t fragmentshader\t\tfs\n \t#endglsl\n",
     true,
     "",
     {{kFragment, "fs", ""}}},
    {"words after the block name and after the end word",
     "#beginglsl geometryshader gs more words\nbody\n#endglsl and more\n",
     true,
     "",
     {{kGeometry, "gs", "body\n"}}},
    {"longer first words count",
     "#beginglslXYZ vertexshader a\n#endglslfoo\n",
     true,
     "",
     {{kVertex, "a", ""}}},
    {"first words differing in case, or not at the start of the word, are text",
     "#BEGINGLSL vertexshader ignored\n"
     "#beginglsl vertexshader a\n"
     "#BeginGlsl fragmentshader x\n"
     "#ENDGLSL\n"
     "x#endglsl\n"
     "#beginglsvertexshader\n"
     "#endglsl\n",
     true,
     "",
     {{kVertex, "a", "#BeginGlsl fragmentshader x\n#ENDGLSL\nx#endglsl\n#beginglsvertexshader\n"}}},
    {"type names in capitals and mixed case",
     "#beginglsl VERTEXSHADER v\n#endglsl\n"
     "#beginglsl FragmentShader f\n#endglsl\n"
     "#beginglsl geometrySHADER g\n#endglsl\n"
     "#beginglsl CodeBlock c\n#endglsl\n",
     true,
     "",
     {{kVertex, "v", ""}, {kFragment, "f", ""}, {kGeometry, "g", ""}, {kCodeBlock, "c", ""}}},
    {"block names differing in case are two blocks",
     "#beginglsl vertexshader name\n#endglsl\n#beginglsl vertexshader NAME\n#endglsl\n",
     true,
     "",
     {{kVertex, "name", ""}, {kVertex, "NAME", ""}}},
    {"unknown type name, shown lowered",
     "#beginglsl codeblock ok\n#endglsl\n#beginglsl PixelShader p\nbody\n#endglsl\n",
     false,
     invalid_type("pixelshader") + line_number_line(3),
     {{kCodeBlock, "ok", ""}}},
    {"letters lowered from A to Z, the bytes around them kept",
     "#beginglsl @AZ[`az{VERTEXZ v\n",
     false,
     invalid_type("@az[`az{vertexz") + line_number_line(1),
     {}},
    {"only ASCII letters are lowered",
     "#beginglsl VertexShader\xC3\x84 v\n",
     false,
     invalid_type("vertexshader\xC3\x84") + line_number_line(1),
     {}},
    {"begin word alone", "\n#beginglsl\n", false, invalid_type("") + line_number_line(2), {}},
    {"an unknown type wins over a duplicated name",
     "#beginglsl vertexshader a\n#endglsl\n#beginglsl shader a\n",
     false,
     invalid_type("shader") + line_number_line(3),
     {{kVertex, "a", ""}}},
    {"empty block name accepted once",
     "#beginglsl vertexshader\n#endglsl\n#beginglsl fragmentshader\n#endglsl\n",
     false,
     duplicate("") + line_number_line(3),
     {{kVertex, "", ""}}},
    {"duplicated block name",
     "#beginglsl vertexshader a\none\n#endglsl\n#beginglsl fragmentshader a\ntwo\n#endglsl\n",
     false,
     duplicate("a") + line_number_line(4),
     {{kVertex, "a", "one\n"}}},
    {"begin line inside a block, whatever its words",
     "#beginglsl vertexshader a\ntext\n  #beginglsl nonsense a\nmore\n#endglsl\n",
     false,
     kNested + line_number_line(3),
     {{kVertex, "a", "text\n"}}},
    {"end line outside a block", "notes\n\t#endglsl\n", false, kStrayEnd + line_number_line(2), {}},
    {"second end line",
     "#beginglsl codeblock c\n#endglsl\n#endglsl\n",
     false,
     kStrayEnd + line_number_line(3),
     {{kCodeBlock, "c", ""}}},
    {"byte-order mark before the first begin line",
     "\xEF\xBB\xBF#beginglsl vertexshader vs\nmain\n#endglsl\n",
     true,
     "",
     {{kVertex, "vs", "main\n"}}},
    {"byte-order mark before free text",
     "\xEF\xBB\xBFnotes\n#beginglsl codeblock c\n#endglsl\n",
     true,
     "",
     {{kCodeBlock, "c", ""}}},
    {"byte-order mark alone is an empty file",
     "\xEF\xBB\xBF",
     false,
     kNoBlock + line_number_line(1),
     {}},
    {"byte-order mark only once, and only at the start of the file",
     "\xEF\xBB\xBF\xEF\xBB\xBF#beginglsl codeblock x\n"
     "\xEF\xBB\xBF#beginglsl codeblock y\n"
     "#beginglsl codeblock c\n"
     "\xEF\xBB\xBFtext\n"
     "\xEF\xBB\xBF#endglsl\n"
     "#endglsl\n",
     true,
     "",
     {{kCodeBlock, "c", "\xEF\xBB\xBFtext\n\xEF\xBB\xBF#endglsl\n"}}},
    {"bytes kept as they are",
     std::string("#beginglsl codeblock bytes\n\xFF\xFE") + '\0' + "x\x01\n#endglsl\n",
     true,
     "",
     {{kCodeBlock, "bytes", std::string("\xFF\xFE") + '\0' + "x\x01\n"}}},
};

class ReaderCaseTest : public ReaderTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderCaseTest, ResultMessagesAndTable) {
    const ReaderCase& c = GetParam();
    const std::string file = dir.write("case.glsl", c.content);
    EXPECT_EQ(load(file), c.result);
    EXPECT_EQ(err, with_file(c.err, file));
    EXPECT_EQ(out, "");
    expect_table(c.blocks);
}

// The reader beneath the manager, from memory and from a stream: the same
// records, and the problem as data that the manager's words come from.
TEST_P(ReaderCaseTest, FromMemoryAndStreamTheSameRecordsAndProblem) {
    const ReaderCase& c = GetParam();
#ifdef _WIN32
    if (c.content.find('\r') != std::string::npos)
        GTEST_SKIP() << "a file is read in text mode here, memory as it is";
#endif
    const std::string file = "memory.glsl";
    for (const bool fromStream : {false, true}) {
        SCOPED_TRACE(fromStream ? "stream" : "memory");
        GlBlockTable own;
        std::istringstream stream(c.content);
        GlReadResult read;
        const CapturedOutput output = capture_output([&] {
            read = fromStream ? GlShaderReader::ReadStream(stream, file, own)
                              : GlShaderReader::ReadText(c.content, file, own);
        });
        EXPECT_EQ(output.out + output.err, "") << "the reader prints nothing";
        EXPECT_TRUE(GlShaderMgr::shaderInfoList.empty()) << "nor touches the manager's table";
        EXPECT_EQ(read.ok(), c.result);
        std::ostringstream words;
        GlShaderReader::WriteReport(words, read, file);
        EXPECT_EQ(words.str(), with_file(c.err, file));
        ASSERT_EQ(own.Records().size(), c.blocks.size());
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const ShdrInfo& record = own.Records()[i];
            EXPECT_EQ(record.typeIndex, c.blocks[i].typeIndex) << "block " << i;
            EXPECT_EQ(record.shaderName, c.blocks[i].name) << "block " << i;
            EXPECT_EQ(record.sourceCode, c.blocks[i].text) << "block " << i;
            EXPECT_EQ(record.sourceFile, file);
            EXPECT_EQ(own.Find(record.shaderName), &record);
        }
        EXPECT_EQ(read.blockCount, c.blocks.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderCaseTest, ::testing::ValuesIn(kReaderCases), TitleName());

// What a read's problem is, as data, for a front end that words it itself.
TEST(ReaderProblems, KindLineNameAndReasonAsData) {
    struct Case {
        const char* text;
        GlReadProblem problem;
        unsigned long long line;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"#beginglsl codeblock c\n#endglsl\n", GlReadProblem::None, 3, "", ""},
        {"", GlReadProblem::NoBlock, 1, "", "File contained no #beginglsl line!"},
        {"x\n#endglsl\n", GlReadProblem::StrayEnd, 2, "", "Unexpected #endglsl encountered."},
        {"#beginglsl codeblock a\n#beginglsl codeblock b\n", GlReadProblem::NestedBegin, 2, "",
         "Unexpected #beginglsl while reading source code."},
        {"#beginglsl codeblock a\n", GlReadProblem::MissingEnd, 2, "",
         "Unexpected EOF encountered, missing #endglsl."},
        {"#beginglsl PixelShader p\n", GlReadProblem::InvalidTypeName, 1, "pixelshader",
         "Invalid shader type name `pixelshader'."},
        {"#beginglsl codeblock a\n#endglsl\n#beginglsl codeblock a\n", GlReadProblem::DuplicateName,
         3, "a", "Duplicated shader code block name `a'."},
    };
    for (const Case& c : cases) {
        GlBlockTable table;
        const GlReadResult read = GlShaderReader::ReadText(c.text, "f.glsl", table);
        EXPECT_EQ(read.problem, c.problem) << c.text;
        EXPECT_EQ(read.line, c.line) << c.text;
        EXPECT_EQ(read.name, c.name) << c.text;
        EXPECT_EQ(read.systemError, 0) << c.text;
        EXPECT_EQ(GlShaderReader::MessageText(read, "f.glsl"), c.message) << c.text;
    }

    // A name that only looks like a file-format message is a name: the
    // problem is that the file cannot be opened, and the system says why.
    TempDir dir;
    const std::string tricky = (dir.path() / "x.glsl\n     Error on line 7 of x.glsl").string();
    GlBlockTable table;
    const GlReadResult missing = GlShaderReader::ReadFile(tricky, table);
    EXPECT_EQ(missing.problem, GlReadProblem::CannotOpen);
    EXPECT_EQ(missing.line, 0u);
    EXPECT_EQ(GlShaderReader::SystemReason(missing),
              std::error_code(ENOENT, std::generic_category()).message());
    EXPECT_EQ(GlShaderReader::MessageText(missing, tricky),
              "Failed to open shader source file " + tricky + ".");
}

// Names are unique across the reads of one table, as across the files the
// manager reads; two tables know nothing of each other.
TEST(ReaderTables, NamesAreUniquePerTable) {
    GlBlockTable first, second;
    const std::string text = "#beginglsl vertexshader shared\n#endglsl\n";
    EXPECT_TRUE(GlShaderReader::ReadText(text, "a.glsl", first).ok());
    EXPECT_TRUE(GlShaderReader::ReadText(text, "b.glsl", second).ok());
    const GlReadResult again = GlShaderReader::ReadText(text, "c.glsl", first);
    EXPECT_EQ(again.problem, GlReadProblem::DuplicateName);
    EXPECT_EQ(first.Records().size(), 1u);
    // Moved, a table keeps its records and what finds them.
    GlBlockTable moved = std::move(first);
    ASSERT_NE(moved.Find("shared"), nullptr);
    EXPECT_EQ(moved.Find("shared")->sourceFile, "a.glsl");
    EXPECT_EQ(first.Find("shared"), nullptr);
}

TEST_F(ReaderTest, FileThatCannotBeOpenedLeavesTheTable) {
    ASSERT_TRUE(load(dir.write("first.glsl", "#beginglsl codeblock kept\n#endglsl\n")));
    const std::string missing = (dir.path() / "no such file.glsl").string();
    EXPECT_FALSE(load(missing));
    EXPECT_EQ(err, "GlShaderMgr::LoadShaderSource: Failed to open shader source file " + missing +
                       ".\n");
    expect_table({{kCodeBlock, "kept", ""}});
}

TEST_F(ReaderTest, FileNameIsPrintedAsPassed) {
    // A relative name is found in the working folder and printed unchanged.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dir.write("Relative.glsl", "#endglsl\n");
    const bool result = load("./Relative.glsl");
    std::filesystem::current_path(previous);
    EXPECT_FALSE(result);
    EXPECT_EQ(err, kStrayEnd + "     Error on line 1 of ./Relative.glsl.\n");
}

TEST_F(ReaderTest, FolderIsAReadErrorNotAnEmptyFile) {
#ifdef _WIN32
    GTEST_SKIP() << "a folder cannot be opened as a file here";
#endif
    const std::string folder = (dir.path() / "Vantorel.glsl").string();
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(load(folder));
    EXPECT_EQ(err, "GlShaderMgr::LoadShaderSource: Error reading shader source file " + folder +
                       ".\n     Error on line 1 of " + folder + ".\n");
    expect_table({});
}

TEST_F(ReaderTest, FileWithoutReadPermissionCannotBeOpened) {
    const std::string file = dir.write("Vantorel.glsl", "#beginglsl codeblock c\n#endglsl\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
#ifndef _WIN32
    // Root reads any file: the check is made as nobody, as a user would be.
    const uid_t user = geteuid();
    if (user == 0) {
        ASSERT_EQ(seteuid(65534), 0);
    }
#endif
    const bool result = load(file);
#ifndef _WIN32
    if (user == 0) {
        ASSERT_EQ(seteuid(0), 0);
    }
#endif
    EXPECT_FALSE(result);
    EXPECT_EQ(err,
              "GlShaderMgr::LoadShaderSource: Failed to open shader source file " + file + ".\n");
    expect_table({});
}

TEST_F(ReaderTest, LinesAcrossReadsComeOutWhole) {
    // The file is read in pieces of 256 KB: put a begin line and long text
    // lines across the seams between them.
    const std::size_t piece = 256 * 1024;
    const std::string notes(piece - 10 - 1, 'n'); // the begin line starts 10 bytes before a seam
    std::string text;
    for (char c : {'a', 'b', 'c'})
        text += std::string(300001, c) + "\n";
    text += "\n" + std::string(piece * 2 - 3, ' ') + "\n" + "tail\n" + std::string(piece - 4, 't') +
            "\n";
    const std::string content =
        notes + "\n" + "  #beginglsl codeblock across\n" + text + "#endglsl\n" + notes;

    EXPECT_TRUE(load(dir.write("across.glsl", content)));
    EXPECT_EQ(err, "");
    expect_table({{kCodeBlock, "across", text}});
    EXPECT_EQ(GlShaderMgr::shaderInfoList[0].beginLine, 2u);
    EXPECT_EQ(GlShaderMgr::shaderInfoList[0].endLine, 10u);
}

// Peak resident memory of this process so far, in bytes.
long long peak_memory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

TEST_F(ReaderTest, HugeFileWithAHugeLineTakesMemoryBoundedByItsSize) {
    // 150 MB of free text, then a block of one 50 MB line: 200 MB in all.
    const std::string file = (dir.path() / "huge.glsl").string();
    const std::string freeLine = std::string(1023, 'n') + "\n";
    const std::size_t hugeLine = 50u << 20;
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 150 * 1024; ++i)
            out << freeLine;
        out << "#beginglsl codeblock huge\n";
        const std::string piece(1 << 20, 'x');
        for (std::size_t written = 0; written < hugeLine; written += piece.size())
            out << piece;
        out << "\n#endglsl\n";
        ASSERT_TRUE(out.good());
    }
    const auto fileSize = static_cast<long long>(std::filesystem::file_size(file));
    const long long before = peak_memory();
    EXPECT_TRUE(load(file));
    EXPECT_EQ(err, "");
    ASSERT_EQ(GlShaderMgr::shaderInfoList.size(), 1u);
    const ShdrInfo& block = GlShaderMgr::shaderInfoList[0];
    EXPECT_EQ(block.sourceCode.size(), hugeLine + 1);
    EXPECT_EQ(block.beginLine, 150u * 1024 + 1);
    EXPECT_EQ(block.endLine, 150u * 1024 + 3);
    // The text kept, and the line while it was read: well under the file.
    EXPECT_LT(peak_memory() - before, fileSize);
}

TEST_F(ReaderTest, EndlessLineUnderAMemoryLimitIsReportedNotFatal) {
#if defined(_WIN32) || defined(VANTOREL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "needs /dev/zero and a limit on the address space";
#else
    // /dev/zero is one line without end. A child process reads it with its
    // address space limited to what it holds now and 256 MB more.
    const std::string errFile = (dir.path() / "err").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256u << 20);
        const rlimit memory{limit, limit};
        if (err < 0 || dup2(err, STDERR_FILENO) < 0 || pages == 0 ||
            setrlimit(RLIMIT_AS, &memory) != 0)
            _exit(2);
        try {
            _exit(GlShaderMgr::LoadShaderSource("/dev/zero") ? 1 : 0);
        } catch (...) {
            _exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read as a good file; 2: no limit set; 3: threw";
    std::ifstream in(errFile, std::ios::binary);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, out_of_memory("/dev/zero") + "     Error on line 1 of /dev/zero.\n");
#endif
}

// Whether `text` is made of whole lines of `full`, from its start.
bool whole_lines_of(const std::string& text, const std::string& full) {
    return full.compare(0, text.size(), text) == 0 && (text.empty() || text.back() == '\n');
}

TEST_F(ReaderTest, MemoryRunningOutAnywhereIsReportedAndLeavesWholeRecords) {
    // Every allocation of a read fails in turn, and every one after it: the
    // read must report it and leave the table as any other error does, its
    // records complete, the last one's text made of whole lines.
    const std::string first = dir.write("first.glsl", "#beginglsl codeblock kept\nk\n#endglsl\n");
    const std::string files[] = {
        dir.write("good.glsl", "notes\n#beginglsl vertexshader vs\nline one\nline two\n#endglsl\n"
                               "#beginglsl CodeBlock c\n" +
                                   std::string(300, 'x') + "\n#endglsl"),
        dir.write("unfinished.glsl", "#beginglsl fragmentshader fs\none\nlast without feed"),
    };
    for (const std::string& file : files) {
        reset_shader_manager();
        ASSERT_TRUE(load(first));
        const bool fullResult = load(file);
        const std::string fullErr = err;
        const std::vector<Block> full = table();
        const unsigned long long lines = GlShaderMgr::shaderInfoList.back().beginLine + 3;

        bool refusedAll = true;
        for (unsigned long allowed = 0; refusedAll; ++allowed) {
            ASSERT_LT(allowed, 10000u);
            reset_shader_manager();
            ASSERT_TRUE(load(first));
            // A record added by hand, as programs that start over may do.
            GlShaderMgr::shaderInfoList.push_back(GlShaderMgr::shaderInfoList.back());
            GlShaderMgr::shaderInfoList.back().shaderName = "byHand";
            bool result = true;
            const CapturedOutput output = capture_output([&] {
                fail_allocations_after(allowed);
                result = GlShaderMgr::LoadShaderSource(file);
                stop_failing_allocations();
            });
            refusedAll = allocations_refused() > 0;
            if (!refusedAll) {
                EXPECT_EQ(result, fullResult);
                EXPECT_EQ(output.err, fullErr);
                break;
            }
            SCOPED_TRACE("allocations let through: " + std::to_string(allowed));
            EXPECT_FALSE(result);
            EXPECT_EQ(output.out, "");
            const std::string head = out_of_memory(file) + "     Error on line ";
            ASSERT_EQ(output.err.compare(0, head.size(), head), 0) << output.err;
            const unsigned long long line = std::stoull(output.err.substr(head.size()));
            EXPECT_GE(line, 1u);
            EXPECT_LE(line, lines);
            EXPECT_EQ(output.err, head + std::to_string(line) + " of " + file + ".\n");

            const std::vector<Block> left = table();
            ASSERT_GE(left.size(), 2u);
            ASSERT_LE(left.size(), full.size() + 1);
            EXPECT_EQ(left[0].name, "kept");
            EXPECT_EQ(left[1].name, "byHand");
            for (std::size_t i = 2; i < left.size(); ++i) {
                const Block& expected = full[i - 1];
                EXPECT_EQ(left[i].typeIndex, expected.typeIndex) << "block " << i;
                EXPECT_EQ(left[i].name, expected.name) << "block " << i;
                if (i + 1 < left.size())
                    EXPECT_EQ(left[i].text, expected.text) << "block " << i;
                else
                    EXPECT_TRUE(whole_lines_of(left[i].text, expected.text)) << left[i].text;
                const ShdrInfo& record = GlShaderMgr::shaderInfoList[i];
                EXPECT_EQ(record.sourceFile, file) << "block " << i;
                EXPECT_NE(record.beginLine, 0u) << "block " << i;
            }
        }
    }
}

TEST_F(ReaderTest, SecondFileAddsToTheTable) {
    ASSERT_TRUE(load(dir.write("one.glsl", "#beginglsl vertexshader a\nA\n#endglsl\n")));
    EXPECT_TRUE(load(dir.write("two.glsl", "#beginglsl fragmentshader b\nB\n#endglsl\n")));
    EXPECT_EQ(err, "");
    expect_table({{kVertex, "a", "A\n"}, {kFragment, "b", "B\n"}});
}

TEST_F(ReaderTest, SecondFileRepeatingANameStopsThereAndKeepsWhatCameBefore) {
    ASSERT_TRUE(load(dir.write("one.glsl", "#beginglsl vertexshader a\nA\n#endglsl\n")));
    const std::string second = dir.write("two.glsl", "#beginglsl codeblock c\nC\n#endglsl\n"
                                                     "\n"
                                                     "#beginglsl fragmentshader a\nA2\n#endglsl\n");
    EXPECT_FALSE(load(second));
    EXPECT_EQ(err, duplicate("a") + "     Error on line 5 of " + second + ".\n");
    expect_table({{kVertex, "a", "A\n"}, {kCodeBlock, "c", "C\n"}});
}

TEST_F(ReaderTest, SecondFileWithoutBlocksFailsEvenWhenTheTableIsNot) {
    ASSERT_TRUE(load(dir.write("one.glsl", "#beginglsl vertexshader a\n#endglsl\n")));
    const std::string second = dir.write("two.glsl", "just notes\n");
    EXPECT_FALSE(load(second));
    EXPECT_EQ(err, kNoBlock + "     Error on line 2 of " + second + ".\n");
    expect_table({{kVertex, "a", ""}});
}

TEST_F(ReaderTest, TableEditedByHandBetweenReadsIsTakenAsItStands) {
    // Callers may empty the public table or edit its records between reads:
    // a name is a duplicate exactly when the table then holds it.
    auto& list = GlShaderMgr::shaderInfoList;
    const auto one_block = [&](const std::string& name) {
        return dir.write(name + ".glsl", "#beginglsl codeblock " + name + "\n#endglsl\n");
    };
    const auto expect_duplicate = [&](const std::string& name) {
        const std::string file = one_block(name);
        EXPECT_FALSE(load(file)) << name;
        EXPECT_EQ(err, duplicate(name) + "     Error on line 1 of " + file + ".\n");
    };
    const std::string three = dir.write("three.glsl", "#beginglsl vertexshader a\n#endglsl\n"
                                                      "#beginglsl fragmentshader b\n#endglsl\n"
                                                      "#beginglsl codeblock c\n#endglsl\n");
    ASSERT_TRUE(load(three));

    // Renamed: known under its new name only.
    list[1].shaderName = "renamed";
    expect_duplicate("renamed");
    EXPECT_TRUE(load(one_block("b"))) << err; // a, renamed, c, b

    // One record erased and another added in its place at the end: the
    // table is as long as before.
    list.erase(list.begin());
    list.push_back(ShdrInfo{kCodeBlock, "pushed", "", 0, "", 0, 0}); // renamed, c, b, pushed
    expect_duplicate("pushed");
    expect_duplicate("c");
    EXPECT_TRUE(load(one_block("a"))) << err; // renamed, c, b, pushed, a

    // Two names swapped.
    std::swap(list[0].shaderName, list[4].shaderName); // a, c, b, pushed, renamed
    expect_duplicate("renamed");
    expect_duplicate("a");
    expect_table({{kFragment, "a", ""},
                  {kCodeBlock, "c", ""},
                  {kCodeBlock, "b", ""},
                  {kCodeBlock, "pushed", ""},
                  {kCodeBlock, "renamed", ""}});

    // Emptied: the first file reads again as it did at first.
    list.clear();
    EXPECT_TRUE(load(three)) << err;
    expect_table({{kVertex, "a", ""}, {kFragment, "b", ""}, {kCodeBlock, "c", ""}});
}

TEST_F(ReaderTest, BlocksKnowTheFileAndLinesTheyCameFrom) {
    const std::string first = dir.write("first.glsl", "notes\n"
                                                      "#beginglsl vertexshader a\n"
                                                      "text\n"
                                                      "#endglsl\n"
                                                      "\n"
                                                      "#beginglsl codeblock b\n"
                                                      "#endglsl\n");
    const std::string second = dir.write("second.glsl", "#beginglsl fragmentshader c\n"
                                                        "unfinished\n");
    ASSERT_TRUE(load(first));
    ASSERT_FALSE(load(second));
    const auto& list = GlShaderMgr::shaderInfoList;
    ASSERT_EQ(list.size(), 3u);
    const struct {
        std::string file;
        unsigned long long begin, end;
    } expected[] = {{first, 2, 4}, {first, 6, 7}, {second, 1, 0}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].sourceFile, expected[i].file) << list[i].shaderName;
        EXPECT_EQ(list[i].beginLine, expected[i].begin) << list[i].shaderName;
        EXPECT_EQ(list[i].endLine, expected[i].end) << list[i].shaderName;
    }
}

// What a begin line's type word makes of its block: the word, in any letter
// case, is the record's entry in the type table, and the three shader types
// have an OpenGL type there while the code block has none.
TEST_F(ReaderTest, TypeWordsNameTheirEntryOfTheTypeTable) {
    const struct {
        const char* word;
        const char* otherCases[2];
        bool hasOpenGLType;
    } types[] = {
        {"vertexshader", {"VERTEXSHADER", "VertexShader"}, true},
        {"fragmentshader", {"FRAGMENTSHADER", "fragmentShader"}, true},
        {"geometryshader", {"GEOMETRYSHADER", "GeometryShader"}, true},
        {"codeblock", {"CODEBLOCK", "codeBlock"}, false},
    };
    std::string content;
    for (const auto& type : types) {
        for (const char* written : {type.word, type.otherCases[0], type.otherCases[1]})
            content += std::string("#beginglsl ") + written + " " + written + "\n#endglsl\n";
    }
    ASSERT_TRUE(load(dir.write("types.glsl", content))) << err;
    const auto& list = GlShaderMgr::shaderInfoList;
    ASSERT_EQ(list.size(), 3 * std::size(types));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& type = types[i / 3];
        const int index = list[i].typeIndex;
        ASSERT_TRUE(index >= 0 && index < static_cast<int>(GlShaderMgr::shaderTypeNames.size()))
            << list[i].shaderName;
        EXPECT_EQ(GlShaderMgr::shaderTypeNames[index], type.word) << list[i].shaderName;
        EXPECT_EQ(index < static_cast<int>(GlShaderMgr::glShaderTypes.size()), type.hasOpenGLType)
            << list[i].shaderName;
    }
}

// A file of `count` blocks named PREFIX0, PREFIX1, ... of all four types.
std::string blocks_file(const std::string& prefix, int count) {
    const char* const types[] = {"vertexshader", "fragmentshader", "geometryshader", "codeblock"};
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string("#beginglsl ") + types[i % 4] + " " + prefix + std::to_string(i) +
                "\nline " + std::to_string(i) + "\n#endglsl\n";
    return text;
}

// Runs `body`, which must end within a generous deadline: a reader that
// loops for ever ends the test program with a message rather than holding
// the whole run.
void within_deadline(const std::function<void()>& body) {
#ifndef _WIN32
    const int realError = dup(2); // the body may send standard error elsewhere for a while
#endif
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread([&body, &done] {
        body();
        done.set_value();
    }).detach();
    const bool ended = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const char* const message = "the read did not end within 60 s\n";
#ifndef _WIN32
    if (!ended && write(realError, message, std::strlen(message)) < 0)
        std::_Exit(EXIT_FAILURE);
    close(realError);
#else
    if (!ended)
        std::fputs(message, stderr);
#endif
    if (!ended)
        std::_Exit(EXIT_FAILURE);
}

// Whether the table holds a block named `name`, as the reader finds names:
// a one-block file of that name is refused as a duplicate. The table is left
// as it was when it is.
bool reader_finds(TempDir& dir, const std::string& name) {
    const std::string probe =
        dir.write("probe.glsl", "#beginglsl codeblock " + name + "\n#endglsl\n");
    const std::size_t size = GlShaderMgr::shaderInfoList.size();
    const CapturedOutput output = capture_output([&] { GlShaderMgr::LoadShaderSource(probe); });
    if (GlShaderMgr::shaderInfoList.size() != size) {
        GlShaderMgr::shaderInfoList.pop_back();
        return false;
    }
    EXPECT_EQ(output.err, duplicate(name) + "     Error on line 1 of " + probe + ".\n");
    return true;
}

TEST_F(ReaderTest, EveryBlockOfFilesOfManyBlocksIsFoundByName) {
    // Past the index's first size (16 places, half of them filled) and well
    // beyond, in one file and in a second one added to it.
    for (int count : {17, 100, 1000}) {
        reset_shader_manager();
        const std::string first = dir.write("first.glsl", blocks_file("a", count));
        const std::string second = dir.write("second.glsl", blocks_file("b", count));
        bool read = false;
        within_deadline([&] { read = load(first) && load(second); });
        ASSERT_TRUE(read) << count << ": " << err;
        ASSERT_EQ(GlShaderMgr::shaderInfoList.size(), 2u * count);
        int found = 0;
        for (const ShdrInfo& info : std::vector<ShdrInfo>(GlShaderMgr::shaderInfoList))
            found += reader_finds(dir, info.shaderName) ? 1 : 0;
        EXPECT_EQ(found, 2 * count) << count;
        EXPECT_FALSE(reader_finds(dir, "a" + std::to_string(count))) << count;
    }
}

TEST_F(ReaderTest, NamesStayFoundWhenMemoryRunsOutWhileANameIsAdded) {
    // Memory runs out at each allocation of a read in turn, in the middle of
    // entering a name among them; then more files are read, growing the
    // index several times. Every name of the table must still be found, and
    // the name that was being entered only if its record made it in. Each
    // round starts from a reset, which gives the index's memory back, so
    // that it allocates as a first read does.
    const std::string first = dir.write("first.glsl", blocks_file("a", 12));
    const std::string more = dir.write("more.glsl", blocks_file("m", 40));
    const std::string last = dir.write("last.glsl", blocks_file("z", 3));
    bool refusedAny = true;
    for (unsigned long allowed = 0; refusedAny; ++allowed) {
        ASSERT_LT(allowed, 10000u);
        GlShaderMgr::ResetShaderSource();
        ASSERT_TRUE(load(last));
        capture_output([&] {
            fail_allocations_after(allowed);
            GlShaderMgr::LoadShaderSource(first);
            stop_failing_allocations();
        });
        refusedAny = allocations_refused() > 0;
        SCOPED_TRACE("allocations let through: " + std::to_string(allowed));
        const std::size_t kept = GlShaderMgr::shaderInfoList.size();
        ASSERT_TRUE(load(more)) << err;
        for (const ShdrInfo& info : std::vector<ShdrInfo>(GlShaderMgr::shaderInfoList))
            ASSERT_TRUE(reader_finds(dir, info.shaderName)) << info.shaderName;
        const std::string refused = "a" + std::to_string(kept - 3);
        if (kept < 3 + 12) {
            EXPECT_FALSE(reader_finds(dir, refused));
        }
    }
}

TEST_F(ReaderTest, RecordsKeepWhatTheirBeginLinesHoldBesidesTheType) {
    const struct {
        const char* line;
        const char* name;
        bool nameGiven;
        const char* wordsAfterName;
    } cases[] = {
        {"#beginglsl vertexshader a", "a", true, ""},
        {"#beginglsl vertexshader a \t ", "a", true, ""},
        {"#beginglsl fragmentshader", "", false, ""},
        {"  #beginglsl codeblock my shader", "my", true, "shader"},
        {"#beginglsl codeblock c \t more  words\t here \r", "c", true, "more  words\t here"},
        {"#beginglslXYZ geometryshader g // a comment", "g", true, "// a comment"},
    };
    for (const auto& c : cases) {
        reset_shader_manager();
        ASSERT_TRUE(load(dir.write("begin.glsl", std::string(c.line) + "\n#endglsl\n"))) << err;
        ASSERT_EQ(GlShaderMgr::shaderInfoList.size(), 1u);
        const ShdrInfo& info = GlShaderMgr::shaderInfoList[0];
        EXPECT_EQ(info.shaderName, c.name) << c.line;
        EXPECT_EQ(info.nameGiven, c.nameGiven) << c.line;
        EXPECT_EQ(info.wordsAfterName, c.wordsAfterName) << c.line;
    }
}

TEST_F(ReaderTest, PublicLookupFindsNamesAsTheTableNowStands) {
    ASSERT_TRUE(load(dir.write("three.glsl", blocks_file("n", 3))));
    auto& list = GlShaderMgr::shaderInfoList;
    const auto found = [&](const char* name) -> const ShdrInfo* {
        const auto at = GlShaderMgr::FindShdrInfo(name);
        return at == list.end() ? nullptr : &*at;
    };
    // A table of one's own over the same records finds what the manager finds.
    const GlBlockTable table(list);
    const auto both = [&](const char* name) {
        EXPECT_EQ(table.Find(name), found(name)) << name;
        return found(name);
    };
    EXPECT_EQ(both("n1"), &list[1]);
    EXPECT_EQ(both("N1"), nullptr);
    list[1].shaderName = "renamed";
    EXPECT_EQ(both("n1"), nullptr);
    EXPECT_EQ(both("renamed"), &list[1]);
    list.erase(list.begin());
    EXPECT_EQ(both("n2"), &list[1]);
    list.clear();
    EXPECT_EQ(both("n2"), nullptr);
}

// Registering a block by hand, as a begin line does: the type name lowered
// in place, one line for a type that is none of the four, then for a name
// already there.
TEST_F(ReaderTest, AllocateShdrInfoRegistersAsABeginLineDoes) {
    struct Case {
        std::string type, name;
        bool result;
        std::string lowered;
        std::string err;
    };
    const Case cases[] = {
        {"VertexShader", "v", true, "vertexshader", ""},
        {"codeblock", "", true, "codeblock", ""},
        {"PIXELshader", "p", false, "pixelshader", invalid_type("pixelshader")},
        {"Shader", "v", false, "shader", invalid_type("shader")},
        {"fragmentshader", "v", false, "fragmentshader", duplicate("v")},
        {"fragmentshader", "", false, "fragmentshader", duplicate("")},
    };
    for (const Case& c : cases) {
        std::string type = c.type;
        bool result = false;
        const CapturedOutput output =
            capture_output([&] { result = GlShaderMgr::AllocateShdrInfo(type, c.name); });
        EXPECT_EQ(result, c.result) << c.type << " " << c.name;
        EXPECT_EQ(type, c.lowered);
        EXPECT_EQ(output.err, c.err);
        EXPECT_EQ(output.out, "");
    }
    expect_table({{kVertex, "v", ""}, {kCodeBlock, "", ""}});
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("v"), GlShaderMgr::shaderInfoList.begin());
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("p"), GlShaderMgr::shaderInfoList.end());

    // Memory running out leaves the table as it was, after one line.
    for (unsigned long allowed = 0; allowed < 4; ++allowed) {
        std::string type = "fragmentshader";
        const std::string name = "a longer name than fits a string";
        bool result = true;
        const CapturedOutput output = capture_output([&] {
            fail_allocations_after(allowed);
            result = GlShaderMgr::AllocateShdrInfo(type, name);
            stop_failing_allocations();
        });
        if (result) {
            GlShaderMgr::shaderInfoList.pop_back();
            continue;
        }
        EXPECT_EQ(output.err, "GlShaderMgr::AllocateShdrInfo: Out of memory registering shader "
                              "code block `a longer name than fits a string'.\n")
            << allowed;
        expect_table({{kVertex, "v", ""}, {kCodeBlock, "", ""}});
    }
}

TEST(ShaderTypeTables, NamesAndOpenGLTypesLineUp) {
    EXPECT_EQ(GlShaderMgr::shaderTypeNames,
              (std::vector<std::string>{"vertexshader", "fragmentshader", "geometryshader",
                                        "codeblock"}));
    EXPECT_EQ(GlShaderMgr::glShaderTypes,
              (std::vector<GLenum>{GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER}));
}

} // namespace
