#include "lsp_server.h"

#include "defines.h"
#include "lsp_fixes.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <thread>

namespace lsp {

namespace {

const std::size_t kReadSize = 64 * 1024;

// LSP's MessageType and error codes beyond JSON-RPC's.
const int kMessageError = 1;
const int kMessageWarning = 2;
const int kRequestFailed = -32803;
const int kRequestCancelled = -32800;
const int kServerCancelled = -32802;

// What a handler throws for a request it refuses.
struct RequestError {
    int code;
    std::string message;
};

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

// A document's version: an integer, which is kept as it is. False, with
// why, for anything else (a number with a fraction or out of range would
// have no defined conversion); a version not given is `given`.
bool read_version(const json& item, long long given, long long& version, std::string& why) {
    const auto found = item.find("version");
    if (found == item.end()) {
        version = given;
        return true;
    }
    const bool fits = found->is_number_integer() &&
                      (!found->is_number_unsigned() ||
                       found->get<unsigned long long>() <=
                           static_cast<unsigned long long>(std::numeric_limits<long long>::max()));
    if (!fits) {
        why = "its version is no integer of 64 bits: " + found->dump();
        return false;
    }
    version = found->get<long long>();
    return true;
}

std::string uri_of(const json& params) {
    return params.at("textDocument").at("uri").get<std::string>();
}

} // namespace

// One row per method: its name, its handler (a request's or a
// notification's; neither for one that is known and needs nothing), what
// it adds to the capabilities sent at initialize (JSON, merged), and
// whether it is handled before initialize and after shutdown as well.
struct LspServer::Method {
    const char* name;
    json (LspServer::*request)(const json& id, const json& params);
    void (LspServer::*notification)(const json& params);
    const char* capabilities;
    bool always;
};

const std::vector<LspServer::Method>& LspServer::methods() {
    static const std::vector<Method> table = {
        {"initialize", &LspServer::initialize, nullptr, nullptr, false},
        {"initialized", nullptr, nullptr, nullptr, false},
        {"shutdown", &LspServer::shutdown, nullptr, nullptr, false},
        {"exit", &LspServer::exit_request, &LspServer::exit, nullptr, true},
        {"$/cancelRequest", nullptr, &LspServer::cancel, nullptr, false},
        {"$/setTrace", nullptr, nullptr, nullptr, false},
        {"textDocument/didOpen", nullptr, &LspServer::opened,
         R"({"textDocumentSync": {"openClose": true}})", false},
        // Incremental: the ranges that changed, in the encoding agreed.
        {"textDocument/didChange", nullptr, &LspServer::changed,
         R"({"textDocumentSync": {"change": 2}})", false},
        {"textDocument/didSave", nullptr, &LspServer::saved,
         R"({"textDocumentSync": {"save": {"includeText": false}}})", false},
        {"textDocument/didClose", nullptr, &LspServer::closed, nullptr, false},
        {"textDocument/documentSymbol", &LspServer::document_symbols, nullptr,
         R"({"documentSymbolProvider": true})", false},
        {"textDocument/foldingRange", &LspServer::folding_ranges, nullptr,
         R"({"foldingRangeProvider": true})", false},
        // A space after "#beginglsl" for the block types, a dot for members.
        {"textDocument/completion", &LspServer::completion, nullptr,
         R"({"completionProvider": {"triggerCharacters": [" ", "."]}})", false},
        {"textDocument/hover", &LspServer::hover, nullptr, R"({"hoverProvider": true})", false},
        {"textDocument/definition", &LspServer::definition, nullptr,
         R"({"definitionProvider": true})", false},
        {"textDocument/declaration", &LspServer::declaration, nullptr,
         R"({"declarationProvider": true})", false},
        {"textDocument/references", &LspServer::references, nullptr,
         R"({"referencesProvider": true})", false},
        {"textDocument/documentHighlight", &LspServer::highlights, nullptr,
         R"({"documentHighlightProvider": true})", false},
        {"textDocument/prepareRename", &LspServer::prepare_rename, nullptr, nullptr, false},
        {"textDocument/rename", &LspServer::rename, nullptr,
         R"({"renameProvider": {"prepareProvider": true}})", false},
        {"textDocument/signatureHelp", &LspServer::signature_help, nullptr,
         R"({"signatureHelpProvider": {"triggerCharacters": ["(", ","]}})", false},
        {"textDocument/codeAction", &LspServer::code_actions, nullptr,
         R"({"codeActionProvider": {"codeActionKinds": ["quickfix"]}})", false},
        {"textDocument/diagnostic", &LspServer::pull_diagnostics, nullptr,
         R"({"diagnosticProvider": {"interFileDependencies": false,
                                    "workspaceDiagnostics": false}})",
         false},
        {"workspace/symbol", &LspServer::workspace_symbols, nullptr,
         R"({"workspaceSymbolProvider": true})", false},
        {"workspace/didChangeConfiguration", nullptr, &LspServer::configuration_changed, nullptr,
         false},
    };
    return table;
}

