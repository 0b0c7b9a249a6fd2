#include "compiler_log.h"

namespace {

// Larger line numbers name no line of any file; below it, sums of a few
// numbers cannot overflow.
const unsigned long long kMaxLine = 1ULL << 60;

// The version a shader without #version has.
const unsigned long long kDefaultVersion = 110;
// From this version on, the line after "#line N" is line N, not N + 1.
const unsigned long long kLineIsNextLineVersion = 330;
// "#version 100" is OpenGL ES's first shading language, which numbers as
// the later versions do.
const unsigned long long kEsFirstVersion = 100;

// How Mesa's preprocessor begins its messages.
const std::string_view kPreprocessor = "preprocessor ";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// White space of the GLSL preprocessor.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool is_identifier_char(char c) {
    return is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ---- log lines ----

// `value` with one more digit; past kMaxLine, kMaxLine + 1.
unsigned long long add_digit(unsigned long long value, unsigned long long base,
                             unsigned long long digit) {
    if (value > (kMaxLine - digit) / base)
        return kMaxLine + 1;
    return value * base + digit;
}

// Reads a run of decimal digits at `pos`; a value above kMaxLine counts as
// kMaxLine + 1, which no line of a file has.
bool read_decimal(std::string_view text, std::size_t& pos, unsigned long long& value) {
    const std::size_t start = pos;
    value = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos)
        value = add_digit(value, 10, static_cast<unsigned long long>(text[pos] - '0'));
    return pos > start;
}

bool read_literal(std::string_view text, std::size_t& pos, std::string_view literal) {
    if (text.substr(pos, literal.size()) != literal)
        return false;
    pos += literal.size();
    return true;
}

// A log line of a known form, taken apart.
struct LogPlace {
    std::string_view source; // the source-string number as written
    unsigned long long sourceNumber = 0;
    unsigned long long line = 0;
    std::string_view severity; // glslang's word before the place, else empty
    std::string_view message;
};

// Reads "SOURCE:LINE(COLUMN): " (Mesa), "SOURCE(LINE) : " (NVIDIA) or
// "SOURCE:LINE: " (glslang, after its severity word) at `pos`.
bool read_place(std::string_view text, std::size_t pos, LogPlace& place, bool glslang) {
    const std::size_t sourceStart = pos;
    if (!read_decimal(text, pos, place.sourceNumber))
        return false;
    place.source = text.substr(sourceStart, pos - sourceStart);
    unsigned long long column = 0;
    if (glslang) {
        if (!read_literal(text, pos, ":") || !read_decimal(text, pos, place.line) ||
            !read_literal(text, pos, ": "))
            return false;
    } else if (read_literal(text, pos, ":")) {
        if (!read_decimal(text, pos, place.line) || !read_literal(text, pos, "(") ||
            !read_decimal(text, pos, column) || !read_literal(text, pos, "): "))
            return false;
    } else if (!read_literal(text, pos, "(") || !read_decimal(text, pos, place.line) ||
               !read_literal(text, pos, ") : ")) {
        return false;
    }
    place.message = text.substr(pos);
    return true;
}

bool read_log_line(std::string_view text, LogPlace& place) {
    for (std::string_view severity : {"ERROR", "WARNING"}) {
        std::size_t pos = 0;
        if (read_literal(text, pos, severity) && read_literal(text, pos, ": ")) {
            place.severity = severity;
            return read_place(text, pos, place, true);
        }
    }
    return read_place(text, 0, place, false);
}

// ---- #line and #version in the shader's text ----

// A C integer literal: decimal, octal (leading 0) or hexadecimal (0x).
bool read_integer(std::string_view text, std::size_t& pos, unsigned long long& value) {
    unsigned long long base = 10;
    if (read_literal(text, pos, "0x") || read_literal(text, pos, "0X"))
        base = 16;
    else if (pos < text.size() && text[pos] == '0')
        base = 8;
    const std::size_t start = pos;
    value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        unsigned long long digit = base;
        if (is_digit(c))
            digit = static_cast<unsigned long long>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned long long>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned long long>(c - 'A' + 10);
        if (digit >= base)
            break;
        value = add_digit(value, base, digit);
    }
    const bool anyDigit = pos > start || base == 8; // "0" itself is octal
    return anyDigit && value <= kMaxLine && (pos == text.size() || !is_identifier_char(text[pos]));
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
    return pos;
}

