/*
 * Answers an editor's questions about GLSL blocks: where a name is declared and used, what may be
 * typed at a place, what a rename changes. Index::update takes the blocks and settings, scans the
 * new texts, groups the blocks into units (one unit is one shader) and has glslang parse the units
 * that changed. tie_facts then joins glslang's tree to the scanner's declarations. A query goes
 * from a position to a block, a unit and a use with State::at, and View::resolve turns that use
 * into a declaration, a built-in or a define of the settings. The queries read the state of the
 * last update; before the first one they find nothing.
 */
#include "glsl_index.h"

#include "glsl_front.h"
#include "glsl_scan.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>

namespace glsl_index {

namespace {

// Joins block names into a shader's name: "a+b" is block a followed by block b, unless one block
// is itself named "a+b" (see resolve_shader).
const char kJoin = '+';

// A block's text and what the scanner read of it; shared by blocks of the
// same text and kept while the text is.
struct Scanned {
    // Must not change once scanned: update's table of known texts holds string_views on this
    // string, and glslang is handed one too.
    std::string text;
    Scan scan;
    std::vector<int> useOfToken; // by token: its index in scan.uses, or -1
};

// The text is copied into the heap object first and the scan is made from that copy, not from the
// argument, so whatever the scan refers to lives as long as the scan does. The result is const
// because blocks and cached parses share it.
std::shared_ptr<const Scanned> scan_text(const std::string& text) {
    auto scanned = std::make_shared<Scanned>();
    scanned->text = text;
    scanned->scan = scan_block(scanned->text);
    // Tokens that are no use of a name keep -1, so a reader has to test for it before it indexes
    // scan.uses.
    scanned->useOfToken.assign(scanned->scan.tokens.size(), -1);
    for (std::size_t u = 0; u < scanned->scan.uses.size(); ++u)
        scanned->useOfToken[scanned->scan.uses[u].token] = static_cast<int>(u);
    return scanned;
}

// A declaration of a shader: its position among the shader's blocks and
// its index there.
struct UnitDecl {
    // A position in one shader, not in the file: the same block may be part 0 of one shader and
    // part 1 of another. A UnitDecl is therefore read only with the View of its own shader;
    // State::symbol turns it into one that holds for the whole file.
    std::size_t part = 0;
    // -1 means no declaration, and lookups return a default UnitDecl for a miss.
    int decl = -1;
    bool operator<(const UnitDecl& other) const {
        return part != other.part ? part < other.part : decl < other.decl;
    }
    bool operator==(const UnitDecl& other) const {
        return part == other.part && decl == other.decl;
    }
};

// What a name stands for where it is used.
struct Target {
    // User is whatever the blocks declare, Define a name that only the settings give. None covers
    // both an unknown name and a search that gave up.
    enum Kind { None, User, Builtin, Define } kind = None;
    UnitDecl decl;    // User, in the shader it was resolved in
    std::string name; // Builtin and Define
    bool function = false;
};

// What glslang made of a shader, with its facts tied to the scanner's
// declarations. Kept while the shader's texts and settings are the same.
struct UnitParse {
    Parsed parsed;
    // When several symbols stand at one place the first is kept.
    std::map<TreePlace, std::size_t> symbolAt;              // into parsed.symbols
    // The members of an anonymous block share the block's id, so the member number is needed to
    // keep them apart.
    std::map<std::pair<long long, int>, UnitDecl> declOfId; // by id and member
    std::map<std::string, UnitDecl> functionByMangled;
};

// Finds a whole word in a qualifier list. A ')' may stand before it, as in "layout(location=0)in".
// A partial hit only moves the search on: in "invariant in" the "in" at 0 is followed by 'v' and
// fails, and the one at 10 ends the text and counts. "inout" holds neither "in" nor "out" as a
// word.
bool has_word(const std::string& words, const char* word) {
    const std::size_t length = std::char_traits<char>::length(word);
    for (std::size_t at = words.find(word); at != std::string::npos;
         at = words.find(word, at + 1)) {
        const bool before = at == 0 || words[at - 1] == ' ' || words[at - 1] == ')';
        const bool after = at + length == words.size() || words[at + length] == ' ';
        if (before && after)
            return true;
    }
    return false;
}

// By its qualifiers alone a varying is an output and an input at once, since both stages declare
// it with that word. Callers settle the side by the shader's stage.
bool is_output(const Decl& decl) {
    return decl.global && decl.kind == DeclKind::Variable &&
           (has_word(decl.qualifiers, "out") || has_word(decl.qualifiers, "varying"));
}
bool is_input(const Decl& decl) {
    return decl.global && decl.kind == DeclKind::Variable &&
           (has_word(decl.qualifiers, "in") || has_word(decl.qualifiers, "varying") ||
            has_word(decl.qualifiers, "attribute"));
}

// Names visible as variables, types or macros where they are used (not
// functions, which only calls name).
bool is_named_thing(const Decl& decl) {
    // A member that is not global can be reached only after a dot, so its bare name must not match
    // it here.
    return decl.kind != DeclKind::Function && decl.kind != DeclKind::Parameter &&
           (decl.kind != DeclKind::Member || decl.global);
}

// The blocks of one shader as the scanner and glslang read them, and how
// names resolve in them.
struct View {
    // Borrowed pointers: the State's entries own the scans. A View is made for one query or one
    // compile and must not be kept past an update.
    std::vector<const Scanned*> parts;
    const UnitParse* parse = nullptr;                  // none while the facts are being made
    const Builtins* builtins = nullptr;                // none likewise
    const std::vector<std::string>* defines = nullptr; // names defined by the settings

    const Scan& scan(std::size_t part) const { return parts[part]->scan; }
    // at.decl must be 0 or more; the cast would turn -1 into a huge index.
    const Decl& decl(const UnitDecl& at) const {
        return scan(at.part).decls[static_cast<std::size_t>(at.decl)];
    }

    // The declaration that stands for a function overload: its definition
    // if the shader has one, else its first declaration.
    UnitDecl canonical_function(const std::string& name, const std::string& key) const {
        // usesByName lists declarations as well as uses: a use with decl 0 or more is the name
        // inside its own declaration. Since a prototype, its definition and the calls all end at
        // one UnitDecl, uses_of can compare symbols for equality. decl stays -1 when no overload
        // has these parameter types.
        UnitDecl first;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const auto found = scan(p).usesByName.find(name);
            if (found == scan(p).usesByName.end())
                continue;
            for (std::size_t u : found->second) {
                const int d = scan(p).uses[u].decl;
                if (d < 0)
                    continue;
                const Decl& decl = scan(p).decls[static_cast<std::size_t>(d)];
                if (decl.kind != DeclKind::Function || decl.paramTypes != key)
                    continue;
                if (decl.definition)
                    return {p, d};
                // Only a fallback: the search goes on, because the definition may stand further
                // down or in a later block.
                if (first.decl < 0)
                    first = {p, d};
            }
        }
        return first;
    }

    // Overloads of a function of the shader, by canonical declaration.
    std::vector<UnitDecl> overloads(const std::string& name) const {
        // The linear search keeps the overloads in the order of their first declarations, which is
        // the order resolve tries them in and signature_help lists them in. A prototype and its
        // definition share a canonical declaration and give one entry.
        std::vector<UnitDecl> found;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            for (std::size_t d = 0; d < scan(p).decls.size(); ++d) {
                const Decl& decl = scan(p).decls[d];
                if (decl.kind != DeclKind::Function || decl.name != name)
                    continue;
                const UnitDecl canonical = canonical_function(name, decl.paramTypes);
                if (std::find(found.begin(), found.end(), canonical) == found.end())
                    found.push_back(canonical);
            }
        }
        return found;
    }

    // The innermost local declaration of `name` whose scope holds `offset`.
    int local(std::size_t part, const std::string& name, std::size_t offset) const {
        int best = -1;
        const Scan& s = scan(part);
        const auto found = s.usesByName.find(name);
        if (found == s.usesByName.end())
            return -1;
        for (std::size_t u : found->second) {
            const int d = s.uses[u].decl;
            if (d < 0)
                continue;
            const Decl& decl = s.decls[static_cast<std::size_t>(d)];
            if (decl.global || decl.kind == DeclKind::Function || decl.kind == DeclKind::Member)
                continue;
            // Of the scopes that hold the offset, the innermost begins last. With one x in scope
            // 10 to 90 and another in 40 to 60, offset 50 gives the second and offset 70 the
            // first. Equal beginnings go to the one listed later.
            if (decl.scopeBegin <= offset && offset < decl.scopeEnd &&
                (best < 0 || decl.scopeBegin >= s.decls[static_cast<std::size_t>(best)].scopeBegin))
                best = d;
        }
        return best;
    }

