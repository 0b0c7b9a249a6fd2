/*
 * Sets a reader over a stream or over text in memory, and fills the buffer again when next has
 * used it up.
 */
#include "LineReader.h"

#include <cstring>

LineReader::LineReader(std::istream& in)
    : in_(&in), buffer_(new char[kReadSize]), data_(buffer_.get()) {}

LineReader::LineReader(std::string_view text)
    : in_(nullptr), data_(text.empty() ? "" : text.data()), end_(text.size()) {}

void LineReader::skip_start(std::string_view prefix) {
    if (begin_ == end_ && !refill())
        return;
    // A text shorter than the prefix compares unequal, so begin_ stays where it was.
    if (std::string_view(data_, end_).substr(0, prefix.size()) == prefix)
        begin_ = prefix.size();
}

bool LineReader::refill() {
    if (in_ == nullptr || !*in_)
        return false; // text in memory is all there from the start
    in_->read(buffer_.get(), static_cast<std::streamsize>(kReadSize));
    begin_ = 0;
    end_ = static_cast<std::size_t>(in_->gcount());
    return end_ > 0;
}
