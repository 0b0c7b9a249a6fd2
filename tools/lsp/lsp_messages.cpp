#include "lsp_messages.h"

#include "console.h"

#include "GlShaderReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lsp {

namespace {

// Longer headers are not headers: no client writes one.
const std::size_t kMaxHeader = 64 * 1024;
// Read bytes are dropped from the buffer's front once they are this many.
const std::size_t kCompactAt = 64 * 1024;
// What a header must have; the name is read in any letter case.
const std::string kLengthField = "content-length:";

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `text` is `lowered` in any letter case (ASCII's, as the reader
// lowers a type name).
bool same_letters(std::string_view text, std::string_view lowered) {
    if (text.size() != lowered.size())
        return false;
    std::string lower(text);
    GlShaderReader::LowerAscii(lower);
    return lower == lowered;
}

// A header field's name: letters, digits and '-', as HTTP's tokens mostly are.
bool is_field_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || is_letter(c);
    });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A decimal length; false for anything else. One too large for size_t is
// its largest value, which no body reaches.
bool read_length(std::string_view text, std::size_t& length) {
    if (text.empty())
        return false;
    const std::size_t most = static_cast<std::size_t>(-1);
    length = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        length = length > (most - digit) / 10 ? most : length * 10 + digit;
    }
    return true;
}

bool is_id(const json& id) {
    return id.is_string() || id.is_number_integer();
}

// Whether a JSON value is a JSON-RPC 2.0 message; else why not, and its id
// where it has a usable one.
bool is_jsonrpc(const json& value, std::string& why, json& id) {
    id = nullptr;
    if (!value.is_object()) {
        why = value.is_array() ? "batches are not taken" : "a message is a JSON object";
        return false;
    }
    if (value.contains("id") && is_id(value["id"]))
        id = value["id"];
    const auto version = value.find("jsonrpc");
    if (version == value.end() || *version != "2.0") {
        why = "\"jsonrpc\" must be \"2.0\"";
        return false;
    }
    const auto method = value.find("method");
    // A response to a request that could not be read has a null id.
    const bool nullId = method == value.end() && value.contains("id") && value["id"].is_null();
    if (value.contains("id") && !is_id(value["id"]) && !nullId) {
        why = "an id is a number or a string";
        return false;
    }
    if (method == value.end()) {
        why = "a message without \"method\" is a response, with \"result\" or \"error\"";
        return value.contains("id") && (value.contains("result") || value.contains("error"));
    }
    if (!method->is_string()) {
        why = "\"method\" must be a string";
        return false;
    }
    // JSON-RPC lets params be left out; null is taken for that.
    const auto params = value.find("params");
    if (params != value.end() && !params->is_object() && !params->is_array() &&
        !params->is_null()) {
        why = "\"params\" must be an object or an array";
        return false;
    }
    return true;
}

} // namespace

void MessageReader::feed(const char* data, std::size_t size) {
    buffer_.append(data, size);
}

bool MessageReader::next(Incoming& incoming) {
    for (;;) {
        compact();
        bool progress = false;
        switch (state_) {
        case State::Header:
            if (read_header(incoming))
                return true;
            progress = state_ != State::Header;
            break;
        case State::Resync:
            progress = resync();
            break;
        case State::Body:
            if (read_body(incoming))
                return true;
            break;
        }
        if (!progress)
            return false;
    }
}

bool MessageReader::fault(Incoming& incoming, Incoming::Kind kind, const std::string& why) {
    incoming.kind = kind;
    incoming.message = nullptr;
    incoming.why = why;
    return true;
}

