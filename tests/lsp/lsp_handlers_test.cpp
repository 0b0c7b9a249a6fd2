// vantorel-lsp's parts without a pipe: positions in an editor's text, the
// handlers of the method table called with messages as a client sends them
// (what they answer and what they send), and a document's shaders on a real
// context.

#include "lsp_documents.h"
#include "lsp_server.h"
#include "lsp_text.h"
#include "offscreen_context.h"
#include "run.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

using lsp::Encoding;
using lsp::json;

// The sessions open their text under this address unless told otherwise. It is also the key under
// which answer_text and the quick-fix test look up a workspace edit's changes, so an edit filed
// under another address would not be found.
const char* const kUri = "file:///scene.glsl";

// ---- positions ----

struct PositionCase {
    // Passed to SCOPED_TRACE, so that a failure inside the shared loop names its row.
    const char* title;
    std::string text;
    // Counted in bytes of `text`, not in characters, and allowed to lie past the end: 9 in the
    // two-byte text "ab" must give the position of the end, character 2.
    std::size_t offset;
    json utf16; // {"line", "character"} of the offset
    json utf8;
};

// One byte offset is turned into a position twice, since the line comes out the same in both
// encodings but the character may not. For the four-byte character followed by x, offset 4 is
// character 2 in UTF-16, a surrogate pair, and character 4 in UTF-8.
TEST(LspText, GivesThePositionOfAnOffsetInEitherEncoding) {
    const PositionCase cases[] = {
        {"the start", "abc", 0, {{"line", 0}, {"character", 0}}, {{"line", 0}, {"character", 0}}},
        {"after a line feed",
         "ab\ncd",
         4,
         {{"line", 1}, {"character", 1}},
         {{"line", 1}, {"character", 1}}},
        {"after CR LF",
         "ab\r\ncd",
         5,
         {{"line", 1}, {"character", 1}},
         {{"line", 1}, {"character", 1}}},
        {"after a lone CR",
         "ab\rcd",
         4,
         {{"line", 1}, {"character", 1}},
         {{"line", 1}, {"character", 1}}},
        {"after LF CR, two lines",
         "a\n\rb",
         3,
         {{"line", 2}, {"character", 0}},
         {{"line", 2}, {"character", 0}}},
        {"after two bytes of one unit",
         "\u00fcx",
         2,
         {{"line", 0}, {"character", 1}},
         {{"line", 0}, {"character", 2}}},
        {"after four bytes of two units",
         "\U0001F600x",
         4,
         {{"line", 0}, {"character", 2}},
         {{"line", 0}, {"character", 4}}},
        {"inside a character: its start",
         "\U0001F600x",
         2,
         {{"line", 0}, {"character", 0}},
         {{"line", 0}, {"character", 0}}},
        {"after a byte that is no UTF-8",
         "\xff"
         "x",
         1,
         {{"line", 0}, {"character", 1}},
         {{"line", 0}, {"character", 1}}},
        {"after an overlong form, two bytes of one unit each",
         "\xc0\xafx",
         2,
         {{"line", 0}, {"character", 2}},
         {{"line", 0}, {"character", 2}}},
        {"the end, after a final line feed",
         "ab\n",
         3,
         {{"line", 1}, {"character", 0}},
         {{"line", 1}, {"character", 0}}},
        {"past the end: the end",
         "ab",
         9,
         {{"line", 0}, {"character", 2}},
         {{"line", 0}, {"character", 2}}},
    };
    // The text is wrapped once per row and asked in both encodings, so one LspText has to answer
    // for either and cannot be tied to the encoding of the first question.
    for (const PositionCase& test : cases) {
        SCOPED_TRACE(test.title);
        const lsp::LspText text(test.text);
        EXPECT_EQ(text.position(test.offset, Encoding::Utf16), test.utf16);
        EXPECT_EQ(text.position(test.offset, Encoding::Utf8), test.utf8);
    }
}

// The way back from a position to a byte offset. `exact` is what the strict call must return, and
// `offset` is what the lenient call must give even when the position is not in the text.
struct OffsetCase {
    const char* title;
    std::string text;
    Encoding encoding;
    json position;
    bool exact;         // whether the position is in the text exactly
    std::size_t offset; // exact, or else the nearest place
};

// The fourth argument of offset() chooses between strict and lenient. Strict, it returns whether
// the position exists; lenient, it accepts a well-formed position that does not fit and moves it
// to the nearest place. Edits need the first, as a change put at a nearby place would corrupt the
// text, and the rows here check both on the same position.
TEST(LspText, FindsTheOffsetOfAPositionExactlyOrTheNearestPlace) {
    const OffsetCase cases[] = {
        {"a line feed", "ab\ncd", Encoding::Utf16, {{"line", 1}, {"character", 2}}, true, 5},
        {"a lone CR", "ab\rcd", Encoding::Utf16, {{"line", 1}, {"character", 0}}, true, 3},
        {"CR LF, the CR left out of the line",
         "ab\r\ncd",
         Encoding::Utf16,
         {{"line", 0}, {"character", 3}},
         false,
         2},
        {"after a surrogate pair",
         "\U0001F600x",
         Encoding::Utf16,
         {{"line", 0}, {"character", 2}},
         true,
         4},
        {"inside a surrogate pair",
         "\U0001F600x",
         Encoding::Utf16,
         {{"line", 0}, {"character", 1}},
         false,
         0},
        {"after four bytes",
         "\U0001F600x",
         Encoding::Utf8,
         {{"line", 0}, {"character", 4}},
         true,
         4},
        {"inside four bytes",
         "\U0001F600x",
         Encoding::Utf8,
         {{"line", 0}, {"character", 3}},
         false,
         0},
        {"the empty line after a final line feed",
         "ab\n",
         Encoding::Utf16,
         {{"line", 1}, {"character", 0}},
         true,
         3},
        {"a line past the last",
         "ab\n",
         Encoding::Utf16,
         {{"line", 2}, {"character", 0}},
         false,
         3},
        {"a character past the line's end",
         "ab\ncd",
         Encoding::Utf16,
         {{"line", 0}, {"character", 7}},
         false,
         2},
    };
    for (const OffsetCase& test : cases) {
        SCOPED_TRACE(test.title);
        const lsp::LspText text(test.text);
        // No row expects 99, so a call that reports success without writing the offset fails the
        // comparison instead of passing on a leftover value.
        std::size_t offset = 99;
        EXPECT_EQ(text.offset(test.position, test.encoding, true, offset), test.exact);
        // After a strict refusal the offset is not looked at: the test sets no rule for what the
        // argument holds then.
        if (test.exact) {
            EXPECT_EQ(offset, test.offset);
        }
        // Set back before the lenient call, or the offset written by the strict one could hide
        // that this call wrote nothing.
        offset = 99;
        EXPECT_TRUE(text.offset(test.position, test.encoding, false, offset));
        EXPECT_EQ(offset, test.offset);
    }
    // Lenient does not mean that malformed input is accepted. A negative line, a fractional line,
    // a position with no character and an array in place of the object are refused, even with the
    // strict flag off.
    const lsp::LspText text("ab");
    std::size_t offset = 0;
    for (const char* position :
         {R"({"line": -1, "character": 0})", R"({"line": 0.5, "character": 0})", R"({"line": 0})",
          R"([0, 0])"}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(text.offset(json::parse(position), Encoding::Utf16, false, offset));
    }
}