    // The global named `name` last declared before `offset` of `part`, in
    // this part or those joined before it; failing that, one declared after
    // (a slip of order still finds its name).
    UnitDecl global(std::size_t part, const std::string& name, std::size_t offset,
                    bool (*accept)(const Decl&)) const {
        // Walks the parts from last to first. Parts after `part` can only fill `later`; from
        // `part` downwards, the nearest part with a fitting declaration wins. For a use in part 1,
        // a name declared in parts 0 and 2 gives part 0, and one declared only in part 2 gives
        // part 2.
        UnitDecl later;
        for (std::size_t p = parts.size(); p-- > 0;) {
            const auto found = scan(p).usesByName.find(name);
            if (found == scan(p).usesByName.end())
                continue;
            UnitDecl best;
            for (std::size_t u : found->second) {
                const int d = scan(p).uses[u].decl;
                if (d < 0)
                    continue;
                const Decl& decl = scan(p).decls[static_cast<std::size_t>(d)];
                if (!decl.global || !accept(decl))
                    continue;
                // There is no break, so the last fitting declaration in the list replaces the ones
                // before it.
                if (p < part || (p == part && decl.offset <= offset))
                    best = {p, d};
                else if (later.decl < 0)
                    later = {p, d};
            }
            if (best.decl >= 0 && p <= part)
                return best;
        }
        return later;
    }

    int token_of_use(std::size_t part, std::size_t use) const {
        return static_cast<int>(scan(part).uses[use].token);
    }

    // The struct or block type of what stands before the '.' that precedes
    // token `dot` + 1: a name, a name indexed, a member of those.
    int type_before_dot(std::size_t part, int dot, UnitDecl& type, int depth) const {
        // `dot` is the index of the '.' token. Returns 0 with `type` set, or -1 with it untouched.
        // A chain is worked out from the right: for a.b.c the type of b is asked of resolve, which
        // finds b after a dot too and comes back here for a.
        const Scan& s = scan(part);
        int t = dot - 1;
        // Skip an index: "lights[i].color".
        while (t >= 0 && s.spelling(s.tokens[static_cast<std::size_t>(t)]) == "]") {
            // Walks back to the '[' that matches this ']'. Inner brackets, as in a[b[1]].x, raise
            // nesting to 2 before it falls to 0. The outer loop runs once per index, so m[i][0].x
            // takes two rounds. With no matching '[' t drops below 0 and the test below gives up.
            int nesting = 0;
            for (; t >= 0; --t) {
                const std::string_view w = s.spelling(s.tokens[static_cast<std::size_t>(t)]);
                nesting += w == "]" ? 1 : w == "[" ? -1 : 0;
                if (nesting == 0)
                    break;
            }
            --t;
        }
        // What ends in a ')', such as f(x).y, has no name here, so its type is not worked out.
        if (t < 0 || s.tokens[static_cast<std::size_t>(t)].kind != Token::Name)
            return -1;
        const int use = parts[part]->useOfToken[static_cast<std::size_t>(t)];
        if (use < 0)
            return -1;
        const Target left = resolve(part, static_cast<std::size_t>(use), depth + 1);
        if (left.kind != Target::User)
            return -1;
        const Decl& decl = this->decl(left.decl);
        // A block serves as its own type, as its members have it as parent.
        if (decl.kind == DeclKind::Block) {
            type = left.decl;
            return 0;
        }
        // The struct or block its type names.
        const std::string& typeName = decl.type;
        const UnitDecl found =
            global(part, typeName, s.tokens[static_cast<std::size_t>(t)].offset, [](const Decl& d) {
                return d.kind == DeclKind::Struct || d.kind == DeclKind::Block;
            });
        if (found.decl >= 0) {
            type = found;
            return 0;
        }
        // A struct declared inside a function is not global. It is looked for from the place where
        // the variable is declared, since that is where its type name had to be in scope, and not
        // from the place of use.
        const int localStruct = local(left.decl.part, typeName, decl.offset);
        if (localStruct >= 0 &&
            scan(left.decl.part).decls[static_cast<std::size_t>(localStruct)].kind ==
                DeclKind::Struct) {
            type = {left.decl.part, localStruct};
            return 0;
        }
        // Vectors end here, as in color.xyz: no struct or block has their type's name.
        return -1;
    }

    // Members of a struct or block declaration.
    std::vector<UnitDecl> members(const UnitDecl& type) const {
        // Members stand after the declaration they have as parent, so the search starts just past
        // it. It runs to the end of the scan and does not rely on the members standing together.
        std::vector<UnitDecl> found;
        const Scan& s = scan(type.part);
        for (std::size_t d = static_cast<std::size_t>(type.decl) + 1; d < s.decls.size(); ++d) {
            if (s.decls[d].parent == type.decl && s.decls[d].kind == DeclKind::Member)
                found.push_back({type.part, static_cast<int>(d)});
        }
        return found;
    }

    // The number of arguments of the call whose '(' follows token t.
    static std::size_t argument_count(const Scan& s, std::size_t t, std::size_t& close) {
        // t is the name's token. Only commas at depth 1 separate arguments: f(a, vec2(b, c), d[1])
        // has two of them, as the one inside vec2 is at depth 2, and gives 3.
        int depth = 0;
        std::size_t commas = 0;
        // Tells f() from f(a), neither of which has a comma.
        bool any = false;
        for (std::size_t k = t + 1; k < s.tokens.size(); ++k) {
            const std::string_view w = s.spelling(s.tokens[k]);
            if (s.tokens[k].kind == Token::Punct && (w == "(" || w == "[" || w == "{"))
                ++depth;
            else if (s.tokens[k].kind == Token::Punct && (w == ")" || w == "]" || w == "}")) {
                if (--depth == 0) {
                    close = k;
                    return any ? commas + 1 : 0;
                }
            } else if (depth == 1 && w == ",")
                ++commas;
            else if (depth >= 1)
                any = true;
            if (depth == 0 && k > t + 1)
                break;
            if (w == ";")
                break;
        }
        // The call has no ')' yet. `close` past the last token tells resolve that there is no
        // place to look up among glslang's calls; the count covers the arguments written so far.
        close = s.tokens.size();
        return any ? commas + 1 : 0;
    }

    // `at` must be a real declaration, since it is read to tell functions from the rest.
    Target user(const UnitDecl& at) const {
        Target target;
        target.kind = Target::User;
        target.decl = at;
        target.function = decl(at).kind == DeclKind::Function;
        return target;
    }

    // Tries its sources in a fixed order: the declaration the use belongs to, the member after a
    // dot, glslang's tree, the scanner's own rules for overloads, locals and globals, the
    // built-ins, and last the settings' defines. The tree goes before the scanner's rules because
    // glslang applies the language's full scoping. The scanner's rules take over where the tree
    // has nothing, as in a shader being typed.
    Target resolve(std::size_t part, std::size_t useIndex, int depth = 0) const {
        Target none;
        // resolve and type_before_dot call each other, one level for each dot, and this bound ends
        // the chain as unresolved.
        if (depth > 8)
            return none;
        const Scan& s = scan(part);
        const Use& use = s.uses[useIndex];
        const Token& token = s.tokens[use.token];
        const std::string name(s.spelling(token));
        // A function's name in its own declaration goes to the canonical one, so asking on a
        // prototype gives the same symbol as asking on the definition. Anything else is its own
        // declaration.
        if (use.decl >= 0) {
            const Decl& decl = s.decls[static_cast<std::size_t>(use.decl)];
            if (decl.kind == DeclKind::Function)
                return user(canonical_function(decl.name, decl.paramTypes));
            return user({part, use.decl});
        }
        // Once the type before the dot is known, only its members count: an unknown member stays
        // None even if a variable has that name.
        if (use.afterDot) {
            UnitDecl type;
            if (type_before_dot(part, static_cast<int>(use.token) - 1, type, depth) == 0) {
                for (const UnitDecl& member : members(type)) {
                    if (decl(member).name == name)
                        return user(member);
                }
                return none;
            }
            // The left side has no struct or block among the shader's own. A built-in member can
            // still be named this way: if the built-ins list gl_Position, it is found in
            // gl_in[0].gl_Position.
            if (builtins != nullptr && builtins->variables.count(name) != 0) {
                none.kind = Target::Builtin;
                none.name = name;
            }
            return none;
        }
        if (parse != nullptr) {
            // The tree's string number is the part, and its line and column count as the token's
            // do. The name is compared as well, because a symbol can be placed at something other
            // than its name, as parameters are (see tie_facts).
            const auto symbol = parse->symbolAt.find({part, token.line, token.column});
            if (symbol != parse->symbolAt.end() &&
                parse->parsed.symbols[symbol->second].name == name) {
                const TreeSymbol& tree = parse->parsed.symbols[symbol->second];
                if (tree.builtIn) {
                    // glslang's own tables may hold what the context lacks
                    // (1.40's legacy built-ins in a core context).
                    if (builtins == nullptr || builtins->variables.count(name) == 0)
                        return none;
                    Target target;
                    target.kind = Target::Builtin;
                    target.name = name;
                    return target;
                }
                // An id that could not be tied to a declaration falls through to the scanner's
                // rules below.
                const auto decl = parse->declOfId.find({tree.id, tree.member});
                if (decl != parse->declOfId.end())
                    return user(decl->second);
            }
        }
        // A call looks among the functions and skips the locals. If no function has the name, as
        // with a struct's constructor, the search goes on to the globals.
        if (use.call) {
            const std::vector<UnitDecl> functions = overloads(name);
            if (!functions.empty()) {
                std::size_t close = 0;
                const std::size_t count = argument_count(s, use.token, close);
                // glslang's calls are keyed by their closing ')', so an unfinished call has no
                // key.
                if (parse != nullptr && close < s.tokens.size()) {
                    const auto call = parse->parsed.calls.find(
                        {part, s.tokens[close].line, s.tokens[close].column});
                    if (call != parse->parsed.calls.end()) {
                        // Only functions with a definition have an entry. A call of one that is
                        // merely declared goes on to the choice by argument count.
                        const auto function = parse->functionByMangled.find(call->second);
                        if (function != parse->functionByMangled.end())
                            return user(
                                canonical_function(name, decl(function->second).paramTypes));
                    }
                }
                for (const UnitDecl& function : functions) {
                    const std::string& key = decl(function).paramTypes;
                    // paramTypes separates the types with commas: "vec3,float" has one comma and
                    // so two parameters, while an empty key has none.
                    const std::size_t params =
                        key.empty()
                            ? 0
                            : static_cast<std::size_t>(std::count(key.begin(), key.end(), ',')) + 1;
                    if (params == count)
                        return user(function);
                }
                // No overload takes this many arguments, as happens halfway through typing a call.
                // The first one stands in, so that hover and signature help still have an answer.
                return user(functions.front());
            }
        } else {
            const int local = this->local(part, name, token.offset);
            if (local >= 0)
                return user({part, local});
        }
        const UnitDecl global = this->global(part, name, token.offset, is_named_thing);
        if (global.decl >= 0)
            return user(global);
        if (builtins != nullptr) {
            const bool function = builtins->functions.count(name) != 0;
            // A built-in function's name counts only where it is called, and a variable's only
            // where it is not. A Builtin target is thus known to be in the matching map, which
            // hover and signature_help rely on.
            if ((use.call && function) || (!use.call && builtins->variables.count(name) != 0)) {
                Target target;
                target.kind = Target::Builtin;
                target.name = name;
                target.function = function && use.call;
                return target;
            }
        }
        // Tried last, so a name that a block declares or that glslang provides wins over a define
        // of the settings.
        if (defines != nullptr &&
            std::find(defines->begin(), defines->end(), name) != defines->end()) {
            Target target;
            target.kind = Target::Define;
            target.name = name;
            return target;
        }
        return none;
    }
};