const LspServer::Method* LspServer::find_method(const std::string& name) {
    for (const Method& method : methods()) {
        if (name == method.name)
            return &method;
    }
    return nullptr;
}

LspServer::LspServer(Send send, LspOptions options)
    : send_(std::move(send)), options_(options),
      worker_([this](CompileWorker::Diagnosed done) { published(std::move(done)); }) {
    settings_.trace = options.trace;
    settings_.compile = options.compile;
}

LspServer::~LspServer() {
    finish();
}

// ---- the serving thread ----

namespace {

// What the reading thread hands the serving thread. Shared, so that a
// reading thread left waiting for input (when the client's end of the
// output is gone) never outlives it.
struct Inbox {
    std::mutex mutex;
    std::condition_variable signal;
    std::deque<Incoming> queue;
    bool ended = false; // nothing more comes: the end of the input, or exit
};

// Reads messages until the end of the input or exit (nothing after it is
// read), whatever the serving thread does meanwhile: a client that writes
// while it does not read what the server writes is never stopped by it.
void read_messages(int inFd, const std::shared_ptr<Inbox>& inbox) {
    MessageReader reader;
    std::vector<char> buffer(kReadSize);
    bool exit = false;
    while (!exit) {
        const long count = read_bytes(inFd, buffer.data(), buffer.size());
        if (count <= 0)
            break;
        reader.feed(buffer.data(), static_cast<std::size_t>(count));
        Incoming incoming;
        while (!exit && reader.next(incoming)) {
            exit = incoming.kind == Incoming::Message &&
                   incoming.message.value("method", json()) == "exit";
            std::lock_guard<std::mutex> lock(inbox->mutex);
            inbox->queue.push_back(std::move(incoming));
            inbox->signal.notify_one();
        }
    }
    std::lock_guard<std::mutex> lock(inbox->mutex);
    inbox->ended = true;
    inbox->signal.notify_one();
}

} // namespace

void LspServer::serve(int inFd) {
    const auto inbox = std::make_shared<Inbox>();
    std::thread reading([inFd, inbox] { read_messages(inFd, inbox); });
    bool ended = false;
    while (!finished_) {
        Incoming incoming;
        {
            std::unique_lock<std::mutex> lock(inbox->mutex);
            inbox->signal.wait(lock, [&] { return !inbox->queue.empty() || inbox->ended; });
            ended = inbox->queue.empty();
            if (ended)
                break;
            incoming = std::move(inbox->queue.front());
            inbox->queue.pop_front();
        }
        receive(incoming);
    }
    if (!ended && outBroken_) {
        // The reading thread may wait for input that never comes.
        reading.detach();
        return;
    }
    reading.join();
    end_of_input();
}

void LspServer::run_compiles() {
    worker_.run();
}

void LspServer::receive(const Incoming& incoming) {
    if (incoming.kind == Incoming::BadFraming || incoming.kind == Incoming::BadJson)
        send(error_response(nullptr, kParseError, incoming.why));
    else if (incoming.kind == Incoming::BadRequest)
        send(error_response(incoming.message, kInvalidRequest, incoming.why));
    else
        receive(incoming.message);
}

