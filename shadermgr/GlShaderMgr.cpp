// GlShaderMgr: reading shader source files of named blocks, compiling shaders
// from named blocks, linking programs. See GlShaderMgr.h for the file format.

#include "GlShaderMgr.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string_view>

std::vector<std::string> GlShaderMgr::shaderTypeNames = {"vertexshader", "fragmentshader",
                                                         "geometryshader", "codeblock"};
std::vector<GLenum> GlShaderMgr::glShaderTypes = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER,
                                                  GL_GEOMETRY_SHADER};
std::vector<ShdrInfo> GlShaderMgr::shaderInfoList;
std::vector<GLuint> GlShaderMgr::programList;
std::vector<GlShaderMgr::MultiBlockShader> GlShaderMgr::multiBlockShaders;

namespace {

// "codeblock" has no shader type of its own; while the names of a compile
// request are examined it also means "no shader-type block seen yet".
const int kCodeBlockTypeIndex = 3;

const std::string_view kBeginWord = "#beginglsl";
const std::string_view kEndWord = "#endglsl";

// The UTF-8 encoding of U+FEFF, which some editors write at the start of a
// text file; it is not part of the text.
const std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// White space as the C locale has it, whatever locale the host program set.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t skip_space(std::string_view line, std::size_t pos) {
    while (pos < line.size() && is_space(line[pos]))
        ++pos;
    return pos;
}