// The facts of glslang's tree, tied to the scanner's declarations: each
// variable's id to the declaration the scanner finds for its first use (or
// the one at the same place), and each function definition's mangled name.
std::shared_ptr<UnitParse> tie_facts(Parsed parsed, const View& scanner) {
    // `scanner` has neither parse nor built-ins, so resolve works by the scanner's rules alone
    // here. One use that can be tied is enough for an id: from then on every use of that variable
    // leads to the same declaration through the id. symbolAt holds indices into facts->parsed, so
    // the symbols are moved in before it is filled.
    auto facts = std::make_shared<UnitParse>();
    facts->parsed = std::move(parsed);
    for (std::size_t i = 0; i < facts->parsed.symbols.size(); ++i)
        facts->symbolAt.emplace(facts->parsed.symbols[i].at, i);
    for (const TreeSymbol& symbol : facts->parsed.symbols) {
        // A string number beyond the parts has no scan to look in.
        if (symbol.builtIn || symbol.at.string >= scanner.parts.size())
            continue;
        const auto key = std::make_pair(symbol.id, symbol.member);
        // The first use that can be tied settles the id. A use that fails one of the tests below
        // leaves it open for the next.
        if (facts->declOfId.count(key) != 0)
            continue;
        const Scanned& part = *scanner.parts[symbol.at.string];
        const std::size_t offset = part.scan.offset_of(symbol.at.line, symbol.at.column);
        // Parameters stand at their function's ')': only a symbol at its
        // own name is tied.
        const int token = part.scan.token_at(offset);
        if (token < 0 || part.useOfToken[static_cast<std::size_t>(token)] < 0 ||
            part.scan.spelling(part.scan.tokens[static_cast<std::size_t>(token)]) != symbol.name)
            continue;
        const Target target = scanner.resolve(
            symbol.at.string,
            static_cast<std::size_t>(part.useOfToken[static_cast<std::size_t>(token)]));
        if (target.kind == Target::User)
            facts->declOfId.emplace(key, target.decl);
    }
    for (std::size_t p = 0; p < scanner.parts.size(); ++p) {
        const Scan& s = scanner.scan(p);
        for (std::size_t d = 0; d < s.decls.size(); ++d) {
            const Decl& decl = s.decls[d];
            if (decl.kind != DeclKind::Function || !decl.definition)
                continue;
            // Both sides know a function by the place of its closing ')', so the mangled name is
            // tied without comparing parameter lists.
            const auto found = facts->parsed.functions.find({p, decl.closeLine, decl.closeColumn});
            if (found != facts->parsed.functions.end())
                facts->functionByMangled.emplace(found->second, UnitDecl{p, static_cast<int>(d)});
        }
    }
    return facts;
}

// The order of the pipeline. Only sign and distance matter to the callers: where a program has no
// geometry shader, the stage after vertex is fragment, two steps on.
int stage_order(Stage stage) {
    switch (stage) {
    case Stage::Vertex:
        return 0;
    case Stage::Geometry:
        return 1;
    default:
        return 2;
    }
}

// ASCII letters, digits and '_', not empty and not beginning with a digit. Keywords and reserved
// names pass; rename tests for those itself.
bool is_name_text(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// One edit: a letter added, removed, replaced, or two neighbours swapped.
bool one_edit(const std::string& a, const std::string& b) {
    // Equal names are no edit, so similar_names does not offer the name it was asked about.
    if (a == b)
        return false;
    const std::size_t n = a.size(), m = b.size();
    if (n == m) {
        std::vector<std::size_t> differ;
        // Stops at the third difference, which already rules out a single edit.
        for (std::size_t i = 0; i < n && differ.size() <= 2; ++i) {
            if (a[i] != b[i])
                differ.push_back(i);
        }
        if (differ.size() == 1)
            return true;
        // Two differences must be neighbours that are crossed over: "colro" and "color" differ at
        // 3 and 4, where one has r, o and the other o, r.
        return differ.size() == 2 && differ[1] == differ[0] + 1 && a[differ[0]] == b[differ[1]] &&
               a[differ[1]] == b[differ[0]];
    }
    if (n + 1 != m && m + 1 != n)
        return false;
    const std::string& shorter = n < m ? a : b;
    const std::string& longer = n < m ? b : a;
    // Skips what the two have in common at the start, then leaves out one character of the longer
    // and compares the rest. For "colr" and "color" i stops at 3, and "r" equals what follows the
    // second 'o'. If the shorter is a prefix of the longer, both rests are empty and equal.
    std::size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i])
        ++i;
    return shorter.compare(i, std::string::npos, longer, i + 1, std::string::npos) == 0;
}

// Changes ASCII letters only, whatever the locale: 'A' is 65 and 'a' is 97.
std::string lower(std::string text) {
    for (char& c : text)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return text;
}

} // namespace

// ---- the state ----

struct Index::State {
    struct Entry {
        std::string name;
        BlockType type = BlockType::Code;
        // Added to the scan's lines, which count from the block's own start. It is kept out of
        // Scanned so that a block that only moves keeps its scan.
        std::size_t firstLine = 0;
        std::shared_ptr<const Scanned> scanned;
    };
    struct Unit {
        std::string name;
        // Indices into State::blocks in the order they are joined; the place in this list is the
        // part number used by View and UnitDecl.
        std::vector<std::size_t> blocks;
        Stage stage = Stage::Fragment;
        std::vector<const Scanned*> parts; // the texts parsed, for what parse is of
        std::shared_ptr<const UnitParse> parse;
        std::shared_ptr<const Builtins> builtins;
    };
    // A shader as glslang was given it: its stage and its blocks' texts (a
    // scan stands for its text), under the settings of the last update.
    struct UnitKey {
        int stage = 0;
        std::vector<const Scanned*> parts;
        // Scans are compared by address. That holds because Compiled keeps its scans alive: if one
        // were freed, another text could get its address and match an old parse.
        bool operator<(const UnitKey& other) const {
            return stage != other.stage ? stage < other.stage : parts < other.parts;
        }
    };
    struct Compiled {
        std::vector<std::shared_ptr<const Scanned>> parts; // kept while the parse is
        std::shared_ptr<const UnitParse> parse;
        std::shared_ptr<const Builtins> builtins;
    };
    struct Program {
        // Indices into State::units. A shader that several programs name is one unit listed in
        // each of them.
        std::vector<std::size_t> units;
    };

