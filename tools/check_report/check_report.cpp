/*
 * Turns the outcome of checking files into text lines, JSON, SARIF or GitHub workflow commands.
 * While a file is being checked, the FileReport methods append ready-made lines, and some also
 * keep the same facts as data; the text form replays the lines, the other forms are built from the
 * data. finish() settles the status of a file from its units, links and diagnostics, so it has to
 * come after these are filled. print_report then runs per file, and finish_reports once over all
 * of them, returning the highest status as the overall one.
 */
#include "check_report.h"

#include "command_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>

using nlohmann::json;

namespace {

const char* const kToolName = "vantorel-check";
const char* const kSarifSchema = "https://json.schemastore.org/sarif-2.1.0.json";
const char* const kSarifVersion = "2.1.0";
// The highest status, above 0 (pass) and 1 (fail), so the std::max in finish_reports lets one file
// that cannot be checked decide the result of the whole run.
const int kCannotCheck = 2;

// "FILE: N of M WHAT PASS", or with the failed count and FAIL.
std::string summary_line(const std::string& file, std::size_t failed, std::size_t count,
                         const char* what, const char* pass, const char* fail) {
    // With 2 failures among 5 shaders the line reads "2 of 5 shaders do not compile"; with none it
    // reads "5 of 5 shaders compile". An empty set counts as passing: "0 of 0 shaders compile".
    const std::size_t shown = failed == 0 ? count : failed;
    return file + ": " + std::to_string(shown) + " of " + std::to_string(count) + " " + what + " " +
           (failed == 0 ? pass : fail);
}

template <typename Item, typename Failed>
std::size_t count_failed(const std::vector<Item>& items, Failed failed) {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), failed));
}

// ---- json ----

json optional_number(unsigned long long value) {
    // Zero stands for an unknown position in a Diagnostic; null keeps a JSON reader from taking it
    // for a real line or column. Both arms are spelled as json because the conditional needs one
    // common type.
    return value == 0 ? json(nullptr) : json(value);
}

json diagnostic_json(const Diagnostic& diagnostic, const char* origin) {
    return {{"file", diagnostic.file},
            {"line", optional_number(diagnostic.line)},
            {"column", optional_number(diagnostic.column)},
            {"endColumn", optional_number(diagnostic.endColumn)},
            {"severity", severity_word(diagnostic.severity)},
            {"message", diagnostic.message},
            {"block", diagnostic.block},
            {"raw", diagnostic.raw},
            {"placed", diagnostic.placed},
            {"origin", origin}};
}

// Calls `use(diagnostic, origin)` for every diagnostic of the file, in the
// order of the text form.
template <typename Use> void for_each_diagnostic(const FileReport& report, Use use) {
    // The origin word is chosen by the list a diagnostic sits in, not by anything in the
    // diagnostic itself, so one put in the wrong list is reported with the wrong origin.
    for (const Diagnostic& diagnostic : report.diagnostics)
        use(diagnostic, "file");
    for (const UnitReport& unit : report.units) {
        for (const Diagnostic& diagnostic : unit.diagnostics)
            use(diagnostic, "compiler");
    }
    for (const LinkReport& link : report.links) {
        for (const Diagnostic& diagnostic : link.diagnostics)
            use(diagnostic, "linker");
    }
}

json diagnostics_json(const FileReport& report) {
    json diagnostics = json::array();
    for_each_diagnostic(report, [&](const Diagnostic& diagnostic, const char* origin) {
        diagnostics.push_back(diagnostic_json(diagnostic, origin));
    });
    return diagnostics;
}

json file_json(const FileReport& report) {
    // The lists start as json::array() because a default json is null: a file without blocks must
    // give [] and not null.
    json blocks = json::array();
    for (const ShdrInfo& block : report.blocks) {
        blocks.push_back({{"name", block.shaderName},
                          {"type", GlShaderMgr::shaderTypeNames[block.typeIndex]},
                          {"beginLine", block.beginLine},
                          {"endLine", block.endLine}});
    }
    json shaders = json::array();
    for (const UnitReport& unit : report.units) {
        json names = json::array();
        // Units refer to blocks by index, and links refer to units the same way below. The indices
        // are used unchecked, so neither vector may be reordered or shortened once something
        // refers to it.
        for (std::size_t block : unit.blocks)
            names.push_back(report.blocks[block].shaderName);
        shaders.push_back({{"name", unit.name}, {"blocks", names}, {"compiles", unit.compiled}});
    }
    json programs = json::array();
    for (const LinkReport& link : report.links) {
        json members = json::array();
        for (std::size_t member : link.members)
            members.push_back(report.units[member].name);
        programs.push_back(
            {{"name", link.name},
             {"members", members},
             {"links", link.linked},
             {"notCompiled", link.notCompiled.empty() ? json(nullptr) : json(link.notCompiled)}});
    }
    return {{"file", report.file},  {"status", report.status},
            {"blocks", blocks},     {"shaders", shaders},
            {"programs", programs}, {"diagnostics", diagnostics_json(report)}};
}