// The word that starts at or after `pos` (empty when there is none); `pos`
// moves past it.
std::string_view next_word(std::string_view line, std::size_t& pos) {
    pos = skip_space(line, pos);
    const std::size_t start = pos;
    while (pos < line.size() && !is_space(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// Whether the word at `pos` begins with `prefix`; a longer word counts too.
bool word_starts_with(std::string_view line, std::size_t pos, std::string_view prefix) {
    return line.substr(pos, prefix.size()) == prefix;
}

// Hands out the lines of a stream, each with its line feed when it has one,
// from large reads into a buffer: std::getline copies every line and costs as
// much again as the reading itself on large files. A line that runs across
// reads is gathered in a string of its own, so lines of any length come out
// whole.
//
// Lines the caller keeps (keep) are copied into its text in runs: lines that
// follow one another in the buffer go in one piece, as one block's text
// mostly does, instead of one append, and one more growth of the text, per
// line.
class LineReader {
  public:
    explicit LineReader(std::istream& in) : in_(in), buffer_(new char[kReadSize]) {}

    // Passes over `prefix` when the stream starts with it; called before the
    // first line.
    void skip_start(std::string_view prefix) {
        if (begin_ == end_ && !refill())
            return;
        if (std::string_view(buffer_.get(), end_).substr(0, prefix.size()) == prefix)
            begin_ = prefix.size();
    }

    // The next line, valid until the next call; false at the end of the
    // stream or when a read fails (the stream then tells which).
    bool next(std::string_view& line) {
        if (carryHandedOut_) {
            carry_.clear();
            carryHandedOut_ = false;
        }
        for (;;) {
            const char* start = buffer_.get() + begin_;
            const std::size_t left = end_ - begin_;
            const void* feed = std::memchr(start, '\n', left);
            if (feed != nullptr) {
                const std::size_t length = static_cast<const char*>(feed) - start + 1;
                begin_ += length;
                if (carry_.empty()) {
                    line = lastLine_ = std::string_view(start, length);
                    return true;
                }
                carry_.append(start, length);
                return hand_out_carry(line);
            }
            carry_.append(start, left);
            begin_ = end_;
            keep_done(); // the buffer is read into again
            if (!refill())
                return !carry_.empty() && hand_out_carry(line); // a last line without a feed
        }
    }

    // Appends the line last handed out to `text`, with one line feed: its
    // own, or one added to a last line that has none. A line that follows
    // the one kept before in the buffer, into the same text, is held back
    // and appended with it, at keep_done or before the buffer is read into
    // again. When memory runs out, the text has whole lines only.
    void keep(std::string& text) {
        if (carryHandedOut_) {
            keep_done();
            if (carry_.back() == '\n') {
                text += carry_;
            } else {
                text.reserve(text.size() + carry_.size() + 1);
                text += carry_;
                text += '\n';
            }
            return;
        }
        if (keptText_ != &text || keptEnd_ != lastLine_.data()) {
            keep_done();
            keptText_ = &text;
            keptStart_ = lastLine_.data();
        }
        keptEnd_ = lastLine_.data() + lastLine_.size();
    }

    // Appends the lines held back. Called before their text is looked at,
    // and before the string it is in may move.
    void keep_done() {
        if (keptText_ == nullptr)
            return;
        std::string& text = *keptText_;
        keptText_ = nullptr;
        text.append(keptStart_, static_cast<std::size_t>(keptEnd_ - keptStart_));
    }

  private:
    static const std::size_t kReadSize = 256 * 1024;

    bool refill() {
        if (!in_)
            return false;
        in_.read(buffer_.get(), static_cast<std::streamsize>(kReadSize));
        begin_ = 0;
        end_ = static_cast<std::size_t>(in_.gcount());
        return end_ > 0;
    }

    bool hand_out_carry(std::string_view& line) {
        line = carry_;
        carryHandedOut_ = true;
        return true;
    }

    std::istream& in_;
    std::unique_ptr<char[]> buffer_; // not cleared: only what a read fills is looked at
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string carry_;
    bool carryHandedOut_ = false;
    std::string_view lastLine_;       // the last line handed out from the buffer
    std::string* keptText_ = nullptr; // where the lines held back go
    const char* keptStart_ = nullptr;
    const char* keptEnd_ = nullptr;
};

// Where each block name stands in shaderInfoList, so that a name is found
// without comparing it with every record: reading N blocks takes time in N,
// not N squared.
//
// The table is public, and callers empty it or edit its records between
// calls, so every public operation first holds the index against the table
// (bring_in_step): each record's name is compared with the name the index
// holds for that position, and the index is made afresh when the sizes or
// any name differ. A renamed record is then found under its new name, and
// only there. Within an operation the table changes only by the manager's
// own appends, whose names it enters first (enter).
//
// The names are kept one after the other in one string and found through
// slots with linear probing, at most half full: no name costs an allocation
// of its own.
class NameIndex {
  public:
    void bring_in_step(const std::vector<ShdrInfo>& table) {
        if (inStep_ && ends_.size() == table.size()) {
            std::size_t same = 0;
            while (same < table.size() && table[same].shaderName == name_at(same))
                ++same;
            if (same == table.size())
                return;
        }
        clear();
        inStep_ = false; // until every name is in, should memory run out
        for (const ShdrInfo& info : table)
            add(info.shaderName);
        inStep_ = true;
    }

    // The position of the first record with this name, or the table's size
    // when no record has it.
    std::size_t find(std::string_view name) const {
        if (slots_.empty())
            return ends_.size();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = std::hash<std::string_view>()(name) & mask; slots_[slot] != 0;
             slot = (slot + 1) & mask) {
            if (name_at(slots_[slot] - 1) == name)
                return slots_[slot] - 1;
        }
        return ends_.size();
    }

    // Enters the name of the record about to be appended to the table; false,
    // entering nothing, when a record has that name already. Should the
    // append then fail, the index covers one record more than the table, and
    // is made afresh when it is next brought in step.
    bool enter(std::string_view name) {
        if (find(name) != ends_.size())
            return false;
        inStep_ = false; // until the name is in, should memory run out
        add(name);
        inStep_ = true;
        return true;
    }

    // Gives the memory back too: an emptied table leaves no index behind.
    void clear() {
        std::string().swap(names_);
        std::vector<std::size_t>().swap(ends_);
        std::vector<std::size_t>().swap(hashes_);
        std::vector<std::size_t>().swap(slots_);
        inStep_ = true;
    }

  private:
    std::string_view name_at(std::size_t position) const {
        const std::size_t start = position == 0 ? 0 : ends_[position - 1];
        return std::string_view(names_).substr(start, ends_[position] - start);
    }

    // The name of the next position.
    void add(std::string_view name) {
        hashes_.push_back(std::hash<std::string_view>()(name));
        names_ += name;
        ends_.push_back(names_.size());
        if (2 * ends_.size() > slots_.size())
            grow();
        else
            place(ends_.size() - 1);
    }

    void place(std::size_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hashes_[position] & mask;
        for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
            if (name_at(slots_[slot] - 1) == name_at(position))
                return; // the first record with a name is the one found
        }
        slots_[slot] = position + 1;
    }

    void grow() {
        std::size_t size = 16;
        while (size < 4 * ends_.size())
            size *= 2;
        slots_.assign(size, 0);
        for (std::size_t position = 0; position < ends_.size(); ++position)
            place(position);
    }

    std::string names_;               // every name, one after the other
    std::vector<std::size_t> ends_;   // where the name of each position ends in names_
    std::vector<std::size_t> hashes_; // the hash of each position's name
    std::vector<std::size_t> slots_;  // a position + 1, or 0; a power of two of them
    bool inStep_ = true;              // false while a change is half done
};

NameIndex blockIndex;

// Name errors are rare and must not be lost if the program dies right after:
// one line each, flushed. Written piece by piece, so that reporting allocates
// nothing, even when memory has run out.
template <typename... Pieces> void report(const Pieces&... pieces) {
    (std::cerr << ... << pieces) << std::endl;
}

void report_line_number(unsigned long long lineNumber, const std::string& filename) {
    std::cerr << "     Error on line " << lineNumber << " of " << filename << "." << std::endl;
}

// Makes room for one more entry ahead of time, so that appending it once an
// OpenGL object exists cannot run out of memory.
template <typename T> void make_room_for_one(std::vector<T>& list) {
    if (list.size() == list.capacity())
        list.reserve(list.empty() ? 4 : 2 * list.size());
}

// An info log as a terminated text, whatever length the driver reports.
template <typename GetLog> std::vector<char> read_info_log(GLint length, GetLog getLog) {
    std::vector<char> buffer(length > 0 ? length : 1, '\0');
    if (length > 0)
        getLog(length, buffer.data());
    buffer.back() = '\0';
    return buffer;
}

// Whether a shader the manager keeps is still there to hand out. The caller
// owns what it was given and may have deleted it: once deleted (even while
// a program still holds it) it is not handed out again, and a name the
// driver has since given to another object is not taken for it.
bool still_kept(GLuint shader, GLenum type) {
    if (!glIsShader(shader))
        return false;
    GLint deleted = GL_TRUE, kind = 0, compiled = GL_FALSE;
    glGetShaderiv(shader, GL_DELETE_STATUS, &deleted);
    glGetShaderiv(shader, GL_SHADER_TYPE, &kind);
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    return deleted == GL_FALSE && static_cast<GLenum>(kind) == type && compiled != GL_FALSE;
}

} // namespace

