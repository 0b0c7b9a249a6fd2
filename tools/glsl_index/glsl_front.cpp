/*
 * Reads GLSL through glslang in two ways. One parses a caller's shader and walks the tree for its
 * symbols, function definitions and calls. The other finds which built-in types, functions and
 * variables a language (version, profile, stage and extensions) offers: it scans the declarations
 * glslang builds its tables from, compiles small probe shaders that use them, and keeps the names
 * glslang does not refuse. Those answers are cached behind a lock. In both, glslang's objects live
 * in an inner scope, results are copied into standard strings, and the thread's pool is put back
 * once the objects are gone.
 */
#include "glsl_front.h"

#include "glsl_scan.h"

#include <glslang/MachineIndependent/Initialize.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>

namespace glsl_index {

namespace {

// GLSL's version and profile for a text without #version.
const int kDefaultVersion = 110;

// glslang's process-wide set-up must come before its other calls. call_once lets several threads
// arrive together: one does the work and the others wait for it. probe() does not call this itself
// and relies on declarations_of having run first in make_builtins.
void initialize_once() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// glslang allocates from a pool of the calling thread; a TShader sets its
// own and deletes it, leaving the thread's pointer on freed memory. After
// each use the thread gets back a pool that lives as long as it does.
void restore_thread_pool() {
    thread_local glslang::TPoolAllocator pool;
    glslang::SetThreadPoolAllocator(&pool);
}

// Stages other than vertex and geometry are parsed as fragment shaders.
EShLanguage language_of(Stage stage) {
    switch (stage) {
    case Stage::Vertex:
        return EShLangVertex;
    case Stage::Geometry:
        return EShLangGeometry;
    default:
        return EShLangFragment;
    }
}

// ENoProfile, which desktop versions before 1.50 have, comes out as None.
LangProfile profile_of(EProfile profile) {
    switch (profile) {
    case ECoreProfile:
        return LangProfile::Core;
    case ECompatibilityProfile:
        return LangProfile::Compatibility;
    case EEsProfile:
        return LangProfile::Es;
    default:
        return LangProfile::None;
    }
}

// The inverse of profile_of, for handing a Language back to glslang.
EProfile eprofile(LangProfile profile) {
    switch (profile) {
    case LangProfile::Core:
        return ECoreProfile;
    case LangProfile::Compatibility:
        return ECompatibilityProfile;
    case LangProfile::Es:
        return EEsProfile;
    default:
        return ENoProfile;
    }
}

TreePlace place_of(const glslang::TSourceLoc& loc) {
    TreePlace place;
    place.string = static_cast<std::size_t>(std::max(loc.string, 0));
    place.line = static_cast<std::size_t>(std::max(loc.line - 1, 0));
    place.column = static_cast<std::size_t>(std::max(loc.column - 1, 0));
    return place;
}

// glslang names a block without an instance name "anon@" and a number. A name shorter than five
// characters simply compares unequal.
bool is_anonymous(const glslang::TString& name) {
    return name.compare(0, 5, "anon@") == 0;
}

// Collects the facts of a tree.
class Collector : public glslang::TIntermTraverser {
  public:
    // The base class's defaults visit a node once, before its children, so nothing is recorded
    // twice. The Parsed is held by reference and must outlive the traversal.
    explicit Collector(Parsed& parsed) : parsed_(parsed) {}

    // A line of 0 or less marks a node with no place in the source. The symbol of an anonymous
    // block is passed over because its name is not in the text; visitBinary records the member
    // used instead.
    void visitSymbol(glslang::TIntermSymbol* symbol) override {
        if (symbol->getLoc().line <= 0 || is_anonymous(symbol->getName()))
            return;
        TreeSymbol found;
        found.at = place_of(symbol->getLoc());
        found.id = symbol->getId();
        // Copied, since glslang's string lives in the shader's pool and goes with it.
        found.name = symbol->getName().c_str();
        // Either sign is enough: glslang's built-in qualifier, or the gl_ prefix that GLSL
        // reserves, for built-ins that carry no such qualifier.
        found.builtIn = symbol->getQualifier().builtIn != glslang::EbvNone ||
                        found.name.compare(0, 3, "gl_") == 0;
        parsed_.symbols.push_back(found);
    }