json summary_json(const std::vector<FileReport>& reports, int status) {
    // Counts the reports with exactly the wanted status. With statuses 0, 1, 1 and 2 the summary
    // holds pass 1, fail 2 and cannotCheck 1.
    const auto with = [&](int wanted) {
        return count_failed(reports, [&](const FileReport& r) { return r.status == wanted; });
    };
    return {{"files", reports.size()},
            {"pass", with(0)},
            {"fail", with(1)},
            {"cannotCheck", with(kCannotCheck)},
            {"status", status}};
}

// ---- sarif ----

// A file name as a URI reference: relative names stay relative, absolute
// ones become file: URIs; bytes outside the unreserved set and '/' are
// percent-encoded.
std::string file_uri(const std::string& file) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = !file.empty() && file[0] == '/' ? "file://" : "";
    for (const char c : file) {
        // Plain char may be signed; without the cast a byte above 0x7F could be negative, and the
        // shift below would index before kHex. Byte 0xC3 gives the digits C and 3.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain)
            uri += c;
        else
            uri.append("%").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xf]);
    }
    return uri;
}

json sarif_result(const Diagnostic& diagnostic) {
    json region = {{"startLine", std::max(diagnostic.line, 1ULL)}};
    if (diagnostic.column != 0)
        region["startColumn"] = diagnostic.column;
    // SARIF's endColumn is the column after the last character, so it has to lie beyond the start:
    // columns 4 to 9 are written, while 4 to 4 leaves only startColumn.
    if (diagnostic.column != 0 && diagnostic.endColumn > diagnostic.column)
        region["endColumn"] = diagnostic.endColumn;
    const json location = {
        {"physicalLocation",
         {{"artifactLocation", {{"uri", file_uri(diagnostic.file)}}}, {"region", region}}}};
    // The list of one location is spelled json::array, since bare braces around a single json
    // value can be taken as a copy of it instead of a list.
    return {{"level", severity_word(diagnostic.severity)},
            {"message", {{"text", diagnostic.message}}},
            {"locations", json::array({location})}};
}

json sarif_log(const std::vector<FileReport>& reports) {
    json results = json::array();
    bool checked = true;
    for (const FileReport& report : reports) {
        // Only a file that could not be checked makes the run unsuccessful. Shaders that fail to
        // compile are findings of a run that did its work.
        checked = checked && report.status != kCannotCheck;
        for_each_diagnostic(report, [&](const Diagnostic& diagnostic, const char*) {
            results.push_back(sarif_result(diagnostic));
        });
    }
    const json driver = {{"name", kToolName}, {"version", VANTOREL_VERSION}};
    const json run = {{"tool", {{"driver", driver}}},
                      {"invocations", json::array({{{"executionSuccessful", checked}}})},
                      {"results", results}};
    return {{"$schema", kSarifSchema}, {"version", kSarifVersion}, {"runs", json::array({run})}};
}

// The document as text; bytes of a shader's text that are no UTF-8 come
// out as U+FFFD, as JSON allows no other.
std::string dump(const json& document) {
    // The replace handler matters: the default one throws on invalid UTF-8, and the whole document
    // would be lost to one stray byte. The false leaves valid non-ASCII text as it is.
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

// ---- github ----

// `text` with each of `special` as "%XX", as GitHub's runner reads a
// workflow command's message (%, CR, LF) and property values (also : and ,).
std::string percent_escaped(std::string_view text, std::string_view special) {
    // "a:b,50%" becomes "a%3Ab%2C50%25" with the property set, but "a:b,50%25" with the data set.
    // Both sets contain '%' itself, so a literal "%0A" in the text is not mistaken for an escaped
    // line feed.
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (special.find(c) == std::string_view::npos)
            escaped += c;
        else
            escaped.append("%").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xf]);
    }
    return escaped;
}

const std::string_view kGithubData = "%\r\n";
const std::string_view kGithubProperty = "%\r\n:,";

// Notes leave the switch and share the final return, GitHub's word for them being "notice".
// Without a default label, compilers can warn when a new Severity is not handled.
const char* github_level(Severity severity) {
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        break;
    }
    return "notice";
}

// What a file says for all its checks in one notice: its summary lines.
std::string file_summary(const FileReport& report) {
    // The lines are joined by line feeds, which github_notice later turns into "%0A" so that the
    // notice stays one command. A report that never reached finish() has no summary lines and gets
    // the fallback text.
    std::string text;
    for (const std::string& line : report.summary)
        text.append(text.empty() ? "" : "\n").append(line);
    return text.empty() ? report.file + ": cannot be checked" : text;
}

} // namespace

