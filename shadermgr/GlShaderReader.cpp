// Reading shader source files of named blocks into a table, with the first
// problem as data. See GlShaderReader.h for the format.

#include "GlShaderReader.h"

#include "LineReader.h"
#include "NameIndex.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <istream>
#include <ostream>
#include <new>
#include <system_error>

namespace {

// The UTF-8 encoding of U+FEFF, which some editors write at the start of a
// text file; it is not part of the text.
const std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t skip_space(std::string_view line, std::size_t pos) {
    while (pos < line.size() && GlShaderReader::IsSpace(line[pos]))
        ++pos;
    return pos;
}

// The word that starts at or after `pos` (empty when there is none); `pos`
// moves past it.
std::string_view next_word(std::string_view line, std::size_t& pos) {
    pos = skip_space(line, pos);
    const std::size_t start = pos;
    while (pos < line.size() && !GlShaderReader::IsSpace(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// Whether the word at `pos` begins with `prefix`; a longer word counts too.
bool word_starts_with(std::string_view line, std::size_t pos, std::string_view prefix) {
    return line.substr(pos, prefix.size()) == prefix;
}

// The lines of one source into `table`; `read.line` follows the line being
// read, so that a problem (memory running out too) is at its line.
void read_lines(LineReader& reader, const std::string& fileName, GlBlockTable& table,
                GlReadResult& read) {
    std::vector<ShdrInfo>& records = table.Records();
    table.Position(std::string_view()); // the index in step before the first append
    const std::size_t countAtStart = records.size();
    bool blockOpen = false;
    reader.skip_start(kByteOrderMark);
    std::string_view line;
    for (read.line = 1; reader.next(line); ++read.line) {
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        const GlShaderReader::LineKind kind = GlShaderReader::KindOf(line);
        if (kind == GlShaderReader::LineKind::Text) {
            if (blockOpen)
                reader.keep(records.back().sourceCode);
            continue;
        }
        reader.keep_done(); // the open block's text is whole before anything else
        if (kind == GlShaderReader::LineKind::End) {
            if (!blockOpen) {
                read.problem = GlReadProblem::StrayEnd;
                return;
            }
            records.back().endLine = read.line;
            blockOpen = false;
            continue;
        }
        if (blockOpen) {
            read.problem = GlReadProblem::NestedBegin;
            return;
        }
        const GlShaderReader::BeginLine words = GlShaderReader::BeginWords(line);
        std::string typeName(words.typeName);
        const std::string blockName(words.blockName);
        ShdrInfo record{
            0,     std::string(),      std::string(),          0, fileName, read.line, 0,
            false, !blockName.empty(), std::string(words.rest)};
        read.problem = GlShaderReader::AddBlock(table, typeName, blockName, std::move(record));
        if (read.problem != GlReadProblem::None) {
            read.name = read.problem == GlReadProblem::InvalidTypeName ? typeName : blockName;
            return;
        }
        ++read.blockCount;
        blockOpen = true;
    }
    reader.keep_done();
    if (blockOpen)
        read.problem = GlReadProblem::MissingEnd;
    else if (records.size() == countAtStart)
        read.problem = GlReadProblem::NoBlock;
}

// The lines of a stream; a read that fails before the end (an I/O error,
// or a path that names a folder) must not pass for a complete text, whatever
// it held up to there.
void read_stream(std::istream& in, const std::string& fileName, GlBlockTable& table,
                 GlReadResult& read) {
    errno = 0;
    LineReader reader(in);
    read_lines(reader, fileName, table, read);
    const bool endReached = read.problem == GlReadProblem::None ||
                            read.problem == GlReadProblem::MissingEnd ||
                            read.problem == GlReadProblem::NoBlock;
    if (in.bad() && endReached) {
        read.problem = GlReadProblem::ReadError;
        read.systemError = errno;
    }
}

// Reads, and turns memory running out into a problem like any other: the
// source and the line being read are let go by then, and the table stays as
// any other problem leaves it.
template <typename Read> GlReadResult read_guarded(Read read) {
    GlReadResult result;
    result.line = 1; // memory may run out before the first line
    try {
        read(result);
    } catch (const std::bad_alloc&) {
        result.problem = GlReadProblem::OutOfMemory;
        result.name.clear();
    }
    return result;
}

} // namespace

struct GlBlockTableAccess {
    static NameIndex& index(const GlBlockTable& table) { return *table.index_; }
};

GlBlockTable::GlBlockTable() : records_(&own_), index_(new NameIndex) {}

GlBlockTable::GlBlockTable(std::vector<ShdrInfo>& records)
    : records_(&records), index_(new NameIndex) {}

GlBlockTable::~GlBlockTable() = default;

GlBlockTable::GlBlockTable(GlBlockTable&& other) noexcept
    : own_(std::move(other.own_)), records_(other.records_ == &other.own_ ? &own_ : other.records_),
      index_(std::move(other.index_)) {
    other.records_ = &other.own_;
}

GlBlockTable& GlBlockTable::operator=(GlBlockTable&& other) noexcept {
    if (this == &other)
        return *this;
    own_ = std::move(other.own_);
    records_ = other.records_ == &other.own_ ? &own_ : other.records_;
    index_ = std::move(other.index_);
    other.records_ = &other.own_;
    return *this;
}

std::size_t GlBlockTable::Position(std::string_view name) const {
    if (!index_) // moved from: an empty table of its own again
        const_cast<GlBlockTable*>(this)->index_.reset(new NameIndex);
    index_->bring_in_step(*records_);
    return index_->find(name);
}

const ShdrInfo* GlBlockTable::Find(std::string_view name) const {
    const std::size_t position = Position(name);
    return position < records_->size() ? &(*records_)[position] : nullptr;
}

void GlBlockTable::Clear() {
    records_->clear();
    if (index_)
        index_->release();
}

namespace GlShaderReader {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void LowerAscii(std::string& text) {
    // ASCII only: type names are plain English words, and other bytes must
    // come out exactly as written.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

LineKind KindOf(std::string_view line) {
    const std::size_t pos = skip_space(line, 0);
    // Both words start with '#': most lines are told apart by one byte.
    if (pos >= line.size() || line[pos] != '#')
        return LineKind::Text;
    if (word_starts_with(line, pos, kBeginWord))
        return LineKind::Begin;
    return word_starts_with(line, pos, kEndWord) ? LineKind::End : LineKind::Text;
}

BeginLine BeginWords(std::string_view line) {
    std::size_t pos = 0;
    next_word(line, pos); // the begin word
    BeginLine words;
    words.typeName = next_word(line, pos);
    words.blockName = next_word(line, pos);
    std::string_view rest = line.substr(skip_space(line, pos));
    while (!rest.empty() && GlShaderReader::IsSpace(rest.back()))
        rest.remove_suffix(1);
    words.rest = rest;
    return words;
}

GlReadProblem AddBlock(GlBlockTable& table, std::string& typeName, const std::string& blockName,
                       ShdrInfo&& record) {
    LowerAscii(typeName);
    const auto type = std::find(std::begin(kShaderTypeNames), std::end(kShaderTypeNames), typeName);
    if (type == std::end(kShaderTypeNames))
        return GlReadProblem::InvalidTypeName;
    // The record is made whole before it is appended, so that when memory
    // runs out it is in the table complete or not at all. Entering its name
    // in the index is the test for a duplicate (as Find would find it) and
    // the index's own update at once.
    record.typeIndex = static_cast<int>(type - std::begin(kShaderTypeNames));
    record.shaderName = blockName;
    table.Position(std::string_view()); // in step with records edited since
    if (!GlBlockTableAccess::index(table).enter(blockName))
        return GlReadProblem::DuplicateName;
    table.Records().push_back(std::move(record));
    return GlReadProblem::None;
}

GlReadResult ReadStream(std::istream& in, const std::string& fileName, GlBlockTable& table) {
    return read_guarded([&](GlReadResult& result) { read_stream(in, fileName, table, result); });
}

GlReadResult ReadText(std::string_view text, const std::string& fileName, GlBlockTable& table) {
    return read_guarded([&](GlReadResult& result) {
        LineReader reader(text);
        read_lines(reader, fileName, table, result);
    });
}

GlReadResult ReadFile(const std::string& path, GlBlockTable& table) {
    return read_guarded([&](GlReadResult& result) {
        errno = 0;
        std::ifstream in(path);
        if (!in.is_open()) {
            result.problem = GlReadProblem::CannotOpen;
            result.systemError = errno;
            result.line = 0;
            return;
        }
        read_stream(in, path, table, result);
    });
}

GlReadMessage MessageOf(const GlReadResult& read, std::string_view fileName) {
    const char* const load = "LoadShaderSource";
    switch (read.problem) {
    case GlReadProblem::None:
        break;
    case GlReadProblem::CannotOpen:
        return {load, "Failed to open shader source file ", fileName, "."};
    case GlReadProblem::NestedBegin:
        return {load, "Unexpected #beginglsl while reading source code.", {}, ""};
    case GlReadProblem::StrayEnd:
        return {load, "Unexpected #endglsl encountered.", {}, ""};
    case GlReadProblem::InvalidTypeName:
        return {"AllocateShdrInfo", "Invalid shader type name `", read.name, "'."};
    case GlReadProblem::DuplicateName:
        return {"AllocateShdrInfo", "Duplicated shader code block name `", read.name, "'."};
    case GlReadProblem::ReadError:
        return {load, "Error reading shader source file ", fileName, "."};
    case GlReadProblem::MissingEnd:
        return {load, "Unexpected EOF encountered, missing #endglsl.", {}, ""};
    case GlReadProblem::NoBlock:
        return {load, "File contained no #beginglsl line!", {}, ""};
    case GlReadProblem::OutOfMemory:
        return {load, "Out of memory reading shader source file ", fileName, "."};
    }
    return {};
}

void WriteReport(std::ostream& out, const GlReadResult& read, std::string_view fileName) {
    if (read.ok())
        return;
    const GlReadMessage message = MessageOf(read, fileName);
    out << "GlShaderMgr::" << message.operation << ": " << message.before << message.subject
        << message.after << std::endl;
    if (read.problem != GlReadProblem::CannotOpen)
        out << "     Error on line " << read.line << " of " << fileName << "." << std::endl;
}

std::string MessageText(const GlReadResult& read, std::string_view fileName) {
    const GlReadMessage message = MessageOf(read, fileName);
    return message.before + std::string(message.subject) + message.after;
}

std::string SystemReason(const GlReadResult& read) {
    if (read.systemError == 0)
        return std::string();
    return std::error_code(read.systemError, std::generic_category()).message();
}

} // namespace GlShaderReader
