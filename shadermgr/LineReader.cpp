/*
 * Cuts a stream into lines inside one reused buffer, handing out views into it; a line whose feed
 * is not yet in the buffer is gathered in carry_ instead. Kept buffer lines are held as a single
 * pointer range, which must be appended before a refill overwrites them. Callers take a line, keep
 * it if wanted, and finish with keep_done.
 */
#include "LineReader.h"

#include <cstring>

LineReader::LineReader(std::istream& in) : in_(in), buffer_(new char[kReadSize]) {}

void LineReader::skip_start(std::string_view prefix) {
    if (begin_ == end_ && !refill())
        return;
    if (std::string_view(buffer_.get(), end_).substr(0, prefix.size()) == prefix)
        begin_ = prefix.size();
}

bool LineReader::next(std::string_view& line) {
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

void LineReader::keep(std::string& text) {
    if (carryHandedOut_) {
        keep_done();
        if (carry_.back() == '\n') {
            text += carry_;
        } else {
            // Room for the feed is reserved first, so running out of memory cannot leave the line
            // without it.
            text.reserve(text.size() + carry_.size() + 1);
            text += carry_;
            text += '\n';
        }
        return;
    }
    // A skipped line or another text ends the run. With bytes 0 to 9 kept, keptEnd_ is at 10, so a
    // line starting there extends it.
    if (keptText_ != &text || keptEnd_ != lastLine_.data()) {
        keep_done();
        keptText_ = &text;
        keptStart_ = lastLine_.data();
    }
    keptEnd_ = lastLine_.data() + lastLine_.size();
}

void LineReader::keep_done() {
    if (keptText_ == nullptr)
        return;
    std::string& text = *keptText_;
    // Cleared before the append, so a failed one is not repeated later.
    keptText_ = nullptr;
    text.append(keptStart_, static_cast<std::size_t>(keptEnd_ - keptStart_));
}

bool LineReader::refill() {
    if (!in_)
        return false;
    // A short last read sets the fail state, yet gcount still counts its bytes; the next call then
    // returns false above.
    in_.read(buffer_.get(), static_cast<std::streamsize>(kReadSize));
    begin_ = 0;
    end_ = static_cast<std::size_t>(in_.gcount());
    return end_ > 0;
}

bool LineReader::hand_out_carry(std::string_view& line) {
    line = carry_;
    carryHandedOut_ = true;
    return true;
}
