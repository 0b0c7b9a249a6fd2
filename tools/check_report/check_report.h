// What vantorel-check found in one file, and the forms it is given in:
//
//   text   the lines users and editors read, as they come: the listing, then
//          "FILE:LINE:COLUMN: SEVERITY: message" lines (compiler_log.h),
//          "NAME: compiles", the summary lines;
//   json   one object with every file, block, shader, program and diagnostic;
//   sarif  a SARIF 2.1.0 log, one result per diagnostic;
//   github a GitHub workflow command per diagnostic ("::error file=F,line=L,
//          col=C,endColumn=E::message"), which GitHub shows as annotations
//          of a pull request, and the summary as a notice.
//
// The checker fills a FileReport as it goes (say, warn, compiled, ...): each
// call keeps the data and the text lines together, so that the three forms
// cannot tell different stories. What goes to standard error (the manager's
// own lines, why a check cannot be made) goes there in every form.

#ifndef VANTOREL_CHECK_REPORT_H
#define VANTOREL_CHECK_REPORT_H

#include "compiler_log.h"

#include "GlShaderMgr.h"

#include <string>
#include <vector>

enum class ReportFormat { Text, Json, Sarif, Github };

// "text", "json", "sarif" or "github"; false for anything else.
bool parse_report_format(const std::string& name, ReportFormat& format);

// A shader the checker compiles: one block, or blocks joined with '+'.
struct UnitReport {
    std::string name;                // as written on the command line, or the block's name
    std::vector<std::size_t> blocks; // into FileReport::blocks
    bool compiled = false;
    std::vector<Diagnostic> diagnostics; // the compiler's
};

// A program the checker links.
struct LinkReport {
    std::string name;                 // as written after --link
    std::vector<std::size_t> members; // into FileReport::units
    bool linked = false;
    std::string notCompiled; // a member that does not compile, so not linked
    // The linker's: at the declarations of the variable a line names, else
    // at the first member's begin line.
    std::vector<Diagnostic> diagnostics;
};

struct FileReport {
    std::string file;             // as named in messages
    int status = 2;               // 0 all compile and link, 1 some fail, 2 the check cannot be made
    std::vector<ShdrInfo> blocks; // the manager's table of the file
    std::vector<Diagnostic> diagnostics; // the reader's and the begin lines'
    std::vector<UnitReport> units;
    std::vector<LinkReport> links;
    bool werror = false;              // --werror: its own warnings made errors
    std::vector<std::string> summary; // the summary lines of the text form

    // A line of the text form on standard output.
    void say(const std::string& line);
    // A line on standard error, as it is.
    void error_line(const std::string& line);
    // "vantorel-check: MESSAGE" on standard error: the check cannot be made.
    void cannot_check(const std::string& message);
    // A diagnostic about the file itself.
    void file_diagnostic(const Diagnostic& diagnostic);
    // A warning at a line of the file (an error with `werror`).
    void warn(unsigned long long line, const std::string& message);
    // A summary line of the text form.
    void summarize(const std::string& line);
    // The blocks, a line each.
    void list_blocks();
    // The last of `units` compiled, or the last of `links` linked.
    void compiled(const UnitReport& unit);
    void linked(const LinkReport& link);
    // Everything was compiled and linked: the summary and the status, 1
    // also when the file itself has an error (a warning under --werror).
    void finish();

    struct Line {
        bool error; // standard error, else output
        std::string text;
    };
    std::vector<Line> lines; // of the text form and of standard error, in order
};

// Under --werror: every warning among `diagnostics` made an error; whether
// there was one (then what they are about fails).
bool warnings_to_errors(std::vector<Diagnostic>& diagnostics);

// The diagnostic as a GitHub workflow command: "::error file=F,line=L,col=C,
// endColumn=E::MESSAGE" (::warning, ::notice for a note), each property
// where it is known, escaped as GitHub reads them back: %, CR and LF in the
// message, and also : and , in the properties' values.
std::string github_command(const Diagnostic& diagnostic);

// A notice of no place, "::notice::TEXT", escaped alike.
std::string github_notice(const std::string& text);

// Prints what the report has for standard error, and for standard output
// its lines in the text form or its workflow commands in the github form,
// in their order, control characters escaped.
void print_report(const FileReport& report, ReportFormat format);

// After every report is printed: the line for all files (text, more than
// one file), the whole document (json, sarif) or the summary as a notice
// (github). Returns the exit status, the worst of the files'.
int finish_reports(const std::vector<FileReport>& reports, ReportFormat format);

#endif
