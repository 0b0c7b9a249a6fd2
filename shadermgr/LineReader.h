// The reader's own: hands out the lines of a shader source file, fast, for
// GlShaderReader. Not installed.

#ifndef GLSHADERMGR_LINE_READER_H
#define GLSHADERMGR_LINE_READER_H

#include <cstddef>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

// Hands out the lines of a stream, each with its line feed when it has one,
// from large reads into a buffer: std::getline copies every line and costs as
// much again as the reading itself on large files. A line that runs across
// reads is gathered in a string of its own, so lines of any length come out
// whole. Text already in memory is handed out where it stands, with no copy.
//
// Lines the caller keeps (keep) are copied into its text in runs: lines that
// follow one another in the buffer go in one piece, as one block's text
// mostly does, instead of one append, and one more growth of the text, per
// line.
class LineReader {
  public:
    explicit LineReader(std::istream& in);
    explicit LineReader(std::string_view text); // must outlive the reader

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

    std::istream* in_;               // nullptr for text in memory
    std::unique_ptr<char[]> buffer_; // not cleared: only what a read fills is looked at
    const char* data_;               // the buffer, or the text in memory
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string carry_;
    bool carryHandedOut_ = false;
    std::string_view lastLine_;       // the last line handed out from the buffer
    std::string* keptText_ = nullptr; // where the lines held back go
    const char* keptStart_ = nullptr;
    const char* keptEnd_ = nullptr;
};

// Called for every line: defined here, so that the reader inlines them.

inline bool LineReader::next(std::string_view& line) {
    if (carryHandedOut_) {
        carry_.clear();
        carryHandedOut_ = false;
    }
    for (;;) {
        const char* start = data_ + begin_;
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

inline void LineReader::keep(std::string& text) {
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

inline void LineReader::keep_done() {
    if (keptText_ == nullptr)
        return;
    std::string& text = *keptText_;
    keptText_ = nullptr;
    text.append(keptStart_, static_cast<std::size_t>(keptEnd_ - keptStart_));
}

inline bool LineReader::hand_out_carry(std::string_view& line) {
    line = carry_;
    carryHandedOut_ = true;
    return true;
}

#endif
