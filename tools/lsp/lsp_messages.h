// Language Server Protocol messages as they travel over a byte stream: each
// is a header of "Name: value" lines that ends in an empty line, of which
// "Content-Length: N" is the one needed, then N bytes of JSON, a JSON-RPC 2.0
// request, notification or response.
//
//     MessageReader reader;
//     reader.feed(bytes, count);         // as they come, in pieces of any size
//     Incoming incoming;
//     while (reader.next(incoming))
//         ...                            // a message, or what was wrong
//     write(fd, frame(reply).data(), ...);
//
// The reader never gives up on a stream: after a header it cannot read, or
// whose Content-Length is above the largest body it takes, it looks for the
// next "Content-Length" and goes on from there, and a body that is not
// JSON, or not JSON-RPC, is one fault and the next message is read as
// usual. "params": null is taken as params left out.

#ifndef VANTOREL_LSP_MESSAGES_H
#define VANTOREL_LSP_MESSAGES_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace lsp {

using nlohmann::json;

// JSON-RPC's error codes, and the protocol's for a request before initialize.
const int kParseError = -32700;
const int kInvalidRequest = -32600;
const int kMethodNotFound = -32601;
const int kInvalidParams = -32602;
const int kServerNotInitialized = -32002;

// The largest body taken (256 MiB); a header that gives a longer one is a
// fault. A 10 MB document with every byte escaped fits.
const std::size_t kMaxBody = 256u << 20;

struct Incoming {
    enum Kind {
        Message,    // `message` is a JSON-RPC request, notification or response
        BadFraming, // a header that cannot be read, or that gives a body too long
        BadJson,    // a body that is not JSON
        BadRequest, // JSON, but not JSON-RPC; `message` is its id where one could be read
    } kind = Message;
    json message;
    std::string why; // for the error's message
};

class MessageReader {
  public:
    explicit MessageReader(std::size_t maxBody = kMaxBody) : maxBody_(maxBody) {}

    // Takes the next bytes of the stream.
    void feed(const char* data, std::size_t size);

    // The next message, or fault, from what was fed; false when it needs more
    // bytes.
    bool next(Incoming& incoming);

  private:
    enum class State { Header, Resync, Body };

    bool read_header(Incoming& incoming);
    bool read_body(Incoming& incoming);
    bool resync();
    bool fault(Incoming& incoming, Incoming::Kind kind, const std::string& why);
    void compact();

    std::size_t maxBody_;
    std::string buffer_;
    std::size_t pos_ = 0; // what is read of buffer_
    State state_ = State::Header;
    bool fieldsSeen_ = false; // of the header being read
    std::size_t headerStart_ = 0;
    bool lengthSeen_ = false;
    std::size_t length_ = 0; // of the body
};

// A message with its header, ready to be written.
std::string frame(const json& message);

json response(const json& id, json result);
json error_response(const json& id, int code, const std::string& message);
json notification(const std::string& method, json params);

// Reads what is there of a descriptor, at most `size` bytes, again when a
// signal came between: the count, 0 at the end, negative on an error.
long read_bytes(int fd, char* data, std::size_t size);

// Writes a message, framed, whole; false when the descriptor takes no more.
bool write_message(int fd, const json& message);

// The server's own notes on standard error: "vantorel-lsp: TEXT".
void log_line(const std::string& text);

} // namespace lsp

#endif
