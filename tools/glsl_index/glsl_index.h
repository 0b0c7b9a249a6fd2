// A symbol index of the GLSL blocks of a shader file, for the language
// features of an editor: hover, definition, references, rename, completion,
// signature help and the lookups behind quick fixes and link errors. It knows
// the language from glslang (the Khronos front end): every use of a
// variable resolved to its declaration, the built-ins of each block's
// #version, profile and stage. A small tolerant scanner of its own gives
// the places glslang does not (global declarations, function names,
// parameters, locals declared without an initialiser) and the text glslang
// cannot read (after a syntax error, a statement half typed). It gives no
// diagnostics: those are the OpenGL driver's.
//
//     glsl_index::Index index;
//     index.update(blocks, settings);             // after each change of the text
//     glsl_index::Hover hover = index.hover({12, 9});
//     if (hover.found)
//         ...                                     // hover.declarations, hover.declaredAt
//
// Blocks, shaders and programs. The blocks are those of one file, in file
// order. A shader is one block of a shader type, or block names joined with
// '+' ("common+myFragment"): its blocks' texts in that order, each its own
// source string, so positions stay per block. The programs are lists of such
// shaders. A name is shared through the joins: a function defined in a code
// block is the one called in every shader block joined to it, and an output
// of a program's stage is matched by the input of the same name of its next
// stage. A shader-type block that no configured shader holds is a shader by
// itself; a code block that none holds is read as a fragment shader by
// itself (it has no stage of its own).
//
// Positions. A Position is a line of the FILE, counted from 0 (the line of a
// block's first text line is Block::firstLine), and a column in bytes from
// the start of that line, counted from 0; text is UTF-8. These are the
// positions of the Language Server Protocol with the UTF-8 encoding; a
// server that speaks UTF-16 converts the column. Every Location a query
// returns is in the same units and names the block it is in (an index into
// the blocks given to update).
//
// Costs. update() scans every block whose text changed and parses again
// (with glslang) only the shaders whose blocks' texts or settings changed;
// the first shader of a new #version, profile, stage and extension set also
// builds that language's built-in tables (about 0.1 s, once per
// process). The queries read what update() made and never parse.
//
// Threads. glslang keeps a memory pool per thread; update() parses on the
// thread that calls it, with a pool of that thread, and keeps nothing of
// glslang's after it returns. So: call update() and the queries of one Index
// from one thread at a time (any thread, but not two at once: guard an Index
// shared between threads with a lock); different Index objects may be
// updated on different threads at the same time. The queries are const and
// touch no glslang memory: several threads may query one Index at once while
// no update() runs.

#ifndef VANTOREL_GLSL_INDEX_H
#define VANTOREL_GLSL_INDEX_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace glsl_index {

enum class BlockType { Vertex, Fragment, Geometry, Code };

struct Block {
    std::string name;
    BlockType type = BlockType::Code;
    std::string text;          // the block's lines, each ending in a line feed
    std::size_t firstLine = 0; // the file line (from 0) of the text's first line
};

// The OpenGL context the shaders are built for. It decides only where GLSL
// leaves the profile to the context: a "#version 140" shader has the
// compatibility built-ins (gl_ModelViewMatrix) in a compatibility context
// and not in a core one. A profile named in #version is the shader's.
enum class Profile { Compatibility, Core };

struct Settings {
    Profile profile = Profile::Compatibility; // the viewer's default
    // Programs, each a list of shaders (block names, or names joined with '+').
    std::vector<std::vector<std::string>> programs;
    // "NAME" or "NAME=VALUE", defined in this order after #version in every
    // shader ("NAME" defines NAME as 1).
    std::vector<std::string> defines;
};

struct Position {
    std::size_t line = 0;   // of the file, from 0
    std::size_t column = 0; // bytes from the start of the line, from 0
};

// A name in the file: `length` bytes from `column` on `line`.
struct Location {
    std::size_t block = 0; // index into the blocks given to update()
    std::size_t line = 0;
    std::size_t column = 0;
    std::size_t length = 0;
};

enum class SymbolKind {
    Variable, // a global or local variable, an input, output or uniform
    Parameter,
    Function,
    Struct,
    Block,  // an interface block's name
    Member, // of a struct or an interface block
    Macro,  // #define in a block, or a define of the settings
    BuiltinVariable,
    BuiltinFunction,
    Keyword, // completion only
    Type     // a built-in type, completion only
};

struct Hover {
    bool found = false;
    std::string name;
    SymbolKind kind = SymbolKind::Variable;
    // A built-in function's signatures for this block's language, one a line
    // ("vec4 texture(sampler2D, vec2)"), a built-in variable's declaration,
    // or a user symbol's declaration as written, without its initialiser or
    // body ("uniform sampler2D tex", "vec3 shade(vec3 n, float k)").
    std::vector<std::string> declarations;
    Location range;         // the name hovered
    bool declared = false;  // a user symbol: declaredAt and declaredIn are set
    Location declaredAt;    // its declaration's name
    std::string declaredIn; // the name of that declaration's block
};

