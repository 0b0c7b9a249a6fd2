// The standard streams, made safe before the program opens anything.

#include "console.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// A closed standard descriptor would be handed to the next file the program
// opens (the X server connection, a shader file), and what the program
// prints would then go there. /dev/null takes its place instead.
void open_if_closed(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}
#endif

} // namespace

void prepare_standard_streams() {
#ifndef _WIN32
    open_if_closed(STDIN_FILENO);
    open_if_closed(STDOUT_FILENO);
    open_if_closed(STDERR_FILENO);
    // Each line goes out as it is printed, also into a pipe or a file, so
    // that `vantorel | tee log` follows along and nothing waits for the exit.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#else
    // The Windows C library has no line buffering: _IOLBF means full.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#endif
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        const long count =
            _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
        const long count = static_cast<long>(::write(fd, bytes.data() + done, bytes.size() - done));
#endif
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}
