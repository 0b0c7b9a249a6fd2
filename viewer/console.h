// The standard streams made safe to use, for the program and the tools
// alike (a library of its own: the tools that draw no window link it
// without the viewer).

#ifndef VANTOREL_CONSOLE_H
#define VANTOREL_CONSOLE_H

#include <string_view>

// Makes sure standard input, output and error are open (on the null device
// where one was closed) and makes standard output line-buffered. Called
// first, before anything opens a file.
void prepare_standard_streams();

// Writes all of `bytes` to the descriptor `fd`, again after an interrupted
// or a partial write; false when the descriptor refuses them (a reader that
// went away, a full disk), with errno telling why.
bool write_all(int fd, std::string_view bytes);

#endif
