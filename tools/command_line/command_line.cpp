#include "command_line.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const int kHandled = 0;
const int kWrongUse = 2;

// The system's reason why a write to standard output first failed; 0 while
// none has. A failed line-buffered write leaves errno to whatever comes
// next, so it is kept at the write.
std::atomic<int> firstOutputError{0};
std::atomic<bool> outputLossSaid{false};

void keep_output_error() {
    int none = 0;
    firstOutputError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
}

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

int usage_error(const ToolCommand& tool, const std::string& message) {
    return option_error(tool, message);
}

void put_output(const std::string& text) {
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    if (written != text.size() || std::ferror(stdout))
        keep_output_error();
}

bool output_written(const ToolCommand& tool) {
    // Lines printed by other means than put_output have been written (or
    // not) already, a line at a time: the reason of the last that failed is
    // what errno holds, unless the flush fails anew.
    const int before = errno;
    errno = 0;
    if (std::fflush(stdout) != 0)
        keep_output_error();
    if (!std::ferror(stdout))
        return true;
    errno = before;
    keep_output_error();
    if (!outputLossSaid.exchange(true)) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", tool.name,
                     std::strerror(firstOutputError.load()));
    }
    return false;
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
            put_output(tool.usage);
            return output_written(tool) ? kHandled : tool.outputLost;
        }
        if (word == "--version") {
            put_output(std::string(tool.name) + " (Vantorel) " + VANTOREL_VERSION + "\n");
            return output_written(tool) ? kHandled : tool.outputLost;
        }
        // A one-letter value option with its value in the same word: -DNAME.
        const std::string letter = word.substr(0, 2);
        if (word[1] != '-' && word.size() > 2 && listed(tool.valueOptions, letter)) {
            line.options.push_back({letter, word.substr(2)});
            continue;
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