bool GlShaderMgr::LoadShaderSource(const std::string& filename) {
    unsigned long long lineNumber = 1;
    try {
        return ReadShaderSource(filename, lineNumber);
    } catch (const std::bad_alloc&) {
        // The file and the line being read are let go by now; the table stays
        // as any other error leaves it.
        report("GlShaderMgr::LoadShaderSource: Out of memory reading shader source file ", filename,
               ".");
        report_line_number(lineNumber, filename);
        return false;
    }
}

bool GlShaderMgr::ReadShaderSource(const std::string& filename, unsigned long long& lineNumber) {
    std::ifstream in(filename);
    if (!in.is_open()) {
        report("GlShaderMgr::LoadShaderSource: Failed to open shader source file ", filename, ".");
        return false;
    }
    blockIndex.bring_in_step(shaderInfoList);

    const std::size_t countAtStart = shaderInfoList.size();
    bool blockOpen = false;
    LineReader reader(in);
    reader.skip_start(kByteOrderMark);
    std::string_view line;
    for (; reader.next(line); ++lineNumber) {
        if (line.back() == '\n')
            line.remove_suffix(1);
        std::size_t pos = skip_space(line, 0);
        // Both words start with '#': most lines are told apart by one byte.
        const bool marked = pos < line.size() && line[pos] == '#';
        const bool isBegin = marked && word_starts_with(line, pos, kBeginWord);
        const bool isEnd = marked && !isBegin && word_starts_with(line, pos, kEndWord);
        if (!isBegin && !isEnd) {
            if (blockOpen)
                reader.keep(shaderInfoList.back().sourceCode);
            continue;
        }

        reader.keep_done(); // the open block's text is whole before anything else
        if (isBegin) {
            if (blockOpen) {
                report("GlShaderMgr::LoadShaderSource: Unexpected #beginglsl while reading source "
                       "code.");
                report_line_number(lineNumber, filename);
                return false;
            }
            next_word(line, pos); // the begin word itself
            std::string typeName(next_word(line, pos));
            const std::string blockName(next_word(line, pos));
            if (!AllocateShdrInfo(typeName, blockName, filename, lineNumber)) {
                report_line_number(lineNumber, filename);
                return false;
            }
            blockOpen = true;
        } else {
            if (!blockOpen) {
                report("GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.");
                report_line_number(lineNumber, filename);
                return false;
            }
            shaderInfoList.back().endLine = lineNumber;
            blockOpen = false;
        }
    }
    reader.keep_done();

    // A read that failed before the end of the file (an I/O error, or a path
    // that names a folder) must not pass for a complete file.
    if (in.bad()) {
        report("GlShaderMgr::LoadShaderSource: Error reading shader source file ", filename, ".");
        report_line_number(lineNumber, filename);
        return false;
    }
    if (blockOpen) {
        report("GlShaderMgr::LoadShaderSource: Unexpected EOF encountered, missing #endglsl.");
        report_line_number(lineNumber, filename);
        return false;
    }
    if (shaderInfoList.size() == countAtStart) {
        report("GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!");
        report_line_number(lineNumber, filename);
        return false;
    }
    return true;
}