// Two ways of counting lines meet here. The protocol ends a line at CR, LF or CR LF, so
// "a\rb\r\nc\nd" has four lines; the reader goes by line feeds alone and sees three, "a\rb", "c"
// and "d". Code that turns a line number from the reader into a protocol position has to go
// through the byte offset, because the two numbers differ after a lone CR.
TEST(LspText, CountsTheReadersLinesAtLineFeedsOnly) {
    const lsp::LspText text("a\rb\r\nc\nd");
    EXPECT_EQ(text.line_count(), 4u);
    EXPECT_EQ(text.reader_line_count(), 3u);
    EXPECT_EQ(text.reader_line_start(2), 5u);
    EXPECT_EQ(text.reader_line_end(1), 3u); // before CR LF
    EXPECT_EQ(text.reader_line_start(4), text.text().size());
    // A lone CR is exchanged for a feed, byte for byte, while CR LF is kept. The length stays the
    // same, so offsets into the result are still offsets into the original.
    EXPECT_EQ(lsp::lone_returns_as_feeds("a\rb\r\nc\r"), "a\nb\r\nc\n");
}

// ---- the handlers ----

// A server spoken to by calls, its compile thread running; what it sends
// is kept. Without a context (`compile` off) it diagnoses what the reader
// finds.
class Session {
  public:
    // The callback given to the server runs on the thread that sends: the test's own for an answer
    // made inside receive(), the compile thread for a pull answered later. It therefore stores the
    // message under the mutex and wakes a reply() that may be waiting.
    explicit Session(lsp::LspOptions options = {false, false})
        : server_(
              [this](const json& message) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  sent_.push_back(message);
                  sentSignal_.notify_all();
                  return true;
              },
              options),
          compiles_([this] { server_.run_compiles(); }) {}

    // The order matters. Ending the input lets run_compiles() return, and the join then waits for
    // that; joining first would wait on a loop nobody had told to stop, and destroying a thread
    // that is still joinable ends the process.
    ~Session() {
        server_.end_of_input();
        compiles_.join();
    }

    // Returns the whole reply, so that a test can read the capabilities from its "result". Most
    // tests call this first, because requests are refused and notifications dropped until it has
    // been done.
    json initialize(json capabilities = json::object(), json options = json::object()) {
        return call("initialize",
                    {{"capabilities", capabilities}, {"initializationOptions", options}});
    }

    // The reply to a request, which the handler sent before returning.
    json call(const std::string& method, json params = json::object()) {
        // Ids count up from 1 within a session. Tests that send a message by hand choose a string
        // id, or reuse 1 once its reply has been taken out.
        const int id = ++lastId_;
        server_.receive(
            json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        // No waiting here: a method whose handler answers later gives null. The diagnostic pulls
        // are for that reason sent through server().receive() and collected with reply(id, true).
        return reply(id, false);
    }

    // Without an id the message is a notification and gets no reply; a test sees its effect
    // through text(), sent() or a later request.
    void notify(const std::string& method, json params = json::object()) {
        server_.receive(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }

    // The reply to `id`, taken from what was sent; waiting for it when
    // `wait`, else null when there is none yet.
    json reply(const json& id, bool wait) {
        // A unique_lock, because wait_for has to release the mutex while it sleeps; otherwise the
        // callback could not store the very message being waited for.
        std::unique_lock<std::mutex> lock(mutex_);
        json found;
        // Serves both as the search and as the condition of the wait. The wait runs it under the
        // lock before sleeping and again after a wake-up, so a reply that came earlier is found at
        // once, and a wake-up caused by some other message goes back to waiting.
        const auto there = [&] {
            for (auto message = sent_.begin(); message != sent_.end(); ++message) {
                // Having no "method" is what tells a reply from a message the server sends on its
                // own, which might carry the same id. The id is compared as JSON, so the number 1
                // and the string "pull" both work.
                if (message->value("id", json()) == id && !message->contains("method")) {
                    found = *message;
                    // The reply is copied first and then taken out, so that a later message with
                    // the same id is not answered by the old one. Erasing invalidates the
                    // iterator, hence the return right after it.
                    sent_.erase(message);
                    return true;
                }
            }
            return false;
        };
        // The wait is bounded: if no reply comes within a minute the result is null and the test
        // fails on it, rather than hanging.
        if (wait)
            sentSignal_.wait_for(lock, std::chrono::seconds(60), there);
        else
            there();
        return found;
    }

    // The notifications of `method` sent so far.
    std::vector<json> sent(const std::string& method) {
        // Copies of the parameters are returned, so the caller can read them without the lock
        // while the compile thread goes on sending. Nothing is taken out, unlike in reply(): a
        // second call gives the earlier notifications again.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<json> found;
        for (const json& message : sent_) {
            if (message.value("method", "") == method)
                found.push_back(message["params"]);
        }
        return found;
    }

    // The version sent is 1; the change test follows it with 2, as a client raises the number with
    // its edits.
    void open(const std::string& text, const std::string& uri = kUri) {
        notify("textDocument/didOpen",
               {{"textDocument",
                 {{"uri", uri}, {"languageId", "glsl"}, {"version", 1}, {"text", text}}}});
    }

    // Reads the server's own copy of the document, which shows whether a notification took effect.
    // The text in parentheses stands for a document the server does not know, and so differs from
    // one that is open and empty.
    std::string text(const std::string& uri = kUri) {
        lsp::BlockDocument* document = server_.document(uri);
        return document != nullptr ? document->text().text.text() : "(not open)";
    }

    lsp::LspServer& server() { return server_; }

  private:
    // The order of the members is part of the design, as they are constructed from the top down.
    // The mutex, the signal and the list must exist before the server that may send into them, and
    // the thread comes last because it starts using the server as soon as it is made.
    std::mutex mutex_;
    std::condition_variable sentSignal_;
    std::vector<json> sent_;
    int lastId_ = 0;
    lsp::LspServer server_;
    std::thread compiles_;
};

// One entry of "contentChanges" with a range, whose end is not part of it: from 0:0 to 0:1 with
// "xx" turns "abc" into "xxbc", and equal ends make an insertion.
json change_range(int startLine, int startCharacter, int endLine, int endCharacter,
                  const std::string& text) {
    return {{"range",
             {{"start", {{"line", startLine}, {"character", startCharacter}}},
              {"end", {{"line", endLine}, {"character", endCharacter}}}}},
            {"text", text}};
}

// A row's `changes` go out as one notification, so they stand or fall together. An empty `changed`
// marks a refusal, which means that a change leaving an empty text cannot be described in this
// table.
struct ChangeCase {
    const char* title;
    std::string text;
    bool utf8; // offered, so agreed
    json changes;
    std::string changed; // the text after them, or "" when they are refused
};

// Positions in an edit must fit exactly, for a client and a server that disagree by one unit would
// drift apart from then on. A row is accepted as a whole or refused as a whole, and a refusal has
// to be told to the user.
TEST(LspHandlers, AppliesIncrementalChangesExactlyInTheAgreedEncoding) {
    // Changes build on one another: on "abc" the first puts "xx" for the a, giving "xxbc", and the
    // second removes characters 2 to 3 of that, the b, leaving "xxc". Read against the original
    // text, the second would have removed the c instead.
    const ChangeCase cases[] = {
        {"an insertion at the start", "ab\ncd", false, {change_range(0, 0, 0, 0, "x")}, "xab\ncd"},
        {"a deletion across lines", "ab\ncd\nef", false, {change_range(0, 1, 2, 1, "")}, "af"},
        {"after a surrogate pair, in UTF-16 units",
         "\U0001F600x\n",
         false,
         {change_range(0, 2, 0, 3, "y")},
         "\U0001F600y\n"},
        {"after a surrogate pair, in bytes",
         "\U0001F600x\n",
         true,
         {change_range(0, 4, 0, 5, "y")},
         "\U0001F600y\n"},
        {"in order: each on the text the one before left",
         "abc",
         false,
         {change_range(0, 0, 0, 1, "xx"), change_range(0, 2, 0, 3, "")},
         "xxc"},
        {"a whole text, then a range in it",
         "old",
         false,
         {{{"text", "new text"}}, change_range(0, 0, 0, 3, "old")},
         "old text"},
        {"a range, then a whole text that counts",
         "old",
         false,
         {change_range(0, 0, 0, 1, "x"), {{"text", "whole"}}},
         "whole"},
        {"after a lone CR", "a\rb\rc", false, {change_range(2, 0, 2, 1, "d")}, "a\rb\rd"},
        {"the line after CR LF, the CR kept",
         "a\r\nb",
         false,
         {change_range(1, 0, 1, 1, "c")},
         "a\r\nc"},
        {"at the very end", "ab\n", false, {change_range(1, 0, 1, 0, "c")}, "ab\nc"},
        {"inside a surrogate pair", "\U0001F600x", false, {change_range(0, 1, 0, 1, "y")}, ""},
        {"inside a UTF-8 sequence", "\u00fcx", true, {change_range(0, 1, 0, 1, "y")}, ""},
        {"past the line's end", "ab\ncd", false, {change_range(0, 3, 0, 3, "y")}, ""},
        {"a line past the last", "ab", false, {change_range(1, 0, 1, 0, "y")}, ""},
        {"the second of two does not fit: neither is applied",
         "ab",
         false,
         {change_range(0, 0, 0, 0, "x"), change_range(0, 9, 0, 9, "y")},
         ""},
        {"a change with no text",
         "ab",
         false,
         {{{"range", change_range(0, 0, 0, 0, "")["range"]}}},
         ""},
    };
    for (const ChangeCase& test : cases) {
        SCOPED_TRACE(test.title);
        // A session of its own for the row, because the encoding is agreed once, in initialize,
        // and a refused change must not carry over into the next row.
        Session session;
        session.initialize(test.utf8 ? json{{"general", {{"positionEncodings", {"utf-8"}}}}}
                                     : json::object());
        session.open(test.text);
        session.notify("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                                  {"contentChanges", test.changes}});
        const std::vector<json> shown = session.sent("window/showMessage");
        // On a refusal the text must be the one opened, even where the first of two changes would
        // have fitted, and exactly one message of type 1, an error, must have been shown.
        if (test.changed.empty()) {
            EXPECT_EQ(session.text(), test.text);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0]["type"], 1);
        } else {
            EXPECT_EQ(session.text(), test.changed);
            // The streamed part is evaluated only when the expectation fails, and then the list is
            // not empty, so reading its first element is valid.
            EXPECT_TRUE(shown.empty()) << shown[0].dump();
        }
    }
}