void LspServer::receive(const json& message) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (finished_)
        return;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string())
        return; // a response: this server asks nothing
    // Params left out and params null are the same (eglot sends null).
    const json params = message.contains("params") && !message["params"].is_null()
                            ? message["params"]
                            : json::object();
    const std::string& name = method->get_ref<const std::string&>();
    if (message.contains("id")) {
        handle_request(message["id"], name, params);
        return;
    }
    const Method* found = find_method(name);
    if (found == nullptr || found->notification == nullptr ||
        (!found->always && (!initialized_ || shutDown_)))
        return;
    try {
        (this->*found->notification)(params);
    } catch (const json::exception& error) {
        log_line(name + ": " + error.what());
    }
}

void LspServer::end_of_input() {
    finish();
}

void LspServer::handle_request(const json& id, const std::string& name, const json& params) {
    const Method* found = find_method(name);
    if (found == nullptr || !found->always) {
        if (name == "initialize" && initialized_)
            return send(error_response(id, kInvalidRequest, "the server is initialized already"));
        if (name != "initialize" && !initialized_)
            return send(
                error_response(id, kServerNotInitialized, "the server is not initialized yet"));
        if (shutDown_)
            return send(error_response(id, kInvalidRequest, "the server is shut down"));
    }
    if (found == nullptr || found->request == nullptr)
        return send(error_response(id, kMethodNotFound, "no method " + name));
    try {
        json result = (this->*found->request)(id, params);
        if (!result.is_discarded()) // else answered later
            send(response(id, std::move(result)));
    } catch (const RequestError& error) {
        send(error_response(id, error.code, error.message));
    } catch (const json::exception& error) {
        send(error_response(id, kInvalidParams, error.what()));
    }
}

void LspServer::finish() {
    finished_ = true;
    worker_.stop();
}

BlockDocument* LspServer::document(const std::string& uri) {
    const auto found = documents_.find(uri);
    return found == documents_.end() ? nullptr : found->second.document.get();
}

// ---- requests ----

json LspServer::initialize(const json&, const json& params) {
    if (!params.is_object())
        throw RequestError{kInvalidParams, "initialize takes an object"};
    const json options = params.value("initializationOptions", json::object());
    if (options.is_object())
        apply_options(options);
    // UTF-8 when the client offers it, else the protocol's UTF-16.
    const json client = params.value("capabilities", json::object());
    const json general = client.is_object() ? client.value("general", json()) : json();
    const json offered = general.is_object() ? general.value("positionEncodings", json()) : json();
    const bool utf8 =
        offered.is_array() && std::find(offered.begin(), offered.end(), "utf-8") != offered.end();
    settings_.encoding = utf8 ? Encoding::Utf8 : Encoding::Utf16;
    const json document = client.is_object() ? client.value("textDocument", json()) : json();
    const json hover = document.is_object() ? document.value("hover", json()) : json();
    const json formats = hover.is_object() ? hover.value("contentFormat", json()) : json();
    hoverMarkdown_ = formats.is_array() &&
                     std::find(formats.begin(), formats.end(), "markdown") != formats.end();
    worker_.configure(settings_);
    initialized_ = true;
    json capabilities = {{"positionEncoding", encoding_name(settings_.encoding)}};
    for (const Method& method : methods()) {
        if (method.capabilities != nullptr)
            capabilities.merge_patch(json::parse(method.capabilities));
    }
    return {{"capabilities", capabilities},
            {"serverInfo", {{"name", "vantorel-lsp"}, {"version", VANTOREL_VERSION}}}};
}

json LspServer::shutdown(const json&, const json&) {
    shutDown_ = true;
    worker_.drop_all();
    for (auto& entry : documents_) {
        for (const json& pull : entry.second.pulls)
            send(error_response(pull, kServerCancelled, "the server is shut down"));
        entry.second.pulls.clear();
    }
    return nullptr;
}

json LspServer::exit_request(const json&, const json&) {
    finish();
    return nullptr;
}

BlockDocument* LspServer::requested_document(const json& params) {
    return document(uri_of(params));
}

LspServer::Open* LspServer::requested_open(const json& params) {
    const auto found = documents_.find(uri_of(params));
    return found == documents_.end() ? nullptr : &found->second;
}

