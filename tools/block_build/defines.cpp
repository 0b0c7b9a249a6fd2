/*
 * Turns -D and -U options into preprocessor lines and splices them into a shader's list of texts.
 * Each option goes through read_define, which splits and checks it; define_lines then writes one
 * line per Define, and with_defines puts that text in at the spot place_for_defines finds. To find
 * it, a Lines walker steps over the texts while code_of_line carries the open-comment state from
 * line to line. The result holds views, so the define lines and the shader texts have to stay
 * alive as long as it is used.
 */
#include "defines.h"

#include <cstddef>

namespace {

const char* const kDefine = "#define ";
const char* const kUndefine = "#undef ";
// A -D NAME without a value stands for this, as in C compilers.
const char* const kDefaultValue = "1";
// Names a shader may not define: the preprocessor refuses the first, and
// reserves the others for itself.
const std::string_view kReservedPrefix = "GL_";
const std::string_view kReservedPart = "__";
const std::string_view kDefinedOperator = "defined";

bool is_name_start(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// Why `name` cannot be defined, or empty.
std::string name_problem(const std::string& name) {
    if (name.empty())
        return "no macro name";
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The first character is held to the stricter test: "X1" passes, "1X" does not. A macro
        // with parameters is refused here too, since the "(" of "F(x)" is no name character.
        if (!(i == 0 ? is_name_start(name[i]) : is_name_char(name[i])))
            return "`" + name + "' is not a macro name: a letter or _, then letters, digits or _";
    }
    if (name.compare(0, kReservedPrefix.size(), kReservedPrefix) == 0)
        return "`" + name + "' is reserved: macro names beginning with GL_ are";
    if (name.find(kReservedPart) != std::string::npos)
        return "`" + name + "' is reserved: macro names with __ are";
    if (name == kDefinedOperator)
        return "`defined' cannot be a macro name";
    return std::string();
}

// Each define has to stay on exactly one line, or the K-th line would no longer be the K-th
// define.
std::string value_problem(const std::string& value) {
    // The length 3 is needed: without it the string would stop at the NUL and NUL would not be
    // searched for.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return "a macro's value cannot hold a line break or a NUL";
    // A backslash at the end would join the next line, another define or the file's own code, to
    // this value.
    if (!value.empty() && value.back() == '\\')
        return "a macro's value cannot end in a backslash";
    return std::string();
}

// The carriage return counts as blank, so a line ending in CR LF has no stray character left over.
// The line feed is not here because Lines has already cut it off.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool is_version_directive(const std::string& code) {
    std::size_t pos = 0;
    while (pos < code.size() && is_blank(code[pos]))
        ++pos;
    if (pos >= code.size() || code[pos] != '#')
        return false;
    for (++pos; pos < code.size() && is_blank(code[pos]);)
        ++pos;
    const std::string_view version = "version";
    // The name has to end here: "#version" alone matches, "#versions" does not.
    return code.compare(pos, version.size(), version) == 0 &&
           (pos + version.size() == code.size() || !is_name_char(code[pos + version.size()]));
}

// Carriage returns are dropped first, so that a backslash before a CR LF ending still counts.
bool ends_in_backslash(std::string_view line) {
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return !line.empty() && line.back() == '\\';
}

// Where the define lines go: the source and the byte at which a line starts.
struct Place {
    std::size_t source = 0;
    std::size_t offset = 0;
};

// Walks the lines of the joined sources, one at a time.
class Lines {
  public:
    // Skipping at once sets up what the other methods rely on: either done() is true or start_
    // lies inside a text that is not empty. line(), next() and place() are for use while done() is
    // false.
    explicit Lines(const std::vector<LogSource>& sources) : sources_(sources) { skip_empty(); }

    bool done() const { return source_ >= sources_.size(); }
    Place place() const { return {source_, start_}; }
    std::string_view line() const {
        const std::string_view text = sources_[source_].text;
        const std::size_t end = text.find('\n', start_);
        return text.substr(start_, end == std::string_view::npos ? end : end - start_);
    }
    void next() {
        const std::string_view text = sources_[source_].text;
        const std::size_t end = text.find('\n', start_);
        start_ = end == std::string_view::npos ? text.size() : end + 1;
        skip_empty();
    }