// The two flags bring the session into one of the protocol's states before `message` is sent: not
// initialized, running, or shut down.
struct RuleCase {
    const char* title;
    bool initialize;
    bool shutdown;
    json message;
    json answer; // the reply's "error"/"code", or its "result"
};

// The rules of the protocol's states, a handler's parameters, and the
// methods that are known.
TEST(LspHandlers, AnswersByTheProtocolsStatesAndRules) {
    // Builds a request with id 1. Null is itself a value under test for "params", so it cannot
    // mean that the member is left out; a discarded value stands for that instead.
    const auto request = [](const char* method, json params) {
        json message = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}};
        if (!params.is_discarded())
            message["params"] = params;
        return message;
    };
    const json none = json(json::value_t::discarded);
    const json document = {{"textDocument", {{"uri", kUri}}}};
    // The state is judged before the method: the same documentSymbol request gives null for an
    // unopened document while running, but an error once shut down. Exit is answered in whatever
    // state it comes. Shutdown takes no parameters and puts up with null or an array, where a
    // method that needs a document refuses an array with -32602.
    const RuleCase cases[] = {
        {"a request before initialize",
         false,
         false,
         request("shutdown", none),
         {{"code", -32002}}},
        {"initialize twice",
         true,
         false,
         request("initialize", json::object()),
         {{"code", -32600}}},
        {"an unknown method",
         true,
         false,
         request("textDocument/formatting", document),
         {{"code", -32601}}},
        {"a notification's method as a request",
         true,
         false,
         request("textDocument/didClose", document),
         {{"code", -32601}}},
        {"params an array for a method that takes an object",
         true,
         false,
         request("textDocument/documentSymbol", json::array()),
         {{"code", -32602}}},
        {"params without the document",
         true,
         false,
         request("textDocument/foldingRange", json::object()),
         {{"code", -32602}}},
        {"params null for shutdown",
         true,
         false,
         request("shutdown", nullptr),
         {{"result", nullptr}}},
        {"params an array for shutdown",
         true,
         false,
         request("shutdown", json::array()),
         {{"result", nullptr}}},
        {"a request after shutdown",
         true,
         true,
         request("textDocument/documentSymbol", document),
         {{"code", -32600}}},
        {"exit as a request, before initialize",
         false,
         false,
         request("exit", none),
         {{"result", nullptr}}},
        {"exit as a request, after shutdown",
         true,
         true,
         request("exit", nullptr),
         {{"result", nullptr}}},
        {"a document that is not open",
         true,
         false,
         request("textDocument/documentSymbol", document),
         {{"result", nullptr}}},
    };
    for (const RuleCase& test : cases) {
        SCOPED_TRACE(test.title);
        Session session;
        if (test.initialize)
            session.initialize();
        if (test.shutdown)
            session.call("shutdown");
        // Id 1 may have been used already by initialize, but its reply was taken out by call(), so
        // the one found below belongs to this message.
        session.server().receive(test.message);
        const json reply = session.reply(1, false);
        // Null is what reply() gives when nothing was sent. It is ruled out first, because the
        // fields read below exist only in a real reply.
        ASSERT_FALSE(reply.is_null()) << "no reply";
        if (test.answer.contains("code"))
            EXPECT_EQ(reply["error"]["code"], test.answer["code"]) << reply.dump();
        else
            EXPECT_EQ(reply["result"], test.answer["result"]) << reply.dump();
        // Checked for the rows without exit too: neither a shutdown nor a refused request may end
        // the server.
        EXPECT_EQ(session.server().finished(), test.message["method"] == "exit");
    }
}

