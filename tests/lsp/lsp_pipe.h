// A language server run as a child process and spoken to through its pipes,
// as an editor does: messages framed on its standard input, its standard
// output read back as messages by the server's own reader (so any byte there
// that is not protocol is noticed), its standard error kept in a file.
//
//     LspPipe server({"vantorel-lsp", "--trace"}, errFile, {"DISPLAY"});
//     server.send(request);
//     json reply;
//     if (server.receive(reply, 30)) ...

#ifndef VANTOREL_TESTS_LSP_PIPE_H
#define VANTOREL_TESTS_LSP_PIPE_H

#include "lsp_messages.h"

#include <string>
#include <sys/types.h>
#include <vector>

class LspPipe {
  public:
    // Starts `command` (a path and its arguments). Each of `environment` is
    // "NAME=VALUE", set for the server, or "NAME", unset for it; `folder`,
    // when given, is its working folder.
    LspPipe(const std::vector<std::string>& command, const std::string& errFile,
            const std::vector<std::string>& environment = {}, const std::string& folder = "");
    ~LspPipe(); // ends the server (SIGKILL) if it still runs
    LspPipe(const LspPipe&) = delete;
    LspPipe& operator=(const LspPipe&) = delete;

    bool started() const { return pid_ > 0; }

    void send(const lsp::json& message);
    void send_bytes(const std::string& bytes);
    void close_input();
    void close_output();     // as a client that went away
    void signal(int number); // sends the server a signal

    // The next message, waiting at most `seconds`; false at the deadline or
    // at the end of the output.
    bool receive(lsp::json& message, double seconds);

    // The exit status, waiting at most `seconds`; -1 when it did not exit
    // by then (or was ended by a signal).
    int wait_exit(double seconds);

    // Whether every byte of the output so far was part of a message.
    bool output_is_protocol() const { return faults_.empty(); }
    const std::vector<std::string>& output_faults() const { return faults_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool outEnded_ = false;
    lsp::MessageReader reader_;
    std::vector<std::string> faults_;
};

#endif
