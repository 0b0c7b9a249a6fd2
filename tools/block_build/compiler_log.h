// Pointing GLSL compiler diagnostics at the lines and columns of a shader
// source file, as data for any tool that shows them (the checker's text,
// JSON and SARIF, a language server), or as text lines.
//
//     const LineMap map({{"F.glsl", 26, blockText}});  // the blocks, in order
//     for (Diagnostic d : read_diagnostics(log, map))  // structured: see below
//         puts(gcc_line(d).c_str());                   // "F.glsl:38:12: error: ..."
//     for (const std::string& line : locate_log(log, map))
//         puts(line.c_str());                          // "F.glsl:38: error: ..."
//
// Known forms of a log line, each "LINE" a decimal number and "SOURCE" a
// decimal number or, after #line N "path", the path ("path" in Mesa's form,
// path in glslang's):
//   SOURCE:LINE(COLUMN): error: ...     (Mesa)
//   SOURCE(LINE) : error C0000: ...     (NVIDIA)
//   ERROR: SOURCE:LINE: ...             (AMD, glslang; also WARNING:)
// locate_log keeps the text form older tools print: a line of a known form
// comes out as "FILE:LINE: message" (glslang's severity word stays in front
// of the message), a source-string number other than 0 as "FILE:LINE:
// (source 2) message", a path as (source "path"); any other line, and one
// whose place no line of a file can be, comes out unchanged. Lines of any
// length are read in time linear in their length. Nothing here calls
// OpenGL, prints, or keeps state between calls: a LineMap may be used from
// any thread once made.

#ifndef VANTOREL_COMPILER_LOG_H
#define VANTOREL_COMPILER_LOG_H

#include <string>
#include <string_view>
#include <vector>

// One block of a shader's text as the compiler is given it.
struct LogSource {
    std::string_view file;        // the file it stands in
    unsigned long long beginLine; // the line of its begin line; its text starts on the next
    std::string_view text;        // its lines, each ending in a line feed
    // Lines a tool put in, not the blocks' own (defines.h): the compiler's
    // line 0 and a note's begin line are never theirs.
    bool inserted = false;
};

// Where a log line says it is.
struct LogLocation {
    unsigned long long source = 0;   // the source-string number
    std::string sourceName;          // or its name, from #line N "path"; then `source` is unused
    unsigned long long line = 0;     // the compiler's line number
    bool preprocessor = false;       // a message of Mesa's preprocessor (see LineMap)
    bool anySource = false;          // the number may stand for any (Mesa's compiler's 0)
    std::vector<std::string> quoted; // what the message quotes, to tell lines apart
    std::string errorText;           // after "#error" in Mesa's preprocessor's message, alike
    unsigned long long column = 0;   // Mesa's column, alike; 0 when the line gives none
};

// How the compiler numbers the lines of the blocks' texts joined in order,
// and where in their files those lines stand. The compiler numbers the lines
// of the joined text from 1 on, across the blocks (they are given as several
// source strings, but Mesa, glslang and NVIDIA number on, and so does this),
// until a "#line N" or "#line N S" directive sets the number of the line
// after it: N from GLSL 3.30 on and in OpenGL ES shaders ("#version 100",
// "#version 300 es"), N + 1 before (the rule of GLSL 1.10 to 1.50, which is
// what a text without #version gets); S is the source-string number from
// then on, and a "#line N "path"" names the source by the path. glslang
// does exactly this, and so does Mesa 22, except in its preprocessor's own
// messages ("preprocessor error: ..."), which number the line after
// "#line N" N in every version and, taking no paths, keep the number the
// last "#line N S" gave. Directives in comments
// are not directives; the numbers may be decimal, octal or hexadecimal, as
// in C. A #line whose numbers are not plain numbers (a macro, an
// expression) leaves the lines after it, up to the next #line, unplaced, and
// a #line inside #if/#ifdef sections is taken whether or not that section is
// compiled.
class LineMap {
  public:
    // The map copies what it needs of the sources: they need not outlive it.
    explicit LineMap(const std::vector<LogSource>& sources);

