// Macros given to shaders from outside their text, as compilers' -D and -U
// give them, for every tool that compiles blocks (the checker's -D and -U, a
// language server's list of defines, the live viewer's -D and -U).
//
//     std::vector<Define> defines;
//     Define define;
//     std::string why;
//     if (!read_define("QUALITY=2", true, define, why))   // -D QUALITY=2
//         ...refuse it, saying `why`...
//     defines.push_back(define);
//     const std::string lines = define_lines(defines);    // once, for every shader
//     ...
//     const std::vector<LogSource> pieces =
//         with_defines(blockSources, lines, "<command line>");
//     // the compiler is given the pieces' texts, in order; LineMap(pieces)
//     // places its log at the lines and columns of the file (compiler_log.h)
//
// The define lines go into the shader as a piece of their own: right after
// its #version line, or at its top when it has none, so that they come
// before any of the file's code and the #version line stays the first. The
// file's lines keep their numbers in the map; a message about a define line
// itself (a value the preprocessor refuses) points at the define, as line K
// of the name given (the K-th define). Nothing here calls OpenGL or prints.

#ifndef VANTOREL_DEFINES_H
#define VANTOREL_DEFINES_H

#include "compiler_log.h"

#include <string>
#include <string_view>
#include <vector>

// How diagnostics name the define lines: "<command line>:2:9: error: ...".
inline constexpr std::string_view kDefinesSource = "<command line>";

// One -D NAME[=VALUE] or -U NAME.
struct Define {
    bool set = true;   // #define; false for #undef
    std::string name;  // a macro name the shader may define
    std::string value; // what NAME stands for: "1" for a -D without "="
};

// Reads `text` into `define`: with `set`, "NAME" or "NAME=VALUE" (NAME
// alone stands for 1, "NAME=" for nothing), else a NAME to undefine. False,
// with why in a few words, when NAME is no name a shader may define (an
// identifier that does not begin with GL_, has no "__" and is not
// "defined") or the value holds a line break or a NUL or ends in a
// backslash (each would reach past its line).
bool read_define(const std::string& text, bool set, Define& define, std::string& why);

// The define lines of a tool's -D and -U options, read in the order given:
// `options` has each option's `name` and `value` (a command line's), and
// those named neither are passed over. False, with what is wrong in a few
// words ("-D 1X: `1X' is not a macro name: ..."), the value as written with
// its control characters escaped, when one is no define.
template <typename Options>
bool read_define_options(const Options& options, std::string& lines, std::string& wrong);

// The preprocessor lines of `defines`, a line for each in order: "#define
// NAME VALUE" or "#undef NAME". Of several for one name the last decides,
// as one after the other would; the earlier ones are left empty lines, so
// that the K-th line stays the K-th define and no redefinition is refused.
// Empty for no defines.
std::string define_lines(const std::vector<Define>& defines);

// The blocks of one shader, `sources` in the order the compiler is given
// them (each text ending its lines in a line feed, as LogSource has it),
// with `lines` put in as a piece of its own: after the line of the first
// #version directive, when that is the first line of code (a directive
// that a block comment or a backslash goes on from is followed to its
// end), else before everything. The piece is named `name` in diagnostics.
// The texts are views of `sources`' texts and of `lines`, which must
// outlive the result. With `lines` empty, `sources` as they are.
std::vector<LogSource> with_defines(const std::vector<LogSource>& sources, std::string_view lines,
                                    std::string_view name);

// "NAME: VALUE: why", `value`'s control characters escaped.
std::string define_error(const std::string& option, const std::string& value,
                         const std::string& why);

template <typename Options>
bool read_define_options(const Options& options, std::string& lines, std::string& wrong) {
    std::vector<Define> defines;
    for (const auto& option : options) {
        if (option.name != "-D" && option.name != "-U")
            continue;
        Define define;
        std::string why;
        if (!read_define(option.value, option.name == "-D", define, why)) {
            wrong = define_error(option.name, option.value, why);
            return false;
        }
        defines.push_back(define);
    }
    lines = define_lines(defines);
    return true;
}

#endif
