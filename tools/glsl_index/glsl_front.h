// What the index asks of glslang, as plain data: no glslang type or memory
// leaves glsl_front.cpp, so the index's queries never touch glslang's
// per-thread pools.

#ifndef VANTOREL_GLSL_FRONT_H
#define VANTOREL_GLSL_FRONT_H

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glsl_index {

enum class Stage { Vertex, Fragment, Geometry };
enum class LangProfile { None, Core, Compatibility, Es };

// A place in a shader's source strings: the string, and its line and
// column there, each from 0.
struct TreePlace {
    std::size_t string = 0, line = 0, column = 0;
    bool operator<(const TreePlace& other) const {
        if (string != other.string)
            return string < other.string;
        return line != other.line ? line < other.line : column < other.column;
    }
};

struct TreeSymbol {
    TreePlace at;     // of its name
    long long id = 0; // the same for every use of one variable (a member: its block's)
    int member = -1;  // a member of an anonymous block used by its own name
    std::string name;
    bool builtIn = false;
};

// What glslang made of one shader.
struct Parsed {
    bool syntaxError = false;
    int version = 0;
    LangProfile profile = LangProfile::None;
    std::vector<std::string> extensions; // requested in the text
    std::vector<TreeSymbol> symbols;     // every use of a variable the tree has
    // Function definitions and user calls by their closing ')': the mangled
    // name ("shade(vf3;f1;"), which tells overloads apart.
    std::map<TreePlace, std::string> functions, calls;
};

// Parses the texts as one shader of `stage`, `preamble` (#define lines)
// read after #version; a text without #version is GLSL 1.10.
Parsed parse_shader(Stage stage, const std::vector<std::string_view>& texts,
                    const std::string& preamble);

// A language: what decides which built-ins exist.
struct Language {
    int version = 110;
    LangProfile profile = LangProfile::None; // Compatibility for legacy built-ins
    Stage stage = Stage::Fragment;
    std::vector<std::string> extensions; // sorted
    bool operator<(const Language& other) const;
    bool operator==(const Language& other) const;
};

// The built-ins that a shader of a language may use: what glslang declares
// for it, less what glslang itself refuses there (functions and variables
// that need an extension the shader does not enable, types the version
// lacks).
struct Builtins {
    std::map<std::string, std::vector<std::string>> functions; // signatures, in glslang's order
    std::map<std::string, std::string> variables;              // declarations
    std::vector<std::string> types;                            // type keywords accepted
};

// Made once per language and kept for the process; any thread.
std::shared_ptr<const Builtins> builtins_for(const Language& language);

// Whether glslang knows the version (a #version being typed may be "33").
bool is_glsl_version(int version, LangProfile profile);

} // namespace glsl_index

#endif