// The match is exact and case-sensitive; for an unknown name `format` keeps its value and the
// caller gets false.
bool parse_report_format(const std::string& name, ReportFormat& format) {
    const struct {
        const char* name;
        ReportFormat format;
    } kFormats[] = {{"text", ReportFormat::Text},
                    {"json", ReportFormat::Json},
                    {"sarif", ReportFormat::Sarif},
                    {"github", ReportFormat::Github}};
    for (const auto& known : kFormats) {
        if (name == known.name) {
            format = known.format;
            return true;
        }
    }
    return false;
}

// ---- filling the report ----

void FileReport::say(const std::string& line) {
    // The flag picks the stream: false for standard output, true for standard error. Both kinds
    // share one list, so print_report writes them in the order they arose.
    lines.push_back({false, line});
}

void FileReport::error_line(const std::string& line) {
    lines.push_back({true, line});
}

// Records no diagnostic, so the data forms show this only through the status, while the message
// goes to standard error in every format. finish() assigns the status anew and must not be called
// after this.
void FileReport::cannot_check(const std::string& message) {
    status = kCannotCheck;
    error_line(std::string(kToolName) + ": " + message);
}

// Stored twice on purpose: the vector feeds the data forms and finish(), the line feeds the text
// form.
void FileReport::file_diagnostic(const Diagnostic& diagnostic) {
    diagnostics.push_back(diagnostic);
    say(gcc_line(diagnostic));
}

void FileReport::warn(unsigned long long line, const std::string& message) {
    Diagnostic diagnostic;
    diagnostic.file = file;
    diagnostic.line = line;
    // With werror the warning is an Error from the start, which is enough for finish() to set the
    // status to 1 even when every shader compiles.
    diagnostic.severity = werror ? Severity::Error : Severity::Warning;
    diagnostic.message = message;
    // No compiler wrote this message, so its raw text is made from the fields; they have to be set
    // before this call.
    diagnostic.raw = gcc_line(diagnostic);
    diagnostic.placed = true;
    file_diagnostic(diagnostic);
}

void FileReport::summarize(const std::string& line) {
    summary.push_back(line);
    say(line);
}

void FileReport::list_blocks() {
    say(file + ": " + std::to_string(blocks.size()) + (blocks.size() == 1 ? " block" : " blocks"));
    std::vector<std::string> names;
    std::size_t nameWidth = 0;
    for (const ShdrInfo& info : blocks) {
        names.push_back(escape_controls(info.shaderName));
        nameWidth = std::max(nameWidth, names.back().size());
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The names are escaped here, before they are padded.
        names[i].resize(nameWidth, ' ');
        std::string type = GlShaderMgr::shaderTypeNames[blocks[i].typeIndex];
        // Pads to 14 columns but never cuts: the max keeps a longer type name whole, where a plain
        // resize to 14 would truncate it.
        type.resize(std::max<std::size_t>(type.size(), 14), ' ');
        say("  " + names[i] + "  " + type + "  lines " + std::to_string(blocks[i].beginLine) + "-" +
            std::to_string(blocks[i].endLine));
    }
}

// Only adds lines. The unit must also be in `units`, or finish() and the data forms will not know
// of it; the same holds for linked() and `links`.
void FileReport::compiled(const UnitReport& unit) {
    for (const Diagnostic& diagnostic : unit.diagnostics)
        say(gcc_line(diagnostic));
    say(unit.name + (unit.compiled ? ": compiles" : ": does not compile"));
}

void FileReport::linked(const LinkReport& link) {
    // A non-empty notCompiled means that the link was not attempted because of that unit, so there
    // is no linker outcome to print. finish() still counts it as not linked, going by the `linked`
    // flag.
    if (!link.notCompiled.empty()) {
        say(link.name + ": not linked, since " + link.notCompiled + " does not compile");
        return;
    }
    // A linker's line about a variable is at its declarations; another names
    // no place, and is shown as the linker wrote it, with the severity
    // --werror gives it.
    for (const Diagnostic& diagnostic : link.diagnostics) {
        if (diagnostic.placed)
            say(gcc_line(diagnostic));
        else if (diagnostic.message == diagnostic.raw)
            say(diagnostic.raw);
        else
            say(std::string(severity_word(diagnostic.severity)) + ": " + diagnostic.message);
    }
    say(link.name + (link.linked ? ": links" : ": does not link"));
}

