// What the benches share: timing and quantiles, reading a file, starting
// a program quietly and its processor time, and the shader texts of the
// file of a thousand blocks (a code block joined to 500 vertex shaders, each
// in a program with a fragment shader of its own) and of a block that is
// slow to compile.
//
//     const bench::Clock::time_point start = bench::Clock::now();
//     ...
//     times.push_back(bench::ms_since(start));
//     std::printf("%.3f\n", bench::quantile(times, 0.95));
//
// Header only: every bench is one file of its own beside it.

#ifndef VANTOREL_BENCH_SUPPORT_H
#define VANTOREL_BENCH_SUPPORT_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The value below which `share` of the values lie (0.5: the median),
// between the two nearest; -1 for none.
inline double quantile(std::vector<double> values, double share) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const double at = share * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The processor time a process has used, its own and its threads', in
// clock ticks (Linux's /proc).
inline long cpu_ticks(pid_t pid) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    // Fields after the command name, which may hold spaces but ends at the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

// Starts `command` (a null-ended argument list, found on PATH) with its
// standard output and error thrown away: its process id, or -1.
inline pid_t start_quietly(char** command) {
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp(command[0], command);
        _exit(127);
    }
    return child;
}

// ---- the file of a thousand blocks ----

const int kPrograms = 500;

// The code block every vertex shader is joined to.
inline std::string common_text() {
    return "#version 330 core\n"
           "struct Light { vec3 dir; vec3 color; float k; };\n"
           "uniform Light light;\n"
           "uniform mat4 mvp;\n"
           "float shade(vec3 n, float k)\n"
           "{\n"
           "    float a;\n"
           "    a = max(dot(normalize(n), light.dir), 0.0) * k;\n"
           "    return a * light.k;\n"
           "}\n";
}

// Vertex shader `i`, its constant made of `value` (a new value, a new
// text); with `helpers`, that many functions more of five lines each, the
// first called from main (25: 130 lines, a block of a real shader's size).
inline std::string vertex_text(int i, int value, int helpers = 0) {
    std::string text = "layout (location = 0) in vec3 pos;\n"
                       "layout (location = 1) in vec3 normal;\n"
                       "out vec3 theColor;\n";
    for (int h = 0; h < helpers; ++h)
        text += "vec3 helper" + std::to_string(h) +
                "(vec3 v, float t)\n{\n    vec3 w = v * t + vec3(" + std::to_string(h) +
                ".0);\n    return normalize(w) * shade(w, t);\n}\n";
    const std::string position = helpers > 0 ? "helper0(pos, 1.0)" : "pos";
    return text + "void main()\n{\n    gl_Position = mvp * vec4(" + position + ", 1.0);\n" +
           "    float s = shade(normal, " + std::to_string(i) + "." + std::to_string(value) +
           ");\n    theColor = light.color * s;\n}\n";
}

inline std::string fragment_text(int i) {
    return "#version 330 core\nin vec3 theColor;\nout vec4 FragColor;\nuniform sampler2D tex;\n"
           "void main()\n{\n    vec4 c = texture(tex, theColor.xy * " +
           std::to_string(i) + ".0);\n    FragColor = vec4(theColor, 1.0) * c;\n}\n";
}

// A block file of one vertex shader of about 2 s to compile on llvmpipe: a
// macro of 2^19 terms; `edit` makes its text new.
inline std::string slow_text(int edit) {
    std::string text = "#beginglsl vertexshader slow\n#version 330 core\n#define a0 x\n";
    for (int i = 1; i <= 19; ++i)
        text += "#define a" + std::to_string(i) + " (a" + std::to_string(i - 1) + "+a" +
                std::to_string(i - 1) + ")\n";
    return text + "uniform float x;\nvoid main() { gl_Position = vec4(a19); }\n// edit " +
           std::to_string(edit) + "\n#endglsl\n";
}

} // namespace bench

#endif
