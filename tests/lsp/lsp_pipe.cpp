/*
 * Runs a child process between two pipes and exchanges framed messages with it. The constructor
 * forks; the child makes the pipe ends its standard streams and calls execv, while the parent
 * keeps the other end of each pipe. receive feeds raw bytes to reader_ and hands out one message a
 * call, so further messages of the same read stay in the reader. A negative pid_ or descriptor
 * means nothing is left to signal, wait for or close, so the close methods and wait_exit can
 * precede the destructor.
 */
#include "lsp_pipe.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int milliseconds_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already past gives 0, since poll takes a negative timeout as no limit at all.
    return left < 0 ? 0 : static_cast<int>(left);
}

[[noreturn]] void exec_server(const std::vector<std::string>& command, int in, int out,
                              const std::string& errFile,
                              const std::vector<std::string>& environment,
                              const std::string& folder) {
    // The folder changes first, so a relative errFile or program path is resolved inside it.
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0)
        dup2(err, STDERR_FILENO);
    for (const std::string& setting : environment) {
        // The first = splits: A=b=c sets A to b=c, and A= sets it to nothing.
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos)
            unsetenv(setting.c_str());
        else
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

} // namespace

LspPipe::LspPipe(const std::vector<std::string>& command, const std::string& errFile,
                 const std::vector<std::string>& environment, const std::string& folder) {
    int toServer[2];
    int fromServer[2];
    if (pipe(toServer) != 0)
        return;
    if (pipe(fromServer) != 0) {
        close(toServer[0]);
        close(toServer[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // A copy of this end kept by the server would hide the end of its own input from it.
        close(toServer[1]);
        close(fromServer[0]);
        exec_server(command, toServer[0], fromServer[1], errFile, environment, folder);
    }
    // With fromServer[1] still open here, read would not report the end of the output once the
    // server is gone.
    close(toServer[0]);
    close(fromServer[1]);
    in_ = toServer[1];
    out_ = fromServer[0];
    // A server started later must not inherit these, or close_input would no longer end this one's
    // input.
    fcntl(in_, F_SETFD, FD_CLOEXEC);
    fcntl(out_, F_SETFD, FD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN); // a server gone shows as a failed write
}

LspPipe::~LspPipe() {
    close_input();
    close_output();
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void LspPipe::send(const lsp::json& message) {
    send_bytes(lsp::frame(message));
}

void LspPipe::send_bytes(const std::string& bytes) {
    std::size_t done = 0;
    while (in_ >= 0 && done < bytes.size()) {
        const ssize_t count = write(in_, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        done += static_cast<std::size_t>(count);
    }
}

void LspPipe::close_input() {
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

void LspPipe::close_output() {
    if (out_ >= 0)
        close(out_);
    out_ = -1;
    outEnded_ = true;
}

void LspPipe::signal(int number) {
    if (pid_ > 0)
        kill(pid_, number);
}

bool LspPipe::receive(lsp::json& message, double seconds) {
    const Clock::time_point deadline = deadline_after(seconds);
    for (;;) {
        lsp::Incoming incoming;
        // Buffered messages go first: poll knows nothing of bytes that were already read.
        while (reader_.next(incoming)) {
            if (incoming.kind == lsp::Incoming::Message) {
                message = std::move(incoming.message);
                return true;
            }
            faults_.push_back(incoming.why);
        }
        if (outEnded_)
            return false;
        pollfd ready{out_, POLLIN, 0};
        const int polled = poll(&ready, 1, milliseconds_left(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        char buffer[65536];
        const ssize_t count = read(out_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // The loop runs once more after this, so what the reader still holds is taken before false
        // is returned.
        if (count <= 0)
            outEnded_ = true;
        else
            reader_.feed(buffer, static_cast<std::size_t>(count));
    }
}

int LspPipe::wait_exit(double seconds) {
    const Clock::time_point deadline = deadline_after(seconds);
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // The process is reaped and its number may be reused, so neither signal nor the
            // destructor may use it again.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}
