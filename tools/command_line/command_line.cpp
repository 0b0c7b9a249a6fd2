#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const int kHandled = 0;
const int kWrongUse = 2;

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

bool CommandLine::has(const std::string& name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const Option& option) { return option.name == name; });
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
    std::vector<std::string> found;
    for (const Option& option : options) {
        if (option.name == name)
            found.push_back(option.value);
    }
    return found;
}

int option_error(const ToolCommand& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", tool.name, message.c_str(), tool.name);
    return kWrongUse;
}

bool check_standard_output(const ToolCommand& tool) {
    // A line-buffered stream has written every line already: the reason of
    // its last failure is what errno holds now.
    int reason = errno;
    if (std::fflush(stdout) != 0)
        reason = errno;
    else if (!std::ferror(stdout))
        return true;
    std::clearerr(stdout);
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", tool.name,
                 std::strerror(reason != 0 ? reason : EIO));
    return false;
}

int usage_error(const ToolCommand& tool, const std::string& message) {
    return option_error(tool, message);
}

int parse_command_line(int argc, char** argv, const ToolCommand& tool, CommandLine& line) {
    line = CommandLine();
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // A lone "-" is an operand, as it is for most commands.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            line.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            std::fputs(tool.usage, stdout);
            return kHandled;
        }
        if (word == "--version") {
            std::printf("%s (Vantorel) %s\n", tool.name, VANTOREL_VERSION);
            return kHandled;
        }
        const std::string::size_type equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (listed(tool.flags, name)) {
            if (equals != std::string::npos)
                return option_error(tool, "option " + name + " takes no value");
            line.options.push_back({name, std::string()});
        } else if (listed(tool.valueOptions, name)) {
            if (equals != std::string::npos) {
                line.options.push_back({name, word.substr(equals + 1)});
            } else if (i + 1 < argc) {
                line.options.push_back({name, argv[++i]});
            } else {
                return option_error(tool, "option " + name + " needs a value");
            }
        } else {
            return option_error(tool, "unknown option " + word);
        }
    }
    const std::size_t most = static_cast<std::size_t>(tool.maxOperands);
    if (tool.maxOperands >= 0 && line.operands.size() > most)
        return usage_error(tool, "extra operand " + line.operands[most]);
    return kContinue;
}