// Needs `units`, `links` and `diagnostics` complete. With 3 units of which 1 failed, it adds "1 of
// 3 shaders do not compile" and sets the status to 1. The line about programs appears only when
// links were asked for.
void FileReport::finish() {
    const std::size_t failed =
        count_failed(units, [](const UnitReport& unit) { return !unit.compiled; });
    const std::size_t notLinked =
        count_failed(links, [](const LinkReport& link) { return !link.linked; });
    summarize(summary_line(file, failed, units.size(), "shaders", "compile", "do not compile"));
    if (!links.empty())
        summarize(summary_line(file, notLinked, links.size(), "programs", "link", "do not link"));
    // Looks only at the file's own diagnostics. Errors listed under a unit or link count solely
    // through its `compiled` or `linked` flag, so code that raises their warnings to errors has to
    // clear that flag as well.
    const bool fileError =
        std::any_of(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& diagnostic) {
            return diagnostic.severity == Severity::Error;
        });
    status = failed == 0 && notLinked == 0 && !fileError ? 0 : 1;
}

// Returns whether a warning was raised, not whether errors exist: a list of one error and one note
// gives false. The raw text and message keep their wording; only the severity changes.
bool warnings_to_errors(std::vector<Diagnostic>& diagnostics) {
    bool any = false;
    for (Diagnostic& diagnostic : diagnostics) {
        if (diagnostic.severity == Severity::Warning) {
            diagnostic.severity = Severity::Error;
            any = true;
        }
    }
    return any;
}

std::string github_command(const Diagnostic& diagnostic) {
    std::string properties = "file=" + percent_escaped(diagnostic.file, kGithubProperty);
    if (diagnostic.line != 0)
        properties.append(",line=").append(std::to_string(diagnostic.line));
    if (diagnostic.line != 0 && diagnostic.column != 0)
        properties.append(",col=").append(std::to_string(diagnostic.column));
    if (diagnostic.line != 0 && diagnostic.column != 0 && diagnostic.endColumn > diagnostic.column)
        properties.append(",endColumn=").append(std::to_string(diagnostic.endColumn));
    return std::string("::") + github_level(diagnostic.severity) + " " + properties +
           "::" + percent_escaped(diagnostic.message, kGithubData);
}

std::string github_notice(const std::string& text) {
    return "::notice::" + percent_escaped(text, kGithubData);
}

// ---- printing ----

void print_report(const FileReport& report, ReportFormat format) {
    // Lines for standard error are printed in every format, the others only as text, so that
    // standard output holds nothing but the chosen format. JSON and SARIF print nothing there yet,
    // being single documents over all files.
    for (const FileReport::Line& line : report.lines) {
        if (line.error)
            std::fprintf(stderr, "%s\n", escape_controls(line.text).c_str());
        else if (format == ReportFormat::Text)
            put_output(escape_controls(line.text) + "\n");
    }
    if (format == ReportFormat::Github) {
        for_each_diagnostic(report, [&](const Diagnostic& diagnostic, const char*) {
            // The command is percent-escaped first, so line breaks in a message are already "%0A"
            // when escape_controls runs and reach GitHub as line breaks. In the reverse order they
            // would be lost to the control escapes.
            put_output(escape_controls(github_command(diagnostic)) + "\n");
        });
    }
    std::fflush(stdout);
}

int finish_reports(const std::vector<FileReport>& reports, ReportFormat format) {
    int status = 0;
    for (const FileReport& report : reports)
        status = std::max(status, report.status);
    // The sentence below takes its counts from the JSON summary, so the two forms cannot disagree.
    // Reading a const json by key requires the key to exist; renaming one in summary_json means
    // renaming it here.
    const json counts = summary_json(reports, status);
    const std::string allFiles =
        std::to_string(reports.size()) +
        " files: " + std::to_string(counts["pass"].get<std::size_t>()) + " pass, " +
        std::to_string(counts["fail"].get<std::size_t>()) + " fail, " +
        std::to_string(counts["cannotCheck"].get<std::size_t>()) + " cannot be checked";
    // A single file has already printed its own summary lines, so the total over all files is
    // added only from two files on.
    if (format == ReportFormat::Text && reports.size() > 1) {
        put_output(allFiles + "\n");
    } else if (format == ReportFormat::Github) {
        // front() is reached only with exactly one report; an empty list falls to the totals, "0
        // files: 0 pass, 0 fail, 0 cannot be checked".
        const std::string text = reports.size() == 1 ? file_summary(reports.front()) : allFiles;
        put_output(escape_controls(github_notice(text)) + "\n");
    } else if (format == ReportFormat::Json) {
        json files = json::array();
        for (const FileReport& report : reports)
            files.push_back(file_json(report));
        const json document = {{"tool", {{"name", kToolName}, {"version", VANTOREL_VERSION}}},
                               {"files", files},
                               {"summary", summary_json(reports, status)}};
        put_output(dump(document) + "\n");
    } else if (format == ReportFormat::Sarif) {
        put_output(dump(sarif_log(reports)) + "\n");
    }
    std::fflush(stdout);
    return status;
}