bool GlShaderMgr::AllocateShdrInfo(std::string& typeName, const std::string& blockName,
                                   const std::string& sourceFile, unsigned long long beginLine) {
    // ASCII only: type names are plain English words, and other bytes must
    // come out exactly as written.
    for (char& c : typeName) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const auto type = std::find(shaderTypeNames.begin(), shaderTypeNames.end(), typeName);
    if (type == shaderTypeNames.end()) {
        report("GlShaderMgr::AllocateShdrInfo: Invalid shader type name `", typeName, "'.");
        return false;
    }
    // The record is made whole before it is appended, so that when memory
    // runs out it is in the table complete or not at all. Entering its name
    // in the index is the test for a duplicate (as FindShdrInfo would find
    // it) and the index's own update at once.
    const int typeIndex = static_cast<int>(type - shaderTypeNames.begin());
    ShdrInfo info{typeIndex, blockName, std::string(), 0, sourceFile, beginLine, 0};
    if (!blockIndex.enter(blockName)) {
        report("GlShaderMgr::AllocateShdrInfo: Duplicated shader code block name `", blockName,
               "'.");
        return false;
    }
    shaderInfoList.push_back(std::move(info));
    return true;
}

std::vector<ShdrInfo>::iterator GlShaderMgr::FindShdrInfo(const std::string& blockName) {
    return shaderInfoList.begin() + static_cast<std::ptrdiff_t>(blockIndex.find(blockName));
}

GLuint GlShaderMgr::CompileShader(int count, const char* const* names) {
    if (count < 1) {
        report("GlShaderMgr::CompileShader: At least one shader name is needed.");
        return 0;
    }
    if (names == nullptr) {
        report("GlShaderMgr::CompileShader: Null array of shader names not permitted.");
        return 0;
    }
    // The first name is checked before anything else, as the loop below
    // would: every later report can then quote it.
    if (names[0] == nullptr || *names[0] == '\0') {
        report("GlShaderMgr::CompileShader: Null shader name not permitted.");
        return 0;
    }

    bool compiling = false;
    GLuint shader = 0;
    try {
        return CompileNamedBlocks(count, names, compiling, shader);
    } catch (const std::bad_alloc&) {
        // Reported with the name errors until the compiler is called, with
        // its reports after; the shader, if it was made, goes.
        if (shader != 0)
            glDeleteShader(shader);
        if (compiling)
            std::printf("GlShaderMgr::CompileShader: Out of memory compiling shader %s.\n",
                        names[0]);
        else
            report("GlShaderMgr::CompileShader: Out of memory compiling shader ", names[0], ".");
        return 0;
    }
}