// One use of a name: declarations, definitions and other uses.
struct Occurrence {
    Location at;
    bool declaration = false; // where it is declared (a function's prototype or definition)
};

struct Rename {
    bool ok = false;
    std::string error;             // why not, when not ok
    std::vector<Location> changes; // each to be replaced by the new name
};

struct CompletionItem {
    std::string label;
    SymbolKind kind = SymbolKind::Keyword;
    std::string detail; // a declaration or signature ("vec4 texture(sampler2D, vec2)"); the
                        // first of several overloads
};

struct Signature {
    std::string label; // "vec4 texture(sampler2D, vec2)"
    struct Parameter {
        std::size_t begin = 0, end = 0; // bytes of the label
    };
    std::vector<Parameter> parameters;
};

struct SignatureHelp {
    bool found = false;
    std::string name;
    std::vector<Signature> signatures;
    std::size_t activeSignature = 0; // the first that has the active parameter
    std::size_t activeParameter = 0; // the commas before the position, in the call
};

// A line of text to insert at the start of a line (a quick fix).
struct Insertion {
    bool found = false;
    Location at;      // the line and block it goes before (length 0)
    std::string text; // ends in a line feed
};

// What one update() did, for tests and measurements.
struct UpdateStats {
    std::size_t blocksScanned = 0; // blocks whose text was scanned again
    std::size_t shadersParsed = 0; // shaders given to glslang
};

class Index {
  public:
    Index();
    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // The file as it now is. Blocks are told apart by their position in
    // `blocks`; what is kept from before is found by text and settings.
    UpdateStats update(const std::vector<Block>& blocks, const Settings& settings);

    // The block a file line is in, or npos.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t block_at(std::size_t line) const;

    // The name at a position (on its first byte to just after its last).
    Hover hover(Position at) const;
    // A function's definitions (bodies) and declarations (prototypes, else
    // the definition); for any other name both are where it is declared.
    // Empty for built-ins and unknown names.
    std::vector<Location> definition(Position at) const;
    std::vector<Location> declaration(Position at) const;
    // Every use of the name at `at` in the blocks that share it: its
    // declarations too when `withDeclarations`. A program's output and the
    // input of the same name of its next stage are one name here, as they
    // are for the linker. In file order.
    std::vector<Occurrence> references(Position at, bool withDeclarations = true) const;
    // The same, in the block of `at` only (a document's highlights).
    std::vector<Occurrence> highlights(Position at) const;
    // The name that a rename at `at` would change, or false: built-ins,
    // keywords and unknown names are not renamed.
    bool prepare_rename(Position at, Location& name) const;
    // Every use to change so that the name at `at` becomes `newName`.
    Rename rename(Position at, const std::string& newName) const;

    // What may be written at `at`: after a '.', the members of what stands
    // before it; else the user symbols in scope there (those of the blocks
    // joined before it too), the built-ins of the block's language (version,
    // profile, stage and the extensions it enables), keywords and types;
    // those that begin with the part of a name before `at`. By label.
    std::vector<CompletionItem> completion(Position at) const;
    // In a call's parentheses: the called function's signatures.
    SignatureHelp signature_help(Position at) const;

    // For quick fixes. The names declared where `at` is (user symbols and
    // built-ins) that one edit makes `name` (a letter added, removed,
    // replaced, or two swapped), nearest first.
    std::vector<std::string> similar_names(Position at, const std::string& name) const;
    // The #version line most other blocks of the file start with (the first
    // of them on a tie), to insert before the first line of `block`; not
    // found when no other block has one or `block` has one.
    Insertion version_line(std::size_t block) const;
    // Where to declare, and how, the output that the previous stage of a
    // program needs for the input `input` of `block` (a program's shader
    // block, or a code block joined to one): after that stage's last
    // output, else after its #version and #extension lines.
    Insertion missing_output(std::size_t block, const std::string& input) const;
    // The declaration of the global (input, output, uniform, interface
    // block or its member) named `name` in the blocks of the shader
    // `shader` (a block's name or names joined with '+'), for a linker's
    // message; false when none declares it.
    bool global_declaration(const std::string& shader, const std::string& name, Location& at) const;
    // The same for each of a program's shaders, in their order: where a
    // linker's message about `name` belongs (an output, and the input of
    // the next stage that does not match it). Empty when none declares it.
    std::vector<Location> global_declarations(const std::vector<std::string>& shaders,
                                              const std::string& name) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace glsl_index

#endif
