#include "lsp_server.h"

#include "console.h"
#include "offscreen_context.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lsp {

namespace {

const std::size_t kReadSize = 64 * 1024;
// textDocumentSync's "change": the whole text at every change.
const int kFullSync = 1;

long read_some(int fd, char* data, std::size_t size) {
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

void log_line(const std::string& text) {
    std::fprintf(stderr, "vantorel-lsp: %s\n", text.c_str());
}

json capabilities() {
    return {{"textDocumentSync",
             {{"openClose", true}, {"change", kFullSync}, {"save", {{"includeText", false}}}}},
            {"documentSymbolProvider", true},
            {"foldingRangeProvider", true},
            {"completionProvider", {{"triggerCharacters", {" "}}}}};
}

// The programs option: [["vs", "fs"], ...]; false when it is not that.
bool read_programs(const json& value, std::vector<std::vector<std::string>>& programs) {
    if (!value.is_array())
        return false;
    for (const json& program : value) {
        if (!program.is_array())
            return false;
        std::vector<std::string> names;
        for (const json& name : program) {
            if (!name.is_string())
                return false;
            names.push_back(name.get<std::string>());
        }
        programs.push_back(names);
    }
    return true;
}

} // namespace

LspServer::LspServer(int outFd, bool trace) : outFd_(outFd) {
    settings_.trace = trace;
}

// ---- the reading thread ----

void LspServer::read_input(int inFd) {
    MessageReader reader;
    std::vector<char> buffer(kReadSize);
    for (;;) {
        const long count = read_some(inFd, buffer.data(), buffer.size());
        if (count <= 0) {
            push(Queued{Incoming(), true});
            return;
        }
        reader.feed(buffer.data(), static_cast<std::size_t>(count));
        Incoming incoming;
        while (reader.next(incoming)) {
            const bool exit = incoming.kind == Incoming::Message &&
                              incoming.message.value("method", json()) == "exit";
            push(Queued{std::move(incoming), false});
            if (exit)
                return; // nothing after it is read
        }
    }
}

void LspServer::push(Queued queued) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(queued));
    }
    queuedSignal_.notify_one();
}

bool LspServer::input_waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !queue_.empty();
}

// ---- the serving thread ----

int LspServer::run() {
    while (!finished_) {
        std::deque<Queued> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queuedSignal_.wait(lock, [&] { return !queue_.empty() || !changed_.empty(); });
            batch.swap(queue_);
        }
        for (const Queued& queued : batch) {
            if (finished_)
                break;
            try {
                handle(queued);
            } catch (const std::exception& error) {
                log_line(std::string("a message could not be handled: ") + error.what());
            }
        }
        if (!finished_)
            diagnose_changed();
    }
    documents_.clear(); // their shaders, while the context is there
    // The context ends with the process, as vantorel-check's does: ending it
    // here would unload the driver before the process's last look at its
    // memory (LeakSanitizer's), which could then not tell the driver's own.
    close_offscreen_window();
    return shutDown_ ? 0 : 1;
}

void LspServer::handle(const Queued& queued) {
    const Incoming& incoming = queued.incoming;
    if (queued.end)
        finished_ = true;
    else if (incoming.kind == Incoming::BadFraming || incoming.kind == Incoming::BadJson)
        send(error_response(nullptr, kParseError, incoming.why));
    else if (incoming.kind == Incoming::BadRequest)
        send(error_response(incoming.message, kInvalidRequest, incoming.why));
    else
        handle_message(incoming.message);
}

void LspServer::handle_message(const json& message) {
    const auto method = message.find("method");
    if (method == message.end())
        return; // a response: this server asks nothing
    static const json noParams = json::object();
    const json& params = message.contains("params") ? message["params"] : noParams;
    if (message.contains("id"))
        handle_request(message["id"], *method, params);
    else
        handle_notification(*method, params);
}

void LspServer::handle_request(const json& id, const std::string& method, const json& params) {
    try {
        if (method == "initialize" && !initialized_)
            send(response(id, initialize(params)));
        else if (method == "initialize")
            send(error_response(id, kInvalidRequest, "the server is initialized already"));
        else if (!initialized_)
            send(error_response(id, kServerNotInitialized, "the server is not initialized yet"));
        else if (shutDown_)
            send(error_response(id, kInvalidRequest, "the server is shut down"));
        else if (method == "shutdown")
            shut_down(id);
        else if (method == "textDocument/documentSymbol" || method == "textDocument/foldingRange" ||
                 method == "textDocument/completion")
            send(response(id, document_request(method, params)));
        else
            send(error_response(id, kMethodNotFound, "no method " + method));
    } catch (const json::exception& error) {
        send(error_response(id, kInvalidParams, error.what()));
    }
}