    std::vector<Entry> blocks;
    Settings settings;
    // The names without their values, made anew by each update.
    std::vector<std::string> defineNames;
    std::vector<Unit> units;
    std::vector<Program> programs;
    std::vector<std::vector<std::size_t>> unitsOfBlock;       // by block: units holding it
    std::unordered_map<std::string, std::size_t> blockByName; // the first of each name
    // Shaders of the same stage and texts share one entry. The settings are not part of the key,
    // so update has to empty this when the defines or the profile change.
    std::map<UnitKey, Compiled> compiled;
    std::vector<std::string> layout;          // what the units were made of
    std::map<std::string, Language> lastGood; // by shader name: its language at its last good parse

    // Pairs the blocks' present scans with the unit's parse, so both must be of the same texts.
    // Within update that is not so between the scanning and the end of the loop over the touched
    // shaders; compile builds a View of its own there.
    View view(const Unit& unit) const {
        View v;
        for (std::size_t b : unit.blocks)
            v.parts.push_back(blocks[b].scanned.get());
        v.parse = unit.parse.get();
        v.builtins = unit.builtins.get();
        v.defines = &defineNames;
        return v;
    }

    // The block must be one of the unit's. A block joined twice gives its first place.
    std::size_t part_of(const Unit& unit, std::size_t block) const {
        return static_cast<std::size_t>(std::find(unit.blocks.begin(), unit.blocks.end(), block) -
                                        unit.blocks.begin());
    }

    // Only the line is shifted: a column in the block is the same column in the file.
    Location location(std::size_t block, const Token& token) const {
        return {block, blocks[block].firstLine + token.line, token.column, token.length};
    }
    Location location(std::size_t block, const Decl& decl) const {
        return {block, blocks[block].firstLine + decl.line, decl.column, decl.name.size()};
    }

    // The block, its shader and the use at a position.
    struct At {
        // When this is false the other fields mean nothing, though `at` may have filled some of
        // them.
        bool found = false;
        std::size_t block = 0, unit = 0, part = 0, use = 0;
        std::size_t offset = 0;
    };
    At at(Position position, bool needUse = true) const;

    // The name at a position, when it is one the file declares: where it
    // is, and its declaration in the shader there.
    struct Named {
        bool found = false;
        At where;
        Target target;
    };
    Named named(Position position) const {
        Named named;
        named.where = at(position);
        if (!named.where.found)
            return named;
        named.target = view(units[named.where.unit]).resolve(named.where.part, named.where.use);
        // A built-in or a settings define has no declaration in the file, so definition,
        // references and rename find nothing on it.
        named.found = named.target.kind == Target::User;
        return named;
    }

    // A user symbol as the file's block and declaration.
    struct Symbol {
        // Does not depend on a shader: a block that three shaders hold gives the same Symbol in
        // each, so uses found through different units can be compared.
        std::size_t block = 0;
        int decl = -1;
        bool operator<(const Symbol& other) const {
            return block != other.block ? block < other.block : decl < other.decl;
        }
        bool operator==(const Symbol& other) const {
            return block == other.block && decl == other.decl;
        }
    };
    Symbol symbol(const Unit& unit, const UnitDecl& decl) const {
        return {unit.blocks[decl.part], decl.decl};
    }
    const Decl& decl(const Symbol& symbol) const {
        return blocks[symbol.block].scanned->scan.decls[static_cast<std::size_t>(symbol.decl)];
    }

    std::vector<Symbol> linked(const Symbol& symbol) const;
    std::vector<Occurrence> uses_of(const std::vector<Symbol>& symbols,
                                    bool withDeclarations) const;
    int find_block(const std::string& name) const;
    bool resolve_shader(const std::string& name, std::vector<std::size_t>& found) const;
    void make_units();
    Compiled compile(const Unit& unit, const std::string& preamble);
};

int Index::State::find_block(const std::string& name) const {
    const auto found = blockByName.find(name);
    return found != blockByName.end() ? static_cast<int>(found->second) : -1;
}

// The blocks a shader's name stands for: the block of that very name, or
// those its '+' joins.
bool Index::State::resolve_shader(const std::string& name, std::vector<std::size_t>& found) const {
    // One name that is no block fails the whole shader, and `found` then holds just the blocks
    // before it. Callers use it only when this returns true.
    found.clear();
    const int whole = find_block(name);
    if (whole >= 0) {
        found.push_back(static_cast<std::size_t>(whole));
        return true;
    }
    for (std::size_t start = 0;;) {
        // For "a+b" the first round has end 1 and looks up "a", the second starts at 2 and looks
        // up "b". When no '+' is left, end - start is a huge count, which substr cuts to the end
        // of the text.
        const std::size_t end = name.find(kJoin, start);
        const int block = find_block(name.substr(start, end - start));
        if (block < 0)
            return false;
        found.push_back(static_cast<std::size_t>(block));
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

Stage stage_of(BlockType type) {
    switch (type) {
    case BlockType::Vertex:
        return Stage::Vertex;
    case BlockType::Geometry:
        return Stage::Geometry;
    // A plain code block that stands alone has no stage of its own and is read as a fragment
    // shader.
    default:
        return Stage::Fragment;
    }
}

// The shaders of the programs (each once, with exactly one block of a
// shader type), then each block that none of them holds, by itself.
void Index::State::make_units() {
    // programs and unitsOfBlock hold indices into units, so the three are always made together.
    units.clear();
    programs.clear();
    std::vector<bool> held(blocks.size(), false);
    std::map<std::string, std::size_t> unitByName;
    for (const std::vector<std::string>& shaders : settings.programs) {
        Program program;
        for (const std::string& name : shaders) {
            const auto known = unitByName.find(name);
            if (known != unitByName.end()) {
                program.units.push_back(known->second);
                continue;
            }
            Unit unit;
            unit.name = name;
            // A shader that names an unknown block is left out, and the program goes on with its
            // other shaders.
            if (!resolve_shader(name, unit.blocks))
                continue;
            const auto typed =
                std::count_if(unit.blocks.begin(), unit.blocks.end(),
                              [&](std::size_t b) { return blocks[b].type != BlockType::Code; });
            // The typed block gives the stage: with none there is no stage to parse for, and with
            // two there would be a choice.
            if (typed != 1)
                continue;
            for (std::size_t b : unit.blocks) {
                held[b] = true;
                if (blocks[b].type != BlockType::Code)
                    unit.stage = stage_of(blocks[b].type);
            }
            // units.size() is the index that the push_back below will give this shader, so both
            // lines must come before it.
            unitByName.emplace(name, units.size());
            program.units.push_back(units.size());
            units.push_back(unit);
        }
        programs.push_back(program);
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (held[b])
            continue;
        Unit unit;
        unit.name = blocks[b].name;
        unit.blocks = {b};
        unit.stage = stage_of(blocks[b].type);
        units.push_back(unit);
    }
    unitsOfBlock.assign(blocks.size(), {});
    for (std::size_t u = 0; u < units.size(); ++u) {
        for (std::size_t b : units[u].blocks) {
            // Units are visited in rising order, so a block joined twice into one shader is
            // noticed by back() and entered once. The front entry is the shader through which `at`
            // reads the block.
            if (unitsOfBlock[b].empty() || unitsOfBlock[b].back() != u)
                unitsOfBlock[b].push_back(u);
        }
    }
}

Index::State::At Index::State::at(Position position, bool needUse) const {
    At where;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Scan& s = blocks[b].scanned->scan;
        const std::size_t lines = blocks[b].scanned->text.empty() ? 0 : s.line_count();
        if (position.line < blocks[b].firstLine ||
            position.line >= blocks[b].firstLine + std::max<std::size_t>(lines, 1))
            continue;
        if (unitsOfBlock[b].empty())
            return where;
        where.block = b;
        where.unit = unitsOfBlock[b].front();
        where.part = part_of(units[where.unit], b);
        where.offset = s.offset_of(position.line - blocks[b].firstLine, position.column);
        // Completion and signature help need only the place, as no name may be written there yet.
        if (!needUse) {
            where.found = true;
            return where;
        }
        const int token = s.token_at(where.offset);
        if (token < 0 || blocks[b].scanned->useOfToken[static_cast<std::size_t>(token)] < 0)
            return where;
        where.use = static_cast<std::size_t>(
            blocks[b].scanned->useOfToken[static_cast<std::size_t>(token)]);
        where.found = true;
        return where;
    }
    return where;
}

// A program's output and the input of the same name of its next stage, or
// an input and the previous stage's output: one name for the linker.
std::vector<Index::State::Symbol> Index::State::linked(const Symbol& symbol) const {
    // The symbol itself comes first, so callers can use the list as it is, and a name that is
    // neither input nor output comes back alone. Only direct neighbours are added: the symbols
    // found are not followed further.
    std::vector<Symbol> found{symbol};
    const Decl& first = decl(symbol);
    const bool output = is_output(first), input = is_input(first);
    if (!output && !input)
        return found;
    for (const Program& program : programs) {
        for (std::size_t u : program.units) {
            const Unit& unit = units[u];
            if (std::find(unit.blocks.begin(), unit.blocks.end(), symbol.block) ==
                unit.blocks.end())
                continue;
            // The stage settles which side a varying is on: in a vertex shader an output, in a
            // fragment shader an input. A fragment shader's outputs and a vertex shader's inputs
            // have no neighbour to be linked with.
            const bool outputHere = output && unit.stage != Stage::Fragment;
            const bool inputHere = input && unit.stage != Stage::Vertex;
            // The neighbouring stage: the next for an output, the previous for an input.
            for (int direction : {1, -1}) {
                if ((direction == 1 && !outputHere) || (direction == -1 && !inputHere))
                    continue;
                int best = -1;
                for (std::size_t other : program.units) {
                    const int step = stage_order(units[other].stage) - stage_order(unit.stage);
                    // Keeps the stages on the wanted side. From geometry (1) with direction -1,
                    // vertex gives step -1 and product 1 and stays, while fragment gives step 1
                    // and product -1 and is skipped.
                    if (step * direction <= 0)
                        continue;
                    // The nearest stage wins: after vertex comes geometry at distance 1 if the
                    // program has it, else fragment at distance 2.
                    if (best < 0 ||
                        std::abs(step) <
                            std::abs(stage_order(units[static_cast<std::size_t>(best)].stage) -
                                     stage_order(unit.stage)))
                        best = static_cast<int>(other);
                }
                if (best < 0)
                    continue;
                for (std::size_t b : units[static_cast<std::size_t>(best)].blocks) {
                    const Scan& s = blocks[b].scanned->scan;
                    for (std::size_t d = 0; d < s.decls.size(); ++d) {
                        const Decl& candidate = s.decls[d];
                        const bool matches =
                            direction == 1 ? is_input(candidate) : is_output(candidate);
                        const Symbol other{b, static_cast<int>(d)};
                        // Several programs can lead to the same neighbour, so a symbol already
                        // found is not added again.
                        if (candidate.name == first.name && matches &&
                            std::find(found.begin(), found.end(), other) == found.end())
                            found.push_back(other);
                    }
                }
            }
        }
    }
    return found;
}

// Every use of the symbols in the shaders that hold their blocks.
std::vector<Occurrence> Index::State::uses_of(const std::vector<Symbol>& symbols,
                                              bool withDeclarations) const {
    // A block that several shaders hold is visited once for each of them, and this key lets each
    // token into the result once.
    std::map<std::pair<std::size_t, std::size_t>, Occurrence> found; // by block and offset
    for (const Symbol& symbol : symbols) {
        const Decl& target = decl(symbol);
        const bool local = !target.global && target.kind != DeclKind::Member;
        for (std::size_t u : unitsOfBlock[symbol.block]) {
            const Unit& unit = units[u];
            const View v = view(unit);
            for (std::size_t p = 0; p < unit.blocks.size(); ++p) {
                if (local && unit.blocks[p] != symbol.block)
                    continue;
                const Scan& s = v.scan(p);
                const auto named = s.usesByName.find(target.name);
                if (named == s.usesByName.end())
                    continue;
                for (std::size_t use : named->second) {
                    const Target resolved = v.resolve(p, use);
                    // usesByName only proposes candidates. resolve decides, so another variable of
                    // the same name, such as a local that hides a global, is left out.
                    if (resolved.kind != Target::User ||
                        !(this->symbol(unit, resolved.decl) == symbol))
                        continue;
                    const Token& token = s.tokens[s.uses[use].token];
                    const bool declaration = s.uses[use].decl >= 0;
                    if (declaration && !withDeclarations)
                        continue;
                    Occurrence occurrence;
                    occurrence.at = location(unit.blocks[p], token);
                    occurrence.declaration = declaration;
                    found.emplace(std::make_pair(unit.blocks[p], token.offset), occurrence);
                }
            }
        }
        if (local)
            break; // a local has no other shader
    }
    std::vector<Occurrence> list;
    for (const auto& entry : found)
        list.push_back(entry.second);
    // The map is in order of blocks and offsets; the result is in order of lines and columns in
    // the file.
    std::sort(list.begin(), list.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
    });
    return list;
}

