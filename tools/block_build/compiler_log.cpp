#include "compiler_log.h"

#include <set>
#include <utility>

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

// How Mesa's preprocessor begins its messages, and an #error's.
const std::string_view kPreprocessor = "preprocessor ";
const std::string_view kPreprocessorError = "preprocessor error: #error";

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
    enum Form { Mesa, Nvidia, Glslang } form = Mesa;
    std::string_view source; // the source-string number or name as written
    LogLocation where;
    unsigned long long column = 0; // 0 when the line gives none
    std::string_view severity;     // glslang's word before the place, else empty
    std::string_view message;
};

// A source string's name in quotes ("path", as #line N "path" gives it) at
// `pos`, without the quotes.
bool read_quoted(std::string_view text, std::size_t& pos, std::string_view& name) {
    if (pos >= text.size() || text[pos] != '"')
        return false;
    const std::size_t close = text.find('"', pos + 1);
    if (close == std::string_view::npos)
        return false;
    name = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    return true;
}

// The source at `pos`: a number, a name in quotes, or for glslang a name
// up to the ":LINE: " that follows it.
bool read_source(std::string_view text, std::size_t& pos, LogPlace& place) {
    const std::size_t start = pos;
    std::string_view name;
    if (read_decimal(text, pos, place.where.source)) {
        place.source = text.substr(start, pos - start);
        return true;
    }
    if (read_quoted(text, pos, name) && !name.empty()) {
        place.source = text.substr(start, pos - start);
        place.where.sourceName = std::string(name);
        return true;
    }
    pos = start; // no name in quotes: glslang's name may still begin with one
    if (place.form != LogPlace::Glslang)
        return false;
    for (std::size_t colon = text.find(':', pos); colon != std::string_view::npos;
         colon = text.find(':', colon + 1)) {
        std::size_t after = colon + 1;
        unsigned long long line = 0;
        if (colon > pos && read_decimal(text, after, line) && read_literal(text, after, ": ")) {
            place.where.sourceName = std::string(text.substr(pos, colon - pos));
            place.source = text.substr(start, colon - start);
            pos = colon;
            return true;
        }
    }
    return false;
}

// Reads "SOURCE:LINE(COLUMN): " (Mesa), "SOURCE(LINE) : " (NVIDIA) or
// "SOURCE:LINE: " (glslang, after its severity word) at `pos`.
bool read_place(std::string_view text, std::size_t pos, LogPlace& place) {
    if (!read_source(text, pos, place))
        return false;
    unsigned long long& line = place.where.line;
    if (place.form == LogPlace::Glslang) {
        if (!read_literal(text, pos, ":") || !read_decimal(text, pos, line) ||
            !read_literal(text, pos, ": "))
            return false;
    } else if (read_literal(text, pos, ":")) {
        if (!read_decimal(text, pos, line) || !read_literal(text, pos, "(") ||
            !read_decimal(text, pos, place.column) || !read_literal(text, pos, "): "))
            return false;
    } else {
        place.form = LogPlace::Nvidia;
        if (!read_literal(text, pos, "(") || !read_decimal(text, pos, line) ||
            !read_literal(text, pos, ") : "))
            return false;
    }
    place.message = text.substr(pos);
    return true;
}

