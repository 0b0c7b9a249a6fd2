// vantorel-lsp spoken to through its pipes, as an editor does: the framing
// and JSON-RPC's errors, the exit statuses, the diagnostics of the real
// driver as the text changes, bursts of changes, documents closed while they
// compile, symbols, folds, completion, linked programs and large documents;
// and its message reader fed byte by byte.

#include "files.h"
#include "lsp_messages.h"
#include "lsp_pipe.h"
#include "lsp_text.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using lsp::json;

const std::string kServer = VANTOREL_LSP;
const double kDeadline = 60; // seconds: generous, for a loaded machine
const char* const kUri = "file:///shaders/scene.glsl";

// A vertex shader block with `x` undeclared on line 4 of the file (index 3),
// and a fragment shader block that compiles.
const std::string kBroken = "Free text.\n"
                            "#beginglsl vertexshader vs\n"
                            "#version 330 core\n"
                            "void main() { gl_Position = x; }\n"
                            "#endglsl\n"
                            "#beginglsl fragmentshader fs\n"
                            "#version 330 core\n"
                            "out vec4 color;\n"
                            "void main() { color = vec4(1.0); }\n"
                            "#endglsl\n";

// Replaces the first occurrence only. The text must hold from: otherwise find gives npos and
// replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Defined after kBroken because strings of one source file are initialized in order. The vertex
// shader's line becomes void main() { gl_Position = vec4(1.0); }, so both blocks compile.
const std::string kFixed = replaced(kBroken, "= x;", "= vec4(1.0);");