// The document of a request whose position is in the text of one of its
// blocks, else nullptr: elsewhere the index has nothing to say, and is not
// brought up to date for it.
LspServer::Open* LspServer::in_block(const json& params) {
    Open* open = requested_open(params);
    if (open == nullptr ||
        !open->document->in_block_text(params.at("position"), settings_.encoding))
        return nullptr;
    return open;
}

IndexedText LspServer::indexed(Open& open) {
    if (!open.index)
        open.index = std::make_unique<DocumentIndex>();
    const glsl_index::Index& index =
        open.index->of(open.document->shared_text(), open.document->blocks(), settings_);
    return {open.document->text(), index, settings_.encoding};
}

json LspServer::document_symbols(const json&, const json& params) {
    BlockDocument* document = requested_document(params);
    return document != nullptr ? document->symbols(settings_.encoding) : json();
}

json LspServer::folding_ranges(const json&, const json& params) {
    BlockDocument* document = requested_document(params);
    return document != nullptr ? document->folding_ranges() : json();
}

// The block types on a begin line; in a block, what the index offers
// there, but not after a space, which begins no name.
json LspServer::completion(const json&, const json& params) {
    Open* open = requested_open(params);
    if (open == nullptr)
        return nullptr;
    json result = open->document->completion(params.at("position"), settings_.encoding);
    const json context = params.value("context", json::object());
    const bool afterSpace = context.is_object() && context.value("triggerCharacter", json()) == " ";
    if (!afterSpace && in_block(params) != nullptr)
        completion_items(indexed(*open), params.at("position"), result["items"]);
    return result;
}

json LspServer::hover(const json&, const json& params) {
    Open* open = in_block(params);
    return open != nullptr ? hover_result(indexed(*open), params.at("position"), hoverMarkdown_)
                           : json();
}

json LspServer::definition(const json&, const json& params) {
    Open* open = in_block(params);
    return open != nullptr ? definition_result(indexed(*open), params.at("position"), false)
                           : json();
}

json LspServer::declaration(const json&, const json& params) {
    Open* open = in_block(params);
    return open != nullptr ? definition_result(indexed(*open), params.at("position"), true)
                           : json();
}

json LspServer::references(const json&, const json& params) {
    Open* open = in_block(params);
    const json context = params.value("context", json::object());
    const bool withDeclarations =
        !context.is_object() || context.value("includeDeclaration", true) == true;
    return open != nullptr
               ? references_result(indexed(*open), params.at("position"), withDeclarations)
               : json();
}

json LspServer::highlights(const json&, const json& params) {
    Open* open = in_block(params);
    return open != nullptr ? highlights_result(indexed(*open), params.at("position")) : json();
}

json LspServer::prepare_rename(const json&, const json& params) {
    Open* open = in_block(params);
    return open != nullptr ? prepare_rename_result(indexed(*open), params.at("position")) : json();
}

json LspServer::rename(const json&, const json& params) {
    Open* open = in_block(params);
    if (open == nullptr)
        throw RequestError{kRequestFailed, "no name of a block is there"};
    json edit;
    std::string why;
    if (!rename_result(indexed(*open), params.at("position"),
                       params.at("newName").get<std::string>(), edit, why))
        throw RequestError{kRequestFailed, why};
    return edit;
}

json LspServer::signature_help(const json&, const json& params) {
    Open* open = in_block(params);
    return open != nullptr ? signature_help_result(indexed(*open), params.at("position")) : json();
}

// Quick fixes of the diagnostics the client names in the range, or, when
// it names none, of the server's own there.
json LspServer::code_actions(const json&, const json& params) {
    Open* open = requested_open(params);
    if (open == nullptr)
        return json::array();
    const json context = params.value("context", json::object());
    const json only = context.is_object() ? context.value("only", json()) : json();
    if (only.is_array() && std::none_of(only.begin(), only.end(), [](const json& kind) {
            return kind.is_string() && kind.get<std::string>().rfind("quickfix", 0) == 0;
        }))
        return json::array();
    json diagnostics = context.is_object() ? context.value("diagnostics", json()) : json();
    const json known = open->diagnosed == open->generation ? open->diagnostics : json::array();
    if (!diagnostics.is_array() || diagnostics.empty())
        diagnostics = diagnostics_in(known, params.at("range"));
    const IndexedText text = indexed(*open);
    return quick_fixes(text, open->document->blocks(), diagnostics, known);
}