// A notification has no reply to carry an error, so what is observed is that the document was not
// opened. The exit notification is the exception that still counts after shutdown.
TEST(LspHandlers, IgnoresNotificationsBeforeInitializeAndAfterShutdown) {
    Session early;
    early.open("#beginglsl codeblock a\n#endglsl\n");
    EXPECT_EQ(early.text(), "(not open)");
    Session late;
    late.initialize();
    late.call("shutdown");
    late.open("#beginglsl codeblock a\n#endglsl\n");
    EXPECT_EQ(late.text(), "(not open)");
    late.notify("exit", nullptr);
    EXPECT_TRUE(late.server().finished());
    // The status is 0 because a shutdown came before the exit.
    EXPECT_EQ(late.server().exit_status(), 0);
}

// What a client looks for before it sends a method (Neovim sends didOpen
// only with openClose, change and save set).
TEST(LspHandlers, AdvertisesEveryMethodOfTheTable) {
    Session session;
    const json capabilities = session.initialize()["result"]["capabilities"];
    // Compared as a whole, so a member added to or dropped from the sync options fails here.
    // Change kind 2 announces incremental edits, the kind the change test sends.
    EXPECT_EQ(capabilities["textDocumentSync"], json::parse(R"({"openClose": true, "change": 2,
                                                                "save": {"includeText": false}})"));
    for (const char* provider :
         {"documentSymbolProvider", "foldingRangeProvider", "completionProvider",
          "diagnosticProvider", "workspaceSymbolProvider", "hoverProvider", "definitionProvider",
          "declarationProvider", "referencesProvider", "documentHighlightProvider",
          "signatureHelpProvider", "codeActionProvider"})
        EXPECT_TRUE(capabilities.contains(provider)) << provider;
    EXPECT_EQ(capabilities["renameProvider"], json::parse(R"({"prepareProvider": true})"));
    // This session offered no encodings, and the protocol's default then holds.
    EXPECT_EQ(capabilities["positionEncoding"], "utf-16");
}

struct OutlineCase {
    const char* title;
    std::string text;
    json ranges; // of each block's symbol: [start line, end line, end character]
    json folds;  // [start line, end line] of each fold
};

// Lines and characters as the protocol counts them, whatever ends the lines.
TEST(LspHandlers, OutlinesAndFoldsBlocksAtTheProtocolsLines) {
    const OutlineCase cases[] = {
        {"line feeds", "x\n#beginglsl codeblock a\ny\n#endglsl\n", {{1, 3, 8}}, {{1, 3}}},
        {"CR LF", "x\r\n#beginglsl codeblock a\r\ny\r\n#endglsl\r\n", {{1, 3, 8}}, {{1, 3}}},
        {"lone CRs in the block and before it",
         "x\r\r\n#beginglsl codeblock a\ny\rz\n#endglsl",
         {{2, 5, 8}},
         {{2, 5}}},
        {"a block left open, to the end",
         "#beginglsl codeblock a\n\u00fcy",
         {{0, 1, 2}},
         json::array()},
    };
    for (const OutlineCase& test : cases) {
        SCOPED_TRACE(test.title);
        Session session;
        session.initialize();
        session.open(test.text);
        const json symbols = session.call("textDocument/documentSymbol",
                                          {{"textDocument", {{"uri", kUri}}}})["result"];
        // Symbols are reduced to the three numbers compared; the full answer is printed when they
        // differ.
        json ranges = json::array();
        for (const json& symbol : symbols)
            ranges.push_back({symbol["range"]["start"]["line"], symbol["range"]["end"]["line"],
                              symbol["range"]["end"]["character"]});
        EXPECT_EQ(ranges, test.ranges) << symbols.dump();
        const json folds = session.call("textDocument/foldingRange",
                                        {{"textDocument", {{"uri", kUri}}}})["result"];
        // Made an array from the start: a default json is null, which does not equal the empty
        // array expected where there are no folds.
        json lines = json::array();
        for (const json& fold : folds)
            lines.push_back({fold["startLine"], fold["endLine"]});
        EXPECT_EQ(lines, test.folds);
    }
}

