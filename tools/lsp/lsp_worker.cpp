#include "lsp_worker.h"

#include "offscreen_context.h"

#include <algorithm>
#include <cstdio>

namespace lsp {

namespace {

void log_line(const std::string& text) {
    std::fprintf(stderr, "vantorel-lsp: %s\n", text.c_str());
}

} // namespace

void CompileWorker::configure(const LspSettings& settings) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        newSettings_ = settings;
        configured_ = true;
    }
    wake_.notify_all();
}

void CompileWorker::diagnose(std::shared_ptr<const DocumentText> text,
                             unsigned long long generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (dropped_)
            return;
        const std::string uri = text->uri;
        if (pending_.insert_or_assign(uri, Job{std::move(text), generation}).second)
            ready_.push_back(uri);
    }
    wake_.notify_all();
}

void CompileWorker::close(const std::string& uri) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.erase(uri) != 0)
            ready_.erase(std::find(ready_.begin(), ready_.end(), uri));
        closed_.push_back(uri);
    }
    wake_.notify_all();
}

void CompileWorker::drop_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ = true;
    pending_.clear();
    ready_.clear();
}

void CompileWorker::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
    idle_.notify_all();
}

void CompileWorker::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return stopped_ || (!busy_ && !has_work()); });
}

bool CompileWorker::busy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

bool CompileWorker::has_work() const {
    return !closed_.empty() || newSettings_.has_value() || (configured_ && !ready_.empty());
}

// Asked after each shader compiled: true to leave the text, dropped when a
// newer one came or the document closed, else put back at the end of the
// turn when others wait.
bool CompileWorker::should_yield(const std::string& uri, const Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || dropped_ || pending_.count(uri) != 0 ||
        std::find(closed_.begin(), closed_.end(), uri) != closed_.end())
        return true;
    if (!has_work())
        return false;
    pending_.emplace(uri, job);
    ready_.push_back(uri);
    return true;
}

// Settings take effect here, on the thread that owns the context: the
// context is made at the first, and made again in another profile, with
// every shader of the old one deleted before it goes.
void CompileWorker::apply(const LspSettings& settings) {
    const bool newProfile = settings.coreProfile != settings_.coreProfile;
    settings_ = settings;
    if (!settings.compile || (contextTried_ && !newProfile))
        return;
    if (contextTried_) {
        builds_.clear();
        close_offscreen_context();
    }
    contextTried_ = true;
    std::string error;
    contextOpen_ = open_offscreen_context(
        GlUse::Compile, error, settings.coreProfile ? GlProfile::Core : GlProfile::Compatibility);
    if (!contextOpen_)
        log_line("shaders are not compiled: " + error);
}

void CompileWorker::compile(const std::string& uri, const Job& job) {
    std::unique_ptr<DocumentBuild>& build = builds_[uri];
    if (!build)
        build = std::make_unique<DocumentBuild>();
    LspSettings settings = settings_;
    settings.compile = settings.compile && contextOpen_;
    json diagnostics;
    bool whole = false;
    try {
        whole = build->diagnose(
            job.text, settings, [&] { return should_yield(uri, job); }, diagnostics);
    } catch (const std::exception& error) {
        log_line("the diagnostics of " + uri + " could not be made: " + error.what());
    }
    if (whole)
        publish_({uri, job.generation, job.text->version, std::move(diagnostics)});
}

void CompileWorker::run() {
    for (;;) {
        std::vector<std::string> closed;
        std::optional<LspSettings> settings;
        std::string uri;
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            busy_ = false;
            idle_.notify_all();
            wake_.wait(lock, [&] { return stopped_ || has_work(); });
            if (stopped_)
                break;
            busy_ = true;
            closed.swap(closed_);
            settings.swap(newSettings_);
            if (!settings && !ready_.empty()) {
                uri = ready_.front();
                ready_.pop_front();
                job = std::move(pending_.at(uri));
                pending_.erase(uri);
            }
        }
        for (const std::string& gone : closed)
            builds_.erase(gone);
        if (settings)
            apply(*settings);
        if (job.text)
            compile(uri, job);
    }
    builds_.clear(); // their shaders, while the context is there
    // The context ends with the process, as vantorel-check's does: ending it
    // here would unload the driver before the process's last look at its
    // memory (LeakSanitizer's), which could then not tell the driver's own.
    close_offscreen_window();
}

} // namespace lsp
