// libFuzzer target: compiler logs turned into "FILE:LINE:" lines, through
// the blocks a shader is compiled from (compiler_log.h), as vantorel-check
// does. An input is text:
//
//     @26 F.glsl            a block: its begin line and file; its text follows
//     #version 330
//     #line 100
//     @40 G.glsl            the next block, compiled after it
//     void main() {}
//     %%                    the compiler's log follows
//     0:101(3): error: ...
//
// An input without "%%" is all log, about one empty block at line 0 of
// F.glsl. Besides the sanitizers' reports, every input must keep these
// promises (else the target aborts):
//   - one output line for every non-empty log line;
//   - a line of no known form comes out as it is; the forms are those of the
//     regular expressions below, checked on lines short enough for them;
//   - a line of a known form comes out as it is or as
//     "FILE:LINE: [(source S) ][SEVERITY: ]MESSAGE", FILE one of the
//     blocks' files and MESSAGE the line's own (S a number, or a name in
//     double quotes for a source named by #line N "path");
//   - where no block has a '#' (so no directive), LINE is the line the
//     compiler's number counts to through the blocks, counted here apart;
//   - read_diagnostics gives one diagnostic per line given once, with the
//     line as its raw text (a line that is a lone "." is none, and a "."
//     before a severity word is dropped: Mesa's linker's stray full stops);
//     one not placed is at the first block's begin line, its message the
//     end of its line (after "preprocessor: " for a line of Mesa's
//     preprocessor), the whole line when no severity word begins it, its
//     severity one its words name; a placed one points into a block's file, its end
//     column (if any) after its column; every GCC form ends with its
//     diagnostic's message;
//   - the column of a placed line of Mesa's compiler (not its preprocessor)
//     is a byte of a block's line at that place, or that line's end;
//   - where no block has a block comment, on a line that begins with
//     "#extension", "#pragma" or "#line" that column, if any, is Mesa's own
//     (as written); a line placed by counting on or back from a #line's
//     lines, which none of them holds, may have none.

#include "compiler_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// Longer lines would overflow the stack of std::regex, which recurses per
// character.
const std::size_t kLongestCheckedLine = 1000;
const unsigned long long kMaxLine = 1ULL << 60; // as compiler_log.cpp has it

struct Block {
    std::string file;
    unsigned long long beginLine = 0;
    std::string text;
};

struct Input {
    std::vector<Block> blocks;
    std::string log;
};

// Digits at the start of `text` as a number, saturating.
unsigned long long leading_number(const std::string& text, std::size_t& pos) {
    unsigned long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        value = value > kMaxLine ? value
                                 : value * 10 + static_cast<unsigned long long>(text[pos] - '0');
    return value;
}

Input read_input(const std::string& data) {
    Input input;
    const std::string::size_type split = data.find("\n%%\n");
    if (split == std::string::npos) {
        input.blocks.push_back({"F.glsl", 0, std::string()});
        input.log = data;
        return input;
    }
    input.log = data.substr(split + 4);
    std::string::size_type start = 0;
    while (start <= split) {
        std::string::size_type end = data.find('\n', start);
        if (end == std::string::npos || end > split)
            end = split;
        const std::string line = data.substr(start, end - start);
        if (!line.empty() && line[0] == '@') {
            std::size_t pos = 1;
            Block block;
            block.beginLine = leading_number(line, pos);
            block.file = pos + 1 < line.size() ? line.substr(pos + 1) : "F.glsl";
            input.blocks.push_back(block);
        } else if (!input.blocks.empty()) {
            input.blocks.back().text += line + "\n";
        }
        start = end + 1;
    }
    if (input.blocks.empty())
        input.blocks.push_back({"F.glsl", 0, std::string()});
    return input;
}

