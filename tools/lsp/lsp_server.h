// vantorel-lsp's server: the Language Server Protocol over two byte
// streams, for shader source files of named blocks (lsp_documents.h).
//
//     LspServer server(outFd, trace);
//     std::thread reader([&] { server.read_input(inFd); });
//     const int status = server.run();      // on the thread that owns OpenGL
//     reader.join();
//
// read_input frames and parses messages as they come and queues them; run
// answers them in order and compiles in between. Before each compile it
// looks at the queue: what came in first is taken, so a burst of changes is
// compiled once, at its newest text, and diagnostics are published only for
// the newest text of a document.
//
// Exit status: 0 after shutdown then exit (or the end of the input after
// shutdown), 1 for exit or the end of the input without shutdown.

#ifndef VANTOREL_LSP_SERVER_H
#define VANTOREL_LSP_SERVER_H

#include "lsp_documents.h"
#include "lsp_messages.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace lsp {

class LspServer {
  public:
    LspServer(int outFd, bool trace);

    // Reads from `inFd` until the end of the input or an exit notification.
    void read_input(int inFd);

    // Serves what read_input queues; returns the exit status.
    int run();

    // Whether run ended because the output could not be written: read_input
    // may then still wait for input.
    bool output_broken() const { return outBroken_; }

  private:
    struct Queued {
        Incoming incoming;
        bool end = false; // the end of the input
    };

    void push(Queued queued);
    bool input_waiting();
    void handle(const Queued& queued);
    void handle_message(const json& message);
    void handle_request(const json& id, const std::string& method, const json& params);
    void shut_down(const json& id);
    void handle_notification(const std::string& method, const json& params);
    json initialize(const json& params);
    json document_request(const std::string& method, const json& params);
    void open(const json& params);
    void change(const json& params);
    void saved(const json& params);
    void close(const json& params);
    void diagnose_changed();
    void publish(const std::string& uri, const json& version, json diagnostics);
    void send(const json& message);

    int outFd_;
    bool outBroken_ = false;
    std::mutex mutex_;
    std::condition_variable queuedSignal_;
    std::deque<Queued> queue_;

    LspSettings settings_;
    bool initialized_ = false;
    bool shutDown_ = false;
    bool finished_ = false;
    bool contextOpen_ = false;
    std::map<std::string, std::unique_ptr<BlockDocument>> documents_;
    std::set<std::string> changed_; // documents whose diagnostics are not published yet
};

} // namespace lsp

#endif