// A file that does not exist yet reads as an empty string, so the server's standard error can be
// polled before the child has created it.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search goes on one character after each find, so overlapping occurrences count too: aa is
// found twice in aaa.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A braced list whose elements are all pairs beginning with a string becomes a JSON object; other
// lists become arrays. The message builders below rely on this.
json request(int id, const std::string& method, json params = json::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// Without an id the message is a notification, which gets no reply. A test sees its effect through
// a publication, a message to show, the trace or the exit.
json note(const std::string& method, json params = json::object()) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

json text_document(const std::string& uri = kUri) {
    return {{"textDocument", {{"uri", uri}}}};
}

// Holds one server at a time and sorts what it sends. Publications and messages to show that
// arrive while a reply is awaited are set aside in publications_ and shown_, so call can be used
// between a change and its diagnostics without losing them. The trace on standard error, read
// through errors, tells which blocks were compiled. A test may call start again: that replaces the
// server and forgets what the former one sent.
class LspTest : public ::testing::Test {
  protected:
    void SetUp() override { need_offscreen_context(); }

    // Looks only at the last server started and at the output receive has read, so a test that
    // starts several and cares about each checks them itself. The reader's first fault is enough
    // to tell what went wrong.
    void TearDown() override {
        if (server_ && !server_->output_is_protocol())
            ADD_FAILURE() << "not protocol: " << server_->output_faults().front();
    }

    // Starts the server, without any display, and initializes it.
    void start(json options = json::object(), std::vector<std::string> environment = {},
               bool initialize = true, json capabilities = json::object()) {
        // Put in front of the caller's settings, which are applied in order, so that a test could
        // still set one of the two again.
        environment.insert(environment.begin(), {"DISPLAY", "WAYLAND_DISPLAY"});
        // What the former server left would otherwise be taken for the new one's. Request ids
        // begin at 1 again.
        publications_.clear();
        shown_.clear();
        lastId_ = 0;
        // A wrapper comes first, so it is the program that runs and it gets the server's path and
        // options as its last arguments. Without one the server itself is run.
        std::vector<std::string> command = wrapper_;
        command.insert(command.end(), {kServer, "--trace"});
        // The new server is forked before the assignment destroys the former one, which kills it.
        // The child truncates errFile_, so the trace counted by a test starts afresh.
        server_ = std::make_unique<LspPipe>(command, errFile_, environment, workFolder_);
        // This tells only that the fork worked. A program that could not be run exits with 127,
        // and is noticed when no reply to initialize comes.
        ASSERT_TRUE(server_->started());
        // Leaves a server that has not been initialized, for the test of what it refuses in that
        // state.
        if (!initialize)
            return;
        const json reply = call("initialize", {{"processId", nullptr},
                                               {"rootUri", nullptr},
                                               {"capabilities", capabilities},
                                               {"initializationOptions", options}});
        ASSERT_TRUE(reply.contains("result")) << reply.dump();
        // Kept for the tests that look at the capabilities the server announced.
        initializeResult_ = reply["result"];
        server_->send(note("initialized"));
    }

    // The next message that is neither a publication nor a message to show
    // (those are kept).
    json next_reply() {
        json message;
        while (server_->receive(message, kDeadline)) {
            // A reply has no method, so value gives an empty string and the message falls to the
            // middle branch and is returned.
            const std::string method = message.value("method", "");
            if (method == "window/showMessage")
                shown_.push_back(message["params"]["message"]);
            else if (method != "textDocument/publishDiagnostics")
                return message;
            else
                publications_.push_back(message["params"]);
        }
        // Reached at the deadline or at the end of the output. kDeadline is counted anew for each
        // message, not once for the whole wait.
        ADD_FAILURE() << "no reply in time";
        return json::object();
    }

    // Sends one request and takes the next reply as its answer, so no other request may be
    // outstanding. The id is compared to notice a reply that belongs to an earlier one. Whatever
    // was published before the reply is in publications_ afterwards, which several tests use to
    // tell what came first.
    json call(const std::string& method, json params = json::object()) {
        server_->send(request(++lastId_, method, std::move(params)));
        const json reply = next_reply();
        EXPECT_EQ(reply.value("id", json()), lastId_) << reply.dump();
        return reply;
    }

    // The next publication, kept ones first.
    json next_publication() {
        // The oldest kept one goes first, so that publications are seen in the order the server
        // sent them, whether or not a call came between.
        if (!publications_.empty()) {
            json first = publications_.front();
            publications_.erase(publications_.begin());
            return first;
        }
        json message;
        while (server_->receive(message, kDeadline)) {
            if (message.value("method", "") == "textDocument/publishDiagnostics")
                return message["params"];
            // Any other message fails the test here, though the wait goes on. Tests that expect
            // window/showMessage therefore read with server_->receive, or let call set it aside.
            ADD_FAILURE() << "unexpected " << message.dump();
        }
        ADD_FAILURE() << "no publication in time";
        return json::object();
    }

    // Only sends: the diagnostics have to be taken with next_publication, or they are found by a
    // later one.
    void open(const std::string& text, const std::string& uri = kUri, int version = 1) {
        server_->send(
            note("textDocument/didOpen",
                 {{"textDocument",
                   {{"uri", uri}, {"languageId", "glsl"}, {"version", version}, {"text", text}}}}));
    }

    // A content change without a range replaces the whole text. The innermost braces make one
    // object, and those around it the array the protocol asks for.
    void change(const std::string& text, int version, const std::string& uri = kUri) {
        server_->send(
            note("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                            {"contentChanges", {{{"text", text}}}}}));
    }

    std::string errors() const { return read_file(errFile_); }

    // Waits until standard error holds `part` `count` times.
    void wait_for_errors(const std::string& part, std::size_t count = 1) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(kDeadline);
        // The whole file is read again every 5 ms. This is how a test knows that a compile has
        // begun, which no protocol message tells.
        while (count_of(errors(), part) < count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Checked again after the loop, which also ends at the deadline; the failure then shows
        // all of standard error. Being in a function of its own, the assertion returns from here,
        // not from the test.
        ASSERT_GE(count_of(errors(), part), count) << errors();
    }

    // The first diagnostic of each text, the document changed to one after
    // the other; null for a text that has none.
    std::vector<json> first_diagnostics(const std::vector<std::string>& texts) {
        int version = 1;
        // The document is opened empty and that publication is taken off, so each text below is a
        // change of the same document. Text i, counted from 0, gets version i + 2.
        open("", kUri, version);
        next_publication();
        std::vector<json> firsts;
        for (const std::string& text : texts) {
            change(text, ++version);
            // Each publication is awaited before the next change, since the server merges changes
            // that come faster than it compiles, and a text could then go without diagnostics of
            // its own.
            const json published = next_publication();
            const json& diagnostics = published["diagnostics"];
            firsts.push_back(diagnostics.empty() ? json() : diagnostics[0]);
        }
        return firsts;
    }

    // Declared before errFile_, which is made from its path, and before server_. Members are
    // destroyed in reverse, so the server is ended while the folder object still exists.
    TempDir folder_;
    const std::string errFile_ = (folder_.path() / "err").string();
    std::unique_ptr<LspPipe> server_;
    // Filled by next_reply and emptied from the front by next_publication.
    std::vector<json> publications_;
    std::vector<std::string> shown_; // window/showMessage's messages, in order
    // The id last used. Tests that build a request themselves increment it too, so that ids stay
    // unique for one server.
    int lastId_ = 0;
    json initializeResult_;
    std::vector<std::string> wrapper_; // a program the server is run under, with its arguments
    std::string workFolder_;           // the server's working folder, when not this one
};

// A vertex shader of about 2 s to compile here (a macro of 2^19 terms),
// for what happens while one compiles; `edit` changes its text.
std::string slow_block(int edit = 0) {
    std::string text = "#beginglsl vertexshader slow\n#version 330 core\n#define a0 x\n";
    // Each macro doubles the one before it: a1 is (a0+a0) with two x, a2 has four, and a19 has
    // 524288. The text stays short while the expanded expression is huge.
    for (int i = 1; i <= 19; ++i)
        text += "#define a" + std::to_string(i) + " (a" + std::to_string(i - 1) + "+a" +
                std::to_string(i - 1) + ")\n";
    // The number stands in a comment inside the block. Another edit therefore makes the block's
    // text differ, so it is compiled again, at the same cost as before.
    return text + "uniform float x;\nvoid main() { gl_Position = vec4(a19); }\n// edit " +
           std::to_string(edit) + "\n#endglsl\n";
}

// ---- the message reader ----

TEST(LspMessageReader, ReadsMessagesFedByteByByteAndGoesOnAfterFaults) {
    // The good message must be no longer than the reader's limit below, or it would be refused as
    // well.
    const std::string good = lsp::frame(json{{"jsonrpc", "2.0"}, {"method", "m"}});
    // Each faulty piece is followed by something readable, so that the order of the kinds shows
    // where the reader found its way again. The 99 letters after the refused length must not give
    // faults of their own.
    const std::string stream = "Content-Type: x\r\n\r\n" + good +                    // no length
                               "Content-Length: 99\r\n\r\n" + std::string(99, 'a') + // too long
                               "Content-Length: 2\r\n\r\n{]" +                       // not JSON
                               "junk" + good + "\r\n" + good; // junk, line breaks
    // Bodies up to 50 bytes are taken, which makes the announced 99 too long.
    lsp::MessageReader reader(50);
    std::vector<lsp::Incoming::Kind> kinds;
    for (char c : stream) {
        reader.feed(&c, 1);
        lsp::Incoming incoming;
        // Drained after every byte: next must give nothing until a message or fault is complete,
        // and nothing twice.
        while (reader.next(incoming))
            kinds.push_back(incoming.kind);
    }
    using K = lsp::Incoming::Kind;
    // In the order of the stream: no length, the good message, the length 99, the body that is not
    // JSON, the junk, then the good message twice. The line break before the last one gives no
    // fault.
    const std::vector<K> expected = {K::BadFraming, K::Message, K::BadFraming, K::BadJson,
                                     K::BadFraming, K::Message, K::Message};
    EXPECT_EQ(kinds, expected);
}

// A body of exactly the largest length is taken; one byte more is refused,
// and so is a length no body has, and the reader goes on at the next header.
TEST(LspMessageReader, TakesABodyOfTheLargestLengthAndRefusesLonger) {
    const std::size_t kLargest = 64;
    const std::string body = R"({"jsonrpc": "2.0", "method": "m"})";
    // The body has 33 bytes, and 31 spaces fill it up to 64. White space after a JSON value is
    // allowed, so the padded body still parses and only its length decides.
    const std::string largest = body + std::string(kLargest - body.size(), ' ');
    const std::string good = lsp::frame(json{{"jsonrpc", "2.0"}, {"method", "next"}});
    struct Case {
        const char* title;
        std::string bytes;
        std::vector<lsp::Incoming::Kind> kinds;
    };
    using K = lsp::Incoming::Kind;
    // The body of 65 bytes is valid JSON too, so nothing but the limit refuses it. The three huge
    // lengths have no body behind them: the good message follows at once and must not be swallowed
    // as part of one. 2^63 is one more than a signed 64-bit integer holds, and the last length has
    // 23 digits where 2^64 has 20.
    const Case cases[] = {
        {"the largest", "Content-Length: 64\r\n\r\n" + largest + good, {K::Message, K::Message}},
        {"one byte more",
         "Content-Length: 65\r\n\r\n" + largest + " " + good,
         {K::BadFraming, K::Message}},
        {"10^12", "Content-Length: 1000000000000\r\n\r\n" + good, {K::BadFraming, K::Message}},
        {"2^63", "Content-Length: 9223372036854775808\r\n\r\n" + good, {K::BadFraming, K::Message}},
        {"past 2^64",
         "Content-Length: 99999999999999999999999\r\n\r\n" + good,
         {K::BadFraming, K::Message}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        lsp::MessageReader reader(kLargest);
        // All the bytes at once, so the reader has to find the next header in what it already
        // holds.
        reader.feed(test.bytes.data(), test.bytes.size());
        std::vector<K> kinds;
        lsp::Incoming incoming;
        while (reader.next(incoming))
            kinds.push_back(incoming.kind);
        EXPECT_EQ(kinds, test.kinds);
    }
}

// ---- the protocol ----

struct FaultCase {
    const char* title;
    std::string bytes;
    // The code of the JSON-RPC error expected.
    int code;
    // The id the error must carry: the request's own where it is usable, otherwise null. The batch
    // gets null although the request inside it has an id.
    json id;
};

// Takes the body as text and gives it a correct length, so that a body which is not JSON, or not a
// valid request, can be sent. lsp::frame takes a JSON value and could not express these.
std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// By JSON-RPC, -32700 is a parse error, -32600 an invalid request, -32601 an unknown method and
// -32602 invalid params. Faults of the framing are expected as parse errors as well. The last
// length, 268435457, is 2^28 + 1.
const FaultCase kFaults[] = {
    {"not JSON", framed("{\"jsonrpc\": \"2.0\", "), -32700, nullptr},
    {"a header without Content-Length", "Content-Type: application/json\r\n\r\n", -32700, nullptr},
    {"a length that is no number", "Content-Length: 1x\r\n\r\n", -32700, nullptr},
    {"bytes that are no header", "hello\r\n", -32700, nullptr},
    {"a batch", framed("[{\"jsonrpc\": \"2.0\", \"id\": 5, \"method\": \"shutdown\"}]"), -32600,
     nullptr},
    {"no jsonrpc member", framed("{\"id\": 7, \"method\": \"shutdown\"}"), -32600, 7},
    {"a method that is no string", framed("{\"jsonrpc\": \"2.0\", \"id\": 8, \"method\": 3}"),
     -32600, 8},
    {"params that are a number",
     framed("{\"jsonrpc\": \"2.0\", \"id\": \"p\", \"method\": \"m\", \"params\": 1}"), -32600,
     "p"},
    {"an unknown method", framed("{\"jsonrpc\": \"2.0\", \"id\": 9, \"method\": \"no/such\"}"),
     -32601, 9},
    // Were it taken, the server would be shut down and refuse what follows.
    {"a request whose id is null",
     framed("{\"jsonrpc\": \"2.0\", \"id\": null, \"method\": \"shutdown\"}"), -32600, nullptr},
    {"params that are an array, for a method that takes an object",
     framed("{\"jsonrpc\": \"2.0\", \"id\": 10, \"method\": \"textDocument/documentSymbol\", "
            "\"params\": []}"),
     -32602, 10},
    // A length no client means: the messages after it are still read.
    {"a Content-Length of 10^12", "Content-Length: 1000000000000\r\n\r\n", -32700, nullptr},
    {"a Content-Length of 2^63", "Content-Length: 9223372036854775808\r\n\r\n", -32700, nullptr},
    {"a Content-Length one above the largest body", "Content-Length: 268435457\r\n\r\n", -32700,
     nullptr},
};

TEST_F(LspTest, AnswersFaultsWithJsonRpcErrorsAndGoesOn) {
    start(json::object(), {}, false);
    // Sent before initialize, for which the protocol has the error -32002, server not initialized.
    const json early = call("textDocument/documentSymbol", text_document());
    EXPECT_EQ(early["error"]["code"], -32002) << early.dump();
    start();
    // One server goes through all the cases, so a fault that left bytes behind or changed its
    // state would show in a later one.
    for (const FaultCase& fault : kFaults) {
        SCOPED_TRACE(fault.title);
        server_->send_bytes(fault.bytes);
        // Not call, since the bytes carry an id of their own or none.
        const json reply = next_reply();
        EXPECT_EQ(reply["error"]["code"], fault.code) << reply.dump();
        EXPECT_EQ(reply["id"], fault.id);
        // A valid request after each fault shows that the server lives and reads in step again.
        // The document is not open, so the result may be null: only its presence is asked for.
        const json alive = call("textDocument/documentSymbol", text_document("file:///none"));
        EXPECT_TRUE(alive.contains("result")) << alive.dump();
    }
}

enum class Ending { Exit, ExitRequest, EndOfInput };

// One way to end the server and the exit status it must give.
struct EndCase {
    const char* title;
    bool shutdown;
    Ending ending;
    json params; // of shutdown and exit; a discarded value leaves them out
    int status;
};

// A discarded value is different from null, which one of the cases sends as params. It can
// therefore mark params that are left out altogether.
const json kNoParams = json(json::value_t::discarded);

TEST_F(LspTest, EndsWithTheStatusOfHowItWasEnded) {
    // The status is 0 when shutdown came first and 1 when it did not; whether exit is a
    // notification, a request or replaced by the end of the input makes no difference.
    const EndCase cases[] = {
        {"shutdown then exit", true, Ending::Exit, kNoParams, 0},
        {"exit alone", false, Ending::Exit, kNoParams, 1},
        {"shutdown then the end of the input", true, Ending::EndOfInput, kNoParams, 0},
        {"the end of the input", false, Ending::EndOfInput, kNoParams, 1},
        {"shutdown then exit as a request", true, Ending::ExitRequest, kNoParams, 0},
        {"exit as a request alone", false, Ending::ExitRequest, kNoParams, 1},
        // As Emacs eglot sends them.
        {"shutdown then exit with params null", true, Ending::Exit, nullptr, 0},
        {"shutdown then exit with params an empty array", true, Ending::Exit, json::array(), 0},
    };
    for (const EndCase& end : cases) {
        SCOPED_TRACE(end.title);
        start();
        // A document is opened and diagnosed first, so that the server ends after it has used the
        // driver and not merely after starting.
        open(kBroken);
        EXPECT_EQ(next_publication()["diagnostics"].size(), 1u);
        // request and note put an empty object in params, so it is replaced or erased here. The
        // message is taken by value and handed back changed.
        const auto with_params = [&](json message) {
            if (!end.params.is_discarded())
                message["params"] = end.params;
            else
                message.erase("params");
            return message;
        };
        if (end.shutdown) {
            server_->send(with_params(request(++lastId_, "shutdown")));
            const json reply = next_reply();
            EXPECT_EQ(reply["id"], lastId_);
            // The member must be there and be null. contains is asked first, because reading a
            // missing key of a const value is not defined.
            EXPECT_TRUE(reply.contains("result") && reply["result"].is_null()) << reply.dump();
        }
        // No reply is awaited after exit, not even when it is sent as a request: the exit status
        // is all that is checked.
        if (end.ending == Ending::Exit)
            server_->send(with_params(note("exit")));
        else if (end.ending == Ending::ExitRequest)
            server_->send(with_params(request(++lastId_, "exit")));
        else
            server_->close_input();
        EXPECT_EQ(server_->wait_exit(kDeadline), end.status);
        // Checked in the loop because TearDown sees only the server of the last case.
        EXPECT_TRUE(server_->output_is_protocol());
    }
}

TEST_F(LspTest, RefusesRequestsAfterShutdownButExits) {
    start();
    open(kBroken);
    // Taken off here, so that only the replies are left to read.
    next_publication();
    EXPECT_EQ(call("shutdown")["result"], nullptr);
    // After shutdown any request is an invalid one, a second shutdown and initialize included. The
    // params do not fit all three methods, but the refusal must come before they are looked at.
    for (const char* method : {"textDocument/documentSymbol", "shutdown", "initialize"}) {
        SCOPED_TRACE(method);
        const json reply = call(method, text_document());
        EXPECT_EQ(reply["error"]["code"], -32600) << reply.dump();
    }
    // The repeated requests must not have undone the first shutdown, so the status is still 0.
    server_->send(note("exit"));
    EXPECT_EQ(server_->wait_exit(kDeadline), 0);
}

TEST_F(LspTest, EndsWhenTheClientIsGone) {
    start();
    // Closed before the document is opened, so the server is sure to have something to write and
    // finds no reader for it.
    server_->close_output();
    open(kBroken); // its diagnostics cannot be written
    // No shutdown was sent, hence 1. The exit is awaited before standard error is read, so the
    // message is complete by then.
    EXPECT_EQ(server_->wait_exit(kDeadline), 1);
    EXPECT_NE(errors().find("vantorel-lsp: the client's end of the output is closed\n"),
              std::string::npos)
        << errors();
}

// ---- diagnostics ----

TEST_F(LspTest, PublishesTheDriversErrorsAtTheirLinesAndClearsThem) {
    start();
    open(kBroken);
    json published = next_publication();
    EXPECT_EQ(published["uri"], kUri);
    EXPECT_EQ(published["version"], 1);
    ASSERT_EQ(published["diagnostics"].size(), 1u) << published.dump();
    const json& error = published["diagnostics"][0];
    // Counted from 0, the error is in the fourth line. The 14 characters of void main() { and its
    // space, the 11 of gl_Position and the 3 of the equals sign with its spaces put x at 28.
    EXPECT_EQ(error["range"]["start"], json::parse(R"({"line": 3, "character": 28})"));
    EXPECT_EQ(error["severity"], 1);
    EXPECT_EQ(error["message"], "`x' undeclared");

    change(kFixed, 2);
    published = next_publication();
    EXPECT_EQ(published["version"], 2);
    // An empty list has to be published, not nothing: it is what makes the editor take the old
    // error away.
    EXPECT_EQ(published["diagnostics"], json::array());

    // Two lines more above: the error moves with its block.
    change("\n\n" + kBroken, 3);
    published = next_publication();
    ASSERT_EQ(published["diagnostics"].size(), 1u);
    EXPECT_EQ(published["diagnostics"][0]["range"]["start"],
              json::parse(R"({"line": 5, "character": 28})"));

    // The first save names a document that is not open and must give no message. The second makes
    // the server publish the diagnostics again, though the text is the same.
    server_->send(note("textDocument/didSave", text_document("file:///not/open.glsl")));
    server_->send(note("textDocument/didSave", text_document()));
    EXPECT_EQ(next_publication()["diagnostics"].size(), 1u);
    server_->send(note("textDocument/didClose", text_document()));
    // Closing clears the document's diagnostics in the same way, with an empty list under its URI.
    published = next_publication();
    EXPECT_EQ(published["uri"], kUri);
    EXPECT_EQ(published["diagnostics"], json::array());
}

// One text and what its first diagnostic must be.
struct TextCase {
    const char* title;
    std::string text;
    int line;     // of the first diagnostic, from 0
    int severity; // 1 error, 2 warning
    // A part of the message; more text may stand around it.
    std::string message;
};

TEST_F(LspTest, ReportsFileFormatErrorsAndLikelySlipsAtTheirLines) {
    const TextCase cases[] = {
        {"an end line without a block", "a\nb\n#endglsl\n", 2, 1, "Unexpected #endglsl"},
        {"a block left open, after one that does not compile",
         kBroken + "#beginglsl vertexshader open\n", 11, 1, "missing #endglsl"},
        {"an unknown type", "#beginglsl pixelshader p\n#endglsl\n", 0, 1,
         "Invalid shader type name `pixelshader'"},
        {"no name", "\n#beginglsl codeblock\n#endglsl\n", 1, 2, "the block has no name"},
        {"words after the name", "#beginglsl codeblock my block\n#endglsl\n", 0, 2,
         "the block is named `my'; what follows the name is ignored"},
        {"words after the name that end as the name does", "#beginglsl codeblock a a\n#endglsl\n",
         0, 2, "the block is named `a'; what follows the name is ignored"},
        // The protocol ends a line at a lone carriage return too.
        {"an end line after a lone carriage return", "a\rb\n#endglsl\n", 2, 1,
         "Unexpected #endglsl"},
        {"no name, after lone carriage returns", "\r\r#beginglsl codeblock\n#endglsl\n", 2, 2,
         "the block has no name"},
        {"a log line that names no line (after a #line of a macro), at the begin line",
         "\n#beginglsl vertexshader vs\n#version 330 core\n#define L 7\n#line L\n"
         "void main() { gl_Position = x; }\n#endglsl\n",
         1, 1, "0:7(29): error: `x' undeclared"},
    };
    start();
    std::vector<std::string> texts;
    for (const TextCase& text : cases)
        texts.push_back(text.text);
    // All texts are sent through one document before anything is checked, so each result also
    // shows that the diagnostics of the text before it are gone.
    const std::vector<json> firsts = first_diagnostics(texts);
    // The empty text had version 1 and the others followed, so the last version used is the number
    // of texts plus one. The next change must go above it.
    int version = static_cast<int>(texts.size()) + 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TextCase& text = cases[i];
        const json& first = firsts[i];
        SCOPED_TRACE(text.title);
        // An assertion, because the lines below index into the diagnostic and a null has no range.
        ASSERT_FALSE(first.is_null());
        EXPECT_EQ(first["range"]["start"]["line"], text.line) << first.dump();
        EXPECT_EQ(first["severity"], text.severity);
        const std::string message = first["message"];
        EXPECT_NE(message.find(text.message), std::string::npos) << message;
    }
    // The block before the open one is still compiled.
    change(kBroken + "#beginglsl vertexshader open\n", ++version);
    // One is the missing end line, the other the undeclared x in the first block.
    EXPECT_EQ(next_publication()["diagnostics"].size(), 2u);
}

// One line of a shader and the exact range and message of its error.
struct ColumnCase {
    const char* title;
    std::string line; // line 3 of the document (index 2), in a vertex shader
    json range;       // of the diagnostic
    std::string message;
};

// Columns count UTF-16 code units: "\u00fc" is one unit of two bytes, and
// "\U0001F600" two units (a surrogate pair) of four bytes.
TEST_F(LspTest, PutsTheDriversErrorsAtTheirColumnsInUtf16CodeUnits) {
    const ColumnCase cases[] = {
        {"the name the message quotes", "void main() { gl_Position = x; }",
         json::parse(R"({"start": {"line": 2, "character": 28},
                         "end": {"line": 2, "character": 29}})"),
         "`x' undeclared"},
        {"after a comment of characters beyond ASCII",
         "void main() { /* \u00fc\U0001F600 */ gl_Position = x; }",
         json::parse(R"({"start": {"line": 2, "character": 38},
                         "end": {"line": 2, "character": 39}})"),
         "`x' undeclared"},
        {"a preprocessor error", "  #error stop here",
         json::parse(R"({"start": {"line": 2, "character": 2},
                         "end": {"line": 2, "character": 18}})"),
         "preprocessor: #error stop here"},
        // The compiler, as the protocol, ends a line at a lone carriage return.
        {"after lines ended by lone carriage returns",
         "// one\r// two\rvoid main() { gl_Position = x; }",
         json::parse(R"({"start": {"line": 4, "character": 28},
                         "end": {"line": 4, "character": 29}})"),
         "`x' undeclared"},
        {"a line ended by CR LF, without the CR", "  #error stop here\r",
         json::parse(R"({"start": {"line": 2, "character": 2},
                         "end": {"line": 2, "character": 18}})"),
         "preprocessor: #error stop here"},
    };
    start();
    std::vector<std::string> texts;
    for (const ColumnCase& column : cases)
        texts.push_back("#beginglsl vertexshader vs\n#version 330 core\n" + column.line +
                        "\n#endglsl\n");
    // Each line is set between the same two lines above and an end line below, so it begins at
    // index 2.
    const std::vector<json> firsts = first_diagnostics(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(cases[i].title);
        ASSERT_FALSE(firsts[i].is_null());
        // Start and end are compared together, so a range that begins rightly but covers too much
        // fails as well.
        EXPECT_EQ(firsts[i]["range"], cases[i].range) << firsts[i].dump();
        EXPECT_EQ(firsts[i]["message"], cases[i].message);
    }
}

