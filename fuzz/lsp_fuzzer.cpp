// libFuzzer target: vantorel-lsp's message reader (lsp_messages.h), the
// framing and the JSON of the Language Server Protocol. The first byte of an
// input says in pieces of how many bytes the rest is fed (1 to 256), as a
// pipe hands them out; the rest is the stream. Besides the sanitizers'
// reports, every input must keep these promises (else the target aborts):
//   - a message handed out is a JSON-RPC 2.0 object;
//   - framed again, it is read back as itself, in one piece or byte by byte;
//   - a fault always says why.

#include "lsp_messages.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Small, so that bodies too long are reached often.
const std::size_t kMaxBody = 4096;

void check(bool promise) {
    if (!promise)
        std::abort();
}

void check_round_trip(const lsp::json& message) {
    const std::string framed = lsp::frame(message);
    lsp::MessageReader whole(kMaxBody + framed.size());
    whole.feed(framed.data(), framed.size());
    lsp::Incoming again;
    check(whole.next(again) && again.kind == lsp::Incoming::Message && again.message == message);
    lsp::MessageReader bytes(kMaxBody + framed.size());
    std::size_t read = 0;
    for (char c : framed) {
        bytes.feed(&c, 1);
        read += bytes.next(again) ? 1 : 0;
    }
    check(read == 1 && again.message == message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    lsp::MessageReader reader(kMaxBody);
    for (std::size_t at = 0; at < length; at += piece) {
        reader.feed(stream + at, std::min(piece, length - at));
        lsp::Incoming incoming;
        while (reader.next(incoming)) {
            check(incoming.kind == lsp::Incoming::Message || !incoming.why.empty());
            if (incoming.kind != lsp::Incoming::Message)
                continue;
            check(incoming.message.is_object() && incoming.message["jsonrpc"] == "2.0");
            check_round_trip(incoming.message);
        }
    }
    return 0;
}