GLuint GlShaderMgr::CompileNamedBlocks(int count, const char* const* names, bool& compiling,
                                       GLuint& shader) {
    blockIndex.bring_in_step(shaderInfoList);
    int shaderType = kCodeBlockTypeIndex;
    std::size_t lastRecord = 0;
    const char* released = nullptr;
    std::vector<const GLchar*> texts(count);
    std::vector<GLint> lengths(count);
    for (int i = 0; i < count; ++i) {
        const char* name = names[i];
        if (name == nullptr || *name == '\0') {
            report("GlShaderMgr::CompileShader: Null shader name not permitted.");
            return 0;
        }
        const auto info = FindShdrInfo(name);
        if (info == shaderInfoList.end()) {
            report("GlShaderMgr::CompileShader: No shader with name '", name, ".");
            return 0;
        }
        // The records are public, and a type edited by hand must not reach
        // past the table of shader types.
        const bool isShaderType = info->typeIndex >= 0 &&
                                  static_cast<std::size_t>(info->typeIndex) < glShaderTypes.size();
        if (info->typeIndex != kCodeBlockTypeIndex && !isShaderType) {
            report("GlShaderMgr::CompileShader: Invalid shader type index ", info->typeIndex,
                   " of code block '", name, "'.");
            return 0;
        }
        if (info->typeIndex != kCodeBlockTypeIndex) {
            if (shaderType != kCodeBlockTypeIndex) {
                report("GlShaderMgr::CompileShader: Found two code blocks specifying shader type: "
                       "should be exactly one!");
                return 0;
            }
            shaderType = info->typeIndex;
        }
        if (released == nullptr && info->textReleased && info->sourceCode.empty())
            released = name;
        texts[i] = info->sourceCode.data();
        lengths[i] = static_cast<GLint>(info->sourceCode.size());
        lastRecord = static_cast<std::size_t>(info - shaderInfoList.begin());
    }
    if (shaderType == kCodeBlockTypeIndex) {
        report("GlShaderMgr::CompileShader: Cannot compile code block '", names[0], "' by itself!");
        return 0;
    }

    // A block asked for by itself keeps its shader in its own record. A list
    // of several blocks is kept under that exact list, so that it never stands
    // in for any one of its blocks compiled alone. Whatever keeping the
    // shader needs is made ready before the shader is.
    if (released != nullptr) {
        report("GlShaderMgr::CompileShader: The text of code block '", released,
               "' was released by FinishLoadShaders.");
        return 0;
    }
    const GLenum type = glShaderTypes[shaderType];
    MultiBlockShader listed{{}, {}, type, 0};
    if (count == 1) {
        GLuint& kept = shaderInfoList[lastRecord].shaderObject;
        if (kept != 0 && still_kept(kept, type))
            return kept;
        kept = 0;
    } else {
        listed.names.assign(names, names + count);
        for (int i = 0; i < count; ++i)
            listed.texts.emplace_back(texts[i], static_cast<std::size_t>(lengths[i]));
        for (auto cached = multiBlockShaders.begin(); cached != multiBlockShaders.end(); ++cached) {
            if (cached->names != listed.names || cached->texts != listed.texts ||
                cached->type != type)
                continue;
            if (still_kept(cached->shaderObject, type))
                return cached->shaderObject;
            multiBlockShaders.erase(cached);
            break;
        }
        make_room_for_one(multiBlockShaders);
    }

    compiling = true;
    shader = glCreateShader(type);
    glShaderSource(shader, count, texts.data(), lengths.data());
    glCompileShader(shader);
    if (check_compile_status(shader) == 0) {
        std::printf("   Above errors from compiling: %s.\n", names[0]);
        glDeleteShader(shader); // the caller only sees 0: nobody else could
        return 0;
    }
    if (count == 1)
        shaderInfoList[lastRecord].shaderObject = shader;
    else {
        listed.shaderObject = shader;
        multiBlockShaders.push_back(std::move(listed));
    }
    return shader;
}

