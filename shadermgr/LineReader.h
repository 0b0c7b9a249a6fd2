// The manager's own: reads a shader source file line by line, fast, for
// GlShaderMgr::LoadShaderSource. Not installed.

#ifndef GLSHADERMGR_LINE_READER_H
#define GLSHADERMGR_LINE_READER_H

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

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
    explicit LineReader(std::istream& in);

    // Passes over `prefix` when the stream starts with it; called before the
    // first line.
    void skip_start(std::string_view prefix);

    // The next line, valid until the next call; false at the end of the
    // stream or when a read fails (the stream then tells which).
    bool next(std::string_view& line);

    // Appends the line last handed out to `text`, with one line feed: its
    // own, or one added to a last line that has none. A line that follows
    // the one kept before in the buffer, into the same text, is held back
    // and appended with it, at keep_done or before the buffer is read into
    // again. When memory runs out, the text has whole lines only.
    void keep(std::string& text);

    // Appends the lines held back. Called before their text is looked at,
    // and before the string it is in may move.
    void keep_done();

  private:
    static const std::size_t kReadSize = 256 * 1024;

    bool refill();
    bool hand_out_carry(std::string_view& line);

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

#endif
