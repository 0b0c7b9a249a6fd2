// What vantorel-check found in one file, and the forms it is given in:
//
//   text   the lines users and editors read, as they come: the listing, then
//          "FILE:LINE:COLUMN: SEVERITY: message" lines (compiler_log.h),
//          "NAME: compiles", the summary lines;
//   json   one object with every file, block, shader, program and diagnostic;
//   sarif  a SARIF 2.1.0 log, one result per diagnostic.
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

enum class ReportFormat { Text, Json, Sarif };

// "text", "json" or "sarif"; false for anything else.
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
    std::string notCompiled;             // a member that does not compile, so not linked
    std::vector<Diagnostic> diagnostics; // the linker's, at the first member's begin line
};

struct FileReport {
    std::string file;             // as named in messages
    int status = 2;               // 0 all compile and link, 1 some fail, 2 the check cannot be made
    std::vector<ShdrInfo> blocks; // the manager's table of the file
    std::vector<Diagnostic> diagnostics; // the reader's and the begin lines'
    std::vector<UnitReport> units;
    std::vector<LinkReport> links;

    // A line of the text form on standard output.
    void say(const std::string& line);
    // A line on standard error, as it is.
    void error_line(const std::string& line);
    // "vantorel-check: MESSAGE" on standard error: the check cannot be made.
    void cannot_check(const std::string& message);
    // A diagnostic about the file itself.
    void file_diagnostic(const Diagnostic& diagnostic);
    // A warning at a line of the file.
    void warn(unsigned long long line, const std::string& message);
    // The blocks, a line each.
    void list_blocks();
    // The last of `units` compiled, or the last of `links` linked.
    void compiled(const UnitReport& unit);
    void linked(const LinkReport& link);
    // Everything was compiled and linked: the summary and the status.
    void finish();

    struct Line {
        bool error; // standard error, else output
        std::string text;
    };
    std::vector<Line> lines; // of the text form and of standard error, in order
};

// Prints what the report has for standard error, and in the text form its
// lines for standard output, in their order, control characters escaped.
void print_report(const FileReport& report, ReportFormat format);

// After every report is printed: the line for all files (text, more than
// one file) or the whole document (json, sarif). Returns the exit status,
// the worst of the files'.
int finish_reports(const std::vector<FileReport>& reports, ReportFormat format);

#endif