// Pulled before the compile thread has them, diagnostics are sent when it
// does; a pull still waiting can be cancelled.
TEST(LspHandlers, AnswersAPullOnceTheDiagnosticsAreThere) {
    Session session;
    session.initialize();
    session.open("a\rb\n#endglsl\n");
    // Sent by hand under a string id, because call() would look for the reply at once and could
    // miss one that comes from the compile thread.
    session.server().receive(json{{"jsonrpc", "2.0"},
                                  {"id", "pull"},
                                  {"method", "textDocument/diagnostic"},
                                  {"params", {{"textDocument", {{"uri", kUri}}}}}});
    const json report = session.reply("pull", true);
    ASSERT_EQ(report["result"]["items"].size(), 1u) << report.dump();
    EXPECT_EQ(report["result"]["items"][0]["range"]["start"]["line"], 2);

    // Lets the work started by opening finish, so that the pull below concerns the diagnostics of
    // the save and not those of the open.
    session.server().wait_for_compiles();
    session.notify("textDocument/didSave", {{"textDocument", {{"uri", kUri}}}});
    // Between the save and its diagnostics, the pull waits; or it is answered
    // already, when the compile thread was quicker.
    session.server().receive(json{{"jsonrpc", "2.0"},
                                  {"id", "cancelled"},
                                  {"method", "textDocument/diagnostic"},
                                  {"params", {{"textDocument", {{"uri", kUri}}}}}});
    session.notify("$/cancelRequest", {{"id", "cancelled"}});
    const json cancelled = session.reply("cancelled", true);
    // Which reply comes depends on the race of the two threads, and both are right, but one must
    // come. "result" is tested first because "error" exists only in the other kind of reply.
    EXPECT_TRUE(cancelled.contains("result") || cancelled["error"]["code"] == -32800)
        << cancelled.dump();
}

// ---- the language, from the index ----

// A code block joined to a vertex shader, a fragment shader and a geometry
// shader; the vertex shader's main has characters of more bytes than UTF-16
// units before its names.
const std::string kShaders = "Notes.\n"
                             "#beginglsl codeblock common\n"
                             "#version 330 core\n"
                             "uniform float scale;\n"
                             "float shade(vec3 n, float k);\n"
                             "float shade(vec3 n, float k) { return dot(n, n) * k * scale; }\n"
                             "#endglsl\n"
                             "#beginglsl vertexshader vs\n"
                             "layout (location = 0) in vec3 pos;\n"
                             "out vec3 theColor;\n"
                             "void main() { /* \u00fc\U0001F600 */ theColor = pos * shade(pos, "
                             "2.0); gl_Position = vec4(pos, 1.0); }\n"
                             "#endglsl\n"
                             "#beginglsl fragmentshader fs\n"
                             "#version 330 core\n"
                             "in vec3 theColor;\n"
                             "out vec4 FragColor;\n"
                             "uniform sampler2D tex;\n"
                             "void main() { FragColor = texture(tex, theColor.xy) * vec4(theColor, "
                             "1.0); }\n"
                             "#endglsl\n"
                             "#beginglsl geometryshader gs\n"
                             "#version 330 core\n"
                             "layout(points) in;\n"
                             "layout(points, max_vertices = 1) out;\n"
                             "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"
                             "#endglsl\n";

// The nth (from 0) `needle` of kShaders; its first `length` bytes, when
// given, are the name.
struct Place {
    // Needles such as "shade(" take in the parenthesis to find just the uses as a function, and
    // `length` then cuts the name back out: {"shade(", 2, 5} is the third, the call in the vertex
    // shader. Left at 0, the whole needle is the name.
    const char* needle;
    int nth;
    std::size_t length = 0;
};

// The count goes through the whole text, across the blocks, so a use inserted into kShaders shifts
// the numbers of those after it. The check is an EXPECT because an ASSERT cannot stand in a
// function that returns a value.
std::size_t offset_of(const Place& place) {
    std::size_t at = kShaders.find(place.needle);
    for (int i = 0; i < place.nth && at != std::string::npos; ++i)
        at = kShaders.find(place.needle, at + 1);
    EXPECT_NE(at, std::string::npos) << place.needle << " #" << place.nth;
    return at;
}

// "LINE:CHARACTER-LINE:CHARACTER" of a Range.
std::string range_text(const json& range) {
    const auto point = [](const json& position) {
        return std::to_string(position["line"].get<int>()) + ":" +
               std::to_string(position["character"].get<int>());
    };
    return point(range["start"]) + "-" + point(range["end"]);
}

// The range of a place's needle, in `encoding`.
std::string place_range(const Place& place, Encoding encoding) {
    // Expected ranges are computed with the server's own LspText, so these tests lean on the
    // position tests above. The second "theColor" follows a comment whose two characters are six
    // bytes but three UTF-16 units: it starts at 10:24 in UTF-16 and 10:27 in UTF-8.
    const lsp::LspText text(kShaders);
    const std::size_t at = offset_of(place);
    return range_text(
        {{"start", text.position(at, encoding)},
         {"end",
          text.position(at + (place.length != 0 ? place.length : std::string(place.needle).size()),
                        encoding)}});
}

// Every "range" in an answer, in order.
void ranges_in(const json& answer, std::vector<std::string>& ranges) {
    // The answers differ in shape: a hover has one range, a definition gives locations, a rename
    // nests its edits under the document's address. Walking the whole value serves them all. A
    // range is noted before the values inside its object are visited, and null gives none.
    if (answer.is_object() && answer.contains("range") && answer["range"].is_object() &&
        answer["range"].contains("start"))
        ranges.push_back(range_text(answer["range"]));
    if (answer.is_structured()) {
        for (const json& item : answer)
            ranges_in(item, ranges);
    }
}

// A session with kShaders open, the programs joined or none, positions in
// `encoding`.
struct ShaderSession {
    // Joined, the program list is one program of two stages: the first is the code block common
    // put before vs, the second is fs. The geometry shader is in no program here.
    ShaderSession(bool joined, Encoding encoding) : encoding(encoding) {
        json capabilities = json::object();
        if (encoding == Encoding::Utf8)
            capabilities["general"] = {{"positionEncodings", {"utf-8"}}};
        json options = json::object();
        // The explicit json::array calls are needed: a braced list holding one pair of strings
        // would be read as an object with "common+vs" as its key.
        if (joined)
            options["programs"] = json::array({json::array({"common+vs", "fs"})});
        session.initialize(capabilities, options);
        session.open(kShaders);
    }