// ---- the index ----

Index::Index() : state_(std::make_unique<State>()) {}
// Defined where State is complete, as the unique_ptr needs that to delete it.
Index::~Index() = default;

// The steps depend on their order: the new settings are compared with the old before they replace
// them, the scans are in place before units are made from the blocks, and the units exist before
// their shaders are parsed.
UpdateStats Index::update(const std::vector<Block>& blocks, const Settings& settings) {
    State& s = *state_;
    UpdateStats stats;
    // While only texts change (as when typing), the blocks and shaders stay
    // as they are, and only the shaders of the blocks changed are looked at.
    bool sameLayout =
        blocks.size() == s.blocks.size() && settings.programs == s.settings.programs &&
        settings.defines == s.settings.defines && settings.profile == s.settings.profile;
    // firstLine is not compared: a block that has only moved keeps the layout, and its new line is
    // copied below.
    for (std::size_t b = 0; sameLayout && b < blocks.size(); ++b)
        sameLayout = blocks[b].name == s.blocks[b].name && blocks[b].type == s.blocks[b].type;
    if (settings.defines != s.settings.defines || settings.profile != s.settings.profile)
        s.compiled.clear(); // other defines or another profile make every shader another

    // Texts seen before keep their scan.
    std::unordered_map<std::string_view, std::shared_ptr<const Scanned>> known;
    // Fills its table from the old blocks at the first call. Each key is a view of the text inside
    // the Scanned it maps to, so the shared_ptr beside it keeps the key valid. For the same reason
    // a new scan is entered under made->text and not under the argument.
    const auto scanned = [&](const std::string& text) {
        if (known.empty()) {
            for (const State::Entry& entry : s.blocks)
                known.emplace(entry.scanned->text, entry.scanned);
        }
        const auto found = known.find(text);
        if (found != known.end())
            return found->second;
        std::shared_ptr<const Scanned> made = scan_text(text);
        known.emplace(made->text, made);
        ++stats.blocksScanned;
        return made;
    };
    std::vector<std::size_t> changed;
    if (sameLayout) {
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            // Needed even for a block whose text is the same, since lines typed above it move it.
            s.blocks[b].firstLine = blocks[b].firstLine;
            if (s.blocks[b].scanned->text != blocks[b].text)
                changed.push_back(b);
        }
        for (std::size_t b : changed) {
            // A text typed is new: looking for it among the others costs
            // more than scanning it.
            s.blocks[b].scanned = scan_text(blocks[b].text);
            ++stats.blocksScanned;
        }
    } else {
        std::vector<State::Entry> entries(blocks.size());
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            entries[b].name = blocks[b].name;
            entries[b].type = blocks[b].type;
            entries[b].firstLine = blocks[b].firstLine;
            // A block that kept both its place and its text is matched here, without filling the
            // table of known texts.
            entries[b].scanned = b < s.blocks.size() && s.blocks[b].scanned->text == blocks[b].text
                                     ? s.blocks[b].scanned
                                     : scanned(blocks[b].text);
        }
        s.blocks = std::move(entries);
        s.blockByName.clear();
        for (std::size_t b = 0; b < s.blocks.size(); ++b)
            s.blockByName.emplace(s.blocks[b].name, b);
    }
    if (!sameLayout) // else they are equal, and a copy of every program costs at each keystroke
        s.settings = settings;
    s.defineNames.clear();
    std::string preamble;
    for (const std::string& define : settings.defines) {
        // The first '=' splits name from value, and a bare name gets 1: "LIGHTS=4" becomes
        // "#define LIGHTS 4" and "DEBUG" becomes "#define DEBUG 1". hover splits the defines in
        // the same way, so the two must change together.
        const std::size_t equals = define.find('=');
        const std::string name = define.substr(0, equals);
        const std::string value = equals == std::string::npos ? "1" : define.substr(equals + 1);
        s.defineNames.push_back(name);
        preamble += "#define " + name + " " + value + "\n";
    }

    std::vector<std::size_t> touched; // the shaders to look at
    if (sameLayout) {
        for (std::size_t b : changed)
            touched.insert(touched.end(), s.unitsOfBlock[b].begin(), s.unitsOfBlock[b].end());
        // Two changed blocks may belong to one shader, which is to be looked at once.
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    } else {
        s.make_units();
        for (std::size_t u = 0; u < s.units.size(); ++u)
            touched.push_back(u);
    }
    for (std::size_t u : touched) {
        State::Unit& unit = s.units[u];
        State::UnitKey key;
        key.stage = static_cast<int>(unit.stage);
        for (std::size_t b : unit.blocks)
            key.parts.push_back(s.blocks[b].scanned.get());
        auto made = s.compiled.find(key);
        // Units with the same stage and the same scans have the same key, so the second of them
        // takes the parse that the first one made.
        if (made == s.compiled.end()) {
            made = s.compiled.emplace(key, s.compile(unit, preamble)).first;
            ++stats.shadersParsed;
        }
        // unit.parts still holds the scans of the last parse, and their addresses make up the old
        // key. The blocks already have the new scans, so the old key can come only from here,
        // before unit.parts is replaced below.
        if (sameLayout && unit.parse) {
            State::UnitKey old;
            old.stage = key.stage;
            old.parts = unit.parts;
            s.compiled.erase(old); // no shader is of those texts now
        }
        unit.parts = key.parts;
        unit.parse = made->second.parse;
        unit.builtins = made->second.builtins;
    }
    if (!sameLayout) {
        // What no shader is now keeps nothing alive.
        std::map<State::UnitKey, State::Compiled> used;
        // After a change of layout every unit went through the loop above, so unit.parts is set
        // for each of them.
        for (const State::Unit& unit : s.units) {
            State::UnitKey key;
            key.stage = static_cast<int>(unit.stage);
            key.parts = unit.parts;
            const auto found = s.compiled.find(key);
            if (found != s.compiled.end())
                used.insert(*found);
        }
        s.compiled = std::move(used);
    }
    return stats;
}