  private:
    void skip_empty() {
        // A loop, because several empty texts may follow one another.
        while (source_ < sources_.size() && start_ >= sources_[source_].text.size()) {
            ++source_;
            start_ = 0;
        }
    }

    // Only a reference, so the vector must outlive the walker.
    const std::vector<LogSource>& sources_;
    std::size_t source_ = 0;
    std::size_t start_ = 0;
};

// After the #version line when it is the first line of code, else the top.
Place place_for_defines(const std::vector<LogSource>& sources) {
    // Kept across lines and across sources, since a block comment may open in one text and close
    // in the next.
    bool inComment = false;
    for (Lines lines(sources); !lines.done(); lines.next()) {
        const std::string code = code_of_line(lines.line(), inComment);
        // Blank lines and lines of comment only are passed over, so a header comment may stand
        // before #version.
        if (code.find_first_not_of(" \t\r\v\f") == std::string::npos)
            continue;
        if (!is_version_directive(code))
            return Place();
        // The directive goes on while a backslash or an open comment says so.
        bool goesOn = ends_in_backslash(lines.line()) || inComment;
        for (lines.next(); goesOn && !lines.done(); lines.next()) {
            const std::string_view line = lines.line();
            code_of_line(line, inComment);
            goesOn = ends_in_backslash(line) || inComment;
        }
        // With #version on the last line the walker's own place would be past the list, which
        // with_defines takes for no sources, so the end of the last text is given instead.
        if (lines.done())
            return {sources.size() - 1, sources.back().text.size()};
        return lines.place();
    }
    return Place();
}

unsigned long long line_feeds(std::string_view text) {
    unsigned long long count = 0;
    for (char c : text)
        count += c == '\n' ? 1 : 0;
    return count;
}

} // namespace

bool read_define(const std::string& text, bool set, Define& define, std::string& why) {
    define = Define();
    define.set = set;
    // Only the first "=" splits: "A=B=C" is A with the value "B=C". For -U none is looked for, so
    // "A=1" stays whole as the name and is refused for its "=".
    const std::size_t equals = set ? text.find('=') : std::string::npos;
    define.name = text.substr(0, equals);
    define.value = !set                          ? std::string()
                   : equals == std::string::npos ? std::string(kDefaultValue)
                                                 : text.substr(equals + 1);
    why = name_problem(define.name);
    if (why.empty())
        why = value_problem(define.value);
    return why.empty();
}

std::string define_lines(const std::vector<Define>& defines) {
    std::string lines;
    for (std::size_t i = 0; i < defines.size(); ++i) {
        bool decidedLater = false;
        // A later entry of the same name, set or not, silences this one: A=1, B=2, A=3 gives an
        // empty line, "#define B 2" and "#define A 3".
        for (std::size_t later = i + 1; later < defines.size() && !decidedLater; ++later)
            decidedLater = defines[later].name == defines[i].name;
        if (!decidedLater && defines[i].set)
            lines.append(kDefine).append(defines[i].name).append(" ").append(defines[i].value);
        else if (!decidedLater)
            lines.append(kUndefine).append(defines[i].name);
        // Added for a silenced entry too, which keeps the line numbers in step with the defines.
        lines += '\n';
    }
    return lines;
}

std::vector<LogSource> with_defines(const std::vector<LogSource>& sources, std::string_view lines,
                                    std::string_view name) {
    if (lines.empty())
        return sources;
    const Place place = place_for_defines(sources);
    std::vector<LogSource> pieces(sources.begin(),
                                  sources.begin() + static_cast<std::ptrdiff_t>(place.source));
    const LogSource defines{name, 0, lines, true};
    // Reached only when `sources` is empty; otherwise the place names one of its entries.
    if (place.source >= sources.size()) { // no text at all
        pieces.push_back(defines);
        return pieces;
    }
    const LogSource& split = sources[place.source];
    const std::string_view before = split.text.substr(0, place.offset);
    if (!before.empty())
        pieces.push_back({split.file, split.beginLine, before});
    pieces.push_back(defines);
    pieces.push_back(
        {split.file, split.beginLine + line_feeds(before), split.text.substr(place.offset)});
    pieces.insert(pieces.end(), sources.begin() + static_cast<std::ptrdiff_t>(place.source) + 1,
                  sources.end());
    return pieces;
}

std::string define_error(const std::string& option, const std::string& value,
                         const std::string& why) {
    return option + " " + escape_controls(value) + ": " + why;
}