// The diagnostics of the document's newest text: at once when they are
// there, else when the compile thread has them (the request waits, the
// server does not).
json LspServer::pull_diagnostics(const json& id, const json& params) {
    const auto found = documents_.find(uri_of(params));
    if (found == documents_.end())
        return {{"kind", "full"}, {"items", json::array()}};
    Open& open = found->second;
    if (open.diagnosed != open.generation) {
        open.pulls.push_back(id);
        return json(json::value_t::discarded);
    }
    return diagnostic_report(open, params.value("previousResultId", json()));
}

json LspServer::diagnostic_report(const Open& open, const json& previousResultId) const {
    const std::string resultId = std::to_string(open.diagnosed);
    if (previousResultId == resultId)
        return {{"kind", "unchanged"}, {"resultId", resultId}};
    return {{"kind", "full"}, {"resultId", resultId}, {"items", open.diagnostics}};
}

json LspServer::workspace_symbols(const json&, const json& params) {
    const std::string query = params.value("query", "");
    json symbols = json::array();
    for (auto& entry : documents_)
        entry.second.document->workspace_symbols(query, settings_.encoding, symbols);
    return symbols;
}

// ---- notifications ----

void LspServer::exit(const json&) {
    finish();
}

// A waiting pull of diagnostics, cancelled; any other request is answered
// already.
void LspServer::cancel(const json& params) {
    const json id = params.at("id");
    for (auto& entry : documents_) {
        std::vector<json>& pulls = entry.second.pulls;
        const auto pull = std::find(pulls.begin(), pulls.end(), id);
        if (pull == pulls.end())
            continue;
        pulls.erase(pull);
        send(error_response(id, kRequestCancelled, "cancelled"));
        return;
    }
}

void LspServer::opened(const json& params) {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri").get<std::string>();
    long long version = 0;
    std::string why;
    if (!read_version(item, 0, version, why))
        return refused_change(uri, why);
    set_text(uri, std::make_shared<const DocumentText>(
                      DocumentText{uri, version, LspText(item.at("text").get<std::string>())}));
}

// The changes in order: whole texts (the last of which counts, when only
// those come) and ranges of the text as the changes before left it. When
// one of them cannot be applied, none is.
void LspServer::changed(const json& params) {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri").get<std::string>();
    BlockDocument* document = this->document(uri);
    if (document == nullptr) {
        log_line("a change of " + uri + ", which is not open, is ignored");
        return;
    }
    const DocumentText& current = document->text();
    long long version = 0;
    std::string why;
    if (!read_version(item, current.version, version, why))
        return refused_change(uri, why);
    const json& changes = params.at("contentChanges");
    if (!changes.is_array())
        return refused_change(uri, "its contentChanges are no array");
    if (changes.empty())
        return;
    // A whole text first needs no copy of the old one.
    const bool wholeFirst = changes[0].is_object() && !changes[0].contains("range");
    LspText text = wholeFirst ? LspText(std::string()) : current.text;
    for (const json& change : changes) {
        if (!apply_change(text, change, settings_.encoding, why))
            return refused_change(uri, why);
    }
    set_text(uri,
             std::make_shared<const DocumentText>(DocumentText{uri, version, std::move(text)}));
}

// Published again, as editors show what a save found.
void LspServer::saved(const json& params) {
    BlockDocument* document = requested_document(params);
    if (document != nullptr)
        set_text(document->text().uri, document->shared_text());
}

void LspServer::closed(const json& params) {
    const std::string uri = uri_of(params);
    const auto found = documents_.find(uri);
    if (found != documents_.end()) {
        for (const json& pull : found->second.pulls)
            send(response(pull, {{"kind", "full"}, {"items", json::array()}}));
        documents_.erase(found);
    }
    worker_.close(uri);
    send(notification("textDocument/publishDiagnostics",
                      {{"uri", uri}, {"diagnostics", json::array()}}));
}