// A whole line, as the begin line's warning covers it, ends before CR LF.
TEST_F(LspTest, LeavesTheCarriageReturnOfCrLfOutOfALinesRange) {
    start();
    // The block has no name, which gives a warning over its whole begin line. That line has 20
    // characters, 10 for #beginglsl, a space and 9 for codeblock; with the carriage return the
    // range would end at 21.
    open("\r\n#beginglsl codeblock\r\n#endglsl\r\n");
    const json published = next_publication();
    ASSERT_EQ(published["diagnostics"].size(), 1u) << published.dump();
    EXPECT_EQ(published["diagnostics"][0]["range"],
              json::parse(R"({"start": {"line": 1, "character": 0},
                                                                 "end": {"line": 1, "character": 20}})"));
}

// One value for a document's version and whether the server takes it.
struct VersionCase {
    const char* title;
    // Kept as text and parsed when it is sent, so that the number keeps the form given here: 1e30
    // is a floating-point number, the others integers, a fraction or a string.
    std::string version; // as JSON
    bool taken;
};

// Versions are integers; another number has no defined conversion to one.
TEST_F(LspTest, RefusesAVersionThatIsNoIntegerAndPublishesTheOthers) {
    // The largest value taken is 2^63 - 1, the end of the signed 64-bit range. 2^64 - 1 is an
    // integer too but lies beyond it, so it is refused.
    const VersionCase cases[] = {
        {"1e30", "1e30", false},
        {"2^64 - 1", "18446744073709551615", false},
        {"a fraction", "2.5", false},
        {"a string", "\"7\"", false},
        {"the largest", "9223372036854775807", true},
        {"below zero", "-5", true},
    };
    start();
    for (const VersionCase& version : cases) {
        SCOPED_TRACE(version.title);
        json opened =
            note("textDocument/didOpen",
                 {{"textDocument", {{"uri", kUri}, {"languageId", "glsl"}, {"text", kBroken}}}});
        // Put in afterwards, since it is parsed from text and may be of any JSON type.
        opened["params"]["textDocument"]["version"] = json::parse(version.version);
        server_->send(opened);
        json message;
        // Read directly, because either kind of message may come and next_publication would report
        // a message to show as a failure.
        ASSERT_TRUE(server_->receive(message, kDeadline));
        if (version.taken) {
            EXPECT_EQ(message["method"], "textDocument/publishDiagnostics");
            // The version must come back as exactly the number that was sent, without rounding at
            // the end of the range.
            EXPECT_EQ(message["params"]["version"], json::parse(version.version)) << message.dump();
        } else {
            EXPECT_EQ(message["method"], "window/showMessage") << message.dump();
            // Type 1 is an error in the protocol.
            EXPECT_EQ(message["params"]["type"], 1);
            EXPECT_NE(message["params"]["message"].get<std::string>().find("version"),
                      std::string::npos);
        }
    }
    // A refused open opens nothing.
    server_->send(note("textDocument/didOpen", {{"textDocument",
                                                 {{"uri", "file:///never.glsl"},
                                                  {"languageId", "glsl"},
                                                  {"version", 1e30},
                                                  {"text", kBroken}}}}));
    json message;
    ASSERT_TRUE(server_->receive(message, kDeadline));
    EXPECT_EQ(message["method"], "window/showMessage") << message.dump();
    // A null result means that no such document is open, so the refused text was not kept under
    // some other version.
    EXPECT_EQ(call("textDocument/documentSymbol", text_document("file:///never.glsl"))["result"],
              nullptr);
}

