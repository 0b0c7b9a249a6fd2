// vantorel-lsp [--trace]: a Language Server Protocol server, over standard
// input and output, for shader source files of named blocks. Editors get the
// driver's diagnostics as the text is typed, an outline of the blocks, folds,
// and the language from a GLSL index of the blocks: hover, definitions,
// references, rename, completion, signature help and quick fixes
// (lsp_server.h, lsp_documents.h, lsp_language.h, lsp_fixes.h).
//
// Standard output carries the protocol and nothing else: what the driver or
// the manager would print there goes to standard error. The main thread
// owns OpenGL and compiles; others read and answer the messages.

#include "block_compile.h"
#include "command_line.h"
#include "lsp_server.h"
#include "offscreen_context.h"
#include "console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

const ToolCommand kCommand = {
    "vantorel-lsp",
    "usage: vantorel-lsp [--trace]\n"
    "A language server (LSP 3.17) for shader source files of named blocks, over\n"
    "standard input and output: the driver's diagnostics of every block as it is\n"
    "typed, the blocks as document symbols and folds, the block types completed;\n"
    "GLSL's hover, definitions, references, rename, completion, signature help\n"
    "and quick fixes, through the blocks the programs join.\n"
    "Started by an editor; see vantorel-lsp(1) for the settings.\n"
    "  --trace    one line on standard error for every shader compiled\n"
    "  --help, -h this text\n"
    "  --version  the version\n" VANTOREL_GL_CONTEXT_USAGE,
    {"--trace"},
    {},
    0,
};

// The protocol's own descriptor for standard output; descriptor 1 is made
// standard error, so that whatever prints there cannot break a message.
int take_standard_output() {
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(0, _O_BINARY);
    const int protocol = _dup(1);
    _setmode(protocol, _O_BINARY);
    _dup2(2, 1);
#else
    const int protocol = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::signal(SIGPIPE, SIG_IGN); // a client gone is a failed write, not the end
#endif
    return protocol;
}

} // namespace

int main(int argc, char** argv) {
    prepare_standard_streams();
    CommandLine line;
    const int handled = parse_command_line(argc, argv, kCommand, line);
    if (handled != kContinue)
        return handled;
    const int protocol = take_standard_output();
    if (protocol < 0) {
        std::perror("vantorel-lsp: standard output");
        return 2;
    }
    // A text that comes back (an undo) is compiled again, its warnings given
    // again, whatever was compiled before.
    disable_shader_cache();

    lsp::LspOptions options;
    options.trace = line.has("--trace");
    lsp::LspServer server(
        [protocol](const lsp::json& message) { return lsp::write_message(protocol, message); },
        options);
    std::thread serving([&] {
        server.serve(0);
        // After exit nothing a compile under way finds is wanted: the
        // process ends without waiting for the driver to return.
        if (server.compiling()) {
            std::fflush(stderr);
            std::_Exit(server.exit_status());
        }
    });
    server.run_compiles();
    const int status = server.exit_status();
    if (server.output_broken()) {
        // The serving thread may wait for input that never comes: end it
        // with the process.
        std::fflush(stderr);
        std::_Exit(status);
    }
    serving.join();
    return status;
}