std::string_view read_identifier(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && is_identifier_char(text[pos]))
        ++pos;
    return text.substr(start, pos - start);
}

// The line as the preprocessor sees it, each comment made one space, into
// `code`; `inComment` says whether a block comment is open, before and
// after. Whether it is a directive: whether it begins with '#'.
bool read_code(std::string_view line, bool& inComment, std::string& code) {
    code.clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::string_view two = line.substr(i, 2);
        if (inComment) {
            if (two == "*/") {
                inComment = false;
                ++i;
                code += ' ';
            }
        } else if (two == "/*") {
            inComment = true;
            ++i;
        } else if (two == "//") {
            break;
        } else {
            code += line[i];
        }
    }
    const std::size_t first = skip_space(code, 0);
    return first < code.size() && code[first] == '#';
}

struct Directive {
    enum Kind { Other, Version, Line } kind = Other;
    bool readable = false;
    unsigned long long number = 0; // the version, or the line's N
    unsigned long long source = 0;
    bool hasSource = false;
    bool es = false;
};

Directive read_directive(std::string_view code) {
    Directive directive;
    std::size_t pos = skip_space(code, skip_space(code, 0) + 1); // past '#'
    const std::string_view name = read_identifier(code, pos);
    if (name == "version") {
        directive.kind = Directive::Version;
        pos = skip_space(code, pos);
        directive.readable = read_integer(code, pos, directive.number);
        pos = skip_space(code, pos);
        directive.es = read_identifier(code, pos) == "es" || directive.number == kEsFirstVersion;
    } else if (name == "line") {
        directive.kind = Directive::Line;
        pos = skip_space(code, pos);
        if (!read_integer(code, pos, directive.number))
            return directive;
        pos = skip_space(code, pos);
        if (pos < code.size()) {
            if (!read_integer(code, pos, directive.source))
                return directive;
            directive.hasSource = true;
            pos = skip_space(code, pos);
        }
        directive.readable = pos == code.size();
    }
    return directive;
}

// The lines of a text, one more for a last line without a line feed.
long long count_lines(std::string_view text) {
    long long lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    if (!text.empty() && text.back() != '\n')
        ++lines;
    return lines;
}

} // namespace

LineMap::LineMap(const std::vector<LogSource>& sources) {
    for (const LogSource& source : sources) {
        const long long lines = count_lines(source.text);
        pieces_.push_back({std::string(source.file), source.beginLine, lineCount_ + 1, lines});
        lineCount_ += lines;
    }

    unsigned long long version = kDefaultVersion;
    bool es = false;
    bool versionSeen = false;
    bool inComment = false;
    std::string code; // of the line read, kept to save allocations
    Stretch current{1, 0, 1, 0, true, false};
    long long joinedLine = 0;
    for (const LogSource& source : sources) {
        std::size_t start = 0;
        while (start < source.text.size()) {
            std::size_t end = source.text.find('\n', start);
            if (end == std::string_view::npos)
                end = source.text.size();
            const std::string_view line = source.text.substr(start, end - start);
            start = end + 1;
            ++joinedLine;
            if (!read_code(line, inComment, code))
                continue;
            const Directive directive = read_directive(code);
            if (directive.kind == Directive::Version && !versionSeen) {
                versionSeen = true;
                if (directive.readable) {
                    version = directive.number;
                    es = directive.es;
                }
            } else if (directive.kind == Directive::Line) {
                current.lineCount = joinedLine - current.firstLine + 1;
                stretches_.push_back(current);
                const bool lineIsN = es || version >= kLineIsNextLineVersion;
                current.firstLine = joinedLine + 1;
                current.number = static_cast<long long>(directive.number) + (lineIsN ? 0 : 1);
                current.readable = directive.readable;
                current.afterNext = !lineIsN;
                unreadable_ = unreadable_ || !directive.readable;
                if (directive.readable && directive.hasSource)
                    current.source = directive.source;
            }
        }
    }
    current.lineCount = lineCount_ - current.firstLine + 1;
    stretches_.push_back(current);
}