TEST_F(LspTest, AppliesAllTheChangesOfANotificationInOrder) {
    start();
    open(kFixed);
    next_publication();
    // Whole texts: the last counts.
    server_->send(note("textDocument/didChange",
                       {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                        {"contentChanges", {{{"text", kBroken}}, {{"text", kFixed}}}}}));
    // One publication for the notification as a whole, under its version: the broken text in the
    // middle is not reported.
    json published = next_publication();
    EXPECT_EQ(published["version"], 2);
    EXPECT_EQ(published["diagnostics"], json::array());
    // Ranges, each in the text the one before left: "vec4(1.0)" of line 3
    // becomes "x", then a line goes in above it.
    const json range = json::parse(R"({"start": {"line": 3, "character": 28},
                                       "end": {"line": 3, "character": 37}})");
    const json top = json::parse(R"({"start": {"line": 0, "character": 0},
                                     "end": {"line": 0, "character": 0}})");
    server_->send(note("textDocument/didChange",
                       {{"textDocument", {{"uri", kUri}, {"version", 3}}},
                        {"contentChanges",
                         {{{"range", range}, {"text", "x"}}, {{"range", top}, {"text", "\n"}}}}}));
    published = next_publication();
    ASSERT_EQ(published["diagnostics"].size(), 1u) << published.dump();
    EXPECT_EQ(published["diagnostics"][0]["range"]["start"],
              json::parse(R"({"line": 4, "character": 28})"));
}

// A slow block edited faster than it compiles does not keep another
// document from its diagnostics: their turns alternate, and each stale
// text of the slow one is dropped after the shader under way.
TEST_F(LspTest, ServesEveryDocumentWhileAnotherCompilesSlowly) {
    const std::string slowUri = "file:///a/slow.glsl"; // served first when both wait
    const std::string fastUri = "file:///b/fast.glsl";
    start();
    open(slow_block(), slowUri);
    // The fast document is opened only once the slow compile is under way, so it has to wait for
    // its turn.
    wait_for_errors("compiling slow");
    open(kBroken, fastUri);
    bool fastPublished = false;
    // At most 40 edits half a second apart, some 20 seconds. The loop ends as soon as the fast
    // document has been served.
    for (int edit = 1; edit <= 40 && !fastPublished; ++edit) {
        change(slow_block(edit), edit + 1, slowUri);
        json message;
        // The time of the next edit. Until then messages are read, and receive gets just the
        // seconds that are left.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (
            !fastPublished &&
            server_->receive(
                message,
                std::chrono::duration<double>(next - std::chrono::steady_clock::now()).count())) {
            // Publications of the slow document may come in between and are passed over; only
            // another kind of message is wrong.
            ASSERT_EQ(message.value("method", ""), "textDocument/publishDiagnostics");
            if (message["params"]["uri"] == fastUri) {
                EXPECT_EQ(message["params"]["diagnostics"].size(), 1u);
                fastPublished = true;
            }
        }
    }
    EXPECT_TRUE(fastPublished)
        << "no diagnostics of the fast document while the slow one is edited";
}

TEST_F(LspTest, CompilesAgainOnlyTheBlocksWhoseTextChanged) {
    std::string text;
    for (int i = 1; i <= 5; ++i) {
        // Every block has a colour of its own, so no two have the same text. Each takes 5 lines.
        text += "#beginglsl fragmentshader block" + std::to_string(i) +
                "\n#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0." + std::to_string(i) +
                "); }\n#endglsl\n";
    }
    start();
    open(text);
    // Awaited before the trace is counted, so that the compiles of this text are done.
    next_publication();
    EXPECT_EQ(count_of(errors(), "compiling block"), 5u);
    // A line above them all, and block 3's text changed: block 3 is compiled.
    change("// a comment\n" + replaced(text, "c = vec4(0.3);", "c = y;"), 2);
    const json published = next_publication();
    ASSERT_EQ(published["diagnostics"].size(), 1u);
    // The comment line, two blocks of 5 lines, and the fourth line of block 3: 1 + 10 + 3 = 14.
    EXPECT_EQ(published["diagnostics"][0]["range"]["start"]["line"], 1 + 2 * 5 + 3);
    // Five from the first text and one from the second. The blocks that only moved down a line are
    // not compiled again.
    EXPECT_EQ(count_of(errors(), "compiling block"), 6u);
    // With the space after the name, the count is of this block alone: it was compiled once for
    // each text.
    EXPECT_EQ(count_of(errors(), "compiling block3 "), 2u);
}

// Each text of the burst has its error on a line of its own: the line tells
// which text a publication is of.
std::string burst_text(int version) {
    return std::string(static_cast<std::size_t>(version % 50), '\n') + kBroken;
}

TEST_F(LspTest, MergesABurstOfChangesAndNeverPublishesAnOlderText) {
    start();
    open(kFixed);
    next_publication();
    const int kChanges = 1000;
    std::string burst;
    for (int version = 2; version <= kChanges + 1; ++version) {
        // Collected in one string and sent at once, so changes can pile up at the server while it
        // compiles. Sent singly with waits between them, there would be nothing to merge.
        burst += lsp::frame(note("textDocument/didChange",
                                 {{"textDocument", {{"uri", kUri}, {"version", version}}},
                                  {"contentChanges", {{{"text", burst_text(version)}}}}}));
    }
    server_->send_bytes(burst);
    int last = 1;
    // Versions may be skipped, but the last, 1001, has to be published for the loop to end.
    while (last < kChanges + 1) {
        const json published = next_publication();
        // An assertion, since next_publication gives an empty object at its deadline, and the loop
        // would go on without an end.
        ASSERT_TRUE(published.contains("version")) << published.dump();
        const int version = published["version"];
        EXPECT_GT(version, last) << "published after a newer text";
        ASSERT_EQ(published["diagnostics"].size(), 1u);
        EXPECT_EQ(published["diagnostics"][0]["range"]["start"]["line"], 3 + version % 50);
        last = version;
    }
    // Nothing more comes for the burst before this reply.
    EXPECT_TRUE(call("textDocument/documentSymbol", text_document()).contains("result"));
    // call would have set aside a publication that came before its reply, so an empty list shows
    // that the newest text was published last and once.
    EXPECT_TRUE(publications_.empty());
    // Fewer than 250 compiles of the vertex block for 1000 changes. The one of the opened text is
    // counted as well.
    EXPECT_LT(count_of(errors(), "compiling vs"), static_cast<std::size_t>(kChanges / 4));
}