// Parses a shader and finds its language: that of this parse, or while the
// shader does not parse, that of its last good parse.
Index::State::Compiled Index::State::compile(const Unit& unit, const std::string& preamble) {
    Compiled made;
    std::vector<std::string_view> texts;
    View scanner;
    // The texts go to glslang in the order of unit.blocks. That makes the string number of a
    // TreePlace the same as the part number in a View, which resolve and tie_facts count on. The
    // string_views stay valid because made.parts shares the scans that own the texts.
    for (std::size_t b : unit.blocks) {
        made.parts.push_back(blocks[b].scanned);
        texts.push_back(blocks[b].scanned->text);
        scanner.parts.push_back(blocks[b].scanned.get());
    }
    scanner.defines = &defineNames;
    made.parse = tie_facts(parse_shader(unit.stage, texts, preamble), scanner);

    const Parsed& parsed = made.parse->parsed;
    Language language;
    language.version = parsed.version;
    language.profile = parsed.profile;
    language.stage = unit.stage;
    // A version of 140 or more without a profile takes the one the settings ask for. "#version
    // 140" becomes Core under Profile::Core and Compatibility otherwise, while 130 stays at None.
    if (language.profile == LangProfile::None && language.version >= 140)
        language.profile =
            settings.profile == Profile::Core ? LangProfile::Core : LangProfile::Compatibility;
    // The set drops an extension that several blocks request and gives the sorted order Language
    // asks for, so the same extensions make equal languages whatever order the blocks name them
    // in.
    std::set<std::string> extensions;
    for (std::size_t b : unit.blocks)
        extensions.insert(blocks[b].scanned->scan.extensions.begin(),
                          blocks[b].scanned->scan.extensions.end());
    language.extensions.assign(extensions.begin(), extensions.end());
    // The stage is part of the key because two blocks of different stages may have the same name.
    const std::string goodKey = unit.name + '\n' + std::to_string(static_cast<int>(unit.stage));
    // A shader whose very first parse fails has no earlier language and goes on with what this
    // parse reports.
    if (!parsed.syntaxError)
        lastGood[goodKey] = language;
    else if (lastGood.count(goodKey) != 0)
        language = lastGood[goodKey];
    // builtins_for is thus asked only for versions that glslang knows, or for 110. The profile is
    // reset along with the version, as the two are looked up as a pair.
    if (!is_glsl_version(language.version, language.profile)) {
        language.version = 110; // what a text without #version is
        language.profile = LangProfile::None;
    }
    made.builtins = builtins_for(language);
    return made;
}

// Needs no name at the line, only a block that holds it; npos when there is none.
std::size_t Index::block_at(std::size_t line) const {
    const State::At where = state_->at({line, 0}, false);
    return where.found ? where.block : npos;
}

Hover Index::hover(Position position) const {
    const State& s = *state_;
    Hover hover;
    const State::At where = s.at(position);
    if (!where.found)
        return hover;
    const State::Unit& unit = s.units[where.unit];
    const View v = s.view(unit);
    const Target target = v.resolve(where.part, where.use);
    const Scan& scan = v.scan(where.part);
    const Token& token = scan.tokens[scan.uses[where.use].token];
    hover.range = s.location(where.block, token);
    hover.name = std::string(scan.spelling(token));
    switch (target.kind) {
    case Target::None:
        // `found` stays false here although range and name are already filled in.
        return hover;
    case Target::Builtin: {
        const auto function = v.builtins->functions.find(target.name);
        if (target.function && function != v.builtins->functions.end()) {
            hover.kind = SymbolKind::BuiltinFunction;
            hover.declarations = function->second;
        } else {
            hover.kind = SymbolKind::BuiltinVariable;
            // at finds its entry: resolve gives a Builtin that is not a called function only for
            // names in `variables`.
            hover.declarations = {v.builtins->variables.at(target.name)};
        }
        break;
    }
    case Target::Define: {
        hover.kind = SymbolKind::Macro;
        // If a name is defined more than once, the last definition is the one shown.
        for (const std::string& define : s.settings.defines) {
            if (define.substr(0, define.find('=')) == target.name)
                hover.declarations = {"#define " + target.name + " " +
                                      (define.find('=') == std::string::npos
                                           ? "1"
                                           : define.substr(define.find('=') + 1))};
        }
        break;
    }
    case Target::User: {
        const Decl& decl = v.decl(target.decl);
        const std::size_t block = unit.blocks[target.decl.part];
        // Indexed by the value of DeclKind, so its order must follow that enum. completion has the
        // same table, and a new kind has to go into both.
        static const SymbolKind kinds[] = {
            SymbolKind::Variable, SymbolKind::Parameter, SymbolKind::Function, SymbolKind::Struct,
            SymbolKind::Block,    SymbolKind::Member,    SymbolKind::Macro};
        hover.kind = kinds[static_cast<int>(decl.kind)];
        hover.declarations = {decl.text};
        hover.declared = true;
        hover.declaredAt = s.location(block, decl);
        hover.declaredIn = s.blocks[block].name;
        break;
    }
    }
    hover.found = true;
    return hover;
}

// resolve has already gone to the canonical declaration, so for a function this is its definition
// or, if the shader has none, its first prototype.
std::vector<Location> Index::definition(Position position) const {
    const State& s = *state_;
    const State::Named named = s.named(position);
    if (!named.found)
        return {};
    const State::Unit& unit = s.units[named.where.unit];
    const UnitDecl& at = named.target.decl;
    return {s.location(unit.blocks[at.part], s.view(unit).decl(at))};
}

std::vector<Location> Index::declaration(Position position) const {
    const State& s = *state_;
    std::vector<Location> found;
    const State::Named named = s.named(position);
    if (!named.found)
        return found;
    const State::Unit& unit = s.units[named.where.unit];
    const View v = s.view(unit);
    const Target& target = named.target;
    const Decl& decl = v.decl(target.decl);
    if (decl.kind == DeclKind::Function) {
        // The prototypes of the overload, in the shader's order.
        for (std::size_t p = 0; p < v.parts.size(); ++p) {
            for (const Decl& other : v.scan(p).decls) {
                if (other.kind == DeclKind::Function && !other.definition &&
                    other.name == decl.name && other.paramTypes == decl.paramTypes)
                    found.push_back(s.location(unit.blocks[p], other));
            }
        }
    }
    // A variable has no prototypes, and neither has a function that is only defined; the answer is
    // then the declaration itself.
    if (found.empty())
        found.push_back(s.location(unit.blocks[target.decl.part], decl));
    return found;
}

// linked first widens the symbol to the inputs or outputs of the same name in the neighbouring
// stages, then uses_of gathers the uses of them all. rename is built on this, so an output and the
// input it feeds are renamed together.
std::vector<Occurrence> Index::references(Position position, bool withDeclarations) const {
    const State& s = *state_;
    const State::Named named = s.named(position);
    if (!named.found)
        return {};
    const State::Unit& unit = s.units[named.where.unit];
    return s.uses_of(s.linked(s.symbol(unit, named.target.decl)), withDeclarations);
}

// The references cut down to the block the position is in, since linked stages and joined blocks
// bring in others.
std::vector<Occurrence> Index::highlights(Position position) const {
    const std::size_t block = block_at(position.line);
    std::vector<Occurrence> found = references(position, true);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const Occurrence& o) { return o.at.block != block; }),
                found.end());
    return found;
}

// `name` is the token under the position, which may be a use and not the declaration. It is set
// only when the result is true.
bool Index::prepare_rename(Position position, Location& name) const {
    const State& s = *state_;
    const State::Named named = s.named(position);
    if (!named.found)
        return false;
    const State::At& where = named.where;
    const Scan& scan = s.view(s.units[where.unit]).scan(where.part);
    name = s.location(where.block, scan.tokens[scan.uses[where.use].token]);
    return true;
}