// The texts a message quotes, `thus' (Mesa) or 'thus' (Mesa, glslang); the
// empty ones left out.
std::vector<std::string> quotes_of(std::string_view message) {
    std::vector<std::string> quoted;
    std::size_t pos = 0;
    while ((pos = message.find_first_of("`'", pos)) != std::string_view::npos) {
        const std::size_t close = message.find('\'', pos + 1);
        if (close == std::string_view::npos)
            break;
        if (close > pos + 1)
            quoted.emplace_back(message.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    }
    return quoted;
}

bool read_log_line(std::string_view text, LogPlace& place) {
    bool read = false;
    for (std::string_view severity : {"ERROR", "WARNING"}) {
        std::size_t pos = 0;
        if (read_literal(text, pos, severity) && read_literal(text, pos, ": ")) {
            place.severity = severity;
            place.form = LogPlace::Glslang;
            read = read_place(text, pos, place);
            break;
        }
    }
    if (place.severity.empty())
        read = read_place(text, 0, place);
    if (!read)
        return false;
    const bool mesa = place.form == LogPlace::Mesa;
    place.where.preprocessor =
        mesa && place.message.substr(0, kPreprocessor.size()) == kPreprocessor;
    // Mesa's compiler writes source 0 for most errors whatever #line said;
    // its preprocessor writes the number it has.
    place.where.anySource = mesa && !place.where.preprocessor && place.where.sourceName.empty() &&
                            place.where.source == 0;
    place.where.quoted = quotes_of(place.message);
    if (mesa)
        place.where.column = place.column;
    if (mesa && place.message.substr(0, kPreprocessorError.size()) == kPreprocessorError)
        place.where.errorText = std::string(place.message.substr(kPreprocessorError.size()));
    return true;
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

// Past blanks and the comments that end on the line, from `pos`.
std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    for (;;) {
        pos = skip_space(text, pos);
        if (text.substr(pos, 2) != "/*")
            return pos;
        const std::size_t close = text.find("*/", pos + 2);
        if (close == std::string_view::npos)
            return pos;
        pos = close + 2;
    }
}

std::string_view read_identifier(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && is_identifier_char(text[pos]))
        ++pos;
    return text.substr(start, pos - start);
}

// Whether the line as the preprocessor sees it (code_of_line) is a
// directive: whether it begins with '#'; `code` gets that line.
bool read_code(std::string_view line, bool& inComment, std::string& code) {
    code = code_of_line(line, inComment);
    const std::size_t first = skip_space(code, 0);
    return first < code.size() && code[first] == '#';
}

struct Directive {
    enum Kind { Other, Version, Line } kind = Other;
    bool readable = false;
    unsigned long long number = 0; // the version, or the line's N
    unsigned long long source = 0;
    std::string sourceName; // #line N "path"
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
        std::string_view name;
        if (read_quoted(code, pos, name)) {
            directive.sourceName = std::string(name);
            directive.hasSource = true;
            pos = skip_space(code, pos);
        } else if (pos < code.size()) {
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
        pieces_.push_back(
            {std::string(source.file), source.beginLine, lineCount_ + 1, lines, source.inserted});
        lineCount_ += lines;
    }
    unsigned long long version = kDefaultVersion;
    bool es = false;
    bool versionSeen = false;
    bool inComment = false;
    std::string code; // of the line read, kept to save allocations
    Stretch current{1, 0, 1, 0, std::string(), true, false};
    long long joinedLine = 0;
    for (const LogSource& source : sources) {
        std::size_t start = 0;
        while (start < source.text.size()) {
            std::size_t end = source.text.find('\n', start);
            if (end == std::string_view::npos)
                end = source.text.size();
            const std::string_view line = source.text.substr(start, end - start);
            lines_.emplace_back(line);
            startsInComment_.push_back(inComment);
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
                // A name leaves the number as it was: Mesa's preprocessor
                // writes that one.
                if (directive.readable && directive.hasSource && directive.sourceName.empty()) {
                    current.source = directive.source;
                    current.sourceName.clear();
                } else if (directive.readable && directive.hasSource) {
                    current.sourceName = directive.sourceName;
                }
            }
        }
    }
    current.lineCount = lineCount_ - current.firstLine + 1;
    stretches_.push_back(current);
}

const LineMap::Piece& LineMap::first_own_piece() const {
    for (const Piece& piece : pieces_) {
        if (!piece.inserted)
            return piece;
    }
    return pieces_.front();
}