TEST_F(LspTest, ClosesADocumentWhileItCompiles) {
    std::string text;
    // A thousand blocks with a number of their own in each, so that every one needs its own
    // compile and there is time to close the document among them.
    for (int i = 0; i < 1000; ++i)
        text += "#beginglsl vertexshader v" + std::to_string(i) +
                "\n#version 330 core\nvoid main() { gl_Position = vec4(" + std::to_string(i) +
                "); }\n#endglsl\n";
    start();
    open(text);
    // Closed once the compiles have begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The trace tells when the first block is under way. Closed before that, the document might
    // not be compiled at all and the test would show nothing.
    while (errors().find("compiling v") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server_->send(note("textDocument/didClose", text_document()));
    // The reply comes after the close has been handled, hence the null result. What was published
    // up to then is set aside by call.
    const json symbols = call("textDocument/documentSymbol", text_document());
    EXPECT_EQ(symbols["result"], nullptr);
    ASSERT_FALSE(publications_.empty());
    // The last word on the document must be the empty list, which removes any diagnostics
    // published before it.
    EXPECT_EQ(publications_.back()["diagnostics"], json::array());
    // Some blocks were left out, so the work stopped when the document was closed.
    EXPECT_LT(count_of(errors(), "compiling v"), 1000u);
    EXPECT_EQ(call("shutdown")["result"], nullptr);
}

TEST_F(LspTest, ServesADocumentOfTenMegabytes) {
    const std::string filler(99, 'x');
    std::string text = kBroken;
    // The shift is done before the comparison, so the limit is 10 times 2^20 bytes, 10485760. At
    // 100 bytes a line that makes over a hundred thousand lines.
    while (text.size() < 10u << 20)
        text += filler + "\n";
    start();
    open(text);
    const json published = next_publication();
    ASSERT_EQ(published["diagnostics"].size(), 1u);
    // The filler follows the blocks and is free text, so the error stays where it is in kBroken
    // and the outline still has the two blocks.
    EXPECT_EQ(published["diagnostics"][0]["range"]["start"]["line"], 3);
    EXPECT_EQ(call("textDocument/documentSymbol", text_document())["result"].size(), 2u);
}

// The two shaders of one program and all that must be reported about them.
struct LinkCase {
    const char* title;
    std::string vertex;   // the vertex block's text, after the code block common
    std::string fragment; // the fragment block's text
    // Each diagnostic: "LINE:CHARACTER SEVERITY MESSAGE", from 0.
    std::vector<std::string> diagnostics;
};

// A linker's line about a variable is at its declaration in every shader
// that declares it; a program that does not link says so at the begin lines
// of its shaders, with the lines that name no variable.
TEST_F(LspTest, PublishesLinkErrorsAtTheNamesAndTheBeginLinesOfTheProgramsShaders) {
    const std::string common = "#beginglsl codeblock common\n#version 330 core\n#endglsl\n";
    const std::string noLink = "the program common+vs,fs does not link";
    // In the first case v stands after out and vec3 with their spaces, at 4:9, and after in and
    // vec4 at 9:8. Severity 1 is an error and 2 a warning: the unwritten input is only warned
    // about, since the program links, and so nothing is said at the begin lines. The missing main
    // belongs to no variable, so its line is added to the message at the begin lines.
    const LinkCase cases[] = {
        {"an output and an input of two types",
         "out vec3 v;\nvoid main() { v = vec3(0.0); gl_Position = vec4(0.0); }\n",
         "#version 330 core\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n",
         {"4:9 1 vertex shader output `v' declared as type `vec3', but fragment shader input "
          "declared as type `vec4'",
          "9:8 1 vertex shader output `v' declared as type `vec3', but fragment shader input "
          "declared as type `vec4'",
          "3:0 1 " + noLink, "7:0 1 " + noLink}},
        {"an input the previous stage does not write: it links",
         "out vec3 v;\nvoid main() { v = vec3(0.0); gl_Position = vec4(0.0); }\n",
         "#version 330 core\nin vec3 v;\nin vec3 n;\nout vec4 c;\nvoid main() { c = vec4(v + n, "
         "1.0); }\n",
         {"10:8 2 fragment shader varying n not written by vertex shader"}},
        {"a uniform of two types",
         "uniform float u;\nvoid main() { gl_Position = vec4(u); }\n",
         "#version 330 core\nuniform vec2 u;\nout vec4 c;\nvoid main() { c = vec4(u, 0.0, 1.0); "
         "}\n",
         {"4:14 1 uniform `u' declared as type `vec2' and type `float'",
          "9:13 1 uniform `u' declared as type `vec2' and type `float'", "3:0 1 " + noLink,
          "7:0 1 " + noLink}},
        {"no main, which is no variable: at the begin lines",
         "void main() { gl_Position = vec4(0.0); }\n",
         "#version 330 core\nout vec4 c;\nvoid f() { c = vec4(0.0); }\n",
         {"3:0 1 " + noLink + ":\nerror: fragment shader lacks `main'",
          "6:0 1 " + noLink + ":\nerror: fragment shader lacks `main'"}},
    };
    for (const LinkCase& test : cases) {
        SCOPED_TRACE(test.title);
        // One program of two shaders, the first of which is the code block common joined with vs.
        // json::array is spelled out because a braced list that holds one pair of strings would
        // become an object.
        start({{"programs", json::array({json::array({"common+vs", "fs"})})}});
        open(common + "#beginglsl vertexshader vs\n" + test.vertex +
             "#endglsl\n#beginglsl fragmentshader fs\n" + test.fragment + "#endglsl\n");
        const json published = next_publication();
        std::vector<std::string> found;
        for (const json& diagnostic : published["diagnostics"])
            found.push_back(std::to_string(diagnostic["range"]["start"]["line"].get<int>()) + ":" +
                            std::to_string(diagnostic["range"]["start"]["character"].get<int>()) +
                            " " + std::to_string(diagnostic["severity"].get<int>()) + " " +
                            diagnostic["message"].get<std::string>());
        // The whole list is compared, so the order counts and nothing more may be reported.
        EXPECT_EQ(found, test.diagnostics) << published.dump();
    }
}

// ---- quick fixes and defines ----

// `text` with the TextEdits of a WorkspaceEdit's changes of `uri` made, in
// UTF-16 positions of the text as it was.
std::string applied(const std::string& text, const json& edit, const std::string& uri = kUri) {
    // Made from the text before any edit, since all positions of a WorkspaceEdit refer to that
    // text.
    const lsp::LspText lines(text);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::vector<std::string> texts;
    for (const json& change : edit["changes"][uri]) {
        std::size_t start = 0, end = 0;
        EXPECT_TRUE(lines.offset(change["range"]["start"], lsp::Encoding::Utf16, true, start));
        EXPECT_TRUE(lines.offset(change["range"]["end"], lsp::Encoding::Utf16, true, end));
        // ranges and texts run in parallel: one index names an edit's place and its new text.
        ranges.push_back({start, end});
        texts.push_back(change["newText"]);
    }
    std::string result = text;
    std::vector<std::size_t> order(ranges.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // From the last edit to the first, so that a replacement leaves the offsets of those still to
    // come valid. With edits at 10 and at 40, making the one at 10 first would shift the other.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return ranges[a].first > ranges[b].first; });
    for (std::size_t i : order)
        result.replace(ranges[i].first, ranges[i].second - ranges[i].first, texts[i]);
    return result;
}

// A text with a known diagnostic, and the fix that must be offered for it.
struct FixCase {
    const char* title;
    // The programs setting, or null when the case needs no linking.
    json programs;
    std::string text;
    std::string message; // of the diagnostic to fix
    std::string fix;     // its title, or "" for none
    std::string fixed;   // a part of the text the fix makes
};

// Each fix is offered for its diagnostic, as a client asks (the diagnostics
// of the line sent back), and applied, its diagnostic goes.
TEST_F(LspTest, OffersQuickFixesThatMakeTheirDiagnosticsGo) {
    // The beginning of a fragment block, without main and end line, which each case adds for
    // itself.
    const std::string fragment = "#beginglsl fragmentshader fs\n#version 330 core\n"
                                 "in vec3 theColor;\nout vec4 FragColor;\n";
    const std::string vertex330 = "#beginglsl vertexshader vs\n#version 330 core\n"
                                  "layout (location = 0) in vec3 pos;\n";
    // Each program is a list of shaders, and the setting a list of programs. Written as plain
    // braces, the pair of names would turn into an object with the member vs.
    const json program = json::array({json::array({"vs", "fs"})});
    // The cases cover a wrong letter, two letters swapped, a name with nothing near it, a missing
    // #version, and varyings the vertex shader does not supply. Characters beyond ASCII stand
    // before the first misspelt name, so its edit lands rightly only when positions are counted in
    // UTF-16. Where the output is not declared, one fix has to make two changes, the declaration
    // after #version and the assignment at the start of main. For a joined shader #version belongs
    // in the code block, whose text comes first.
    const FixCase cases[] = {
        {"an undeclared name one letter away from a declared one", nullptr,
         fragment + "void main() { /* \u00fc\U0001F600 */ FragColor = vec4(theColr, 1.0); }\n"
                    "#endglsl\n",
         "`theColr' undeclared", "Change `theColr' to `theColor'", "vec4(theColor, 1.0)"},
        {"a function of a name two letters swapped", nullptr,
         fragment + "void main() { FragColor = vec4(nromalize(theColor), 1.0); }\n#endglsl\n",
         "no function with name 'nromalize'", "Change `nromalize' to `normalize'",
         "vec4(normalize(theColor)"},
        {"an undeclared name that no declared one is near", nullptr,
         fragment + "void main() { FragColor = vec4(zzzzzz, 1.0); }\n#endglsl\n",
         "`zzzzzz' undeclared", "", ""},
        {"a block without #version, in and out being 1.30's", nullptr,
         "#beginglsl vertexshader vs\nin vec3 pos;\nout vec3 theColor;\n"
         "void main() { gl_Position = vec4(pos, 1.0); theColor = pos; }\n#endglsl\n" +
             fragment + "void main() { FragColor = vec4(theColor, 1.0); }\n#endglsl\n",
         "`in' qualifier in declaration of `pos' only valid for function parameters in GLSL 1.10",
         "Insert `#version 330 core' at the top of vs",
         "#beginglsl vertexshader vs\n#version 330 core\nin vec3 pos;"},
        {"the #version at the top of the code block a shader is joined to",
         json::array({json::array({"common+vs", "fs"})}),
         "#beginglsl codeblock common\nfloat halve(float x) { return x / 2.0; }\n#endglsl\n"
         "#beginglsl vertexshader vs\nout vec3 theColor;\n"
         "void main() { gl_Position = vec4(halve(1.0)); theColor = vec3(0.0); }\n#endglsl\n" +
             fragment + "void main() { FragColor = vec4(theColor, 1.0); }\n#endglsl\n",
         "`out' qualifier in declaration of `theColor' only valid for function parameters in GLSL "
         "1.10",
         "Insert `#version 330 core' at the top of common",
         "#beginglsl codeblock common\n#version 330 core\nfloat halve"},
        {"an input the previous stage does not declare", program,
         vertex330 + "void main() { gl_Position = vec4(pos, 1.0); }\n#endglsl\n" + fragment +
             "void main() { FragColor = vec4(theColor, 1.0); }\n#endglsl\n",
         "fragment shader varying theColor not written by vertex shader",
         "Declare `out vec3 theColor' in vs and write it in its main",
         "#version 330 core\nout vec3 theColor;\nlayout (location = 0) in vec3 pos;\n"
         "void main() { theColor = vec3(0); gl_Position"},
        {"a varying of GLSL 1.20", program,
         "#beginglsl vertexshader vs\n#version 120\nvoid main() { gl_Position = vec4(0.0); }\n"
         "#endglsl\n#beginglsl fragmentshader fs\n#version 120\nvarying vec3 n;\n"
         "void main() { gl_FragColor = vec4(n, 1.0); }\n#endglsl\n",
         "fragment shader varying n not written by vertex shader",
         "Declare `varying vec3 n' in vs and write it in its main",
         "#version 120\nvarying vec3 n;\nvoid main() { n = vec3(0); gl_Position"},
        {"an output declared but not written, in a main of several lines", program,
         vertex330 +
             "out vec3 theColor;\nvoid main()\n{\n    gl_Position = vec4(pos, 1.0);\n}\n"
             "#endglsl\n" +
             fragment + "void main() { FragColor = vec4(theColor, 1.0); }\n#endglsl\n",
         "fragment shader varying theColor not written by vertex shader",
         "Write `theColor' in main of vs", "{\n    theColor = vec3(0);\n    gl_Position"},
    };
    for (const FixCase& test : cases) {
        SCOPED_TRACE(test.title);
        start(test.programs.is_null() ? json::object() : json{{"programs", test.programs}});
        open(test.text);
        const json published = next_publication()["diagnostics"];
        // Found by its full message, as the case may have other diagnostics too.
        const auto found = std::find_if(published.begin(), published.end(), [&](const json& d) {
            return d["message"] == test.message;
        });
        ASSERT_NE(found, published.end()) << published.dump();
        // Neovim sends back the diagnostics of the cursor's line.
        json line = json::array();
        // All the diagnostics that start on that line are sent, so the server has to work out
        // which of them an action belongs to.
        for (const json& diagnostic : published) {
            if (diagnostic["range"]["start"]["line"] == (*found)["range"]["start"]["line"])
                line.push_back(diagnostic);
        }
        json params = text_document();
        // An empty range at the start of the diagnostic, like a cursor without a selection.
        params["range"] = {{"start", (*found)["range"]["start"]},
                           {"end", (*found)["range"]["start"]}};
        params["context"] = {{"diagnostics", line}};
        const json actions = call("textDocument/codeAction", params)["result"];
        // With nothing to offer, the answer is an empty list and not null. There is no edit to try
        // then.
        if (test.fix.empty()) {
            EXPECT_EQ(actions, json::array());
            continue;
        }
        // Looked up by title: other actions may be offered beside it.
        const auto fix = std::find_if(actions.begin(), actions.end(),
                                      [&](const json& a) { return a["title"] == test.fix; });
        ASSERT_NE(fix, actions.end()) << actions.dump();
        EXPECT_EQ((*fix)["kind"], "quickfix");
        // An editor uses this to show the action at the right diagnostic.
        EXPECT_EQ((*fix)["diagnostics"][0]["message"], test.message);
        // The edit is checked in two ways: the new text must contain the expected part, and once
        // compiled it must no longer give the message.
        const std::string fixed = applied(test.text, (*fix)["edit"]);
        EXPECT_NE(fixed.find(test.fixed), std::string::npos) << fixed;
        change(fixed, 2);
        const json after = next_publication()["diagnostics"];
        // Only the repaired diagnostic has to be gone. Others may remain or appear.
        for (const json& diagnostic : after)
            EXPECT_NE(diagnostic["message"], test.message) << after.dump();
    }
}

// Defines apply in order, the last of a name deciding; one that is not
// "NAME" or "NAME=VALUE" is ignored and the client told; new ones come with
// the configuration.
TEST_F(LspTest, AppliesTheDefinesOfTheSettingsToEveryShader) {
    const std::string text = "#beginglsl fragmentshader fs\n#version 330 core\nout vec4 c;\n"
                             "#if QUALITY != 2\n#error QUALITY is not 2\n#endif\n"
                             "#ifndef FAST\n#error FAST is not defined\n#endif\n"
                             "void main() { c = vec4(float(QUALITY)); }\n#endglsl\n";
    // QUALITY is given twice, and 1bad and 7 are no defines. The good ones after the bad ones must
    // still apply.
    start({{"defines", {"QUALITY=1", "1bad", 7, "QUALITY=2", "FAST"}}});
    // Only next_reply fills shown_, and here it ran only while start awaited the reply to
    // initialize. Both messages were therefore sent before that reply, in the order of the
    // settings.
    EXPECT_EQ(shown_, (std::vector<std::string>{
                          "vantorel-lsp: the define \"1bad\" is ignored: `1bad' is not a macro "
                          "name: a letter or _, then letters, digits or _",
                          "vantorel-lsp: the define 7 is no string; it is ignored"}));
    open(text);
    // No error means that QUALITY is 2, the later value, and that FAST is defined.
    EXPECT_EQ(next_publication()["diagnostics"], json::array());
    json at = text_document();
    // QUALITY begins at character 29 of the line with main, so 31 is inside the name.
    at["position"] = {{"line", 9}, {"character", 31}};
    const json hover = call("textDocument/hover", at)["result"];
    EXPECT_NE(hover["contents"]["value"].get<std::string>().find("#define QUALITY 2"),
              std::string::npos)
        << hover.dump();

    // One new list of defines and the diagnostics it must lead to.
    struct Step {
        const char* title;
        json defines;
        std::vector<std::string> diagnostics; // "LINE MESSAGE"
    };
    const Step steps[] = {
        {"another value",
         json::array({"QUALITY=3", "FAST"}),
         {"4 preprocessor: #error QUALITY is not 2"}},
        {"none",
         json::array(),
         {"4 preprocessor: #error QUALITY is not 2", "7 preprocessor: #error FAST is not defined"}},
        {"a value the preprocessor refuses",
         {"QUALITY=2", "FAST", "BAD=#"},
         {"0 the define BAD=#: preprocessor: syntax error, unexpected HASH_TOKEN, expecting "
          "NEWLINE"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        server_->send(
            note("workspace/didChangeConfiguration", {{"settings", {{"defines", step.defines}}}}));
        std::vector<std::string> found;
        // The text has not changed: the new configuration alone makes the server compile and
        // publish again.
        const json published = next_publication();
        for (const json& diagnostic : published["diagnostics"])
            found.push_back(std::to_string(diagnostic["range"]["start"]["line"].get<int>()) + " " +
                            diagnostic["message"].get<std::string>());
        EXPECT_EQ(found, step.diagnostics) << published.dump();
    }
    // Not a list: none, and the client told.
    server_->send(note("workspace/didChangeConfiguration", {{"settings", {{"defines", "FAST"}}}}));
    json message;
    // Read directly because the message to show comes before the publication, and next_publication
    // would count it as a failure.
    ASSERT_TRUE(server_->receive(message, kDeadline));
    EXPECT_EQ(message["params"]["message"],
              "vantorel-lsp: defines are given as [\"NAME\", \"NAME=VALUE\", ...], not \"FAST\"; "
              "none is used")
        << message.dump();
    // With no define in use both #error lines are reached, as in the step with the empty list.
    EXPECT_EQ(next_publication()["diagnostics"].size(), 2u);
}

// ---- outline, folds, completion ----

TEST_F(LspTest, ListsFoldsAndCompletesTheBlocks) {
    start();
    // Three unfinished begin lines follow the 10 lines of kBroken, at 10, 11 and 12. They are what
    // a user has typed when completion is asked for.
    open(kBroken + "#beginglsl \n#beginglsl vert\n#beginglsl vertexshader \n");
    next_publication();
    const json symbols = call("textDocument/documentSymbol", text_document())["result"];
    // The unfinished lines are no blocks, so the outline holds the two complete ones.
    ASSERT_EQ(symbols.size(), 2u) << symbols.dump();
    EXPECT_EQ(symbols[0]["name"], "vs");
    EXPECT_EQ(symbols[0]["detail"], "vertexshader");
    EXPECT_EQ(symbols[0]["range"]["start"]["line"], 1);
    // The range of a block includes its end line.
    EXPECT_EQ(symbols[0]["range"]["end"]["line"], 4);
    EXPECT_EQ(symbols[1]["name"], "fs");
    const json folds = call("textDocument/foldingRange", text_document())["result"];
    EXPECT_EQ(folds, json::parse(R"([{"startLine": 1, "endLine": 4, "kind": "region"},
                                     {"startLine": 5, "endLine": 9, "kind": "region"}])"));

    // A cursor position and the labels that must be offered there.
    struct Place {
        int line;
        int character;
        std::vector<std::string> labels;
    };
    const std::vector<std::string> all = {"vertexshader", "fragmentshader", "geometryshader",
                                          "codeblock"};
    // Types are offered from character 11, right after #beginglsl and its space: all four with
    // nothing typed, one after vert. Nothing is offered inside the word #beginglsl, at 5 or 8, at
    // 24 of the third line, where the type is complete and the name is due, or in free text.
    const Place places[] = {{10, 11, all}, {11, 15, {"vertexshader"}},
                            {11, 8, {}},   {12, 24, {}},
                            {0, 4, {}},    {10, 5, {}}};
    for (const Place& place : places) {
        SCOPED_TRACE(std::to_string(place.line) + ":" + std::to_string(place.character));
        json params = text_document();
        params["position"] = {{"line", place.line}, {"character", place.character}};
        const json reply = call("textDocument/completion", params);
        std::vector<std::string> labels;
        for (const json& item : reply["result"]["items"])
            labels.push_back(item["label"]);
        // The order is compared as well, so the types come in the order they are listed in above.
        EXPECT_EQ(labels, place.labels);
    }
}

// ---- while the driver works ----

// Requests that need no compile are answered while one runs, and so is
// shutdown; exit does not wait for it either. Each is timed against the
// compile itself, so that a loaded machine slows both alike.
TEST_F(LspTest, AnswersWhileABlockCompilesAndExitsWithoutWaitingForIt) {
    // The language of another document is answered from its index meanwhile.
    const std::string otherUri = "file:///shaders/other.glsl";
    start();
    open(kBroken, otherUri);
    // Taken before the slow document is opened, so the other one is done and the next publication
    // can only be the slow one's.
    next_publication();
    open(slow_block());
    // From here on the driver is busy, and any answer is given beside the compile.
    wait_for_errors("compiling slow");
    // Taken a little after the compile began, so the time measured for it is rather too short,
    // which makes the limit of half of it stricter.
    const Clock::time_point compileStart = Clock::now();
    json at = text_document();
    // Right after #beginglsl and its space, in the slow document itself.
    at["position"] = {{"line", 0}, {"character", 11}};
    json inOther = text_document(otherUri);
    inOther["position"] = {{"line", 3}, {"character", 16}}; // gl_Position
    const std::pair<const char*, json> requests[] = {
        {"textDocument/documentSymbol", text_document()},
        {"textDocument/foldingRange", text_document()},
        {"textDocument/completion", at},
        {"workspace/symbol", {{"query", "slow"}}},
        {"textDocument/hover", inOther},
        {"textDocument/definition", inOther},
        {"textDocument/completion", inOther},
    };
    std::vector<double> answered;
    for (const auto& asked : requests) {
        EXPECT_TRUE(call(asked.first, asked.second).contains("result")) << asked.first;
        // Measured from the same start for every request, so the last value includes the time of
        // all seven.
        answered.push_back(seconds_since(compileStart));
    }
    // call would have set the slow document's publication aside had it come before one of the
    // replies.
    EXPECT_TRUE(publications_.empty()) << "the compile ended before the requests were answered";
    next_publication();
    const double compile = seconds_since(compileStart);
    // With a compile of 2 seconds, all seven must be answered within the first one.
    for (std::size_t i = 0; i < answered.size(); ++i)
        EXPECT_LT(answered[i], compile / 2) << requests[i].first << " waited for the compile";

    // The edited comment makes the block's text new, so a second compile begins. The trace still
    // holds the line of the first, hence the wait for two.
    change(slow_block(1), 2);
    wait_for_errors("compiling slow", 2);
    const Clock::time_point secondStart = Clock::now();
    EXPECT_EQ(call("shutdown")["result"], nullptr);
    const double shutdown = seconds_since(secondStart);
    server_->send(note("exit"));
    // The status is 0 although a compile was under way: shutdown had been answered before exit
    // came.
    EXPECT_EQ(server_->wait_exit(kDeadline), 0);
    const double exited = seconds_since(secondStart);
    EXPECT_LT(shutdown, compile / 2) << "shutdown waited for the compile";
    EXPECT_LT(exited, compile / 2) << "exit waited for the compile";
    EXPECT_TRUE(publications_.empty()) << "published after shutdown";
}

// ---- what the client and the server agree ----

struct EncodingCase {
    const char* title;
    json offered; // general.positionEncodings, or null for none
    std::string chosen;
    int character; // of `x' after "\u00fc\U0001F600"
};

TEST_F(LspTest, NegotiatesThePositionEncodingAndCountsInIt) {
    const std::string line = "void main() { /* \u00fc\U0001F600 */ gl_Position = x; }";
    const std::string text =
        "#beginglsl vertexshader vs\n#version 330 core\n" + line + "\n#endglsl\n";
    // In UTF-16 the x is at 38, as the emoji counts two. In UTF-8 the ü has 2 bytes and the emoji
    // 4, which gives 17 + 6 + 4 + 11 + 3 = 41. In UTF-32 it would be 37; that is not chosen, and a
    // client offering it alone gets UTF-16. UTF-8 is taken wherever it is offered, in whatever
    // place of the list.
    const EncodingCase cases[] = {
        {"none offered", nullptr, "utf-16", 38},
        {"UTF-16 only", {"utf-16"}, "utf-16", 38},
        {"UTF-8 after UTF-16", {"utf-16", "utf-8"}, "utf-8", 41},
        {"UTF-32 and UTF-8", {"utf-32", "utf-8"}, "utf-8", 41},
        {"UTF-32 only", {"utf-32"}, "utf-16", 38},
    };
    for (const EncodingCase& encoding : cases) {
        SCOPED_TRACE(encoding.title);
        json capabilities = json::object();
        // Without an offer the member general is left out, as a client that knows nothing of
        // encodings would do.
        if (!encoding.offered.is_null())
            capabilities["general"] = {{"positionEncodings", encoding.offered}};
        start(json::object(), {}, true, capabilities);
        // The client learns the choice from the reply to initialize, and both sides must count in
        // it from then on.
        EXPECT_EQ(initializeResult_["capabilities"]["positionEncoding"], encoding.chosen);
        open(text);
        json published = next_publication();
        ASSERT_EQ(published["diagnostics"].size(), 1u) << published.dump();
        EXPECT_EQ(published["diagnostics"][0]["range"]["start"]["character"], encoding.character);
        // The `x' replaced, by a range in the same units.
        const json range = {{"start", {{"line", 2}, {"character", encoding.character}}},
                            {"end", {{"line", 2}, {"character", encoding.character + 1}}}};
        // The positions the server receives must be counted as those it sends. Read in other units
        // the range would miss the x, and the text would not compile.
        server_->send(note("textDocument/didChange",
                           {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                            {"contentChanges", {{{"range", range}, {"text", "vec4(1.0)"}}}}}));
        published = next_publication();
        EXPECT_EQ(published["diagnostics"], json::array()) << published.dump();
    }
}

// A range that does not fit the text, and why.
struct RefusedChange {
    const char* title;
    json range;
};

// A change whose range is not in the text is not applied, and the client
// is told; the text stays as it was, for the changes after it.
TEST_F(LspTest, TellsTheClientOfAChangeItCannotApply) {
    const RefusedChange cases[] = {
        {"a line past the last", json::parse(R"({"start": {"line": 20, "character": 0},
                                                 "end": {"line": 20, "character": 0}})")},
        {"a character past the line's end", json::parse(R"({"start": {"line": 0, "character": 11},
                                                            "end": {"line": 0, "character": 40}})")},
        {"an end before the start", json::parse(R"({"start": {"line": 3, "character": 4},
                                                    "end": {"line": 3, "character": 2}})")},
        {"no numbers", json::parse(R"({"start": {"line": "3"}, "end": {}})")},
    };
    start();
    open(kBroken);
    next_publication();
    // Each notification carries a new version, also when its change is refused.
    int version = 1;
    for (const RefusedChange& refused : cases) {
        SCOPED_TRACE(refused.title);
        server_->send(note("textDocument/didChange",
                           {{"textDocument", {{"uri", kUri}, {"version", ++version}}},
                            {"contentChanges", {{{"range", refused.range}, {"text", "junk"}}}}}));
        json message;
        // The next message has to be the one to show. A publication in its place would mean that
        // the refused change was taken up.
        ASSERT_TRUE(server_->receive(message, kDeadline));
        EXPECT_EQ(message["method"], "window/showMessage") << message.dump();
        EXPECT_EQ(message["params"]["type"], 1);
        EXPECT_NE(message["params"]["message"].get<std::string>().find("not applied"),
                  std::string::npos);
    }
    // The `x' of line 4 replaced in the text as it was.
    const json range = json::parse(R"({"start": {"line": 3, "character": 28},
                                       "end": {"line": 3, "character": 29}})");
    server_->send(note("textDocument/didChange",
                       {{"textDocument", {{"uri", kUri}, {"version", ++version}}},
                        {"contentChanges", {{{"range", range}, {"text", "vec4(1.0)"}}}}}));
    const json published = next_publication();
    // Version 6: the document was opened with 1, four changes were refused, and this is the fifth.
    // The range fits only if none of them altered the text.
    EXPECT_EQ(published["version"], version);
    EXPECT_EQ(published["diagnostics"], json::array()) << published.dump();
}

TEST_F(LspTest, AnswersPullsOfDiagnosticsBesideThePublishedOnes) {
    start();
    EXPECT_TRUE(initializeResult_["capabilities"].contains("diagnosticProvider"));
    open(kBroken);
    // Sent right after the open, so the server has to compile before it can answer. A publication
    // that comes first is set aside.
    json report = call("textDocument/diagnostic", text_document())["result"];
    EXPECT_EQ(report["kind"], "full");
    ASSERT_EQ(report["items"].size(), 1u) << report.dump();
    EXPECT_EQ(report["items"][0]["message"], "`x' undeclared");
    // Pulled and published diagnostics must be the same, whichever was sent first.
    EXPECT_EQ(next_publication()["diagnostics"], report["items"]);
    const json resultId = report["resultId"];
    json again = text_document();
    // Hands the id of the last report back, so that the server can say that nothing has changed
    // instead of sending the list again.
    again["previousResultId"] = resultId;
    EXPECT_EQ(call("textDocument/diagnostic", again)["result"],
              (json{{"kind", "unchanged"}, {"resultId", resultId}}));
    change(kFixed, 2);
    // The old id is sent once more, but the text is a new one, so a full report is due under
    // another id, even though its list is empty.
    report = call("textDocument/diagnostic", again)["result"];
    EXPECT_EQ(report["kind"], "full");
    EXPECT_NE(report["resultId"], resultId);
    EXPECT_EQ(report["items"], json::array());
    server_->send(note("textDocument/didClose", text_document()));
    // The whole object is compared, so a document that is not open gets an empty report without a
    // resultId.
    EXPECT_EQ(call("textDocument/diagnostic", text_document())["result"],
              (json{{"kind", "full"}, {"items", json::array()}}));
}

// What is typed into a symbol search and the blocks it must find.
struct QueryCase {
    const char* query;
    std::vector<std::string> found; // "name uri-letter line"
};

TEST_F(LspTest, FindsTheBlocksOfEveryOpenDocumentByName) {
    start();
    open(kBroken, "file:///a.glsl");
    open("#beginglsl codeblock common\n#endglsl\n\n#beginglsl fragmentshader fsBright\n#endglsl\n",
         "file:///b.glsl");
    // An empty query finds every block. FSBT finds fsBright: upper and lower case are alike, and
    // the letters need only occur in this order, with others between them. The results come
    // document by document, and by line within each.
    const QueryCase cases[] = {
        {"", {"vs a 1", "fs a 5", "common b 0", "fsBright b 3"}},
        {"fs", {"fs a 5", "fsBright b 3"}},
        {"FSBT", {"fsBright b 3"}},
        {"mm", {"common b 0"}},
        {"none", {}},
    };
    for (const QueryCase& query : cases) {
        SCOPED_TRACE(query.query);
        const json symbols = call("workspace/symbol", {{"query", query.query}})["result"];
        std::vector<std::string> found;
        for (const json& symbol : symbols) {
            const std::string uri = symbol["location"]["uri"];
            found.push_back(
                symbol["name"].get<std::string>() + " " + uri.substr(8, 1) + " " +
                std::to_string(symbol["location"]["range"]["start"]["line"].get<int>()));
        }
        EXPECT_EQ(found, query.found) << symbols.dump();
    }
}

// A new profile makes a new context; new programs are linked; every open
// document is diagnosed again.
TEST_F(LspTest, AppliesANewProfileOrProgramListFromTheConfiguration) {
    // Written to show both settings: v is vec3 in one shader and vec4 in the other, which only
    // linking finds, and gl_Vertex needs the compatibility profile.
    const std::string text =
        "#beginglsl vertexshader vs\n#version 140\n"
        "out vec3 v;\nvoid main() { v = vec3(0.0); gl_Position = gl_Vertex; }\n"
        "#endglsl\n#beginglsl fragmentshader fs\n#version 140\n"
        "in vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n#endglsl\n";
    start();
    open(text);
    // Without programs nothing is linked, so the two types of v go unnoticed.
    EXPECT_EQ(next_publication()["diagnostics"], json::array());
    // One configuration and the lines of the diagnostics it must lead to.
    struct Step {
        const char* title;
        json settings;
        std::vector<int> lines; // of the diagnostics
    };
    const Step steps[] = {
        {"programs, as an object",
         {{"programs", json::array({json::array({"vs", "fs"})})}},
         {2, 7, 0, 5}},
        {"the core profile, under vantorel", {{"vantorel", {{"profile", "core"}}}}, {3}},
        {"compatibility and no programs",
         {{"profile", "compatibility"}, {"programs", json::array()}},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        // All steps go to the same server with the document left open and unchanged.
        server_->send(note("workspace/didChangeConfiguration", {{"settings", step.settings}}));
        const json published = next_publication();
        std::vector<int> lines;
        for (const json& diagnostic : published["diagnostics"])
            lines.push_back(diagnostic["range"]["start"]["line"]);
        EXPECT_EQ(lines, step.lines) << published.dump();
    }
}

// ---- no files ----

// What a folder holds: each file's name, size and time of its last change.
std::set<std::string> listing(const std::filesystem::path& folder) {
    // A set, so two listings compare equal whatever order the folder is walked in. The time of the
    // last change also shows a file that was written again with the same size.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        files.insert(entry.path().filename().string() + " " +
                     std::to_string(entry.is_regular_file() ? entry.file_size() : 0) + " " +
                     std::to_string(entry.last_write_time().time_since_epoch().count()));
    }
    return files;
}

// The lines of an strace log that create, remove or rename a file or a folder.
std::vector<std::string> file_changes(const std::string& log) {
    std::vector<std::string> changes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The word open is in both open and openat. Opening counts as a change only together with
        // O_CREAT on the same line; files that are merely read are left out. The other words
        // likewise cover the variants of their calls, such as unlinkat and renameat2.
        const bool opens = line.find("open") != std::string::npos;
        if ((opens && line.find("O_CREAT") != std::string::npos) ||
            line.find("creat(") != std::string::npos || line.find("unlink") != std::string::npos ||
            line.find("rename") != std::string::npos || line.find("mkdir") != std::string::npos)
            changes.push_back(line);
    }
    return changes;
}

// The editor's text is read from memory: over a hundred changes the server
// creates, removes and renames no file, whatever TMPDIR says, and a file of
// the working folder named as a temporary file would be is left alone
// while the editor's text, not that file, is diagnosed.
TEST_F(LspTest, ReadsTheEditorsTextWithoutAnyFile) {
    TempDir scratch;
    const CommandResult found = run_command("command -v strace", scratch.path());
    // In CI a missing tool fails the test, so that it cannot go unrun there unnoticed. On another
    // machine the test is skipped.
    if (found.status != 0) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "strace is not installed (scripts/install-deps.sh --tests)";
        GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh --tests)";
    }
    // Only the first line of the output, without its line break, is the path.
    const std::string strace = found.out.substr(0, found.out.find('\n'));
    // Where nothing may be traced (no ptrace in a container, say), there is
    // nothing to show, under CI too.
    const CommandResult probe =
        run_command(shell_quote(strace) + " -f -o /dev/null true", scratch.path());
    if (probe.status != 0)
        GTEST_SKIP() << "strace cannot trace here: " << probe.err;

    TempDir work;
    // This text has no undeclared x, so the diagnostics expected below can only come from the
    // editor's text.
    const std::string onDisk = "#beginglsl fragmentshader fs\n#endglsl\n";
    work.write("1-scene.glsl", onDisk);
    // Taken before the server starts, to be compared with the folder once it has ended.
    const std::set<std::string> before = listing(work.path());
    // Outside the working folder, whose listing the log would change.
    const std::string log = (folder_.path() / "strace.log").string();
    // With -f the server's threads and children are traced too, and -o keeps the trace out of
    // standard error, which the test reads for itself. Only calls that open, create, remove or
    // rename are logged.
    wrapper_ = {strace,
                "-f",
                "-qq",
                "-o",
                log,
                "-e",
                "trace=openat,open,creat,unlink,unlinkat,rename,renameat,renameat2,mkdir,mkdirat"};
    workFolder_ = work.path().string();
    // LeakSanitizer cannot look at a traced process (in the sanitizers' run).
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // TMPDIR names a folder that does not exist, so a temporary file could not be made there. The
    // driver's shader cache is off because it would write files of its own. The leak setting is
    // added after the options already in the environment, which are kept.
    start(json::object(), {"MESA_SHADER_CACHE_DISABLE=true", "TMPDIR=/nonexistent",
                           "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") +
                               ":detect_leaks=0"});
    const std::string uri = "file://" + (work.path() / "1-scene.glsl").string();
    open(kBroken, uri);
    ASSERT_EQ(next_publication()["diagnostics"].size(), 1u);
    // A hundred changes, each awaited, so every text is compiled and none is merged with the next.
    for (int version = 2; version <= 101; ++version) {
        change(burst_text(version), version, uri);
        const json published = next_publication();
        ASSERT_EQ(published["diagnostics"].size(), 1u) << published.dump();
        EXPECT_EQ(published["diagnostics"][0]["range"]["start"]["line"], 3 + version % 50);
    }
    EXPECT_EQ(call("shutdown")["result"], nullptr);
    server_->send(note("exit"));
    // The wrapper is what is waited for: strace ends after the program it traces, with that
    // program's status, so the log is complete from here on.
    EXPECT_EQ(server_->wait_exit(kDeadline), 0);

    const std::string traced = read_file(log);
    // An empty log would pass the check for changes without showing anything. Starting any program
    // opens some files, so this call has to be there.
    EXPECT_NE(traced.find("openat("), std::string::npos) << "nothing traced";
    const std::vector<std::string> changes = file_changes(traced);
    // The first change is read only when the check fails, so an empty list is no problem here.
    EXPECT_TRUE(changes.empty()) << changes.size() << " changes, the first: " << changes.front();
    EXPECT_EQ(read_file((work.path() / "1-scene.glsl").string()), onDisk);
    EXPECT_EQ(listing(work.path()), before);
    // Nor may the server have complained of a file it could not make.
    EXPECT_EQ(errors().find("cannot"), std::string::npos) << errors();
}

