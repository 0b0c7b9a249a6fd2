#include "LineReader.h"

#include <cstring>

LineReader::LineReader(std::istream& in) : in_(in), buffer_(new char[kReadSize]) {}

void LineReader::skip_start(std::string_view prefix) {
    if (begin_ == end_ && !refill())
        return;
    if (std::string_view(buffer_.get(), end_).substr(0, prefix.size()) == prefix)
        begin_ = prefix.size();
}

bool LineReader::refill() {
    if (!in_)
        return false;
    in_.read(buffer_.get(), static_cast<std::streamsize>(kReadSize));
    begin_ = 0;
    end_ = static_cast<std::size_t>(in_.gcount());
    return end_ > 0;
}
