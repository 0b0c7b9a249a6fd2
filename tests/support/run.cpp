#include "run.h"

#include "files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

CommandResult run_command(const std::string& command, const std::filesystem::path& folder) {
    const TempDir outputs;
    const auto out = outputs.path() / "out";
    const auto err = outputs.path() / "err";
    const std::string line = "cd " + shell_quote(folder.string()) + " && { " + command + "; } >" +
                             shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int raw = std::system(line.c_str());
    CommandResult result;
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
}

CommandResult run_without_display(const std::string& command, const std::filesystem::path& folder) {
    return run_command("unset DISPLAY WAYLAND_DISPLAY; " + command, folder);
}

bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}