    // A member of an anonymous block (gl_Position, or a uniform block's
    // member) is used by its own name: the block's symbol, then the index.
    bool visitBinary(glslang::TVisit, glslang::TIntermBinary* node) override {
        glslang::TIntermSymbol* block = node->getLeft()->getAsSymbolNode();
        glslang::TIntermConstantUnion* index = node->getRight()->getAsConstantUnion();
        // Only a constant index into an anonymous block, with a place in the source, is of
        // interest. The null tests stand before the uses of block and index, and isStruct before
        // getStruct is called below.
        if (node->getOp() != glslang::EOpIndexDirectStruct || block == nullptr ||
            index == nullptr || !is_anonymous(block->getName()) || block->getLoc().line <= 0 ||
            !block->getType().isStruct())
            return true;
        // The constant is the member's position in the block's list of fields.
        const int member = index->getConstArray()[0].getIConst();
        const glslang::TTypeList& members = *block->getType().getStruct();
        if (member < 0 || static_cast<std::size_t>(member) >= members.size())
            return true;
        const glslang::TType& type = *members[static_cast<std::size_t>(member)].type;
        TreeSymbol found;
        found.at = place_of(block->getLoc());
        // The id is the block's, so the members of one block share it and `member` tells them
        // apart.
        found.id = block->getId();
        found.member = member;
        found.name = type.getFieldName().c_str();
        found.builtIn =
            type.getQualifier().builtIn != glslang::EbvNone || found.name.compare(0, 3, "gl_") == 0;
        parsed_.symbols.push_back(found);
        // The traversal goes on into the children, where visitSymbol meets the same block symbol
        // and skips it by its name.
        return true;
    }

    // Definitions and calls are keyed by their place. The names are glslang's mangled ones, with
    // the parameter types in them, so a call can be matched to the right overload. Calls of
    // built-in functions are left out by isUserDefined.
    bool visitAggregate(glslang::TVisit, glslang::TIntermAggregate* node) override {
        if (node->getLoc().line <= 0)
            return true;
        if (node->getOp() == glslang::EOpFunction)
            parsed_.functions[place_of(node->getLoc())] = node->getName().c_str();
        else if (node->getOp() == glslang::EOpFunctionCall && node->isUserDefined())
            parsed_.calls[place_of(node->getLoc())] = node->getName().c_str();
        return true;
    }

  private:
    Parsed& parsed_;
};

} // namespace

// The result of parse() is not looked at: a shader with errors still gives whatever version,
// extensions and tree glslang made of it. syntaxError is set from the text of the log.
Parsed parse_shader(Stage stage, const std::vector<std::string_view>& texts,
                    const std::string& preamble) {
    initialize_once();
    Parsed parsed;
    {
        // The shader keeps pointers to these arrays rather than copies, so they are declared
        // before it and outlive it.
        std::vector<const char*> strings;
        std::vector<int> lengths;
        std::vector<std::string> names;
        std::vector<const char*> namePointers;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            strings.push_back(texts[i].data());
            // The views need not end in a null character, so glslang is given each length.
            lengths.push_back(static_cast<int>(texts[i].size()));
            names.push_back(std::to_string(i));
        }
        // A loop of its own, run once `names` is full: growing the vector moves its strings, and
        // pointers taken earlier to short ones would dangle.
        for (const std::string& name : names)
            namePointers.push_back(name.c_str());
        glslang::TShader shader(language_of(stage));
        shader.setStringsWithLengthsAndNames(strings.data(), lengths.data(), namePointers.data(),
                                             static_cast<int>(strings.size()));
        shader.setPreamble(preamble.c_str());
        // The first false lets a #version in the text win over the default version and profile.
        // Cascading errors make glslang carry on after an error, so that more of a faulty shader
        // reaches the tree.
        shader.parse(GetDefaultResources(), kDefaultVersion, ENoProfile, false, false,
                     EShMsgCascadingErrors);
        // What keeps the text from being read at all, rather than read and
        // found wrong: a syntax error, a broken #version or directive.
        const std::string log = shader.getInfoLog();
        for (const char* unreadable : {"syntax error", "invalid directive", "version not supported",
                                       "'#version'", "#version:"}) {
            if (log.find(unreadable) != std::string::npos)
                parsed.syntaxError = true;
        }
        glslang::TIntermediate* tree = shader.getIntermediate();
        if (tree != nullptr) {
            parsed.version = tree->getVersion();
            parsed.profile = profile_of(tree->getProfile());
            for (const std::string& extension : tree->getRequestedExtensions())
                parsed.extensions.push_back(extension);
            if (tree->getTreeRoot() != nullptr) {
                Collector collector(parsed);
                tree->getTreeRoot()->traverse(&collector);
            }
        }
    }
    // Must come after the scope above, when the shader has deleted its pool.
    restore_thread_pool();
    return parsed;
}