// Ended by SIGTERM, as editors end it, the server leaves nothing behind.
TEST_F(LspTest, LeavesNothingBehindWhenKilled) {
    TempDir work;
    // A folder of its own for temporary files, so that anything left in it is the server's.
    TempDir temporary;
    work.write("1-scene.glsl", kFixed);
    const std::set<std::string> before = listing(work.path());
    workFolder_ = work.path().string();
    start(json::object(), {"TMPDIR=" + temporary.path().string()});
    open(kBroken);
    ASSERT_EQ(next_publication()["diagnostics"].size(), 1u);
    change(kFixed, 2);
    // Awaited so that the server has worked on two texts before it is ended.
    next_publication();
    server_->signal(SIGTERM);
    // It gets no chance to be asked for shutdown: the signal is all it sees.
    EXPECT_EQ(server_->wait_exit(kDeadline), -1); // ended by the signal
    EXPECT_EQ(listing(work.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// ---- the context ----

TEST_F(LspTest, KeepsMesasShaderCacheOffSoThatAWarningComesBack) {
    // The driver warns of an extension it does not know each time it really compiles the shader.
    const std::string warned = "#beginglsl vertexshader vs\n#version 330 core\n"
                               "#extension GL_NO_such_thing : warn\n"
                               "void main() { gl_Position = vec4(0.0); }\n#endglsl\n";
    // The variable that turns the cache off is unset and a folder for the cache is given, so the
    // server has to turn it off itself.
    start(json::object(),
          {"MESA_SHADER_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR=" + folder_.path().string()});
    open(warned);
    ASSERT_EQ(next_publication()["diagnostics"].size(), 1u);
    // Another text in between, so that the warned one is new again when it returns.
    change(kFixed, 2);
    EXPECT_EQ(next_publication()["diagnostics"].size(), 0u);
    change(warned, 3); // as after an undo
    const json published = next_publication();
    // A shader taken from a cache would come without its log, and the warning would be missing the
    // second time.
    ASSERT_EQ(published["diagnostics"].size(), 1u);
    EXPECT_EQ(published["diagnostics"][0]["severity"], 2);
    EXPECT_EQ(published["diagnostics"][0]["range"]["start"]["line"], 2);
}

// A value of the profile option and what must follow from it.
struct ProfileCase {
    // null here means that the option is not given at all.
    json profile;
    std::size_t errors; // of the shader below
    std::string note;   // on standard error, or ""
};

// gl_Vertex is a built-in that only a compatibility context has.
TEST_F(LspTest, CompilesUnderTheProfileTheOptionChooses) {
    const std::string text = "#beginglsl vertexshader vs\n#version 140\n"
                             "void main() { gl_Position = gl_Vertex; }\n#endglsl\n";
    // Without the option, and with a value that is no profile, the server uses compatibility,
    // where gl_Vertex exists. The latter must also be explained on standard error.
    const ProfileCase cases[] = {
        {"core", 1, ""},
        {"compatibility", 0, ""},
        {nullptr, 0, ""},
        {3, 0,
         "vantorel-lsp: the profile is \"compatibility\" or \"core\", not 3; "
         "compatibility is used\n"},
    };
    for (const ProfileCase& profile : cases) {
        SCOPED_TRACE(profile.profile.dump());
        start(profile.profile.is_null() ? json::object() : json{{"profile", profile.profile}});
        open(text);
        const json published = next_publication();
        ASSERT_EQ(published["diagnostics"].size(), profile.errors) << published.dump();
        if (profile.errors != 0) {
            EXPECT_EQ(published["diagnostics"][0]["severity"], 1);
            EXPECT_NE(published["diagnostics"][0]["message"].get<std::string>().find("gl_Vertex"),
                      std::string::npos);
        }
        // With nothing to complain about, standard error may not even mention a profile. Each
        // start truncates the file, so the note of another case cannot be found here.
        if (profile.note.empty())
            EXPECT_EQ(errors().find("profile"), std::string::npos) << errors();
        else
            EXPECT_NE(errors().find(profile.note), std::string::npos) << errors();
    }
}

// ---- the command line ----

TEST(LspCommandLine, ShowsItsUsageAndNamesAnExtraOperand) {
    TempDir folder;
    const CommandResult help = run_without_display(kServer + " -h", folder.path());
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match only at the very beginning, so 0 means that the text starts
    // with the usage line.
    EXPECT_EQ(help.out.rfind("usage: vantorel-lsp [--trace]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\n  --help, -h this text\n"), std::string::npos) << help.out;
    // Help that was asked for goes to standard output with status 0, whereas an error goes to
    // standard error with status 2 and leaves the output empty.
    EXPECT_EQ(help.err, "");
    const CommandResult extra = run_without_display(kServer + " one two", folder.path());
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.out, "");
    // Only the first of the two operands is named.
    EXPECT_EQ(extra.err, "vantorel-lsp: extra operand one (see vantorel-lsp --help)\n");
}

} // namespace