    // Where the compiler's line `where` stands: its file and line. False
    // when it can be no line of a file. Where the text gives the number to
    // several lines of the source (a "#line 1" after a header), the line
    // taken is the first that is best by these, in this order: it holds
    // what the message quotes (the compiler's names in its code, not in
    // comments; the preprocessor's words, and an #error's text, as
    // written); Mesa's column can be on it (see locate_column; for the
    // preprocessor, within the line or at its end); for Mesa's compiler, it is code, not
    // a directive; it is in a region a #line opened. A source number the
    // text does not give is matched by the line alone, and so is the 0 of
    // Mesa's compiler, which it writes for most errors whatever #line said
    // (its preprocessor writes the number it has). A line before
    // the text is the first begin line (Mesa's line 0, as in "0:0(0):
    // error: no main"), one after the text counts on from the last block's
    // end.
    bool locate(const LogLocation& where, std::string& file, unsigned long long& fileLine) const;

    // The text of the line `where` stands at, as locate finds it; empty
    // for a line before or after the text.
    std::string_view text_at(const LogLocation& where) const;

    // Where Mesa's compiler's column `column` of the line `where` stands:
    // its file, line, column and the text of that line. Mesa counts a run of
    // white space and comments as one column, and a comment over several
    // lines joins them into the first. A directive it reads from its '#',
    // the name right after it: #version with its words one blank apart, and
    // #extension, #pragma and #line with the rest of the line as written
    // (there the column may be the line's end). False when it names no byte
    // of the text, or a line the compiler does not name: one that begins
    // inside a comment, or a directive the preprocessor keeps to itself
    // (#define, #if and the others).
    bool locate_column(const LogLocation& where, unsigned long long column, std::string& file,
                       unsigned long long& fileLine, unsigned long long& fileColumn,
                       std::string_view& text) const;

    // The first block's file and begin line; false when there is no block.
    bool begin_line(std::string& file, unsigned long long& line) const;

  private:
    struct Piece {
        std::string file;
        unsigned long long beginLine;
        long long firstLine; // its first line in the joined text, from 1
        long long lineCount;
        bool inserted;
    };
    const Piece& first_own_piece() const;
    // Lines of the joined text numbered on from one directive to the next.
    struct Stretch {
        long long firstLine; // in the joined text
        long long lineCount;
        long long number;          // the compiler's number of the first line
        unsigned long long source; // of the last #line N S: a path leaves it
        std::string sourceName;    // after #line N "path"
        bool readable;             // false after a #line that could not be read
        bool afterNext;            // numbered by the rule before 3.30: N + 1 after "#line N"
    };
    bool file_line(long long joinedLine, std::string& file, unsigned long long& fileLine) const;
    bool same_source(const Stretch& stretch, const LogLocation& where) const;
    long long first_number(const Stretch& stretch, const LogLocation& where) const;
    std::string code_of(std::size_t index) const;
    bool quotes(long long joinedLine, const LogLocation& where) const;
    bool column_fits(long long joinedLine, const LogLocation& where) const;
    bool compiler_code(long long joinedLine, const LogLocation& where) const;
    long long joined_line(const LogLocation& where, bool anySource) const;
    long long joined_line(const LogLocation& where) const;
    bool unfold_column(long long& joinedLine, unsigned long long column,
                       unsigned long long& fileColumn) const;
    bool first_code(std::size_t& index, std::size_t& pos) const;
    bool directive_column(std::size_t index, std::size_t pos, unsigned long long column,
                          unsigned long long& fileColumn) const;
    bool compiler_column(long long& joinedLine, unsigned long long column,
                         unsigned long long& fileColumn) const;

    std::vector<Piece> pieces_;
    std::vector<Stretch> stretches_;
    std::vector<std::string> lines_;    // of the joined text, for quotes and columns
    std::vector<bool> startsInComment_; // whether each of lines_ begins inside a block comment
    long long lineCount_ = 0;
    bool unreadable_ = false; // a #line could not be read
};