    // `plus` is in bytes, like the offsets, and becomes a character of the agreed encoding only
    // here. `more` is taken by value, so the table's row is not altered by the members added and
    // can be used again for the other encoding.
    json ask(const std::string& method, const Place& place, std::size_t plus,
             json more = json::object()) {
        const lsp::LspText text(kShaders);
        more["textDocument"] = {{"uri", kUri}};
        more["position"] = text.position(offset_of(place) + plus, encoding);
        return session.call(method, more);
    }

    Session session;
    Encoding encoding;
};

// The tables below run once for each encoding, with the same places; an answer given in the wrong
// units shows on the lines where the characters of several bytes come before the name.
const Encoding kEncodings[] = {Encoding::Utf16, Encoding::Utf8};

struct AskCase {
    const char* title;
    const char* method;
    Place at;
    std::size_t plus;          // bytes into the needle
    bool joined;               // with the program common+vs,fs
    json more;                 // more parameters
    std::vector<Place> ranges; // of the answer, in order
    std::string text; // in the hover's contents, the placeholder, the new texts or the error
};

// Brings the kinds of answer down to one string for the table: an error's message, a hover's
// contents, the name offered for renaming, or the new texts of a rename. An answer of locations,
// or null, gives "".
std::string answer_text(const json& reply) {
    if (reply.contains("error"))
        return reply["error"]["message"];
    const json& result = reply["result"];
    if (result.is_object() && result.contains("contents"))
        return result["contents"]["value"];
    if (result.is_object() && result.contains("placeholder"))
        return result["placeholder"];
    // Joined by spaces, one text for each edit, so "tone tone tone" also says that there are
    // three.
    std::string texts;
    if (result.is_object() && result.contains("changes")) {
        for (const json& edit : result["changes"][kUri])
            texts += (texts.empty() ? "" : " ") + edit["newText"].get<std::string>();
    }
    return texts;
}

// Hover, definition, declaration, references, highlights and rename, in
// either encoding, through the program's join and with each block alone.
TEST(LspLanguage, AnswersFromTheIndexThroughTheJoinsInEitherEncoding) {
    // Leaves out the places where the name is declared: of the five uses of theColor, the output
    // in vs and the input in fs go, and numbers 1, 3 and 4 stay.
    const json noDeclarations = {{"context", {{"includeDeclaration", false}}}};
    // The joined and unjoined rows on one place show what the program adds. The call of shade in
    // vs is resolved only through common, so alone it has no hover and no definition. An input is
    // tied to the output of the same name in the stage before: joined, theColor has five
    // references, alone the three in fs.
    const AskCase cases[] = {
        {"hover on a joined block's function",
         "textDocument/hover",
         {"shade(", 2},
         1,
         true,
         json::object(),
         {{"shade(", 2, 5}},
         "float shade(vec3 n, float k)\n\nin block common, line 6"},
        {"hover on it with each block alone: unknown",
         "textDocument/hover",
         {"shade(", 2},
         1,
         false,
         json::object(),
         {},
         ""},
        {"hover on a built-in variable of the stage",
         "textDocument/hover",
         {"gl_Position", 0},
         3,
         true,
         json::object(),
         {{"gl_Position", 0}},
         "out vec4 gl_Position\n\nbuilt-in"},
        {"hover on a built-in function: its signatures",
         "textDocument/hover",
         {"texture(", 0},
         0,
         true,
         json::object(),
         {{"texture", 0}},
         "vec4 texture(sampler2D, vec2)\n"},
        {"hover on an input",
         "textDocument/hover",
         {"theColor", 3},
         2,
         true,
         json::object(),
         {{"theColor", 3}},
         "in vec3 theColor\n\nin block fs, line 15"},
        {"definition in the joined code block: the body",
         "textDocument/definition",
         {"shade(", 2},
         4,
         true,
         json::object(),
         {{"shade(", 1, 5}},
         ""},
        {"declaration: the prototype",
         "textDocument/declaration",
         {"shade(", 2},
         4,
         true,
         json::object(),
         {{"shade(", 0, 5}},
         ""},
        {"no definition with each block alone",
         "textDocument/definition",
         {"shade(", 2},
         4,
         false,
         json::object(),
         {},
         ""},
        {"no definition of a built-in",
         "textDocument/definition",
         {"texture(", 0},
         1,
         true,
         json::object(),
         {},
         ""},
        {"references of an input: the output of the stage before too",
         "textDocument/references",
         {"theColor", 3},
         0,
         true,
         json::object(),
         {{"theColor", 0}, {"theColor", 1}, {"theColor", 2}, {"theColor", 3}, {"theColor", 4}},
         ""},
        {"references without the declarations",
         "textDocument/references",
         {"theColor", 3},
         0,
         true,
         noDeclarations,
         {{"theColor", 1}, {"theColor", 3}, {"theColor", 4}},
         ""},
        {"references with each block alone",
         "textDocument/references",
         {"theColor", 3},
         0,
         false,
         json::object(),
         {{"theColor", 2}, {"theColor", 3}, {"theColor", 4}},
         ""},
        {"highlights in the block only",
         "textDocument/documentHighlight",
         {"theColor", 1},
         8,
         true,
         json::object(),
         {{"theColor", 0}, {"theColor", 1}},
         ""},
        {"the name to rename",
         "textDocument/prepareRename",
         {"shade(", 2},
         0,
         true,
         json::object(),
         {{"shade(", 2, 5}},
         "shade"},
        {"no rename of a built-in",
         "textDocument/prepareRename",
         {"texture", 0},
         2,
         true,
         json::object(),
         {},
         ""},
        {"rename a function through the join",
         "textDocument/rename",
         {"shade(", 2},
         2,
         true,
         {{"newName", "tone"}},
         {{"shade(", 0, 5}, {"shade(", 1, 5}, {"shade(", 2, 5}},
         "tone tone tone"},
        {"rename an output: the next stage's input too",
         "textDocument/rename",
         {"theColor", 0},
         2,
         true,
         {{"newName", "tint"}},
         {{"theColor", 0}, {"theColor", 1}, {"theColor", 2}, {"theColor", 3}, {"theColor", 4}},
         "tint tint tint tint tint"},
        {"rename a built-in: refused",
         "textDocument/rename",
         {"texture", 0},
         2,
         true,
         {{"newName", "sample2"}},
         {},
         "only a name declared in the file can be renamed"},
        {"rename to a name GLSL keeps: refused",
         "textDocument/rename",
         {"shade(", 2},
         2,
         true,
         {{"newName", "gl_tone"}},
         {},
         "`gl_tone' cannot be a name in GLSL"},
        {"rename outside the blocks: refused",
         "textDocument/rename",
         {"Notes", 0},
         2,
         true,
         {{"newName", "x"}},
         {},
         "no name of a block is there"},
    };
    for (const Encoding encoding : kEncodings) {
        // Two sessions do for the whole table, as the questions leave the document as it was: a
        // rename answers with edits for the client to make and does not apply them.
        ShaderSession joined(true, encoding);
        ShaderSession alone(false, encoding);
        for (const AskCase& test : cases) {
            SCOPED_TRACE(std::string(test.title) + ", " + lsp::encoding_name(encoding));
            const json reply =
                (test.joined ? joined : alone).ask(test.method, test.at, test.plus, test.more);
            std::vector<std::string> found;
            // An error reply has no result; the null put in its place gives no ranges, as the
            // refused rows expect.
            ranges_in(reply.value("result", json()), found);
            std::vector<std::string> expected;
            for (const Place& place : test.ranges)
                expected.push_back(place_range(place, encoding));
            // The order is compared too, and it is the order of the places in the text.
            EXPECT_EQ(found, expected) << reply.dump();
            const std::string text = answer_text(reply);
            // The empty string needs a comparison of its own, since it is found in every text and
            // the search below would pass whatever came back.
            if (test.text.empty()) {
                EXPECT_EQ(text, "") << reply.dump();
            } else {
                EXPECT_NE(text.find(test.text), std::string::npos) << reply.dump();
            }
        }
    }
}