// ---- built-ins ----

bool Language::operator<(const Language& other) const {
    // Orders by version, then profile, stage and extensions, which makes a Language usable as the
    // key of the cache in builtins_for. A field left out here would let two languages share one
    // entry.
    if (version != other.version)
        return version < other.version;
    if (profile != other.profile)
        return profile < other.profile;
    if (stage != other.stage)
        return stage < other.stage;
    return extensions < other.extensions;
}

bool Language::operator==(const Language& other) const {
    // Equal when neither sorts before the other, so it always agrees with operator<.
    return !(*this < other) && !(other < *this);
}

namespace {

// The GLSL declarations glslang makes its built-in tables from.
std::string declarations_of(const Language& language) {
    initialize_once();
    std::string text;
    {
        // The strings of TBuiltIns are allocated from this pool. The nesting sets the order: the
        // built-ins are destroyed first, the thread then gets its own pool back, and only after
        // that does this one go.
        glslang::TPoolAllocator pool;
        glslang::SetThreadPoolAllocator(&pool);
        {
            glslang::TBuiltIns builtIns;
            const glslang::SpvVersion spirv;
            const EProfile profile = eprofile(language.profile);
            builtIns.initialize(language.version, profile, spirv);
            // The first call makes the declarations that depend on version and profile alone, this
            // one those that depend on the resource limits too, such as the gl_Max constants.
            builtIns.initialize(*GetDefaultResources(), language.version, profile, spirv,
                                language_of(language.stage));
            text = builtIns.getCommonString().c_str();
            // Keeps the last common declaration and the first of the stage on separate lines.
            text += '\n';
            text += builtIns.getStageString(language_of(language.stage)).c_str();
        }
        restore_thread_pool();
    }
    return text;
}

// Matches by part of the name, so that isampler2D or samplerCubeShadow counts as well as
// sampler2D. The two prefixes at the end admit the names with a vendor or extension suffix.
bool is_opaque(const std::string& type) {
    return type.find("sampler") != std::string::npos || type.find("image") != std::string::npos ||
           type.find("texture") != std::string::npos || type.find("subpass") != std::string::npos ||
           type == "atomic_uint" || type.compare(0, 21, "accelerationStructure") == 0 ||
           type.compare(0, 8, "rayQuery") == 0;
}

// A uniform of an opaque type, as a probe declares it.
std::string opaque_uniform(const std::string& type, const std::string& name) {
    std::string layout;
    if (type == "atomic_uint")
        layout = "layout(binding = 0) ";
    else if (type.find("image") != std::string::npos)
        layout = type[0] == 'i'   ? "layout(rgba32i) "
                 : type[0] == 'u' ? "layout(rgba32ui) "
                                  : "layout(rgba32f) ";
    return layout + "uniform " + type + " " + name + ";";
}

// The lines of a shader's log that glslang calls errors, by line (from 1).
std::set<int> error_lines(const std::string& log, bool availabilityOnly) {
    // With availabilityOnly, only messages saying that something does not exist in this language
    // count; other mistakes, such as an argument of the wrong form, are passed over. A set, as one
    // line may draw several errors.
    std::set<int> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ERROR: ", 0) != 0)
            continue;
        const bool availability =
            line.find("required extension") != std::string::npos ||
            line.find("not supported") != std::string::npos ||
            line.find("undeclared identifier") != std::string::npos ||
            line.find("Reserved word") != std::string::npos ||
            line.find("no matching overloaded function") != std::string::npos ||
            line.find("syntax error") != std::string::npos;
        if (availabilityOnly && !availability)
            continue;
        // "ERROR: 0:12: ..."; a message of no line ("ERROR: #version: ...",
        // which a forced 1.40 compatibility probe gets) refuses nothing.
        const std::size_t colon = line.find(':', 7);
        if (colon != std::string::npos && colon + 1 < line.size() && line[colon + 1] >= '0' &&
            line[colon + 1] <= '9')
            lines.insert(std::atoi(line.c_str() + colon + 1));
    }
    return lines;
}

