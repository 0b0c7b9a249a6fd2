// The language server's compile thread: the one thread that owns an OpenGL
// context, compiling the documents' newest texts while the serving thread
// answers everything else (lsp_server.h).
//
//     CompileWorker worker([](CompileWorker::Diagnosed done) { ... publish ... });
//     std::thread compiles([&] { worker.run(); });  // the program's main thread
//     worker.configure(settings);                    // at initialize: the context is made
//     worker.diagnose(text, generation);             // at every change
//     ...
//     worker.stop();
//     compiles.join();
//
// Fair to every document: the documents with a text to diagnose wait in
// turn, and one whose diagnosis is under way gives the turn to the next
// after each shader it compiles (what it compiled is kept, so it goes on
// where it was at its next turn). A text that has a newer one, or whose
// document was closed, is dropped after the shader under way: its
// diagnostics are never published, and nobody waits for them but that
// shader. Only the newest text of a document is kept waiting.

#ifndef VANTOREL_LSP_WORKER_H
#define VANTOREL_LSP_WORKER_H

#include "lsp_documents.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lsp {

class CompileWorker {
  public:
    struct Diagnosed {
        std::string uri;
        unsigned long long generation = 0; // as given to diagnose
        long long version = 0;
        json diagnostics;
    };
    // Called on the compile thread, with no lock of the worker's held.
    using Publish = std::function<void(Diagnosed)>;

    explicit CompileWorker(Publish publish) : publish_(std::move(publish)) {}
    CompileWorker(const CompileWorker&) = delete;
    CompileWorker& operator=(const CompileWorker&) = delete;

    // From any thread. The first configure lets run make its context and
    // begin; a later one with another profile makes a new context (and
    // compiles everything again).
    void configure(const LspSettings& settings);
    void diagnose(std::shared_ptr<const DocumentText> text, unsigned long long generation);
    void close(const std::string& uri);
    void drop_all(); // nothing more is diagnosed (after shutdown)
    void stop();     // run returns after the shader under way

    // Until the worker has nothing to do (or is stopped); for tests.
    void wait_idle();
    // Whether it is working on something (a shader under way, say).
    bool busy();

    // Compiles until stop, on the thread that is to own OpenGL.
    void run();

  private:
    struct Job {
        std::shared_ptr<const DocumentText> text;
        unsigned long long generation = 0;
    };

    bool has_work() const; // with mutex_ held
    bool should_yield(const std::string& uri, const Job& job);
    void apply(const LspSettings& settings);
    void compile(const std::string& uri, const Job& job);

    Publish publish_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool stopped_ = false;
    bool dropped_ = false;
    bool busy_ = false;
    bool configured_ = false;
    std::optional<LspSettings> newSettings_;
    std::map<std::string, Job> pending_; // the newest text of each document waiting
    std::deque<std::string> ready_;      // their URIs, in turn
    std::vector<std::string> closed_;

    // The compile thread's own.
    LspSettings settings_;
    bool contextTried_ = false;
    bool contextOpen_ = false;
    std::map<std::string, std::unique_ptr<DocumentBuild>> builds_;
};

} // namespace lsp

#endif