void LspServer::shut_down(const json& id) {
    shutDown_ = true;
    send(response(id, nullptr));
}

void LspServer::handle_notification(const std::string& method, const json& params) {
    if (method == "exit") {
        finished_ = true;
        return;
    }
    if (!initialized_ || shutDown_)
        return;
    try {
        if (method == "textDocument/didOpen")
            open(params);
        else if (method == "textDocument/didChange")
            change(params);
        else if (method == "textDocument/didSave")
            saved(params);
        else if (method == "textDocument/didClose")
            close(params);
    } catch (const json::exception& error) {
        log_line(method + ": " + error.what());
    }
}

json LspServer::initialize(const json& params) {
    const json options = params.value("initializationOptions", json::object());
    if (options.is_object() && options.contains("profile")) {
        const json& profile = options["profile"];
        settings_.coreProfile = profile == "core";
        if (!settings_.coreProfile && profile != "compatibility")
            log_line("the profile is \"compatibility\" or \"core\", not " + profile.dump() +
                     "; compatibility is used");
    }
    if (options.is_object() && options.contains("programs") &&
        !read_programs(options["programs"], settings_.programs)) {
        settings_.programs.clear();
        log_line("programs are given as [[\"vs\", \"fs\"], ...]; ignored");
    }
    std::string error;
    contextOpen_ = open_offscreen_context(
        GlUse::Compile, error, settings_.coreProfile ? GlProfile::Core : GlProfile::Compatibility);
    if (!contextOpen_)
        log_line("shaders are not compiled: " + error);
    settings_.compile = contextOpen_;
    initialized_ = true;
    return {{"capabilities", capabilities()},
            {"serverInfo", {{"name", "vantorel-lsp"}, {"version", VANTOREL_VERSION}}}};
}

json LspServer::document_request(const std::string& method, const json& params) {
    const auto found = documents_.find(params.at("textDocument").at("uri").get<std::string>());
    if (found == documents_.end())
        return nullptr;
    BlockDocument& document = *found->second;
    if (method == "textDocument/documentSymbol")
        return document.symbols();
    if (method == "textDocument/foldingRange")
        return document.folding_ranges();
    return document.completion(params.at("position"));
}

void LspServer::open(const json& params) {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri").get<std::string>();
    auto document = std::make_unique<BlockDocument>(uri);
    document->set_text(item.at("text").get<std::string>(), item.value("version", 0LL));
    documents_[uri] = std::move(document);
    changed_.insert(uri);
}

// The whole text comes with every change (kFullSync): the last one counts.
void LspServer::change(const json& params) {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri").get<std::string>();
    const auto found = documents_.find(uri);
    if (found == documents_.end()) {
        log_line("a change of " + uri + ", which is not open, is ignored");
        return;
    }
    const json& changes = params.at("contentChanges");
    if (changes.empty())
        return;
    if (changes.back().contains("range")) {
        log_line("a change of part of " + uri + " is ignored: the server takes whole texts");
        return;
    }
    found->second->set_text(changes.back().at("text").get<std::string>(),
                            item.value("version", found->second->version()));
    changed_.insert(uri);
}

// Published again, as editors show what a save found.
void LspServer::saved(const json& params) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    if (documents_.count(uri) != 0)
        changed_.insert(uri);
}

void LspServer::close(const json& params) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    documents_.erase(uri);
    changed_.erase(uri);
    publish(uri, nullptr, json::array());
}

// Publishes the diagnostics of every changed document, unless input comes
// in first: then it returns, to be called again once that is handled.
void LspServer::diagnose_changed() {
    while (!changed_.empty() && !finished_) {
        const std::string uri = *changed_.begin();
        BlockDocument& document = *documents_.at(uri);
        json diagnostics;
        if (!document.diagnose(
                settings_, [&] { return input_waiting(); }, diagnostics))
            return;
        publish(uri, document.version(), std::move(diagnostics));
        changed_.erase(uri);
    }
}

void LspServer::publish(const std::string& uri, const json& version, json diagnostics) {
    json params = {{"uri", uri}, {"diagnostics", std::move(diagnostics)}};
    if (!version.is_null())
        params["version"] = version;
    send(notification("textDocument/publishDiagnostics", std::move(params)));
}

void LspServer::send(const json& message) {
    if (outBroken_)
        return;
    if (!write_all(outFd_, frame(message))) {
        log_line("the client's end of the output is closed");
        outBroken_ = finished_ = true;
    }
}

} // namespace lsp
