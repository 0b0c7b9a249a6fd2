#include "compiler_log.h"

#include <regex>
#include <stdexcept>

namespace {

// The groups of a form's pattern: the line, the message, and the severity
// word that stands before the location (0 where the form has none).
struct LogForm {
    std::regex pattern;
    int lineGroup;
    int messageGroup;
    int severityGroup;
};

const std::vector<LogForm>& log_forms() {
    static const std::vector<LogForm> forms = {
        {std::regex(R"(^\d+:(\d+)\(\d+\): (.*)$)"), 1, 2, 0},
        {std::regex(R"(^\d+\((\d+)\) : (.*)$)"), 1, 2, 0},
        {std::regex(R"(^(ERROR|WARNING): \d+:(\d+): (.*)$)"), 2, 3, 1},
    };
    return forms;
}

} // namespace

std::string locate_log_line(const std::string& logLine, const std::string& file,
                            unsigned long long beginLine) {
    std::smatch match;
    for (const LogForm& form : log_forms()) {
        if (!std::regex_match(logLine, match, form.pattern))
            continue;
        // Line N of the block's text is line beginLine + N of the file.
        unsigned long long line = 0;
        try {
            line = beginLine + std::stoull(match[form.lineGroup].str());
        } catch (const std::out_of_range&) {
            return logLine; // no line of any file
        }
        std::string message = match[form.messageGroup].str();
        if (form.severityGroup != 0)
            message = match[form.severityGroup].str() + ": " + message;
        return file + ":" + std::to_string(line) + ": " + message;
    }
    return logLine;
}

std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