GLuint GlShaderMgr::check_compile_status(GLuint shader) {
    if (!glIsShader(shader)) {
        std::printf("GlShaderMgr compilation: Not a shader! Possibly an allocation error.\n");
        return 0;
    }
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != 0)
        return shader;

    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    const std::vector<char> log = read_info_log(logLength, [&](GLsizei size, char* buffer) {
        glGetShaderInfoLog(shader, size, nullptr, buffer);
    });
    std::printf("GlShaderMgr compilation::Shader compilation failed!\n%s\n", log.data());
    return 0;
}

GLuint GlShaderMgr::LinkShaderProgram(int count, const GLuint* shaders) {
    if (count < 1) {
        std::printf("GlShaderMgr::LinkShaderProgram: At least one shader is needed.\n");
        return 0;
    }
    if (shaders == nullptr) {
        std::printf("GlShaderMgr::LinkShaderProgram: Null array of shaders not permitted.\n");
        return 0;
    }
    GLuint program = 0;
    try {
        if (!check_ok_to_link(count, shaders))
            return 0;
        make_room_for_one(programList);

        program = glCreateProgram();
        for (int i = 0; i < count; ++i)
            glAttachShader(program, shaders[i]);
        glLinkProgram(program);
        if (check_link_status(program) == 0) {
            glDeleteProgram(program); // detaches the shaders, which stay as they were
            return 0;
        }
        programList.push_back(program);
        return program;
    } catch (const std::bad_alloc&) {
        if (program != 0)
            glDeleteProgram(program);
        std::printf("GlShaderMgr::LinkShaderProgram: Out of memory linking shader program.\n");
        return 0;
    }
}

bool GlShaderMgr::check_ok_to_link(int count, const GLuint* shaders) {
    std::vector<GLint> typesSeen;
    for (int i = 0; i < count; ++i) {
        GLint status = 0;
        if (glIsShader(shaders[i]))
            glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &status);
        if (status == 0) {
            std::printf(
                "GlShaderMgr::check_ok_to_link: Shader is not valid or did not compile. \n");
            return false;
        }
        GLint type = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
        if (std::find(typesSeen.begin(), typesSeen.end(), type) != typesSeen.end()) {
            std::printf("GlShaderMgr::check_ok_to_link: Cannot link with two shaders of the same "
                        "type!\n");
            return false;
        }
        typesSeen.push_back(type);
    }
    return true;
}

GLuint GlShaderMgr::check_link_status(GLuint program) {
    if (!glIsProgram(program)) {
        std::printf("GlShaderMgr linking: Not a shader program! Possibly an allocation error.\n");
        return 0;
    }
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != 0)
        return program;

    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    const std::vector<char> log = read_info_log(logLength, [&](GLsizei size, char* buffer) {
        glGetProgramInfoLog(program, size, nullptr, buffer);
    });
    std::printf("GlShaderMgr linking: Shader program link failed!\n%s\n", log.data());
    return 0;
}

void GlShaderMgr::FinishLoadShaders() {
    // Deleting an attached shader only marks it: it lives on with every
    // program it is attached to, and goes when the last of them goes.
    for (ShdrInfo& info : shaderInfoList) {
        std::string().swap(info.sourceCode); // give the memory back, not just the length
        info.textReleased = true;
        if (info.shaderObject != 0 && glIsShader(info.shaderObject)) {
            glDeleteShader(info.shaderObject);
            info.shaderObject = 0;
        }
    }
    for (const MultiBlockShader& cached : multiBlockShaders) {
        if (glIsShader(cached.shaderObject))
            glDeleteShader(cached.shaderObject);
    }
    multiBlockShaders.clear();
}

void GlShaderMgr::ResetShaderSource() {
    FinishLoadShaders();
    shaderInfoList.clear();
    blockIndex.clear();
    programList.clear();
}