// The settings, as an object or under "vantorel": a new profile or a new
// list of programs, and every open document diagnosed again.
void LspServer::configuration_changed(const json& params) {
    json settings = params.value("settings", json::object());
    if (settings.is_object() && settings.contains("vantorel"))
        settings = settings["vantorel"];
    if (!settings.is_object() || (!settings.contains("profile") && !settings.contains("programs") &&
                                  !settings.contains("defines")))
        return;
    apply_options(settings);
    worker_.configure(settings_);
    for (auto& entry : documents_)
        set_text(entry.first, entry.second.document->shared_text());
}

// ---- the documents and the settings ----

void LspServer::apply_options(const json& options) {
    if (options.contains("profile")) {
        const json& profile = options["profile"];
        settings_.coreProfile = profile == "core";
        if (!settings_.coreProfile && profile != "compatibility")
            log_line("the profile is \"compatibility\" or \"core\", not " + profile.dump() +
                     "; compatibility is used");
    }
    if (options.contains("programs")) {
        settings_.programs.clear();
        if (!read_programs(options["programs"], settings_.programs)) {
            settings_.programs.clear();
            log_line("programs are given as [[\"vs\", \"fs\"], ...]; ignored");
        }
    }
    if (options.contains("defines"))
        apply_defines(options["defines"]);
}

// The defines in order; one that is not "NAME" or "NAME=VALUE" of a name a
// shader may define is left out, and the client told.
void LspServer::apply_defines(const json& list) {
    settings_.defines.clear();
    std::vector<Define> defines;
    const auto refuse = [&](const std::string& why) {
        log_line(why);
        send(notification("window/showMessage",
                          {{"type", kMessageWarning}, {"message", "vantorel-lsp: " + why}}));
    };
    if (!list.is_array()) {
        refuse("defines are given as [\"NAME\", \"NAME=VALUE\", ...], not " + list.dump() +
               "; none is used");
    } else {
        for (const json& item : list) {
            Define define;
            std::string why;
            if (!item.is_string()) {
                refuse("the define " + item.dump() + " is no string; it is ignored");
            } else if (!read_define(item.get<std::string>(), true, define, why)) {
                refuse("the define " + item.dump() + " is ignored: " + why);
            } else {
                defines.push_back(define);
                settings_.defines.push_back(item.get<std::string>());
            }
        }
    }
    settings_.defineLines = define_lines(defines);
}

void LspServer::set_text(const std::string& uri, std::shared_ptr<const DocumentText> text) {
    Open& open = documents_[uri];
    if (!open.document || open.document->shared_text() != text)
        open.document = std::make_unique<BlockDocument>(text);
    open.generation = ++generations_;
    worker_.diagnose(std::move(text), open.generation);
}

// A change the server cannot take is not applied, and the client is told:
// its text and the server's now differ.
void LspServer::refused_change(const std::string& uri, const std::string& why) {
    const std::string message = "the change of " + uri + " is not applied: " + why;
    log_line(message);
    send(notification("window/showMessage",
                      {{"type", kMessageError}, {"message", "vantorel-lsp: " + message}}));
}

// On the compile thread: the diagnostics of a text, published when it is
// still the document's newest.
void LspServer::published(CompileWorker::Diagnosed done) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    const auto found = documents_.find(done.uri);
    if (shutDown_ || finished_ || found == documents_.end() ||
        found->second.generation != done.generation)
        return;
    Open& open = found->second;
    open.diagnosed = done.generation;
    open.diagnostics = std::move(done.diagnostics);
    send(notification(
        "textDocument/publishDiagnostics",
        {{"uri", done.uri}, {"version", done.version}, {"diagnostics", open.diagnostics}}));
    for (const json& pull : open.pulls)
        send(response(pull, diagnostic_report(open, json())));
    open.pulls.clear();
}

void LspServer::send(const json& message) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (outBroken_)
        return;
    if (!send_(message)) {
        log_line("the client's end of the output is closed");
        outBroken_ = true;
        finish();
    }
}

} // namespace lsp