// Reads header lines; true with a fault, or false when it needs more bytes
// or the header is whole (state_ tells which).
bool MessageReader::read_header(Incoming& incoming) {
    for (;;) {
        const std::size_t feed = buffer_.find('\n', pos_);
        if (feed == std::string::npos) {
            if (buffer_.size() - pos_ <= kMaxHeader)
                return false;
            pos_ = buffer_.size();
            fieldsSeen_ = lengthSeen_ = false;
            state_ = State::Resync;
            return fault(incoming, Incoming::BadFraming, "a header line is too long");
        }
        std::string_view line(buffer_.data() + pos_, feed - pos_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty()) {
            pos_ = feed + 1;
            if (!fieldsSeen_)
                continue; // line breaks between messages
            fieldsSeen_ = false;
            if (!lengthSeen_) {
                pos_ = headerStart_ + 1; // a "Content-Length" may stand after junk in it
                state_ = State::Resync;
                return fault(incoming, Incoming::BadFraming, "the header has no Content-Length");
            }
            lengthSeen_ = false;
            if (length_ > maxBody_) {
                // Not skipped: a length no client means would swallow every
                // message after it. The next header is looked for instead.
                state_ = State::Resync;
                return fault(incoming, Incoming::BadFraming,
                             "the message is longer than " + std::to_string(maxBody_) + " bytes");
            }
            state_ = State::Body;
            return false;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !is_field_name(line.substr(0, colon))) {
            ++pos_; // the next "Content-Length" may be in this very line
            fieldsSeen_ = lengthSeen_ = false;
            state_ = State::Resync;
            return fault(incoming, Incoming::BadFraming, "expected a header line");
        }
        if (!fieldsSeen_)
            headerStart_ = pos_;
        pos_ = feed + 1;
        fieldsSeen_ = true;
        if (same_letters(line.substr(0, colon + 1), kLengthField)) {
            if (!read_length(trim(line.substr(colon + 1)), length_)) {
                fieldsSeen_ = lengthSeen_ = false;
                state_ = State::Resync;
                return fault(incoming, Incoming::BadFraming, "Content-Length is not a number");
            }
            lengthSeen_ = true;
        }
    }
}

// Looks for the next "Content-Length:"; false when it needs more bytes.
bool MessageReader::resync() {
    for (std::size_t at = pos_; at + kLengthField.size() <= buffer_.size(); ++at) {
        if (same_letters(std::string_view(buffer_).substr(at, kLengthField.size()), kLengthField)) {
            pos_ = at;
            state_ = State::Header;
            return true;
        }
    }
    // The field may begin in the bytes read last.
    pos_ = std::max(pos_, buffer_.size() - std::min(buffer_.size(), kLengthField.size() - 1));
    return false;
}

bool MessageReader::read_body(Incoming& incoming) {
    if (buffer_.size() - pos_ < length_)
        return false;
    const std::string_view body(buffer_.data() + pos_, length_);
    pos_ += length_;
    state_ = State::Header;
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded())
        return fault(incoming, Incoming::BadJson, "the message is not JSON");
    json id;
    std::string why;
    if (!is_jsonrpc(value, why, id)) {
        fault(incoming, Incoming::BadRequest, why);
        incoming.message = id;
        return true;
    }
    incoming.kind = Incoming::Message;
    incoming.message = std::move(value);
    incoming.why.clear();
    return true;
}

void MessageReader::compact() {
    if (pos_ < kCompactAt || pos_ < buffer_.size() / 2)
        return;
    buffer_.erase(0, pos_);
    pos_ = 0;
}

std::string frame(const json& message) {
    // Text that is not UTF-8 (from a driver's log, say) is sent with U+FFFD
    // in its place rather than not at all.
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

json response(const json& id, json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json error_response(const json& id, int code, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json notification(const std::string& method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

long read_bytes(int fd, char* data, std::size_t size) {
    for (;;) {
#ifdef _WIN32
        const long count = _read(fd, data, static_cast<unsigned>(size));
#else
        const long count = static_cast<long>(::read(fd, data, size));
#endif
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

bool write_message(int fd, const json& message) {
    return write_all(fd, frame(message));
}

void log_line(const std::string& text) {
    std::fprintf(stderr, "vantorel-lsp: %s\n", text.c_str());
}

} // namespace lsp