// A probe shader of the language: its log.
std::string probe(const Language& language, const std::string& body) {
    // No #version is written: the version and profile are forced through the parse call. Whatever
    // lines are put before the body here must be counted in header_lines, or errors would be
    // blamed on the wrong names.
    std::string text;
    for (const std::string& extension : language.extensions)
        text += "#extension " + extension + " : enable\n";
    // An ES fragment shader has no default precision for float, and declarations without one would
    // be refused for that reason alone.
    if (language.profile == LangProfile::Es)
        text += "precision highp float; precision highp int;\n";
    text += body;
    std::string log;
    {
        const char* strings[] = {text.c_str()};
        glslang::TShader shader(language_of(language.stage));
        shader.setStrings(strings, 1);
        shader.parse(GetDefaultResources(), language.version, eprofile(language.profile), true,
                     false,
                     static_cast<EShMessages>(EShMsgCascadingErrors | EShMsgSuppressWarnings));
        log = shader.getInfoLog();
    }
    restore_thread_pool();
    return log;
}

// The line numbers the probe's body starts at.
int header_lines(const Language& language) {
    return static_cast<int>(language.extensions.size()) +
           (language.profile == LangProfile::Es ? 1 : 0);
}

// Splits the comma-separated key: "vec2,float" gives two types, and an empty key none.
std::vector<std::string> parameter_types(const Decl& function) {
    std::vector<std::string> types;
    std::size_t start = 0;
    const std::string& key = function.paramTypes;
    while (start < key.size()) {
        std::size_t end = key.find(',', start);
        if (end == std::string::npos)
            end = key.size();
        types.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return types;
}

// Which of the types glslang accepts in the language: each declared alone,
// as a syntax error loses the rest of a shader.
std::set<std::string> accepted_types(const Language& language, const std::set<std::string>& types) {
    std::set<std::string> accepted;
    for (const std::string& type : types) {
        // GLSL refuses a plain global variable of an opaque type, so those are declared as
        // uniforms.
        const std::string declaration =
            is_opaque(type) ? opaque_uniform(type, "probe") : type + " probe;";
        // One compile for each type, and an error of whatever kind on a line refuses it.
        if (error_lines(probe(language, declaration + "\n"), false).empty())
            accepted.insert(type);
    }
    return accepted;
}

// Works in three steps: gathers the functions and types declared, finds the types accepted, then
// compiles one shader with a line for each use and reads the refused names off the error lines.
// The Decl pointers point into `scan`, which must stay unchanged until the end.
std::shared_ptr<const Builtins> make_builtins(const Language& language) {
    const std::string declarations = declarations_of(language);
    const Scan scan = scan_block(declarations);

    auto builtins = std::make_shared<Builtins>();
    std::map<std::string, std::vector<const Decl*>> functions;
    // Starts from the type keywords, so that types no built-in function takes are tried as well.
    std::set<std::string> types(type_keywords().begin(), type_keywords().end());
    for (const Decl& decl : scan.decls) {
        if (decl.kind == DeclKind::Function) {
            auto& overloads = functions[decl.name];
            const bool known = std::any_of(overloads.begin(), overloads.end(), [&](const Decl* d) {
                return d->paramTypes == decl.paramTypes;
            });
            // A declaration repeated with the same parameter types is kept once.
            if (!known)
                overloads.push_back(&decl);
            // Cut at the bracket, "float[3]" adds float; without one, find gives npos and the
            // whole name is taken.
            for (const std::string& type : parameter_types(decl))
                types.insert(type.substr(0, type.find('[')));
        }
    }
    const std::set<std::string> accepted = accepted_types(language, types);
    builtins->types.assign(accepted.begin(), accepted.end());

    // One probe of every function (a few overloads each, of accepted types)
    // and variable, each on a line of its own: a name is refused when glslang
    // refuses each of its lines for want of an extension or version.
    const std::size_t kOverloadsTried = 4;
    std::string uniforms, body;
    std::set<std::string> opaqueDeclared;
    std::vector<std::string> probed; // by line of the body
    for (const auto& entry : functions) {
        std::size_t tried = 0;
        for (const Decl* overload : entry.second) {
            const std::vector<std::string> params = parameter_types(*overload);
            const bool usable =
                std::all_of(params.begin(), params.end(),
                            [&](const std::string& t) { return accepted.count(t) != 0; });
            // Only usable overloads use up the limit. A function left with no line at all is not
            // in `allowed` and so is not listed.
            if (!usable || tried == kOverloadsTried)
                continue;
            ++tried;
            std::string locals, args;
            // Out and inout parameters need variables; the others take
            // constants, as some must be constant (offsets, components).
            std::vector<std::string> qualifierLists;
            // The scan puts a function's parameters right after it, with its index as their
            // parent, so the run ends at the first declaration with another parent.
            const std::size_t index = static_cast<std::size_t>(overload - scan.decls.data());
            for (std::size_t p = index + 1;
                 p < scan.decls.size() && scan.decls[p].parent == static_cast<int>(index); ++p)
                qualifierLists.push_back(scan.decls[p].qualifiers);
            for (std::size_t i = 0; i < params.size(); ++i) {
                const std::string& type = params[i];
                const std::string arg = "a" + std::to_string(i);
                std::string use;
                if (is_opaque(type)) {
                    use = "u_" + type;
                    // One uniform for each type, shared by all the probes. Its single line is
                    // counted in `first` below.
                    if (opaqueDeclared.insert(type).second)
                        uniforms += opaque_uniform(type, use) + "\n";
                } else if (i < qualifierLists.size() &&
                           qualifierLists[i].find("out") != std::string::npos) {
                    // The search for "out" finds inout too.
                    locals += type + " " + arg + "; ";
                    use = arg;
                } else {
                    use = type + "(0)";
                }
                args += (i == 0 ? "" : ", ") + use;
            }
            // One line for each entry of `probed`, for example void p0() { texture(u_sampler2D,
            // vec2(0)); }. The body must stay free of further line breaks, as the line number is
            // what leads back to the name.
            body += "void p" + std::to_string(probed.size()) + "() { " + locals + entry.first +
                    "(" + args + "); }\n";
            probed.push_back(entry.first);
        }
    }
    std::vector<std::pair<std::string, std::string>> variables; // name, declaration
    for (const Decl& decl : scan.decls) {
        const bool visible =
            decl.kind == DeclKind::Variable || (decl.kind == DeclKind::Member && decl.global);
        if (!visible || decl.name.compare(0, 3, "gl_") != 0)
            continue;
        std::string text = decl.text;
        if (decl.kind == DeclKind::Member && decl.parent >= 0) {
            // A member's own text lacks the qualifiers of its block: with "out" on the block,
            // "vec4 gl_Position;" becomes "out vec4 gl_Position;".
            const std::string& quals = scan.decls[static_cast<std::size_t>(decl.parent)].qualifiers;
            if (!quals.empty())
                text = quals + " " + text;
        }
        variables.emplace_back(decl.name, text);
        // Naming the variable is use enough to draw an error where it is undeclared.
        body += "void p" + std::to_string(probed.size()) + "() { " + decl.name + "; }\n";
        probed.push_back(decl.name);
    }
    const int first = header_lines(language) +
                      static_cast<int>(std::count(uniforms.begin(), uniforms.end(), '\n'));
    const std::set<int> refused = error_lines(probe(language, uniforms + body), true);
    std::set<std::string> allowed;
    for (std::size_t i = 0; i < probed.size(); ++i) {
        // One accepted line is enough for a name with several overloads.
        if (refused.count(first + static_cast<int>(i) + 1) == 0)
            allowed.insert(probed[i]);
    }
    for (const auto& entry : functions) {
        if (allowed.count(entry.first) == 0)
            continue;
        // Every overload of an allowed name is listed, those not probed included.
        for (const Decl* overload : entry.second)
            builtins->functions[entry.first].push_back(overload->text);
    }
    for (const auto& variable : variables) {
        if (allowed.count(variable.first) != 0)
            builtins->variables.emplace(variable.first, variable.second);
    }
    return builtins;
}

} // namespace