// The joins are those of the programs the configuration gives later too.
TEST(LspLanguage, FollowsTheProgramsOfANewConfiguration) {
    // Starts with no program, so the definition has to appear and vanish by the notifications
    // alone, with the document neither reopened nor changed.
    ShaderSession session(false, Encoding::Utf16);
    const auto definitions = [&] {
        std::vector<std::string> found;
        ranges_in(session.ask("textDocument/definition", {"shade(", 2}, 2)["result"], found);
        return found;
    };
    EXPECT_EQ(definitions(), std::vector<std::string>());
    // The programs are accepted both under the "vantorel" section, as here, and directly in
    // "settings", as in the next notification, where the empty list takes the join away again.
    session.session.notify(
        "workspace/didChangeConfiguration",
        {{"settings", {{"vantorel", {{"programs", json::array({json::array({"common+vs"})})}}}}}});
    EXPECT_EQ(definitions(),
              std::vector<std::string>{place_range({"shade(", 1, 5}, Encoding::Utf16)});
    session.session.notify("workspace/didChangeConfiguration",
                           {{"settings", {{"programs", json::array()}}}});
    EXPECT_EQ(definitions(), std::vector<std::string>());
}

// An empty `titles` means that no action may be offered.
struct ActionCase {
    const char* title;
    json context;
    std::vector<std::string> titles; // of the actions
};

// The diagnostics a client sends back are fixed, as the kinds it asks for
// allow; with none sent and none published (no compile here), nothing.
TEST(LspLanguage, OffersQuickFixesOfTheDiagnosticsTheClientSends) {
    const std::string text = "#beginglsl fragmentshader fs\n#version 330 core\nin vec3 theColor;\n"
                             "out vec4 c;\nvoid main() { c = vec4(theColr, 1.0); }\n#endglsl\n";
    const json undeclared = {
        {"range",
         {{"start", {{"line", 4}, {"character", 23}}}, {"end", {{"line", 4}, {"character", 30}}}}},
        {"severity", 1},
        {"message", "`theColr' undeclared"}};
    const std::vector<std::string> change = {"Change `theColr' to `theColor'"};
    // "only" filters by kind: the same diagnostic that gives a fix yields nothing when the client
    // asks for refactorings. The last row shows that without a diagnostic the mistake in the text
    // is not enough.
    const ActionCase cases[] = {
        {"the diagnostic sent", {{"diagnostics", {undeclared}}}, change},
        {"quick fixes asked for", {{"diagnostics", {undeclared}}, {"only", {"quickfix"}}}, change},
        {"other kinds asked for", {{"diagnostics", {undeclared}}, {"only", {"refactor"}}}, {}},
        {"none sent, none published", {{"diagnostics", json::array()}}, {}},
    };
    Session session;
    session.initialize();
    session.open(text);
    for (const ActionCase& test : cases) {
        SCOPED_TRACE(test.title);
        const json actions =
            session.call("textDocument/codeAction", {{"textDocument", {{"uri", kUri}}},
                                                     {"range", undeclared["range"]},
                                                     {"context", test.context}})["result"];
        // Looping over the answer gives no titles for an empty list and for null alike, so the
        // test does not fix which of the two stands for no actions.
        std::vector<std::string> titles;
        for (const json& action : actions) {
            titles.push_back(action["title"]);
            EXPECT_EQ(action["edit"]["changes"][kUri][0]["newText"], "theColor");
        }
        EXPECT_EQ(titles, test.titles) << actions.dump();
    }
}

// `offered` need not be complete, other labels may come with them; `notOffered` names those that
// would show a wrong stage, language version or place. A null `context` leaves the member out of
// the request.
struct CompletionCase {
    const char* title;
    Place at;
    std::size_t plus;
    json context;
    std::vector<std::string> offered;
    std::vector<std::string> notOffered;
};

