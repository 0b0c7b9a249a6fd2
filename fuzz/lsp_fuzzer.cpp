// libFuzzer target: vantorel-lsp's message reader (lsp_messages.h), the
// framing and the JSON of the Language Server Protocol, and the changes of a
// didChange applied to a text (lsp_text.h). The first byte of an input says
// in pieces of how many bytes the rest is fed (1 to 256), as a pipe hands
// them out; the rest is the stream. Besides the sanitizers' reports, every
// input must keep these promises (else the target aborts):
//   - a message handed out is a JSON-RPC 2.0 object;
//   - framed again, it is read back as itself, in one piece or byte by byte;
//   - a fault always says why;
//   - the contentChanges of a message, applied one by one to a text of
//     every kind of line break and of characters of several bytes, in
//     either encoding: a change applied puts its text in place of what its
//     range covered and nothing else, a change refused says why and leaves
//     the text as it was; a position taken as exact is given back as itself.

#include "lsp_messages.h"
#include "lsp_text.h"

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

// A text with a line feed, CR LF, a lone CR, LF CR, a character of two bytes
// and one of two UTF-16 units, and a byte that is no UTF-8.
const std::string kText = "ab\ncd\r\nef\rg\n\rh\xc3\xbc\xf0\x9f\x98\x80i\xffj";

void check_position(const lsp::LspText& text, const lsp::json& position, lsp::Encoding encoding) {
    std::size_t offset = 0;
    if (!text.offset(position, encoding, true, offset))
        return;
    const lsp::json back = text.position(offset, encoding);
    check(back["line"] == position["line"] && back["character"] == position["character"]);
}

void check_changes(const lsp::json& changes) {
    for (const lsp::Encoding encoding : {lsp::Encoding::Utf8, lsp::Encoding::Utf16}) {
        lsp::LspText text(kText);
        for (const lsp::json& change : changes) {
            const std::string before = text.text();
            std::string why;
            const bool ranged =
                change.is_object() && change.contains("range") && change["range"].is_object();
            std::size_t start = 0;
            std::size_t end = 0;
            const bool fits =
                ranged &&
                text.offset(change["range"].value("start", lsp::json()), encoding, true, start) &&
                text.offset(change["range"].value("end", lsp::json()), encoding, true, end);
            if (ranged) {
                check_position(text, change["range"].value("start", lsp::json()), encoding);
                check_position(text, change["range"].value("end", lsp::json()), encoding);
            }
            if (!lsp::apply_change(text, change, encoding, why)) {
                check(!why.empty() && text.text() == before);
                continue;
            }
            const std::string& put = change["text"].get_ref<const std::string&>();
            if (!ranged) {
                check(text.text() == put);
                continue;
            }
            check(fits && start <= end);
            check(text.text() == before.substr(0, start) + put + before.substr(end));
        }
    }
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
            const lsp::json params = incoming.message.value("params", lsp::json());
            if (params.is_object() && params.contains("contentChanges") &&
                params["contentChanges"].is_array())
                check_changes(params["contentChanges"]);
        }
    }
    return 0;
}
