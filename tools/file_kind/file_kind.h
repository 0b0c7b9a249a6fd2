// What a tool must not open as a shader file: a FIFO would wait for a
// writer for good, and a device may never end (/dev/zero) or read from the
// terminal. A tool asks before it opens the file and refuses such a path in
// one line:
//
//     const std::string refusal = refuse_special_file("pipe.glsl");
//     if (!refusal.empty())
//         ... "pipe.glsl is a FIFO, not a file"

#ifndef VANTOREL_FILE_KIND_H
#define VANTOREL_FILE_KIND_H

#include <string>

// "PATH is a FIFO, not a file" (a socket, a character device, a block
// device) when `path` names, through its links, something no program reads
// as a file; empty for a file, a folder or nothing there, which the reader
// reports in its own words.
std::string refuse_special_file(const std::string& path);

#endif
