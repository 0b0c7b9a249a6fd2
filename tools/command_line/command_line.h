// The command line of a Vantorel tool: options anywhere before "--", then
// operands, and the options that every tool answers alike:
//   --help, -h   the usage text, on standard output, status 0 (list both)
//   --version    "NAME (Vantorel) VERSION", status 0
//   --           the end of the options: every later word is an operand
// An option the tool does not know is refused in one line on standard error
// that names it and points at --help, status 2. A value option of one
// letter ("-D") takes its value in the same word too ("-DNAME"), as
// compilers' do. When the help or the version cannot be written (standard
// output on a full disk), the tool says so and ends with its status for
// output that was lost (ToolCommand::outputLost).

#ifndef VANTOREL_COMMAND_LINE_H
#define VANTOREL_COMMAND_LINE_H

#include <string>
#include <vector>

struct ToolCommand {
    const char* name;                      // "vantorel-check"
    const char* usage;                     // the --help text, ending in a line break
    std::vector<std::string> flags;        // options without a value: "--watch"
    std::vector<std::string> valueOptions; // options with one: "--link VALUE" or "--link=VALUE"
    int maxOperands = -1;                  // more are refused ("extra operand X"); -1: any number
    int outputLost = 2; // the status when the help or the version could not be written
};

struct CommandLine {
    struct Option {
        std::string name;
        std::string value; // empty for a flag
    };
    std::vector<Option> options; // in the order given
    std::vector<std::string> operands;

    bool has(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
};

// The status with which the tool ends when parse_command_line has handled
// the whole command line itself (help, version or an error); kContinue when
// the tool goes on.
const int kContinue = -1;

// Reads argv into `line`. Returns kContinue, or the exit status after it has
// printed the help, the version or an error (an unknown option, a value
// missing, more operands than the tool takes).
int parse_command_line(int argc, char** argv, const ToolCommand& tool, CommandLine& line);

// For wrong operands: "NAME: MESSAGE (see NAME --help)" on standard error,
// MESSAGE saying what is wrong ("missing FILE operand", "extra operand
// two"), and the status, 2.
int usage_error(const ToolCommand& tool, const std::string& message);

// For a wrong use of an option: "NAME: MESSAGE (see NAME --help)" on
// standard error, and the status, 2.
int option_error(const ToolCommand& tool, const std::string& message);

// Prints `text` on standard output, keeping the system's reason when it
// cannot be written, for output_written.
void put_output(const std::string& text);

// Flushes standard output and tells whether everything printed there was
// written; when not (a full disk, a file too large), says so on standard
// error, "NAME: cannot write standard output: REASON", and returns false.
// A tool whose output is lost ends with a failure, never with success.
bool output_written(const ToolCommand& tool);

#endif
