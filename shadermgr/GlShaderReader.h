// GlShaderReader - reading shader source files of named GLSL blocks, with
// nothing printed: the records and the first problem come back as data.
//
// It is the reader beneath GlShaderMgr::LoadShaderSource, for programs that
// report in their own words or read from memory (an editor's buffer, a
// pipe): a checker, a live viewer, an editor's server.
//
//     GlBlockTable table;                        // a table of one's own
//     const GlReadResult read = GlShaderReader::ReadText(text, "scene.glsl", table);
//     if (!read.ok())
//         std::fprintf(stderr, "scene.glsl:%llu: %s\n", read.line,
//                      GlShaderReader::MessageText(read, "scene.glsl").c_str());
//     for (const ShdrInfo& block : table.Records())
//         ...
//
// The format, as GlShaderMgr.h gives it: a begin line is any line whose
// first word starts with "#beginglsl", its second word the block's type
// ("vertexshader", "fragmentshader", "geometryshader" or "codeblock", in any
// letter case) and its third word the block's name (case matters; each name
// once per table); an end line is any line whose first word starts with
// "#endglsl"; the lines between, exactly as written, each followed by one
// line feed, are the block's text. Lines outside blocks are free text. A
// UTF-8 byte-order mark at the very start is skipped.
//
// Reading appends to the table it is given, so that names stay unique
// across files read into one table, and stops at the first problem: the
// blocks before it stay, the open block with its text so far, as the
// manager has it. Nothing here calls OpenGL, prints, or touches a global; a
// table is used from one thread at a time, different tables from any.

#ifndef GLSHADERREADER_H
#define GLSHADERREADER_H

#include <GL/glew.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A Windows DLL build exports the manager and its users import it (CMake's
// target and the pkg-config file define GLSHADERMGR_SHARED for them); the
// static library and other systems need no mark.
#if defined(_WIN32) && defined(GLSHADERMGR_SHARED)
#ifdef GLSHADERMGR_BUILDING
#define GLSHADERMGR_API __declspec(dllexport)
#else
#define GLSHADERMGR_API __declspec(dllimport)
#endif
#else
#define GLSHADERMGR_API
#endif

// The record of one code block of a shader source file.
struct ShdrInfo {
    int typeIndex;          // position of the block's type in shaderTypeNames, 0 to 3
    std::string shaderName; // the block's name as written in its begin line
    std::string sourceCode; // the block's lines, each followed by one line feed
    GLuint shaderObject;    // the shader compiled from this block alone; 0 while there is none

    // Where the block stands, for tools that point at its lines: the file as
    // passed to the reader, and the line numbers of its begin and end lines
    // (endLine stays 0 when the file ended inside the block).
    std::string sourceFile;
    unsigned long long beginLine = 0;
    unsigned long long endLine = 0;

    // True once GlShaderMgr::FinishLoadShaders has emptied the text: a
    // compile asked of the block then says so instead of compiling nothing.
    bool textReleased = false;

    // What the begin line held besides the type, for tools that warn about
    // likely slips: whether it had a name word at all (an empty name is
    // accepted, once), and whatever follows the name, as written, without
    // the blanks around it (ignored by the reader; empty when nothing does).
    bool nameGiven = true;
    std::string wordsAfterName{};
};

// The four block types, in the order of ShdrInfo::typeIndex; the last,
// "codeblock", has no shader type of its own and only lends its text.
constexpr int kShaderTypeCount = 4;
constexpr const char* kShaderTypeNames[kShaderTypeCount] = {"vertexshader", "fragmentshader",
                                                            "geometryshader", "codeblock"};
constexpr int kCodeBlockTypeIndex = 3;

class NameIndex;

// Blocks in file order, with the index that finds one by its name. It owns
// its records, or works on a vector kept elsewhere (GlShaderMgr hands its
// shaderInfoList this way). The records may be edited or emptied between
// calls: every lookup first holds the index against them.
class GLSHADERMGR_API GlBlockTable {
  public:
    GlBlockTable();
    explicit GlBlockTable(std::vector<ShdrInfo>& records);
    ~GlBlockTable();
    GlBlockTable(GlBlockTable&& other) noexcept;
    GlBlockTable& operator=(GlBlockTable&& other) noexcept;
    GlBlockTable(const GlBlockTable&) = delete;
    GlBlockTable& operator=(const GlBlockTable&) = delete;

    std::vector<ShdrInfo>& Records() { return *records_; }
    const std::vector<ShdrInfo>& Records() const { return *records_; }

    // The position of the first record with exactly this name, or
    // Records().size() when there is none.
    std::size_t Position(std::string_view name) const;

    // The first record with exactly this name, or nullptr; valid until the
    // records next change.
    const ShdrInfo* Find(std::string_view name) const;

    // Empties the records, and gives back the index's memory.
    void Clear();