// ---- diagnostics as data ----
//
// What a tool that shows diagnostics (the checker's text, JSON and SARIF, a
// language server) needs of a log line, taken apart once:
//
//     const LineMap map(sources);                   // the blocks, in order
//     for (Diagnostic d : read_diagnostics(log, map)) {
//         d.block = "myFragment";                    // the caller names the block
//         puts(gcc_line(d).c_str());                 // "F.glsl:38:12: error: ..."
//     }
//
// The severity word comes first, as compilers of the GCC form write it:
//   0:12(19): error: `x' undeclared       -> F:LINE:19: error: `x' undeclared
//   0:5(1): preprocessor error: #error x  -> F:LINE:1: error: preprocessor: #error x
//   2:5(1): error: x                      -> F:LINE:1: error: (source 2) x
//   0(12) : error C1008: undefined ...    -> F:LINE: error: C1008: undefined ...
//   ERROR: 0:12: 'x' : undeclared ...     -> F:LINE: error: 'x' : undeclared ...
// A line of no known form (a linker's "error: ..."), or whose place is no
// line of a file, is given at the begin line of the first block, with the
// severity its words give, else as a note: a line of a known form keeps the
// driver's line whole as its message ("0:150(1): error: x" is an error
// "0:150(1): error: x"), so that an editor shows it at the block instead of
// reading a location out of it; another loses its leading severity word
// ("error: link failed" is an error "link failed"). Every front end takes
// this one rule.

enum class Severity { Error, Warning, Note };

// A line of GLSL as the preprocessor sees it: each block comment one
// space, a line comment left out. `inComment` says whether a block comment
// is open, before the line and after it.
std::string code_of_line(std::string_view line, bool& inComment);

// "error", "warning" or "note".
const char* severity_word(Severity severity);

struct Diagnostic {
    std::string file;                 // the file it points into
    unsigned long long line = 0;      // its line in `file`, from 1
    unsigned long long column = 0;    // its column, from 1, in bytes (one past the last: the
                                      // line's end); 0 when the log gives none
    unsigned long long endColumn = 0; // the column after the name the message quotes, where
                                      // that name stands at `column`; else 0
    Severity severity = Severity::Note;
    std::string message; // after the severity word
    std::string block;   // the block or blocks it is about: left for the caller to name
    std::string raw;     // the driver's line as it wrote it
    bool placed = false; // false: at the begin line, as the rule above has it
};

// One log line as a diagnostic, placed through `map`; `map` must have at
// least one block.
Diagnostic read_diagnostic(const std::string& logLine, const LineMap& map);

// A whole log, line by line (see log_lines), each message once. Mesa's
// linker ends some messages with a line feed before their full stop
// ("... not written by vertex shader\n.warning: ..."), and writes one again
// for each stage it looks at: a stray stop is no line, and a line the log
// has given already is not given again.
std::vector<Diagnostic> read_diagnostics(const std::string& log, const LineMap& map);

// The diagnostic in the GCC form: "FILE:LINE:COLUMN: SEVERITY: MESSAGE", or
// "FILE:LINE: SEVERITY: MESSAGE" when the column is not known.
std::string gcc_line(const Diagnostic& diagnostic);

// The variable a linker's line is about, as Mesa's linker names it: the
// first name it quotes ("vertex shader output `a' declared as type ...",
// "uniform `u' declared as type ..."), or the one of "fragment shader
// varying b not written by vertex shader"; empty when it names none, or
// names a function ("unresolved reference to function `f'").
std::string linker_variable(std::string_view message);

// ---- log lines as text ----

// One log line located through `map`.
std::string locate_log_line(const std::string& logLine, const LineMap& map);

// One log line about a block whose begin line is line `beginLine` of `file`,
// with no #line directive in it.
std::string locate_log_line(const std::string& logLine, const std::string& file,
                            unsigned long long beginLine);

// A whole log, line by line (see log_lines), located through `map`.
std::vector<std::string> locate_log(const std::string& log, const LineMap& map);

// The lines of a log, without their line breaks and without empty lines.
std::vector<std::string> log_lines(const std::string& log);

// `text` safe to print on a terminal: each control character but the tab
// (C0, DEL, and C1 as UTF-8 writes it) as "\xHH", one escape per byte, so
// that a shader's text or a driver's log cannot move the cursor, set the
// terminal's title or clear the screen.
std::string escape_controls(std::string_view text);

#endif
