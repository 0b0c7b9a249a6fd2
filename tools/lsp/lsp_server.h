// vantorel-lsp's server: the Language Server Protocol over two byte
// streams, for shader source files of named blocks (lsp_documents.h).
//
//     LspServer server(send);                  // send: writes one framed message
//     std::thread serving([&] { server.serve(inFd); });
//     server.run_compiles();                   // on the thread that is to own OpenGL
//     serving.join();
//     return server.exit_status();
//
// Three threads. A reading thread takes the messages in as they come, so
// that a client that writes while it does not read is never blocked by the
// server's output. The serving thread answers each at once from the
// documents' texts and blocks, and from each document's GLSL index
// (lsp_index.h), which lives on this thread and is brought up to the text at
// the first request that needs it: requests that need no compile (symbols,
// folds, the language, shutdown) never wait for the driver. The compile
// thread (lsp_worker.h) owns the context and diagnoses the newest text of
// each changed document, fairly between documents; a text that is stale
// before it is diagnosed is dropped, and no diagnostics of an older text
// are published after those of a newer one.
//
// The methods are one table in lsp_server.cpp: each row names a method,
// its handler and what it adds to the capabilities. A handler runs on the
// serving thread with the document's text and block table at hand
// (document()), and its index (indexed()) for the language (lsp_language.h,
// lsp_fixes.h); receive() is what serve() calls for each message, so that
// handlers can be tested without a pipe.
//
// Exit status: 0 after shutdown then exit (or the end of the input after
// shutdown), 1 for exit or the end of the input without shutdown.

#ifndef VANTOREL_LSP_SERVER_H
#define VANTOREL_LSP_SERVER_H

#include "lsp_documents.h"
#include "lsp_index.h"
#include "lsp_language.h"
#include "lsp_messages.h"
#include "lsp_worker.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lsp {

struct LspOptions {
    bool trace = false;  // one line on standard error for every shader compiled
    bool compile = true; // false: no OpenGL context is made, the reader's errors only
};

class LspServer {
  public:
    // Writes one message to the client; false when it could not.
    using Send = std::function<bool(const json& message)>;

    explicit LspServer(Send send, LspOptions options = {});
    ~LspServer();
    LspServer(const LspServer&) = delete;
    LspServer& operator=(const LspServer&) = delete;

    // The serving thread: handles the messages a reading thread of its own
    // reads from `inFd`, until exit or the end of the input, then stops the
    // compile thread.
    void serve(int inFd);

    // The compile thread: makes the context once initialize has come and
    // compiles until the server is finished.
    void run_compiles();

    // One message, or what was wrong with the bytes, as MessageReader
    // hands them out; the serving thread's work.
    void receive(const Incoming& incoming);
    void receive(const json& message);
    void end_of_input();

    bool finished() const { return finished_; }
    int exit_status() const { return shutDown_ ? 0 : 1; }
    // Whether the client's end of the output is closed: serve may then
    // still wait for input.
    bool output_broken() const { return outBroken_; }

    // The open document of `uri`, or nullptr; for handlers and tests, on the
    // serving thread.
    BlockDocument* document(const std::string& uri);
    // Waits until the compile thread has nothing left to do; for tests.
    void wait_for_compiles() { worker_.wait_idle(); }
    // Whether the compile thread is at work (a shader under way, which
    // cannot be cut short): a program that is finished need not wait for it.
    bool compiling() { return worker_.busy(); }

  private:
    struct Method;
    static const std::vector<Method>& methods();
    static const Method* find_method(const std::string& name);

    // An open document as the serving thread keeps it.
    struct Open {
        std::unique_ptr<BlockDocument> document;
        unsigned long long generation = 0; // of its text, counted over all documents
        unsigned long long diagnosed = 0;  // the generation `diagnostics` are of, 0: none
        json diagnostics;
        std::vector<json> pulls; // ids of textDocument/diagnostic requests waiting for them
        std::unique_ptr<DocumentIndex> index; // made at the first request that needs it
    };

    void handle_request(const json& id, const std::string& method, const json& params);
    void finish();

    // The handlers (see the table).
    json initialize(const json& id, const json& params);
    json shutdown(const json& id, const json& params);
    json document_symbols(const json& id, const json& params);
    json folding_ranges(const json& id, const json& params);
    json completion(const json& id, const json& params);
    json hover(const json& id, const json& params);
    json definition(const json& id, const json& params);
    json declaration(const json& id, const json& params);
    json references(const json& id, const json& params);
    json highlights(const json& id, const json& params);
    json prepare_rename(const json& id, const json& params);
    json rename(const json& id, const json& params);
    json signature_help(const json& id, const json& params);
    json code_actions(const json& id, const json& params);
    json pull_diagnostics(const json& id, const json& params);
    json workspace_symbols(const json& id, const json& params);
    json exit_request(const json& id, const json& params);
    void exit(const json& params);
    void cancel(const json& params);
    void opened(const json& params);
    void changed(const json& params);
    void saved(const json& params);
    void closed(const json& params);
    void configuration_changed(const json& params);

    BlockDocument* requested_document(const json& params);
    Open* requested_open(const json& params);
    Open* in_block(const json& params);
    // The document with its index brought up to its text and the settings.
    IndexedText indexed(Open& open);
    void apply_options(const json& options);
    void apply_defines(const json& list);
    void set_text(const std::string& uri, std::shared_ptr<const DocumentText> text);
    void refused_change(const std::string& uri, const std::string& why);
    void published(CompileWorker::Diagnosed done);
    json diagnostic_report(const Open& open, const json& previousResultId) const;
    void send(const json& message);

    Send send_;
    std::mutex sendMutex_;
    std::atomic<bool> outBroken_{false};
    LspOptions options_;
    CompileWorker worker_;

    // Held by the serving thread while it handles a message, and by the
    // compile thread while it publishes.
    std::mutex stateMutex_;
    LspSettings settings_;
    bool hoverMarkdown_ = false; // the client takes Markdown in hovers
    bool initialized_ = false;
    bool shutDown_ = false;
    std::atomic<bool> finished_{false};
    unsigned long long generations_ = 0;
    std::map<std::string, Open> documents_;
};

} // namespace lsp

#endif