Rename Index::rename(Position position, const std::string& newName) const {
    Rename result;
    Location name;
    if (!prepare_rename(position, name)) {
        result.error = "only a name declared in the file can be renamed";
        return result;
    }
    // GLSL reserves names that begin with gl_ and names that hold a double underscore.
    if (!is_name_text(newName) || is_keyword(newName) || newName.compare(0, 3, "gl_") == 0 ||
        newName.find("__") != std::string::npos) {
        result.error = "`" + newName + "' cannot be a name in GLSL";
        return result;
    }
    // The declarations must be included: otherwise the uses would change while prototypes and
    // definitions kept the old name.
    for (const Occurrence& occurrence : references(position, true))
        result.changes.push_back(occurrence.at);
    result.ok = true;
    return result;
}

// Adds names from near to far: locals, this block's globals, those of the blocks joined before it,
// the settings' defines, built-ins, types, keywords. `seen` lets only the first of each name in,
// so the order also decides which declaration is shown when one hides another.
std::vector<CompletionItem> Index::completion(Position position) const {
    const State& s = *state_;
    std::vector<CompletionItem> items;
    const State::At where = s.at(position, false);
    if (!where.found)
        return items;
    const State::Unit& unit = s.units[where.unit];
    const View v = s.view(unit);
    const Scanned& scanned = *v.parts[where.part];
    const Scan& scan = scanned.scan;

    // The part of a name before the position, and what stands before it.
    std::string prefix;
    int before = -1; // the token before the name being written
    {
        const int token = scan.token_at(where.offset);
        if (token >= 0 && scan.tokens[static_cast<std::size_t>(token)].kind == Token::Name &&
            where.offset > scan.tokens[static_cast<std::size_t>(token)].offset) {
            const Token& t = scan.tokens[static_cast<std::size_t>(token)];
            // Only the letters to the left of the position count: after the "col" of "color" the
            // prefix is "col".
            prefix = std::string(scan.text.substr(t.offset, where.offset - t.offset));
            before = token - 1;
        } else {
            // No name is being written. The search finds the first token that ends after the
            // position, and the one before it is the last to end at or before it. In "a." with the
            // position at 2, no token ends after 2, so the result is the dot, token 1.
            before = static_cast<int>(std::upper_bound(scan.tokens.begin(), scan.tokens.end(),
                                                       where.offset,
                                                       [](std::size_t value, const Token& t) {
                                                           return value < t.offset + t.length;
                                                       }) -
                                      scan.tokens.begin()) -
                     1;
        }
    }
    const std::string lowered = lower(prefix);
    std::set<std::string> seen;
    const auto add = [&](const std::string& label, SymbolKind kind, const std::string& detail) {
        // Letters match whatever their case, and an empty prefix matches everything. A label is
        // entered in `seen` only once it has matched.
        if (lower(label).compare(0, lowered.size(), lowered) != 0 || !seen.insert(label).second)
            return;
        items.push_back({label, kind, detail});
    };
    static const SymbolKind kinds[] = {
        SymbolKind::Variable, SymbolKind::Parameter, SymbolKind::Function, SymbolKind::Struct,
        SymbolKind::Block,    SymbolKind::Member,    SymbolKind::Macro};
    const auto kind_of = [](const Decl& decl) { return kinds[static_cast<int>(decl.kind)]; };

    // After a dot only members make sense. If the type is not known the list is empty, not filled
    // with unrelated names.
    if (before >= 0 && scan.spelling(scan.tokens[static_cast<std::size_t>(before)]) == ".") {
        UnitDecl type;
        if (v.type_before_dot(where.part, before, type, 0) == 0) {
            for (const UnitDecl& member : v.members(type))
                add(v.decl(member).name, SymbolKind::Member, v.decl(member).text);
        }
        return items;
    }
    // Locals in scope, innermost first; then the globals of this block
    // before the position and of the blocks joined before it.
    std::vector<const Decl*> locals;
    for (const Decl& decl : scan.decls) {
        // A local is offered only after its own declaration, even where its scope begins earlier.
        if (!decl.global && decl.kind != DeclKind::Member && decl.kind != DeclKind::Function &&
            decl.scopeBegin <= where.offset && where.offset < decl.scopeEnd &&
            decl.offset < where.offset)
            locals.push_back(&decl);
    }
    std::sort(locals.begin(), locals.end(),
              [](const Decl* a, const Decl* b) { return a->scopeBegin > b->scopeBegin; });
    for (const Decl* decl : locals)
        add(decl->name, kind_of(*decl), decl->text);
    // Testing with p-- lets an unsigned index end after 0: for part 2 the loop visits 2, 1 and 0.
    // In the position's own block only what stands before the position counts; the earlier blocks
    // count in full.
    for (std::size_t p = where.part + 1; p-- > 0;) {
        for (const Decl& decl : v.scan(p).decls) {
            if (!decl.global || (p == where.part && decl.offset >= where.offset))
                continue;
            if (decl.kind == DeclKind::Member && !decl.global)
                continue;
            add(decl.name, kind_of(decl), decl.text);
        }
    }
    for (const std::string& define : s.defineNames)
        add(define, SymbolKind::Macro, "defined in the settings");
    if (v.builtins != nullptr) {
        // Shows the first signature only, so each name in `functions` must have at least one.
        for (const auto& function : v.builtins->functions)
            add(function.first, SymbolKind::BuiltinFunction, function.second.front());
        for (const auto& variable : v.builtins->variables)
            add(variable.first, SymbolKind::BuiltinVariable, variable.second);
        for (const std::string& type : v.builtins->types)
            add(type, SymbolKind::Type, "");
    }
    for (const std::string& keyword : statement_keywords())
        add(keyword, SymbolKind::Keyword, "");
    return items;
}

namespace {

// Finds the parameters as ranges of the label, end not included. In "float f(vec2 a[2], int b)"
// the '(' is at 7 and the first comma at 17, which gives 8 to 17; the second starts at 18, loses
// its blank and gives 19 to 24. A label without '(' has no parameters.
Signature signature_of(const std::string& label) {
    Signature signature;
    signature.label = label;
    const std::size_t open = label.find('(');
    if (open == std::string::npos)
        return signature;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open; i < label.size(); ++i) {
        const char c = label[i];
        if (c == '(' || c == '[')
            ++depth;
        // depth falls only at a closing bracket, so a ']' inside the list brings it from 2 back to
        // 1 and does not end the list.
        const bool end = (c == ')' || c == ']') && --depth == 0;
        if ((c == ',' && depth == 1) || end) {
            std::size_t b = start, e = i;
            while (b < e && label[b] == ' ')
                ++b;
            while (e > b && label[e - 1] == ' ')
                --e;
            // Both f() and f(void) have no parameters.
            if (e > b && label.compare(b, e - b, "void") != 0)
                signature.parameters.push_back({b, e});
            start = i + 1;
        }
        if (end)
            break;
    }
    return signature;
}

} // namespace

SignatureHelp Index::signature_help(Position position) const {
    const State& s = *state_;
    SignatureHelp help;
    const State::At where = s.at(position, false);
    if (!where.found)
        return help;
    const State::Unit& unit = s.units[where.unit];
    const View v = s.view(unit);
    const Scanned& scanned = *v.parts[where.part];
    const Scan& scan = scanned.scan;
    // Back from the position to the '(' of the call it is in.
    int t = static_cast<int>(std::lower_bound(scan.tokens.begin(), scan.tokens.end(), where.offset,
                                              [](const Token& token, std::size_t value) {
                                                  return token.offset < value;
                                              }) -
                             scan.tokens.begin()) -
            1;
    // Walks back from the last token that begins before the position. Closed brackets are stepped
    // over by depth: for "f(a, g(b, c), " the comma inside g is met at depth 1 and not counted.
    // The other two are, so the parameter being written is number 2, counted from 0.
    int depth = 0;
    std::size_t commas = 0;
    for (; t >= 0; --t) {
        const Token& token = scan.tokens[static_cast<std::size_t>(t)];
        if (token.kind != Token::Punct)
            continue;
        const char c = scan.text[token.offset];
        if (c == ')' || c == ']') {
            ++depth;
        } else if (c == '(' || c == '[') {
            if (depth > 0) {
                --depth;
                continue;
            }
            if (c == '[') {
                // The position is inside an index, as in f(a, b[i: commas counted so far stood
                // within the brackets and separate no arguments of the call.
                commas = 0;
                continue;
            }
            if (t > 0 && scan.tokens[static_cast<std::size_t>(t - 1)].kind == Token::Name)
                break;
            commas = 0; // a parenthesis of an expression
        } else if (depth == 0 && c == ',') {
            ++commas;
        } else if (depth == 0 && (c == ';' || c == '{' || c == '}')) {
            // A statement or a block ended between here and the position, so no call is open.
            return help;
        }
    }
    if (t <= 0)
        return help;
    const int nameToken = t - 1;
    const int use = scanned.useOfToken[static_cast<std::size_t>(nameToken)];
    if (use < 0)
        return help;
    const Target target = v.resolve(where.part, static_cast<std::size_t>(use));
    help.name = std::string(scan.spelling(scan.tokens[static_cast<std::size_t>(nameToken)]));
    if (target.kind == Target::User && target.function) {
        for (const UnitDecl& overload : v.overloads(help.name)) {
            help.signatures.push_back(signature_of(v.decl(overload).text));
            // Both sides are canonical declarations, so the overload that resolve chose is found
            // by equality.
            if (overload == target.decl)
                help.activeSignature = help.signatures.size() - 1;
        }
    } else if (target.kind == Target::Builtin && target.function) {
        for (const std::string& label : v.builtins->functions.at(target.name))
            help.signatures.push_back(signature_of(label));
    } else {
        return help;
    }
    help.activeParameter = commas;
    // The chosen overload may have too few parameters for the one being written. With f(a) and
    // f(a, b) and one comma typed, commas is 1: f(a) has 1 parameter, which is not more than 1, so
    // f(a, b) becomes active. If none has enough, the first stays.
    if (help.activeSignature >= help.signatures.size() ||
        help.signatures[help.activeSignature].parameters.size() <= commas) {
        help.activeSignature = 0;
        for (std::size_t i = 0; i < help.signatures.size(); ++i) {
            if (help.signatures[i].parameters.size() > commas) {
                help.activeSignature = i;
                break;
            }
        }
    }
    help.found = true;
    return help;
}