bool LineMap::file_line(long long joinedLine, std::string& file,
                        unsigned long long& fileLine) const {
    if (pieces_.empty() || joinedLine < 0)
        return false;
    const Piece* piece = &pieces_.back(); // past the end: counting on from the last block
    if (joinedLine == 0) {
        piece = &pieces_.front();
    } else {
        for (const Piece& candidate : pieces_) {
            if (joinedLine < candidate.firstLine + candidate.lineCount) {
                piece = &candidate;
                break;
            }
        }
    }
    const unsigned long long offset =
        joinedLine == 0 ? 0 : static_cast<unsigned long long>(joinedLine - piece->firstLine + 1);
    if (piece->beginLine > kMaxLine || offset > kMaxLine)
        return false;
    file = piece->file;
    fileLine = piece->beginLine + offset;
    return true;
}

bool LineMap::locate(unsigned long long source, unsigned long long line, std::string& file,
                     unsigned long long& fileLine, bool preprocessor) const {
    if (line > kMaxLine)
        return false;
    // In Mesa's preprocessor, the line after "#line N" is N in every version.
    const auto first_number = [&](const Stretch& stretch) {
        return stretch.number - (preprocessor && stretch.afterNext ? 1 : 0);
    };
    const long long number = static_cast<long long>(line);
    bool sourceKnown = false;
    for (const Stretch& stretch : stretches_)
        sourceKnown = sourceKnown || stretch.source == source;

    // The stretch that holds the line, of the same source where there is one.
    const Stretch* found = nullptr;
    for (const bool anySource : {false, true}) {
        for (const Stretch& stretch : stretches_) {
            if ((anySource || stretch.source == source) && stretch.readable &&
                first_number(stretch) <= number &&
                number < first_number(stretch) + stretch.lineCount) {
                found = &stretch;
                break;
            }
        }
        if (found != nullptr)
            break;
    }
    // Else the line is before or after the text: counted on from the last
    // stretch that numbers below it, or back from the first; unless a #line
    // could not be read, which may have given it any number.
    if (found == nullptr && !unreadable_) {
        const Stretch* first = nullptr;
        for (const Stretch& stretch : stretches_) {
            if ((sourceKnown && stretch.source != source) || !stretch.readable)
                continue;
            if (first == nullptr)
                first = &stretch;
            if (first_number(stretch) <= number)
                found = &stretch;
        }
        if (found == nullptr)
            found = first;
    }
    if (found == nullptr)
        return false;
    return file_line(found->firstLine + (number - first_number(*found)), file, fileLine);
}

std::string locate_log_line(const std::string& logLine, const LineMap& map) {
    LogPlace place;
    if (!read_log_line(logLine, place))
        return logLine;
    std::string file;
    unsigned long long fileLine = 0;
    const bool preprocessor =
        place.severity.empty() && place.message.substr(0, kPreprocessor.size()) == kPreprocessor;
    if (!map.locate(place.sourceNumber, place.line, file, fileLine, preprocessor))
        return logLine;
    std::string located = file + ":" + std::to_string(fileLine) + ": ";
    if (place.sourceNumber != 0)
        located.append("(source ").append(place.source).append(") ");
    if (!place.severity.empty())
        located.append(place.severity).append(": ");
    return located.append(place.message);
}

std::string locate_log_line(const std::string& logLine, const std::string& file,
                            unsigned long long beginLine) {
    return locate_log_line(logLine, LineMap({{file, beginLine, std::string_view()}}));
}

std::vector<std::string> locate_log(const std::string& log, const LineMap& map) {
    std::vector<std::string> located;
    for (const std::string& line : log_lines(log))
        located.push_back(locate_log_line(line, map));
    return located;
}

std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string escape_controls(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    const auto escape = [&](unsigned char byte) {
        escaped.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xf]);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            escape(byte);
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) { // U+0080 to U+009F
            escape(byte);
            escape(next);
            ++i;
        } else {
            escaped += text[i];
        }
    }
    return escaped;
}
