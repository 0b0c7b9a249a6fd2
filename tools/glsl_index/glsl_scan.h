// The index's own reading of one block's text: its tokens, the names it
// declares with their places and scopes, and every use of a name. It reads
// any text, whole or broken (an unclosed brace, a statement half typed),
// and reads each statement by itself, so one mistake loses little. It does
// not resolve names across blocks (glsl_index.cpp does, with glslang's
// tree where there is one).

#ifndef VANTOREL_GLSL_SCAN_H
#define VANTOREL_GLSL_SCAN_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace glsl_index {

struct Token {
    enum Kind { Name, Number, Punct } kind = Punct;
    std::size_t offset = 0; // in the text
    std::size_t length = 0;
    std::size_t line = 0;   // of the block, from 0
    std::size_t column = 0; // bytes, from 0
};

enum class DeclKind { Variable, Parameter, Function, Struct, Block, Member, Macro };

struct Decl {
    DeclKind kind = DeclKind::Variable;
    std::string name;
    std::size_t offset = 0, line = 0, column = 0; // of the name
    std::string type;       // the type word ("vec3", a struct's name); a function's return type
    std::string arraySize;  // "[4]" after the type or the name
    std::string qualifiers; // the words before the type ("flat out", "uniform", "const")
    std::string text;       // the declaration as hover shows it
    bool global = false;
    // Where the name is known: from scopeBegin to scopeEnd (offsets); a
    // global's is the rest of the text and of the blocks joined after it.
    std::size_t scopeBegin = 0, scopeEnd = 0;
    // Functions: whether this is the definition (with a body), its body,
    // the parameters' types (the overload's key) and its closing ')'.
    bool definition = false;
    std::size_t bodyBegin = 0, bodyEnd = 0;
    std::string paramTypes;
    std::size_t closeLine = 0, closeColumn = 0;
    // Members: their struct or block; parameters: their function. Indices
    // into Scan::decls, -1 for none.
    int parent = -1;
    // An interface block's instance name, if any (the members are then
    // reached through it, not by their own names).
    std::string instance;
};

struct Use {
    std::size_t token = 0; // into Scan::tokens
    bool afterDot = false; // a member or swizzle: "light.dir"
    bool call = false;     // followed by '('
    int decl = -1;         // the declaration whose name this is, else -1
};

struct Scan {
    std::string_view text; // the block's text, owned by the caller
    std::vector<Token> tokens;
    std::vector<Decl> decls;
    std::vector<Use> uses;
    std::unordered_map<std::string, std::vector<std::size_t>> usesByName; // into uses
    std::vector<std::size_t> lineStarts;
    // The #version line: its number, the profile word, the line as written.
    int version = 0;
    std::string profile;
    std::string versionText;
    std::size_t versionLine = 0;
    std::vector<std::string> extensions; // enabled ones (enable, require, warn)
    std::size_t lastDirectiveLine = 0;   // the last #version or #extension line, + 1

    std::string_view spelling(const Token& token) const {
        return text.substr(token.offset, token.length);
    }
    std::string_view spelling(const Use& use) const { return spelling(tokens[use.token]); }
    // The token that holds `offset`, or ends at it; -1 when none.
    int token_at(std::size_t offset) const;
    std::size_t offset_of(std::size_t line, std::size_t column) const;
    std::size_t line_count() const { return lineStarts.size(); }
};

// Reads `text`, which must outlive the result.
Scan scan_block(std::string_view text);

// The declaration of the global variable named `name` (an input, output or
// uniform, an interface block by its instance name, or a member of one) in
// the scan; nullptr when it has none. What a linker's message names.
const Decl* find_global(const Scan& scan, std::string_view name);

bool is_keyword(std::string_view word);      // not a name: if, uniform, vec3, ...
bool is_type_keyword(std::string_view word); // vec3, sampler2D, ...
bool is_qualifier(std::string_view word);    // const, uniform, flat, highp, layout, ...
// The type keywords GLSL has, for completion (each filtered by glslang).
const std::vector<std::string>& type_keywords();
const std::vector<std::string>& statement_keywords(); // if, for, return, uniform, ...

} // namespace glsl_index

#endif