std::vector<std::string> Index::similar_names(Position position, const std::string& name) const {
    std::vector<std::string> user, builtIn;
    const State& s = *state_;
    const State::At where = s.at(position, false);
    if (!where.found)
        return user;
    // What completion offers at the start of a name there.
    Position start = position;
    // Asking at the start of the name leaves completion an empty prefix, so the candidates are not
    // limited to names that begin like the mistyped one. The reference to the scan stays good
    // after the temporary View is gone, as the scan belongs to the State.
    const std::vector<CompletionItem> items = [&] {
        const State::Unit& unit = s.units[where.unit];
        const Scan& scan = s.view(unit).scan(where.part);
        const int token = scan.token_at(where.offset);
        if (token >= 0 && scan.tokens[static_cast<std::size_t>(token)].kind == Token::Name)
            start.column = scan.tokens[static_cast<std::size_t>(token)].column;
        return completion(start);
    }();
    for (const CompletionItem& item : items) {
        if (item.kind == SymbolKind::Keyword || item.kind == SymbolKind::Type ||
            !one_edit(item.label, name))
            continue;
        const bool isBuiltIn =
            item.kind == SymbolKind::BuiltinFunction || item.kind == SymbolKind::BuiltinVariable;
        (isBuiltIn ? builtIn : user).push_back(item.label);
    }
    // Names of the shader come before built-ins, and each group is in alphabetical order.
    std::sort(user.begin(), user.end());
    std::sort(builtIn.begin(), builtIn.end());
    user.insert(user.end(), builtIn.begin(), builtIn.end());
    return user;
}

// Proposes the #version line that most of the other blocks have. Nothing is proposed for a block
// that has one already, or when no other block has one.
Insertion Index::version_line(std::size_t block) const {
    const State& s = *state_;
    Insertion insertion;
    if (block >= s.blocks.size() || !s.blocks[block].scanned->scan.versionText.empty())
        return insertion;
    std::map<std::string, std::pair<std::size_t, std::size_t>> counts; // count, first block
    for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        const std::string& text = s.blocks[b].scanned->scan.versionText;
        if (b == block || text.empty())
            continue;
        // emplace hands back an entry that is already there unchanged, so `second` stays the first
        // block with this text.
        auto& entry = counts.emplace(text, std::make_pair(0, b)).first->second;
        ++entry.first;
    }
    const std::pair<const std::string, std::pair<std::size_t, std::size_t>>* best = nullptr;
    for (const auto& entry : counts) {
        // Equal counts go to the text that appears first: if blocks 0 and 3 share one version and
        // blocks 1 and 2 another, both count 2 and block 0 decides.
        if (best == nullptr || entry.second.first > best->second.first ||
            (entry.second.first == best->second.first && entry.second.second < best->second.second))
            best = &entry;
    }
    if (best == nullptr)
        return insertion;
    insertion.found = true;
    // The block's first line, since GLSL wants #version before anything but comments and blanks.
    insertion.at = {block, s.blocks[block].firstLine, 0, 0};
    insertion.text = best->first + "\n";
    return insertion;
}

// Builds the declaration that the earlier stage lacks for `input`. The first program decides in
// which a shader holds the block, declares the input and has a shader of an earlier stage; the
// others are not looked at.
Insertion Index::missing_output(std::size_t block, const std::string& input) const {
    const State& s = *state_;
    Insertion insertion;
    if (block >= s.blocks.size())
        return insertion;
    for (const State::Program& program : s.programs) {
        for (std::size_t u : program.units) {
            const State::Unit& unit = s.units[u];
            if (std::find(unit.blocks.begin(), unit.blocks.end(), block) == unit.blocks.end())
                continue;
            // The input's declaration in this shader.
            const Decl* declared = nullptr;
            for (std::size_t b : unit.blocks) {
                for (const Decl& decl : s.blocks[b].scanned->scan.decls) {
                    if (declared == nullptr && decl.name == input && is_input(decl))
                        declared = &decl;
                }
            }
            if (declared == nullptr)
                continue;
            int previous = -1;
            for (std::size_t other : program.units) {
                const int step = stage_order(s.units[other].stage) - stage_order(unit.stage);
                // Of the earlier stages the latest is taken: for a fragment shader the geometry
                // shader if the program has one, else the vertex shader.
                if (step < 0 &&
                    (previous < 0 ||
                     stage_order(s.units[other].stage) >
                         stage_order(s.units[static_cast<std::size_t>(previous)].stage)))
                    previous = static_cast<int>(other);
            }
            if (previous < 0)
                continue;
            const State::Unit& before = s.units[static_cast<std::size_t>(previous)];
            std::size_t target = before.blocks.back();
            for (std::size_t b : before.blocks) {
                // The block with a shader type is the one to change, because a code block may be
                // joined into other shaders as well.
                if (s.blocks[b].type != BlockType::Code)
                    target = b;
            }
            const Scan& scan = s.blocks[target].scanned->scan;
            std::size_t line = scan.lastDirectiveLine;
            for (const Decl& decl : scan.decls) {
                if (is_output(decl)) {
                    // After the line of its ';'.
                    const std::size_t end = scan.text.find(';', decl.offset);
                    const std::size_t endLine =
                        end == std::string::npos
                            ? decl.line
                            : static_cast<std::size_t>(std::upper_bound(scan.lineStarts.begin(),
                                                                        scan.lineStarts.end(),
                                                                        end) -
                                                       scan.lineStarts.begin()) -
                                  1;
                    line = std::max(line, endLine + 1);
                }
            }
            // The input's interpolation, not its location: that is per stage.
            // Before GLSL 1.30 (a shader without #version is 1.10) an output
            // is a varying, of no interpolation but centroid.
            const int version = s.blocks[before.blocks.front()].scanned->scan.version;
            // The version comes from the earlier shader's first block, as #version has to stand at
            // the front of the joined text.
            const bool varying = version == 0 || version < 130;
            std::string qualifiers;
            // For the input "flat in int id" this leads to "flat out int id;" from 1.30 on and to
            // "varying int id;" before.
            for (const char* word : {"flat", "smooth", "noperspective", "centroid", "sample"}) {
                if (has_word(declared->qualifiers, word) &&
                    (!varying || std::string(word) == "centroid"))
                    qualifiers += std::string(word) + " ";
            }
            std::string array = declared->arraySize;
            if (unit.stage == Stage::Geometry && !array.empty()) {
                const std::size_t last = array.rfind('[');
                array = array.substr(0, last); // a geometry input is one per vertex
            }
            insertion.found = true;
            // The length is 0: text is put in and nothing is replaced.
            insertion.at = {target, s.blocks[target].firstLine + line, 0, 0};
            insertion.text = qualifiers + (varying ? "varying " : "out ") + declared->type + " " +
                             input + array + ";\n";
            return insertion;
        }
    }
    return insertion;
}

// Works from a shader's name and not from a position, so the shader need not belong to a program.
// The blocks are searched in the order they are joined and the first that declares the name wins;
// `at` is set only when the result is true.
bool Index::global_declaration(const std::string& shader, const std::string& name,
                               Location& at) const {
    const State& s = *state_;
    std::vector<std::size_t> blocks;
    if (!s.resolve_shader(shader, blocks))
        return false;
    for (std::size_t b : blocks) {
        if (const Decl* decl = find_global(s.blocks[b].scanned->scan, name)) {
            at = s.location(b, *decl);
            return true;
        }
    }
    return false;
}

// Shaders without the name are left out, so results do not line up with `shaders` by index. Two
// shaders that share the declaring block give the same place twice.
std::vector<Location> Index::global_declarations(const std::vector<std::string>& shaders,
                                                 const std::string& name) const {
    std::vector<Location> found;
    for (const std::string& shader : shaders) {
        Location at;
        if (global_declaration(shader, name, at))
            found.push_back(at);
    }
    return found;
}

} // namespace glsl_index