void check(bool promise) {
    if (!promise)
        std::abort();
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The known forms: groups source, line, message (and severity for glslang).
const std::regex kMesa(R"(^(\d+|"[^"]+"):(\d+)\(\d+\): ([\s\S]*)$)");
const std::regex kNvidia(R"(^(\d+|"[^"]+")\((\d+)\) : ([\s\S]*)$)");
const std::regex kQuotedName(R"(^"[^"]+"$)");
const std::regex kGlslang(R"(^(ERROR|WARNING): (\d+|[\s\S]+?):(\d+): ([\s\S]*)$)");
// Mesa's compiler, not its preprocessor: group 1 the column.
const std::regex kMesaCompiler(R"(^(?:\d+|"[^"]+"):\d+\((\d+)\): (?!preprocessor )[\s\S]*$)");
// A directive that Mesa's compiler reads as written after its name.
const std::regex kWrittenDirective(R"(^#(extension|pragma|line)(?![A-Za-z0-9_])[\s\S]*$)");

struct Form {
    bool known = false;
    std::string source, line, message, severity;
};

Form form_of(const std::string& line) {
    Form form;
    std::smatch match;
    if (std::regex_match(line, match, kMesa) || std::regex_match(line, match, kNvidia)) {
        form = {true, match[1], match[2], match[3], ""};
    } else if (std::regex_match(line, match, kGlslang)) {
        form = {true, match[2], match[3], match[4], match[1]};
    }
    return form;
}

bool all_zero(const std::string& digits) {
    return digits.find_first_not_of('0') == std::string::npos;
}

// The file line of the compiler's line `number` through blocks without
// directives: the lines of the blocks counted on, from 1; 0 is the first
// begin line, and past the end counts on from the last block.
bool expected_line(const std::vector<Block>& blocks, unsigned long long number, std::string& file,
                   unsigned long long& fileLine) {
    if (number > kMaxLine)
        return false;
    if (number == 0) {
        file = blocks.front().file;
        fileLine = blocks.front().beginLine;
        return fileLine <= kMaxLine;
    }
    unsigned long long before = 0; // lines of the blocks before this one
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        unsigned long long lines = 0;
        for (char c : blocks[i].text)
            lines += c == '\n' ? 1 : 0;
        if (number <= before + lines || i + 1 == blocks.size()) {
            file = blocks[i].file;
            fileLine = blocks[i].beginLine + (number - before);
            return blocks[i].beginLine <= kMaxLine;
        }
        before += lines;
    }
    return false;
}

void check_line(const std::string& in, const std::string& out, const Input& input,
                bool directives) {
    if (out == in)
        return;
    // Whatever its length: only a located line differs, and it keeps the
    // message, so it ends as the input does.
    bool knownFile = false;
    std::string file;
    for (const Block& block : input.blocks) {
        if (starts_with(out, block.file + ":")) {
            knownFile = true;
            file = block.file;
        }
    }
    check(knownFile);
    if (in.size() > kLongestCheckedLine)
        return;
    const Form form = form_of(in);
    check(form.known);
    check(ends_with(out, form.message));
    std::string prefix;
    const bool named = !form.source.empty() && (form.source[0] < '0' || form.source[0] > '9');
    // A name in quotes is kept as written; any other name (glslang's, which
    // may begin with a quote) comes in quotes.
    const bool quoted = named && std::regex_match(form.source, kQuotedName);
    if (quoted)
        prefix += "(source " + form.source + ") ";
    else if (named)
        prefix += "(source \"" + form.source + "\") ";
    else if (!all_zero(form.source))
        prefix += "(source " + form.source + ") ";
    if (!form.severity.empty())
        prefix += form.severity + ": ";
    const std::string located = out.substr(0, out.size() - form.message.size());
    check(ends_with(located, ": " + prefix));
    if (directives)
        return;
    // Only the line's number decides where it is.
    std::size_t pos = 0;
    const unsigned long long number = leading_number(form.line, pos);
    std::string expectedFile;
    unsigned long long expectedLine = 0;
    check(expected_line(input.blocks, number, expectedFile, expectedLine));
    check(located == expectedFile + ":" + std::to_string(expectedLine) + ": " + prefix);
}

// The text of line `fileLine` of `file` if `block` has it.
bool block_line(const Block& block, const std::string& file, unsigned long long fileLine,
                std::string& text) {
    if (block.file != file || fileLine <= block.beginLine)
        return false;
    unsigned long long number = block.beginLine;
    std::string::size_type start = 0;
    for (std::string::size_type end = block.text.find('\n'); end != std::string::npos;
         start = end + 1, end = block.text.find('\n', start)) {
        if (++number == fileLine) {
            text = block.text.substr(start, end - start);
            return true;
        }
    }
    return false;
}

// Whether `text` holds `word` in lower or upper case ("error", "ERROR").
bool names(const std::string& text, const std::string& word) {
    std::string upper = word;
    for (char& c : upper)
        c = static_cast<char>(c - 'a' + 'A');
    return text.find(word) != std::string::npos || text.find(upper) != std::string::npos;
}

// The promises on a placed line of Mesa's compiler.
void check_compiler_column(const std::string& in, const Diagnostic& d, const Input& input,
                           bool blockComments) {
    std::smatch match;
    if (in.size() > kLongestCheckedLine || !std::regex_match(in, match, kMesaCompiler))
        return;
    // The lines of the blocks at that place (the blocks may give a file's
    // lines twice).
    std::vector<std::string> lines;
    std::string text;
    for (const Block& block : input.blocks) {
        if (block_line(block, d.file, d.line, text))
            lines.push_back(text);
    }
    if (d.column != 0) {
        bool fits = false;
        for (const std::string& line : lines)
            fits = fits || d.column <= line.size() + 1;
        check(fits);
    }
    if (blockComments || lines.size() != 1 || !std::regex_match(lines[0], kWrittenDirective))
        return;
    std::size_t pos = 0;
    check(d.column == 0 || d.column == leading_number(match[1].str(), pos));
}

// The log's lines as read_diagnostics takes them: each once, without the
// stray full stops.
std::vector<std::string> lines_given(const std::vector<std::string>& in) {
    static const char* const kWords[] = {"error", "warning", "note",
                                         "ERROR", "WARNING", "fatal error"};
    std::vector<std::string> given;
    for (std::string line : in) {
        bool stop = line == ".";
        for (const char* word : kWords)
            stop = stop || (line[0] == '.' && line.compare(1, std::strlen(word), word) == 0);
        if (stop)
            line.erase(0, 1);
        if (!line.empty() && std::find(given.begin(), given.end(), line) == given.end())
            given.push_back(line);
    }
    return given;
}

void check_diagnostics(const std::vector<std::string>& in, const Input& input, const LineMap& map) {
    bool blockComments = false;
    for (const Block& block : input.blocks)
        blockComments = blockComments || block.text.find("/*") != std::string::npos;
    const std::vector<Diagnostic> diagnostics = read_diagnostics(input.log, map);
    const std::vector<std::string> given = lines_given(in);
    check(diagnostics.size() == given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        const Diagnostic& d = diagnostics[i];
        check(d.raw == given[i]);
        check(ends_with(gcc_line(d), d.message));
        if (!d.placed) {
            // Mesa's preprocessor's words are put first, as where it is placed.
            const std::string kPreprocessor = "preprocessor: ";
            const bool preprocessor =
                d.message.compare(0, kPreprocessor.size(), kPreprocessor) == 0;
            check(ends_with(d.raw,
                            preprocessor ? d.message.substr(kPreprocessor.size()) : d.message));
            check(d.severity != Severity::Note || d.message == d.raw || names(d.raw, "note"));
            check(d.severity != Severity::Error || names(d.raw, "error"));
            check(d.severity != Severity::Warning || names(d.raw, "warning"));
            check(d.file == input.blocks.front().file && d.line == input.blocks.front().beginLine);
            continue;
        }
        bool knownFile = false;
        for (const Block& block : input.blocks)
            knownFile = knownFile || d.file == block.file;
        check(knownFile);
        check(d.endColumn == 0 || d.endColumn > d.column);
        check_compiler_column(given[i], d, input, blockComments);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = read_input(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<LogSource> sources;
    bool directives = false;
    for (const Block& block : input.blocks) {
        sources.push_back({block.file, block.beginLine, block.text});
        directives = directives || block.text.find('#') != std::string::npos;
    }
    const LineMap map(sources);
    const std::vector<std::string> in = log_lines(input.log);
    const std::vector<std::string> out = locate_log(input.log, map);
    check(in.size() == out.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        check_line(in[i], out[i], input, directives);
    check_diagnostics(in, input, map);
    return 0;
}