// The lock is held while an entry is made, so a language is probed once and other threads wait.
// The mutex is recursive because the 1.40 core case calls this function again. `entry` stays valid
// through those calls, as inserting into a std::map does not move its elements.
std::shared_ptr<const Builtins> builtins_for(const Language& language) {
    static std::recursive_mutex mutex;
    static std::map<Language, std::shared_ptr<const Builtins>> made;
    const std::lock_guard<std::recursive_mutex> lock(mutex);
    std::shared_ptr<const Builtins>& entry = made[language];
    if (entry)
        return entry;
    if (language.profile == LangProfile::Core && language.version < 150) {
        // GLSL 1.40 has no profile of its own: in a core context it is 1.40
        // less what the core profile removed, which 1.50 core shows.
        Language plain = language;
        plain.profile = LangProfile::None;
        Language core = language;
        core.version = 150;
        // A copy, since the cached entry for `plain` is shared and must keep its names. Neither
        // inner call meets the condition above, one having no profile and the other version 150,
        // so the recursion is one level deep.
        auto builtins = std::make_shared<Builtins>(*builtins_for(plain));
        const std::shared_ptr<const Builtins> kept = builtins_for(core);
        // erase returns the iterator after the removed one, so the loop steps forward once either
        // way.
        for (auto f = builtins->functions.begin(); f != builtins->functions.end();)
            f = kept->functions.count(f->first) != 0 ? std::next(f) : builtins->functions.erase(f);
        for (auto v = builtins->variables.begin(); v != builtins->variables.end();)
            v = kept->variables.count(v->first) != 0 ? std::next(v) : builtins->variables.erase(v);
        made[language] = builtins;
        return builtins;
    }
    entry = make_builtins(language);
    return entry;
}

// Only ES has a list of its own. The other profiles share the desktop one, and whether a version
// has the given profile is not checked: 110 with Core gives true.
bool is_glsl_version(int version, LangProfile profile) {
    static const std::set<int> desktop = {110, 120, 130, 140, 150, 330, 400,
                                          410, 420, 430, 440, 450, 460};
    static const std::set<int> es = {100, 300, 310, 320};
    return profile == LangProfile::Es ? es.count(version) != 0 : desktop.count(version) != 0;
}

} // namespace glsl_index
