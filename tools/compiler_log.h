// Pointing GLSL compiler diagnostics at the lines of a shader source file.

#ifndef VANTOREL_COMPILER_LOG_H
#define VANTOREL_COMPILER_LOG_H

#include <string>
#include <vector>

// Rewrites one line of a compiler log about a block whose begin line is line
// `beginLine` of `file` as "FILE:LINE: message", LINE being the line of the
// file, the form editors jump to. Known forms:
//   0:12(3): error: ...       (Mesa)
//   0(12) : error C0000: ...  (NVIDIA)
//   ERROR: 0:12: ...          (AMD, glslang; also WARNING:)
// Any other line comes back unchanged.
std::string locate_log_line(const std::string& logLine, const std::string& file,
                            unsigned long long beginLine);

// The lines of a log, without their line breaks and without empty lines.
std::vector<std::string> log_lines(const std::string& log);

#endif