  private:
    friend struct GlBlockTableAccess;
    std::vector<ShdrInfo> own_;
    std::vector<ShdrInfo>* records_;
    std::unique_ptr<NameIndex> index_;
};

enum class GlReadProblem {
    None,
    CannotOpen,      // the file could not be opened (systemError says why)
    NestedBegin,     // a begin line while a block is open
    StrayEnd,        // an end line while no block is open
    InvalidTypeName, // a begin line's type is none of the four (`name`: lowered)
    DuplicateName,   // a begin line's block name is in the table already (`name`)
    ReadError,       // reading failed before the end (systemError says why, where known)
    MissingEnd,      // the text ended inside a block
    NoBlock,         // this read found no begin line
    OutOfMemory,
};

// What one read did.
struct GlReadResult {
    GlReadProblem problem = GlReadProblem::None;
    // The line of the problem, from 1: the line it was found in, or, at the
    // end of the text, the number of lines read plus one. 0 for CannotOpen.
    unsigned long long line = 0;
    int systemError = 0;        // the errno of CannotOpen or ReadError; 0 when not known
    std::string name;           // the type or block name the problem is about
    std::size_t blockCount = 0; // the records this read appended

    bool ok() const { return problem == GlReadProblem::None; }
};

// The words the manager writes for a problem, in pieces, so that writing
// them needs no memory: its operation ("LoadShaderSource" or
// "AllocateShdrInfo"), then `before`, `subject`, `after`, as in
// "GlShaderMgr::LoadShaderSource: Failed to open shader source file x.glsl."
struct GlReadMessage {
    const char* operation = "";
    const char* before = "";
    std::string_view subject; // a name, or the file name; valid as the result and the name are
    const char* after = "";
};

namespace GlShaderReader {

// The words that begin a begin line and an end line: a line whose first
// word starts with one of them (a longer word counts too) is that line.
constexpr std::string_view kBeginWord = "#beginglsl";
constexpr std::string_view kEndWord = "#endglsl";

// White space as the reader has it, whatever the locale: space, tab, line
// feed, carriage return, vertical tab and form feed.
GLSHADERMGR_API bool IsSpace(char c);

// `text` with the ASCII letters A to Z made a to z, every other byte as it
// is: how a type name is lowered.
GLSHADERMGR_API void LowerAscii(std::string& text);

enum class LineKind { Text, Begin, End };

// What a line is, by its first word; a final line feed is ignored.
GLSHADERMGR_API LineKind KindOf(std::string_view line);

// The words of a begin line after the begin word, as views into the line
// (so their columns are where they stand): the type name as written, the
// block name (empty when the line has none), and what follows the name
// without the blanks around it (IsSpace's).
struct BeginLine {
    std::string_view typeName;
    std::string_view blockName;
    std::string_view rest;
};
GLSHADERMGR_API BeginLine BeginWords(std::string_view line);

// Reads the file at `path` (a relative path from the working folder), in
// text mode; the records name it `path`.
GLSHADERMGR_API GlReadResult ReadFile(const std::string& path, GlBlockTable& table);

// Reads blocks from a stream, or from text in memory; the records name
// their file `fileName`.
GLSHADERMGR_API GlReadResult ReadStream(std::istream& in, const std::string& fileName,
                                        GlBlockTable& table);
GLSHADERMGR_API GlReadResult ReadText(std::string_view text, const std::string& fileName,
                                      GlBlockTable& table);

// Registers one block as a begin line does: lowers `typeName` in place
// (ASCII letters only), then refuses a type that is none of the four
// (InvalidTypeName) before a name the table has (DuplicateName); else
// appends `record` with that type and name and returns None. `record`'s
// other fields are kept as given.
GLSHADERMGR_API GlReadProblem AddBlock(GlBlockTable& table, std::string& typeName,
                                       const std::string& blockName, ShdrInfo&& record);

// The manager's words for a read's problem; `fileName` is the file as the
// read was given it. For None, all pieces are empty.
GLSHADERMGR_API GlReadMessage MessageOf(const GlReadResult& read, std::string_view fileName);

// Writes the lines GlShaderMgr::LoadShaderSource writes for the read's
// problem, each ended by std::endl: the message after "GlShaderMgr::" and
// its operation, then, but for CannotOpen, "     Error on line N of FILE.".
// Nothing for None. Writing allocates nothing, for memory that has run out.
GLSHADERMGR_API void WriteReport(std::ostream& out, const GlReadResult& read,
                                 std::string_view fileName);

// The message alone, as one text: "Unexpected #endglsl encountered."
GLSHADERMGR_API std::string MessageText(const GlReadResult& read, std::string_view fileName);

// The system's words for the read's systemError ("No such file or
// directory"); empty when there is none.
GLSHADERMGR_API std::string SystemReason(const GlReadResult& read);

} // namespace GlShaderReader

#endif // GLSHADERREADER_H