bool LineMap::file_line(long long joinedLine, std::string& file,
                        unsigned long long& fileLine) const {
    if (pieces_.empty() || joinedLine < 0)
        return false;
    const Piece* piece = &pieces_.back(); // past the end: counting on from the last block
    if (joinedLine == 0) {
        piece = &first_own_piece();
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

bool LineMap::same_source(const Stretch& stretch, const LogLocation& where) const {
    if (where.preprocessor && where.sourceName.empty())
        return stretch.source == where.source; // Mesa's preprocessor takes no names
    if (!where.sourceName.empty() || !stretch.sourceName.empty())
        return stretch.sourceName == where.sourceName;
    return stretch.source == where.source;
}

long long LineMap::first_number(const Stretch& stretch, const LogLocation& where) const {
    // In Mesa's preprocessor, the line after "#line N" is N in every version.
    return stretch.number - (where.preprocessor && stretch.afterNext ? 1 : 0);
}

// The code of the line Mesa's compiler reads as joined line `index` + 1:
// each comment one blank, through the lines a comment joins to it.
std::string LineMap::code_of(std::size_t index) const {
    bool inComment = startsInComment_[index];
    std::string code;
    std::string part;
    for (; index < lines_.size(); ++index) {
        read_code(lines_[index], inComment, part);
        code += part;
        if (!inComment)
            break;
    }
    return code;
}

// Whether the line holds what the message quotes: the compiler's names in
// its code, the preprocessor's (an #error's text among them) as written.
bool LineMap::quotes(long long joinedLine, const LogLocation& where) const {
    if (joinedLine < 1 || joinedLine > static_cast<long long>(lines_.size()))
        return false;
    const std::size_t index = static_cast<std::size_t>(joinedLine - 1);
    const std::string& written = lines_[index];
    if (where.preprocessor && !where.errorText.empty() &&
        written.find(where.errorText) != std::string::npos)
        return true;
    if (where.quoted.empty())
        return false;
    const std::string code = where.preprocessor ? written : code_of(index);
    for (const std::string& quoted : where.quoted) {
        if (code.find(quoted) != std::string::npos)
            return true;
    }
    return false;
}

// Whether Mesa's column can be on the line: as written for its
// preprocessor, as compiler_column counts for its compiler. Without a column
// any line can be.
bool LineMap::column_fits(long long joinedLine, const LogLocation& where) const {
    if (where.column == 0 || joinedLine < 1 || joinedLine > static_cast<long long>(lines_.size()))
        return true;
    if (where.preprocessor)
        return where.column <= lines_[static_cast<std::size_t>(joinedLine - 1)].size() + 1;
    unsigned long long fileColumn = 0;
    return compiler_column(joinedLine, where.column, fileColumn);
}

// Whether Mesa's compiler reads code on the line, not a directive: of two
// lines it may name, a directive's is the less likely (its errors are
// few). True for every other compiler's message.
bool LineMap::compiler_code(long long joinedLine, const LogLocation& where) const {
    if (where.column == 0 || where.preprocessor || joinedLine < 1 ||
        joinedLine > static_cast<long long>(lines_.size()))
        return true;
    std::size_t index = static_cast<std::size_t>(joinedLine - 1);
    std::size_t pos = 0;
    return !first_code(index, pos) || lines_[index][pos] != '#';
}

namespace {

// What tells the lines of one number apart, strongest first, as weights
// that add up: each outweighs all weaker ones together.
const int kQuotes = 8;
const int kColumn = 4;
const int kCode = 2;
const int kRegion = 1;

} // namespace

// The joined line of the number among the stretches that may hold it; 0
// when none holds it. Of several, the one that holds what the message
// quotes, then one where its column can be, then one of code for Mesa's
// compiler, then one in a region a directive opened, then the first: the
// first that is best by these, in this order.
long long LineMap::joined_line(const LogLocation& where, bool anySource) const {
    const long long number = static_cast<long long>(where.line);
    std::vector<std::pair<long long, bool>> lines; // each joined line, and whether in a region
    for (std::size_t i = 0; i < stretches_.size(); ++i) {
        const Stretch& stretch = stretches_[i];
        const long long firstNumber = first_number(stretch, where);
        if (!(anySource || same_source(stretch, where)) || !stretch.readable ||
            number < firstNumber || number >= firstNumber + stretch.lineCount)
            continue;
        lines.emplace_back(stretch.firstLine + (number - firstNumber), i > 0);
    }
    if (lines.size() < 2)
        return lines.empty() ? 0 : lines.front().first;
    long long best = 0;
    int bestRank = -1;
    for (const auto& [joinedLine, inRegion] : lines) {
        const int rank = (quotes(joinedLine, where) ? kQuotes : 0) +
                         (column_fits(joinedLine, where) ? kColumn : 0) +
                         (compiler_code(joinedLine, where) ? kCode : 0) + (inRegion ? kRegion : 0);
        if (rank > bestRank) {
            best = joinedLine;
            bestRank = rank;
        }
        if (rank == kQuotes + kColumn + kCode + kRegion)
            break;
    }
    return best;
}

// A stretch that holds the line, of the same source where there is one.
long long LineMap::joined_line(const LogLocation& where) const {
    if (where.line > kMaxLine)
        return 0;
    const long long joinedLine = joined_line(where, where.anySource);
    return joinedLine != 0 || where.anySource ? joinedLine : joined_line(where, true);
}

std::string_view LineMap::text_at(const LogLocation& where) const {
    const long long joinedLine = joined_line(where);
    if (joinedLine < 1 || joinedLine > static_cast<long long>(lines_.size()))
        return std::string_view();
    return lines_[static_cast<std::size_t>(joinedLine - 1)];
}

// Mesa's compiler reads the preprocessor's output, in which a run of white
// space and comments is one space and a comment over several lines joins
// them: its column counts so. Walks the text from the line as the compiler
// read it to the byte the column names.
bool LineMap::unfold_column(long long& joinedLine, unsigned long long column,
                            unsigned long long& fileColumn) const {
    std::size_t index = static_cast<std::size_t>(joinedLine - 1);
    bool inComment = startsInComment_[index];
    bool inRun = false;
    unsigned long long counted = 0;
    for (std::size_t pos = 0;;) {
        const std::string& text = lines_[index];
        if (pos >= text.size()) {
            if (!inComment || index + 1 >= lines_.size())
                return false;
            ++index; // a comment's line break is part of the run
            pos = 0;
            continue;
        }
        const std::string_view two = std::string_view(text).substr(pos, 2);
        if (inComment && two == "*/")
            inComment = false;
        const bool blank = inComment || two == "*/" || two == "/*" || is_space(text[pos]);
        if (two == "//")
            return false; // nothing the compiler points at follows
        if (!blank || !inRun) {
            if (++counted == column) {
                joinedLine = static_cast<long long>(index) + 1;
                fileColumn = pos + 1;
                return true;
            }
        }
        inRun = blank;
        if (two == "/*" && !inComment) {
            inComment = true;
            pos += 2;
        } else {
            pos += two == "*/" ? 2 : 1;
        }
    }
}

// The first byte of code of the line Mesa's compiler reads as line `index`,
// past blanks and comments (through the lines a comment joins to it): its
// line and position. False when the line holds no code.
bool LineMap::first_code(std::size_t& index, std::size_t& pos) const {
    bool inComment = startsInComment_[index];
    for (pos = 0;;) {
        const std::string& text = lines_[index];
        if (pos >= text.size()) {
            if (!inComment || index + 1 >= lines_.size())
                return false;
            ++index;
            pos = 0;
            continue;
        }
        const std::string_view two = std::string_view(text).substr(pos, 2);
        if (inComment) {
            inComment = two != "*/";
            pos += inComment ? 1 : 2;
        } else if (two == "/*") {
            inComment = true;
            pos += 2;
        } else if (two == "//") {
            return false;
        } else if (is_space(text[pos])) {
            ++pos;
        } else {
            return true;
        }
    }
}

// A directive as Mesa's compiler reads it: the preprocessor hands on
// #version, #extension, #pragma and #line (it takes the others itself, and
// the compiler sees an empty line), beginning at the '#' with the
// directive's name right after it. #version it writes anew, its words one
// blank apart ("#version 330 core"); the others keep the rest of the line,
// after the name, as written, block comments and all. The column is counted so,
// and may be the line's end. `pos` is the '#' on line `index`.
bool LineMap::directive_column(std::size_t index, std::size_t pos, unsigned long long column,
                               unsigned long long& fileColumn) const {
    const std::string_view text = lines_[index];
    const std::size_t hash = pos;
    pos = skip_blanks(text, pos + 1);
    const std::size_t nameStart = pos;
    const std::string_view name = read_identifier(text, pos);
    if (name != "version" && name != "extension" && name != "pragma" && name != "line")
        return false;
    // As the compiler reads it, the directive's name is at columns 2 on.
    const unsigned long long nameEnd = 1 + name.size(); // its last column
    std::size_t at = 0;                                 // the byte the column names
    if (column == 1) {
        at = hash;
    } else if (column <= nameEnd) {
        at = nameStart + (column - 2);
    } else if (name != "version") {
        if (column - nameEnd - 1 > text.size() - pos)
            return false;
        at = pos + (column - nameEnd - 1);
    } else {
        // Each word after #version behind one blank, which stands for
        // whatever is between the words.
        unsigned long long wordColumn = nameEnd + 1; // the blank before the next word
        for (;;) {
            const std::size_t wordStart = skip_blanks(text, pos);
            std::size_t wordEnd = wordStart;
            while (wordEnd < text.size() && !is_space(text[wordEnd]) &&
                   text.substr(wordEnd, 2) != "/*" && text.substr(wordEnd, 2) != "//")
                ++wordEnd;
            if (column == wordColumn) {
                at = pos;
                break;
            }
            if (wordEnd == wordStart)
                return false;
            if (column <= wordColumn + (wordEnd - wordStart)) {
                at = wordStart + (column - wordColumn - 1);
                break;
            }
            wordColumn += 1 + (wordEnd - wordStart);
            pos = wordEnd;
        }
    }
    fileColumn = at + 1;
    return true;
}

// Where Mesa's compiler's column of joined line `joinedLine` stands: on a
// directive as directive_column counts, else as unfold_column does. A line
// that begins inside a comment is none the compiler names: it names the line
// the comment began on.
bool LineMap::compiler_column(long long& joinedLine, unsigned long long column,
                              unsigned long long& fileColumn) const {
    if (joinedLine < 1 || joinedLine > static_cast<long long>(lines_.size()) || column == 0)
        return false;
    std::size_t index = static_cast<std::size_t>(joinedLine - 1);
    if (startsInComment_[index])
        return false;
    std::size_t pos = 0;
    if (first_code(index, pos) && lines_[index][pos] == '#') {
        if (!directive_column(index, pos, column, fileColumn))
            return false;
        joinedLine = static_cast<long long>(index) + 1;
        return true;
    }
    return unfold_column(joinedLine, column, fileColumn);
}

bool LineMap::locate_column(const LogLocation& where, unsigned long long column, std::string& file,
                            unsigned long long& fileLine, unsigned long long& fileColumn,
                            std::string_view& text) const {
    long long joinedLine = joined_line(where);
    if (!compiler_column(joinedLine, column, fileColumn) || !file_line(joinedLine, file, fileLine))
        return false;
    text = lines_[static_cast<std::size_t>(joinedLine - 1)];
    return true;
}

bool LineMap::begin_line(std::string& file, unsigned long long& line) const {
    if (pieces_.empty())
        return false;
    file = first_own_piece().file;
    line = first_own_piece().beginLine;
    return true;
}

bool LineMap::locate(const LogLocation& where, std::string& file,
                     unsigned long long& fileLine) const {
    if (where.line > kMaxLine)
        return false;
    const long long number = static_cast<long long>(where.line);
    bool sourceKnown = false;
    for (const Stretch& stretch : stretches_)
        sourceKnown = sourceKnown || same_source(stretch, where);

    const long long joinedLine = joined_line(where);
    if (joinedLine != 0)
        return file_line(joinedLine, file, fileLine);
    // Else the line is before or after the text: counted on from the last
    // stretch that numbers below it, or back from the first; unless a #line
    // could not be read, which may have given it any number.
    if (unreadable_)
        return false;
    const Stretch* found = nullptr;
    const Stretch* first = nullptr;
    for (const Stretch& stretch : stretches_) {
        if ((sourceKnown && !same_source(stretch, where)) || !stretch.readable)
            continue;
        if (first == nullptr)
            first = &stretch;
        if (first_number(stretch, where) <= number)
            found = &stretch;
    }
    if (found == nullptr)
        found = first;
    if (found == nullptr)
        return false;
    return file_line(found->firstLine + (number - first_number(*found, where)), file, fileLine);
}

// ---- diagnostics ----

namespace {

// Takes a severity word ("error", "warning", "note"; glslang's "ERROR",
// "WARNING") off the front of `text`.
bool take_severity(std::string_view& text, Severity& severity) {
    const struct {
        std::string_view word;
        Severity severity;
    } kWords[] = {{"error", Severity::Error},     {"warning", Severity::Warning},
                  {"note", Severity::Note},       {"ERROR", Severity::Error},
                  {"WARNING", Severity::Warning}, {"fatal error", Severity::Error}};
    for (const auto& word : kWords) {
        if (text.substr(0, word.word.size()) == word.word) {
            text.remove_prefix(word.word.size());
            severity = word.severity;
            return true;
        }
    }
    return false;
}

// The severity and message of a Mesa or NVIDIA line's text after its place:
// "preprocessor error: M" is an error "preprocessor: M", "error C1008: M" an
// error "C1008: M".
void read_message(std::string_view text, Diagnostic& diagnostic) {
    const bool preprocessor = text.substr(0, kPreprocessor.size()) == kPreprocessor;
    std::string_view rest = text.substr(preprocessor ? kPreprocessor.size() : 0);
    Severity severity = Severity::Note;
    if (!take_severity(rest, severity) || rest.empty() || (rest[0] != ':' && rest[0] != ' ')) {
        diagnostic.message.append(text);
        return;
    }
    diagnostic.severity = severity;
    if (rest[0] == ':')
        rest.remove_prefix(1);
    while (!rest.empty() && rest[0] == ' ')
        rest.remove_prefix(1);
    if (preprocessor)
        diagnostic.message.append("preprocessor: ");
    diagnostic.message.append(rest);
}

// The column after a name the message quotes, where the line's text has it
// right at the column; else 0.
unsigned long long end_column(const LogLocation& where, std::string_view text,
                              unsigned long long column) {
    if (column == 0 || column > text.size())
        return 0;
    for (const std::string& quoted : where.quoted) {
        if (text.substr(column - 1, quoted.size()) == quoted)
            return column + quoted.size();
    }
    return 0;
}

} // namespace

std::string code_of_line(std::string_view line, bool& inComment) {
    std::string code;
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
    return code;
}

const char* severity_word(Severity severity) {
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        break;
    }
    return "note";
}

Diagnostic read_diagnostic(const std::string& logLine, const LineMap& map) {
    Diagnostic diagnostic;
    diagnostic.raw = logLine;
    LogPlace place;
    const bool knownForm = read_log_line(logLine, place);
    if (knownForm && map.locate(place.where, diagnostic.file, diagnostic.line)) {
        diagnostic.placed = true;
        std::string_view text = map.text_at(place.where);
        // The preprocessor's own columns are those of the text as written.
        if (place.form == LogPlace::Mesa && !place.where.preprocessor) {
            if (!map.locate_column(place.where, place.column, diagnostic.file, diagnostic.line,
                                   diagnostic.column, text))
                diagnostic.column = 0;
        } else {
            diagnostic.column = place.column;
        }
        diagnostic.endColumn = end_column(place.where, text, diagnostic.column);
        if (!place.where.sourceName.empty())
            diagnostic.message = "(source \"" + place.where.sourceName + "\") ";
        else if (place.where.source != 0)
            diagnostic.message = "(source " + std::string(place.source) + ") ";
        if (place.form == LogPlace::Glslang) {
            take_severity(place.severity, diagnostic.severity);
            diagnostic.message.append(place.message);
        } else {
            read_message(place.message, diagnostic);
        }
        return diagnostic;
    }
    // A line that names no place of the file (a linker's, one of no known
    // form, one whose place no line can be) is about the block as a whole:
    // at its begin line, with the severity its words give, else a note. A
    // line of a known form keeps its place in the message, as the driver
    // wrote it; another loses only its leading severity word.
    map.begin_line(diagnostic.file, diagnostic.line);
    diagnostic.severity = Severity::Note;
    if (!knownForm) {
        read_message(logLine, diagnostic);
        return diagnostic;
    }
    Diagnostic words;
    if (place.form == LogPlace::Glslang)
        take_severity(place.severity, words.severity);
    else
        read_message(place.message, words);
    diagnostic.severity = words.severity;
    diagnostic.message = logLine;
    return diagnostic;
}

std::string linker_variable(std::string_view message) {
    const std::string_view kVarying = "varying ";
    const std::string_view kNotWritten = " not written";
    const std::size_t varying = message.find(kVarying);
    if (varying != std::string_view::npos) {
        const std::size_t start = varying + kVarying.size();
        const std::size_t end = message.find(kNotWritten, start);
        if (end != std::string_view::npos && end > start &&
            message.substr(start, end - start).find(' ') == std::string_view::npos)
            return std::string(message.substr(start, end - start));
    }
    const std::size_t open = message.find('`');
    if (open == std::string_view::npos || message.substr(0, open).find("function") != message.npos)
        return std::string();
    const std::size_t close = message.find('\'', open + 1);
    if (close == std::string_view::npos)
        return std::string();
    return std::string(message.substr(open + 1, close - open - 1));
}

std::vector<Diagnostic> read_diagnostics(const std::string& log, const LineMap& map) {
    std::vector<Diagnostic> diagnostics;
    std::set<std::string> given;
    for (std::string line : log_lines(log)) {
        if (line[0] == '.') {
            std::string_view rest = std::string_view(line).substr(1);
            Severity ignored = Severity::Note;
            if (rest.empty() || take_severity(rest, ignored))
                line.erase(0, 1); // the full stop of the message before
        }
        if (!line.empty() && given.insert(line).second)
            diagnostics.push_back(read_diagnostic(line, map));
    }
    return diagnostics;
}

std::string gcc_line(const Diagnostic& diagnostic) {
    std::string line = diagnostic.file + ":" + std::to_string(diagnostic.line) + ":";
    if (diagnostic.column != 0)
        line.append(std::to_string(diagnostic.column)).append(":");
    return line.append(" ")
        .append(severity_word(diagnostic.severity))
        .append(": ")
        .append(diagnostic.message);
}

// ---- log lines as text ----

std::string locate_log_line(const std::string& logLine, const LineMap& map) {
    LogPlace place;
    if (!read_log_line(logLine, place))
        return logLine;
    std::string file;
    unsigned long long fileLine = 0;
    if (!map.locate(place.where, file, fileLine))
        return logLine;
    std::string located = file + ":" + std::to_string(fileLine) + ": ";
    if (!place.where.sourceName.empty())
        located.append("(source \"").append(place.where.sourceName).append("\") ");
    else if (place.where.source != 0)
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