TEST(LspLanguage, CompletesWhatTheBlocksLanguageAndJoinsOffer) {
    // Says that the completion was started by typing a space and not asked for by the user. The
    // two rows with it differ by place: after a space in code nothing of the index is wanted, but
    // after "#beginglsl " the block types are.
    const json afterSpace = {{"triggerKind", 2}, {"triggerCharacter", " "}};
    // `plus` puts the cursor behind what has been typed: 3 into "texture(" leaves "tex", which
    // fits the uniform tex and two built-ins but not theColor. The same "gl_" is completed
    // differently in vs and gs, so the stage of the block decides.
    const CompletionCase cases[] = {
        {"a function of the joined code block", {"shade(pos", 0}, 2, nullptr, {"shade"}, {}},
        {"a uniform and the built-ins of the language",
         {"texture(", 0},
         3,
         nullptr,
         {"tex", "texture", "textureSize"},
         {"theColor"}},
        {"a built-in of the geometry stage",
         {"EmitVertex", 0},
         4,
         nullptr,
         {"EmitVertex"},
         {"EmitStreamVertex"}}, // GLSL 4.00's
        {"built-in variables of the vertex stage",
         {"gl_Position", 0},
         3,
         nullptr,
         {"gl_Position", "gl_VertexID"},
         {"gl_in", "gl_FragCoord"}},
        {"built-in variables of the geometry stage",
         {"gl_in", 0},
         3,
         nullptr,
         {"gl_in", "gl_PrimitiveIDIn"},
         {"gl_VertexID"}},
        {"keywords and types", {"return", 0}, 3, nullptr, {"return"}, {}},
        {"nothing of the index after a space",
         {"FragColor = ", 0},
         12,
         afterSpace,
         {},
         {"FragColor", "texture", "vertexshader"}},
        {"the block types on a begin line",
         {"#beginglsl vertexshader", 0},
         11,
         afterSpace,
         {"vertexshader", "codeblock"},
         {"texture"}},
    };
    for (const Encoding encoding : kEncodings) {
        ShaderSession session(true, encoding);
        for (const CompletionCase& test : cases) {
            SCOPED_TRACE(std::string(test.title) + ", " + lsp::encoding_name(encoding));
            json more = json::object();
            if (!test.context.is_null())
                more["context"] = test.context;
            const json reply = session.ask("textDocument/completion", test.at, test.plus, more);
            // A set, so the checks below concern whether a label is there and not how often it was
            // sent.
            std::set<std::string> labels;
            for (const json& item : reply["result"]["items"])
                labels.insert(item["label"].get<std::string>());
            for (const std::string& label : test.offered)
                EXPECT_EQ(labels.count(label), 1u) << label << " not offered: " << reply.dump();
            for (const std::string& label : test.notOffered)
                EXPECT_EQ(labels.count(label), 0u) << label << " offered";
        }
    }
}

// `label` need only be contained in the signature's label, which lets a built-in be named as
// "texture(" without choosing one of its overloads.
struct SignatureCase {
    const char* title;
    Place at;
    std::size_t plus;
    std::string label; // of the active signature, or "" for no help
    int activeParameter;
    std::string parameter; // the active parameter's part of the label
};

TEST(LspLanguage, HelpsWithTheSignatureAndItsActiveParameter) {
    // The cursor's place among the commas gives the parameter: 11 bytes into "shade(pos, " is past
    // the comma, hence parameter 1, while 6 is just after the parenthesis, hence 0.
    const SignatureCase cases[] = {
        {"a joined block's function, the second argument",
         {"shade(pos, ", 0},
         11,
         "float shade(vec3 n, float k)",
         1,
         "float k"},
        {"the first argument", {"shade(pos, ", 0}, 6, "float shade(vec3 n, float k)", 0, "vec3 n"},
        {"a built-in function", {"texture(tex, ", 0}, 13, "texture(", 1, ""},
        {"no call", {"FragColor = ", 0}, 5, "", 0, ""},
    };
    for (const Encoding encoding : kEncodings) {
        ShaderSession session(true, encoding);
        for (const SignatureCase& test : cases) {
            SCOPED_TRACE(std::string(test.title) + ", " + lsp::encoding_name(encoding));
            const json help =
                session.ask("textDocument/signatureHelp", test.at, test.plus)["result"];
            // Outside a call the answer must be null and not an object with no signatures; the
            // fields read further down would not exist, so the row ends here.
            if (test.label.empty()) {
                EXPECT_TRUE(help.is_null()) << help.dump();
                continue;
            }
            ASSERT_TRUE(help.is_object()) << help.dump();
            EXPECT_EQ(help["activeParameter"], test.activeParameter);
            const json& signature = help["signatures"][help["activeSignature"].get<int>()];
            const std::string label = signature["label"];
            EXPECT_NE(label.find(test.label), std::string::npos) << label;
            // A parameter's label is a pair of offsets into the signature's label, the end not
            // included. For "float k" in "float shade(vec3 n, float k)" they are 20 and 27, and
            // substr wants the length, 27 - 20 = 7.
            const json& parameter = signature["parameters"][test.activeParameter]["label"];
            const std::string part =
                label.substr(parameter[0], parameter[1].get<int>() - parameter[0].get<int>());
            // Left empty for the built-in, whose row fixes the parameter's number but not its
            // text.
            if (!test.parameter.empty()) {
                EXPECT_EQ(part, test.parameter);
            }
        }
    }
}

// ---- a document's shaders ----

// Each text's block compiled and the one before it no longer used: the
// shaders of blocks gone are deleted, whatever the number of texts.
TEST(LspDocumentBuild, DeletesTheShadersOfBlocksNoLongerUsed) {
    need_offscreen_context();
    std::string error;
    ASSERT_TRUE(open_offscreen_context(GlUse::Compile, error)) << error;
    // Counts by asking about names one after another, so a shader with a name of 2000 or more
    // would be missed. The hundred texts have 200 blocks between them; a much larger number of
    // rounds would need a higher limit.
    const auto live_shaders = [] {
        int count = 0;
        for (GLuint name = 1; name < 2000; ++name)
            count += glIsShader(name) ? 1 : 0;
        return count;
    };
    // Counts are compared with this one, so shaders that other tests left in the context do not
    // matter.
    const int before = live_shaders();
    {
        // Lives in a scope of its own, so that its destructor has run before the last count is
        // taken.
        lsp::DocumentBuild build;
        lsp::LspSettings settings;
        // The fragment block's name and code change with the number while the vertex block stays
        // the same, so a round has one block that is new, one that is gone and one that could be
        // kept.
        for (int i = 0; i < 100; ++i) {
            const std::string value = std::to_string(i);
            auto text = std::make_shared<const lsp::DocumentText>(lsp::DocumentText{
                kUri, i,
                lsp::LspText("#beginglsl fragmentshader f" + value +
                             "\n#version 330 core\nout vec4 c;\nvoid main() { c = vec4(" + value +
                             "); }\n#endglsl\n#beginglsl vertexshader v\n#version 330 core\n"
                             "void main() { gl_Position = vec4(0.0); }\n#endglsl\n")});
            json diagnostics;
            ASSERT_TRUE(build.diagnose(
                text, settings, [] { return false; }, diagnostics));
            // Good shaders must give an empty array, not null; it also shows that both blocks
            // compiled, without which the count of shaders would prove little.
            EXPECT_EQ(diagnostics, json::array());
        }
        // A build that kept what it had compiled would be near a hundred here, one fragment shader
        // for each text, so 2 shows that the earlier ones were deleted along the way and not
        // merely at the end.
        EXPECT_EQ(live_shaders() - before, 2); // the last text's two blocks
    }
    EXPECT_EQ(live_shaders(), before); // and none once the document is gone
}

} // namespace
