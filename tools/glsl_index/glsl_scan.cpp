/*
 * Turns the text of one block into a Scan: its tokens, what its directives say, the declarations
 * it makes and the uses of each name, without a full grammar, so that half-typed text still gives
 * a result. The Reader does this in passes over shared arrays, and each pass relies on the ones
 * before. Directives are read while tokenizing and their tokens are then set aside, so statements
 * are read from a second list, the code tokens. Indices named k or j count in that list, indices
 * into s_.tokens count all tokens. The keyword tables decide what may be a type or a declared
 * name, and the lookups at the end work on a finished Scan.
 */
#include "glsl_scan.h"

#include <algorithm>
#include <set>

namespace glsl_index {

namespace {

// The regular families are composed rather than listed. For prefix "mat" and n = 2 the loops give
// mat2, mat2x2, mat2x3 and mat2x4; for kind "sampler", prefix "i" and "2D" they give isampler2D.
std::vector<std::string> make_type_keywords() {
    std::vector<std::string> types = {"void",   "bool",        "int",       "uint",    "float",
                                      "double", "atomic_uint", "float16_t", "int64_t", "uint64_t"};
    for (const char* prefix : {"vec", "ivec", "uvec", "bvec", "dvec", "f16vec", "i64vec", "u64vec"})
        for (int n = 2; n <= 4; ++n)
            types.push_back(prefix + std::to_string(n));
    for (const char* prefix : {"mat", "dmat"}) {
        for (int n = 2; n <= 4; ++n) {
            types.push_back(prefix + std::to_string(n));
            for (int m = 2; m <= 4; ++m)
                types.push_back(prefix + std::to_string(n) + "x" + std::to_string(m));
        }
    }
    const char* const dims[] = {"1D",      "2D",        "3D",     "Cube", "2DRect",   "1DArray",
                                "2DArray", "CubeArray", "Buffer", "2DMS", "2DMSArray"};
    for (const char* kind : {"sampler", "image"}) {
        for (const char* prefix : {"", "i", "u"}) {
            for (const char* dim : dims)
                types.push_back(std::string(prefix) + kind + dim);
        }
    }
    // Shadow samplers take no "i" or "u" prefix and exist for fewer dimensions, so they have a
    // loop of their own.
    for (const char* dim : {"1D", "2D", "Cube", "2DRect", "1DArray", "2DArray", "CubeArray"})
        types.push_back(std::string("sampler") + dim + "Shadow");
    return types;
}

// The same words as type_keywords(), as a set for lookup. std::less<> lets a string_view be looked
// up without building a std::string, and the function-local static is built once, on first use,
// even when several threads scan at once.
const std::set<std::string, std::less<>>& type_set() {
    static const std::set<std::string, std::less<>> set = [] {
        const std::vector<std::string>& types = type_keywords();
        return std::set<std::string, std::less<>>(types.begin(), types.end());
    }();
    return set;
}

const std::set<std::string, std::less<>> kQualifiers = {
    "const",     "in",        "out",      "inout",     "uniform", "buffer",        "shared",
    "attribute", "varying",   "centroid", "flat",      "smooth",  "noperspective", "sample",
    "patch",     "invariant", "precise",  "highp",     "mediump", "lowp",          "coherent",
    "volatile",  "restrict",  "readonly", "writeonly", "layout",  "subroutine"};

// "struct" stands here, so is_keyword() is true for it and declaration() has to test for a struct
// before it turns keywords away. "true" and "false" are here so that they are neither declared
// names nor uses.
const std::set<std::string, std::less<>> kStatementWords = {
    "if",    "else",     "for",    "while",   "do",     "switch",    "case", "default",
    "break", "continue", "return", "discard", "struct", "precision", "true", "false"};

// Plain ASCII ranges, independent of the locale. A byte of a multi-byte UTF-8 character is no name
// character and becomes a punctuation token of one byte.
bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// The line feed is left out on purpose: tokenize() must see it to know where a directive may
// start. The carriage return counts as blank, so it makes no token at the end of a line.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Reads tokens, directives and scopes of one text.
class Reader {
  public:
    Reader(Scan& scan) : s_(scan) {}

    // The order matters. Tokens need the line starts, bracket matching needs the code tokens,
    // declarations() jumps over matched brackets, and uses() links a name to a declaration
    // recorded by then. Macros are declared while tokenizing, so they come first in s_.decls.
    void run() {
        line_starts();
        tokenize();
        // code_ comes out in ascending order of token index, which the binary search in uses()
        // depends on.
        for (std::size_t i = 0; i < s_.tokens.size(); ++i) {
            if (!directive_[i])
                code_.push_back(i);
        }
        match_brackets();
        // Every brace starts as Compound. While declarations() walks, the declaration readers look
        // ahead and set the kind of the braces they recognise, before the walk reaches them.
        braceKind_.assign(code_.size(), Frame::Compound);
        declarations();
        uses();
    }

  private:
    // An Aggregate is the braces of a struct, an interface block or an initialiser: it holds no
    // statements, so declarations() reads none in it. Compound and Body are walked alike.
    enum class Frame { Compound, Body, Aggregate };

    Scan& s_;
    std::vector<bool> directive_;             // by token: read from a directive line
    // A token outside directives holds its own index here, which keeps the array parallel to
    // s_.tokens.
    std::vector<std::size_t> directiveStart_; // by token: its directive's first token
    std::vector<std::size_t> code_;           // tokens not in directives
    std::vector<std::size_t> match_; // by code index: the matching bracket, or code_.size()
    std::vector<Frame> braceKind_;   // by code index of '{'
    std::size_t directiveFirst_ = 0; // the first token of the directive being read

    // ---- tokens ----

    void line_starts() {
        // The first line always exists, even for empty text, so line_of() has an entry to find. A
        // line feed that ends the text opens no further line: "a\nb\n" gives the starts 0 and 2.
        s_.lineStarts.assign(1, 0);
        for (std::size_t i = 0; i < s_.text.size(); ++i) {
            if (s_.text[i] == '\n' && i + 1 < s_.text.size())
                s_.lineStarts.push_back(i + 1);
        }
    }

    std::size_t line_of(std::size_t offset) const {
        return static_cast<std::size_t>(
                   std::upper_bound(s_.lineStarts.begin(), s_.lineStarts.end(), offset) -
                   s_.lineStarts.begin()) -
               1;
    }

    // The one place that adds tokens, so that s_.tokens, directive_ and directiveStart_ stay the
    // same length. Lines and columns count within the block's text, not the file, and columns are
    // bytes.
    void add_token(Token::Kind kind, std::size_t offset, std::size_t length, bool directive) {
        Token token;
        token.kind = kind;
        token.offset = offset;
        token.length = length;
        token.line = line_of(offset);
        token.column = offset - s_.lineStarts[token.line];
        s_.tokens.push_back(token);
        directive_.push_back(directive);
        directiveStart_.push_back(directive ? directiveFirst_ : s_.tokens.size() - 1);
    }

    void tokenize() {
        const std::string_view text = s_.text;
        bool lineStart = true;
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\n') {
                lineStart = true;
                ++i;
            } else if (is_blank(c)) {
                ++i;
            } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                while (i < text.size() && text[i] != '\n')
                    ++i;
            } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                const std::size_t end = text.find("*/", i + 2);
                // A comment that is never closed takes the rest of the text, so what follows it
                // gives no tokens.
                i = end == std::string_view::npos ? text.size() : end + 2;
            } else if (c == '#' && lineStart) {
                // directive() stops on the line feed or at the end of the text, so the next turn
                // of the loop sets lineStart again.
                i = directive(i);
            } else if (is_name_start(c)) {
                const std::size_t start = i;
                while (i < text.size() && is_name_char(text[i]))
                    ++i;
                add_token(Token::Name, start, i - start, false);
                lineStart = false;
            } else if (is_digit(c) || (c == '.' && i + 1 < text.size() && is_digit(text[i + 1]))) {
                const std::size_t start = i;
                // Letters are taken too, for suffixes and exponents, and a sign only straight
                // after 'e' or 'E': "1.5e-3" is one token, "2-1" is three. The first character is
                // a digit or '.', so text[i - 1] is not read before the number has begun.
                while (i < text.size() && (is_name_char(text[i]) || text[i] == '.' ||
                                           ((text[i] == '+' || text[i] == '-') &&
                                            (text[i - 1] == 'e' || text[i - 1] == 'E'))))
                    ++i;
                add_token(Token::Number, start, i - start, false);
                lineStart = false;
            } else {
                // Operators are not put together: "+=" is two tokens. The later passes look only
                // at single characters such as brackets, ',', ';', '=' and '.'.
                add_token(Token::Punct, i, 1, false);
                lineStart = false;
                ++i;
            }
        }
    }

    // A directive from its '#' to the end of its line (and the lines a
    // backslash joins to it); returns the offset after it. The names it
    // uses are tokens of its own, which statements do not see.
    std::size_t directive(std::size_t at) {
        const std::string_view text = s_.text;
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n') {
            // Steps over the backslash here and over the line feed below, so the joined line
            // belongs to the directive.
            if (text[end] == '\\' && end + 1 < text.size() && text[end + 1] == '\n')
                ++end;
            ++end;
        }
        std::vector<std::size_t> words; // token indices of its names and numbers
        // add_token() stores this for each token of the directive, so it must be set before the
        // first one is added.
        directiveFirst_ = s_.tokens.size();
        // A comment of either kind ends the reading, so its words do not become names. Punctuation
        // is skipped without a token: "#extension NAME : enable" gives three words, with the
        // behaviour at index 2.
        for (std::size_t i = at + 1; i < end;) {
            if (text[i] == '/' && i + 1 < end && (text[i + 1] == '/' || text[i + 1] == '*'))
                break;
            if (is_name_char(text[i])) {
                const std::size_t start = i;
                // A '.' stays in the word so that "1.5" is one token; the first character decides
                // whether it is a Number or a Name.
                while (i < end && (is_name_char(text[i]) || text[i] == '.'))
                    ++i;
                add_token(is_digit(text[start]) ? Token::Number : Token::Name, start, i - start,
                          true);
                words.push_back(s_.tokens.size() - 1);
            } else {
                ++i;
            }
        }
        // A '#' alone on its line is allowed and records nothing.
        if (words.empty())
            return end;
        const std::string_view word = s_.spelling(s_.tokens[words[0]]);
        const std::size_t line = s_.tokens[words[0]].line;
        if (word == "version" && words.size() >= 2) {
            // "#version 330 core" sets version to 330 and profile to "core"; without a third word
            // the profile is empty, which is how a reader of the Scan sees that none was named.
            s_.version = std::atoi(std::string(s_.spelling(s_.tokens[words[1]])).c_str());
            s_.profile = words.size() >= 3 ? std::string(s_.spelling(s_.tokens[words[2]])) : "";
            std::string_view written = text.substr(at, end - at);
            while (!written.empty() && is_blank(written.back()))
                written.remove_suffix(1);
            s_.versionText = std::string(written);
            s_.versionLine = line;
            s_.lastDirectiveLine = std::max(s_.lastDirectiveLine, line + 1);
        } else if (word == "extension" && words.size() >= 3) {
            const std::string_view behaviour = s_.spelling(s_.tokens[words[2]]);
            // Any other behaviour, such as "disable", adds nothing to the list but still moves
            // lastDirectiveLine.
            if (behaviour == "enable" || behaviour == "require" || behaviour == "warn")
                s_.extensions.emplace_back(s_.spelling(s_.tokens[words[1]]));
            s_.lastDirectiveLine = std::max(s_.lastDirectiveLine, line + 1);
        } else if (word == "define" && words.size() >= 2 &&
                   s_.tokens[words[1]].kind == Token::Name) {
            const Token& name = s_.tokens[words[1]];
            Decl decl;
            decl.kind = DeclKind::Macro;
            decl.name = std::string(s_.spelling(name));
            decl.offset = name.offset;
            decl.line = name.line;
            decl.column = name.column;
            // A macro is visible from its name on, inside functions as well, so it is global with
            // an open end. find_global() leaves it out by its kind.
            decl.global = true;
            decl.scopeBegin = name.offset;
            decl.scopeEnd = std::string_view::npos;
            decl.text = collapse(text.substr(at, end - at));
            s_.decls.push_back(decl);
        }
        return end;
    }

    // ---- brackets ----

    std::string_view word(std::size_t k) const {
        // Past the end this gives an empty view, and is() and is_name() give false, so the parsing
        // code can look ahead without checking the range itself.
        return k < code_.size() ? s_.spelling(s_.tokens[code_[k]]) : std::string_view();
    }
    bool is(std::size_t k, char c) const {
        if (k >= code_.size())
            return false;
        const Token& token = s_.tokens[code_[k]];
        return token.kind == Token::Punct && s_.text[token.offset] == c;
    }
    bool is_name(std::size_t k) const {
        return k < code_.size() && s_.tokens[code_[k]].kind == Token::Name;
    }
    // Not checked, unlike its neighbours: k must be below code_.size().
    const Token& token(std::size_t k) const { return s_.tokens[code_[k]]; }
    std::size_t offset(std::size_t k) const {
        // Unmatched brackets hold code_.size() in match_, so offset(match_[k]) of an unclosed '{'
        // is the end of the text, and a scope still being typed reaches that far.
        return k < code_.size() ? token(k).offset : s_.text.size();
    }

    // Brackets of broken text match as well as they can: a closer pops the
    // openers above its own kind; a closer with none is left alone.
    void match_brackets() {
        // code_.size() stands for "no match"; the callers compare with it or pass it to offset()
        // or past().
        match_.assign(code_.size(), code_.size());
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < code_.size(); ++k) {
            if (is(k, '(') || is(k, '[') || is(k, '{')) {
                open.push_back(k);
                continue;
            }
            const char opener = is(k, ')') ? '(' : is(k, ']') ? '[' : is(k, '}') ? '{' : 0;
            if (opener == 0)
                continue;
            const auto found = std::find_if(open.rbegin(), open.rend(),
                                            [&](std::size_t o) { return is(o, opener); });
            if (found == open.rend())
                continue;
            // In "( { )" the ')' finds the '(' below the '{': these two are matched, and the '{'
            // is dropped from the stack without a match.
            match_[*found] = k;
            match_[k] = *found;
            // std::next(found).base() is the forward iterator to the found opener itself, so the
            // erase removes it and all that was opened after it.
            open.erase(std::next(found).base(), open.end());
        }
    }

    // After a bracket at k: the token after its match.
    std::size_t past(std::size_t k) const {
        // k must be a code index of an opening bracket. With no match the result is the end of all
        // code tokens, which stops the callers' loops instead of letting them read on inside the
        // bracket.
        return match_[k] < code_.size() ? match_[k] + 1 : code_.size();
    }

    // ---- declarations ----

    static std::string collapse(std::string_view text) {
        // Brings a directive onto one line: "#define F( x ) \" continued by " x" becomes "#define
        // F(x) x". A blank is remembered and written only before the next character that needs it,
        // so none is left at the end. It is remembered only when out is not empty, which makes
        // out.back() valid below.
        std::string out;
        bool blank = false;
        for (char c : text) {
            if (is_blank(c) || c == '\n' || c == '\\') {
                blank = !out.empty();
                continue;
            }
            if (blank && !(c == ',' || c == ')' || c == ']' || c == '[') &&
                !(out.back() == '(' || out.back() == '['))
                out += ' ';
            blank = false;
            out += c;
        }
        return out;
    }
    // The text of code tokens [from, to), comments left out, one blank
    // between words, none inside brackets or before a separator.
    std::string text_of(std::size_t from, std::size_t to) const {
        std::string out;
        for (std::size_t k = from; k < to && k < code_.size(); ++k) {
            const std::string_view piece = word(k);
            // A bracket is joined to a name before it, as in a call or an array: the tokens of
            // "shade ( vec3 n , float k )" give "shade(vec3 n, float k)". After anything but a
            // name or an opening bracket, '(' gets a blank.
            const bool tight = out.empty() || out.back() == '(' || out.back() == '[' ||
                               piece == "," || piece == ")" || piece == "]" || piece == ";" ||
                               ((piece == "(" || piece == "[") && k > from && is_name(k - 1));
            if (!tight)
                out += ' ';
            out += piece;
        }
        return out;
    }

    // Returns an index, not a reference, because s_.decls may move when it grows; callers take a
    // reference only until the next declaration is added. The scope starts at the name itself, and
    // for a global the scopeEnd passed in is ignored. nameAt must be a valid code index, and the
    // caller fills in the text.
    int add_decl(DeclKind kind, std::size_t nameAt, const std::string& type, bool global,
                 std::size_t scopeEnd) {
        Decl decl;
        decl.kind = kind;
        decl.name = std::string(word(nameAt));
        decl.offset = token(nameAt).offset;
        decl.line = token(nameAt).line;
        decl.column = token(nameAt).column;
        decl.type = type;
        decl.global = global;
        decl.scopeBegin = decl.offset;
        decl.scopeEnd = global ? std::string_view::npos : scopeEnd;
        s_.decls.push_back(decl);
        return static_cast<int>(s_.decls.size() - 1);
    }

    // Qualifiers from k on; returns the first token after them.
    std::size_t qualifiers(std::size_t k, std::string& words) const {
        const std::size_t start = k;
        while (is_name(k) && is_qualifier(word(k))) {
            // The parentheses of layout are skipped whole. For "layout(location = 0) in vec3 p"
            // the words are "layout(location = 0) in" and the result is the index of vec3.
            k = word(k) == "layout" && is(k + 1, '(') ? past(k + 1) : k + 1;
        }
        words = text_of(start, k);
        return k;
    }

    // A declaration that may start at k: records what it declares.
    void declaration(std::size_t k, bool global, std::size_t scopeEnd) {
        // Most statements tried here are no declarations, and each test below sends some back with
        // nothing recorded: "return x" fails as a keyword that is no type, "a = b" and "f(x)"
        // because no name follows the first one.
        std::string quals;
        std::size_t j = qualifiers(k, quals);
        if (word(j) == "struct") {
            structure(j, quals, global, scopeEnd);
            return;
        }
        if (!is_name(j) || (is_keyword(word(j)) && !is_type_keyword(word(j))))
            return;
        const std::size_t typeAt = j++;
        std::string arrayAfterType;
        if (is(j, '[')) {
            arrayAfterType = text_of(j, past(j));
            j = past(j);
        }
        // Needs a qualifier and a name that is no built-in type, as in "uniform Lights {". The
        // block's name stands where a type would.
        if (is(j, '{') && !quals.empty() && !is_type_keyword(word(typeAt))) {
            interface_block(k, typeAt, j, quals, global, scopeEnd);
            return;
        }
        if (!is_name(j) || is_keyword(word(j)))
            return;
        if (is(j + 1, '(')) {
            // Functions are declared only at global level. Inside a body "type name(" is passed
            // over and records no variable either.
            if (global)
                function(k, typeAt, j, quals);
            return;
        }
        variables(j, std::string(word(typeAt)), arrayAfterType, quals, global, scopeEnd,
                  text_of(k, typeAt + 1) + arrayAfterType);
    }

    // Declarators from the name at j: "a[2] = x, b;".
    void variables(std::size_t j, const std::string& type, const std::string& arrayAfterType,
                   const std::string& quals, bool global, std::size_t scopeEnd,
                   const std::string& head) {
        // In "float a[2] = f(x, 1), b;" the comma within the call is jumped over with its
        // parentheses, so this records a with the text "float a[2]" and b with "float b". A
        // keyword as the next name ends the list.
        while (is_name(j) && !is_keyword(word(j))) {
            const int at = add_decl(DeclKind::Variable, j, type, global, scopeEnd);
            std::size_t next = j + 1;
            // Array sizes may follow the type, the name or both: "float[3] a[2]" gives "[3][2]".
            std::string arraySize = arrayAfterType;
            if (is(next, '[')) {
                arraySize += text_of(next, past(next));
                next = past(next);
            }
            Decl& decl = s_.decls[static_cast<std::size_t>(at)];
            decl.arraySize = arraySize;
            decl.qualifiers = quals;
            decl.text = head + " " + text_of(j, next);
            if (is(next, '=')) {
                ++next;
                // Also stops at '}', so an initialiser that still lacks its ';' does not run out
                // of the enclosing braces.
                while (next < code_.size() && !is(next, ',') && !is(next, ';') && !is(next, '}')) {
                    if (is(next, '{'))
                        braceKind_[next] = Frame::Aggregate;
                    next = is(next, '(') || is(next, '[') || is(next, '{') ? past(next) : next + 1;
                }
            }
            if (!is(next, ','))
                return;
            j = next + 1;
        }
    }

    void function(std::size_t start, std::size_t typeAt, std::size_t nameAt,
                  const std::string& quals) {
        // The caller has seen the '(' at nameAt + 1. close is code_.size() while the list is still
        // open, and then the text and the parameters run to the end of the code.
        const std::size_t open = nameAt + 1;
        const std::size_t close = match_[open];
        const int at = add_decl(DeclKind::Function, nameAt, std::string(word(typeAt)), true, 0);
        {
            // The reference lives only in these braces: the parameters added further down may move
            // s_.decls.
            Decl& decl = s_.decls[static_cast<std::size_t>(at)];
            decl.qualifiers = quals;
            decl.text = text_of(start, close < code_.size() ? close + 1 : code_.size());
            if (close < code_.size()) {
                decl.closeLine = token(close).line;
                decl.closeColumn = token(close).column;
            }
            // A '{' straight after the ')' makes it a definition; anything else leaves it a
            // prototype, with no body range.
            if (close < code_.size() && is(close + 1, '{')) {
                decl.definition = true;
                decl.bodyBegin = token(close + 1).offset;
                decl.bodyEnd = offset(match_[close + 1]);
                braceKind_[close + 1] = Frame::Body;
            }
        }
        // The parameters, each "qualifiers type [name] [array]".
        std::string key;
        const std::size_t end = std::min(close, code_.size());
        for (std::size_t k = open + 1; k < end;) {
            std::size_t stop = k;
            // Commas inside brackets, as in an array size, do not end a parameter; min() keeps an
            // unclosed bracket from running past the list.
            while (stop < end && !is(stop, ','))
                stop = is(stop, '(') || is(stop, '[') ? std::min(past(stop), end) : stop + 1;
            std::string paramQuals;
            std::size_t j = qualifiers(k, paramQuals);
            if (j < stop && is_name(j)) {
                std::string type(word(j));
                std::size_t after = j + 1;
                if (after < stop && is(after, '['))
                    type += text_of(after, std::min(past(after), stop)), after = past(after);
                if (!(type == "void" && after == stop))
                    key += (key.empty() ? "" : ",") + type;
                if (after < stop && is_name(after) && !is_keyword(word(after))) {
                    // A copy, since add_decl() on the next line may move the vector that the
                    // function's Decl is in.
                    const Decl function = s_.decls[static_cast<std::size_t>(at)];
                    const int param = add_decl(DeclKind::Parameter, after, type, false, 0);
                    Decl& decl = s_.decls[static_cast<std::size_t>(param)];
                    decl.parent = at;
                    decl.qualifiers = paramQuals;
                    // In a definition a parameter is visible throughout the body, from its '{' on.
                    // In a prototype begin and end are both the name's offset, so it is visible
                    // nowhere.
                    decl.scopeBegin = function.definition ? function.bodyBegin : decl.offset;
                    decl.scopeEnd = function.definition ? function.bodyEnd : decl.offset;
                    decl.text = text_of(k, stop);
                    std::size_t arrayAt = after + 1;
                    if (arrayAt < stop && is(arrayAt, '['))
                        decl.arraySize = text_of(arrayAt, std::min(past(arrayAt), stop));
                }
            }
            k = stop + 1;
        }
        // Set last and by index again, because the parameters have been added since the function's
        // own entry.
        s_.decls[static_cast<std::size_t>(at)].paramTypes = key;
    }

    // Members between the braces at open: "type a, b[2];" each.
    void members(std::size_t open, int parent, bool global) {
        // parent is the index of the struct or block, or -1 for a struct without a name. When
        // global is false the scope end is 0, before its begin: such a member belongs to its
        // parent and not to a stretch of text.
        braceKind_[open] = Frame::Aggregate;
        const std::size_t close = std::min(match_[open], code_.size());
        for (std::size_t k = open + 1; k < close;) {
            std::string quals;
            std::size_t j = qualifiers(k, quals);
            std::size_t stop = j;
            // A member ends at its ';' or, when that is missing, at the closing brace, so an
            // unfinished last member is still recorded.
            while (stop < close && !is(stop, ';'))
                ++stop;
            if (j < stop && is_name(j)) {
                const std::size_t typeAt = j++;
                std::string arrayAfterType;
                if (j < stop && is(j, '[')) {
                    arrayAfterType = text_of(j, past(j));
                    j = past(j);
                }
                // "vec3 a, b[2];" gives two members with the texts "vec3 a" and "vec3 b[2]", each
                // with the type repeated.
                while (j < stop && is_name(j)) {
                    const int at =
                        add_decl(DeclKind::Member, j, std::string(word(typeAt)), global, 0);
                    std::size_t next = j + 1;
                    Decl& decl = s_.decls[static_cast<std::size_t>(at)];
                    decl.parent = parent;
                    decl.arraySize = arrayAfterType;
                    if (next < stop && is(next, '[')) {
                        decl.arraySize += text_of(next, past(next));
                        next = past(next);
                    }
                    decl.qualifiers = quals;
                    decl.text = text_of(k, typeAt + 1) + arrayAfterType + " " + text_of(j, next);
                    if (!is(next, ','))
                        break;
                    j = next + 1;
                }
            }
            k = stop + 1;
        }
    }

    void structure(std::size_t structAt, const std::string& quals, bool global,
                   std::size_t scopeEnd) {
        std::size_t j = structAt + 1;
        int at = -1;
        std::string name;
        if (is_name(j)) {
            name = std::string(word(j));
            at = add_decl(DeclKind::Struct, j, name, global, scopeEnd);
            ++j;
        }
        // With no brace yet, the name alone stays recorded.
        if (!is(j, '{'))
            return;
        if (at >= 0)
            s_.decls[static_cast<std::size_t>(at)].text = "struct " + name;
        members(j, at, false);
        const std::size_t after = past(j);
        if (at >= 0) {
            std::string body = " {";
            // The members carry the struct's index as parent, so its text can be finished only
            // after members() has run: "struct Light { vec3 a; float b; }".
            for (const Decl& member : s_.decls) {
                if (member.parent == at && member.kind == DeclKind::Member)
                    body += " " + member.text + ";";
            }
            s_.decls[static_cast<std::size_t>(at)].text += body + " }";
        }
        // Names after the '}' are variables of the struct's type. While the '}' is missing, after
        // is the end of the code and none are read.
        variables(after, name, "", quals, global, scopeEnd,
                  (quals.empty() ? "" : quals + " ") + name);
    }

    void interface_block(std::size_t start, std::size_t nameAt, std::size_t open,
                         const std::string& quals, bool global, std::size_t scopeEnd) {
        const int at =
            add_decl(DeclKind::Block, nameAt, std::string(word(nameAt)), global, scopeEnd);
        s_.decls[static_cast<std::size_t>(at)].qualifiers = quals;
        const std::size_t after = past(open);
        // A name after the '}' is the instance name. With it the members are reached only through
        // that name; without it they are global names themselves, hence !named below.
        const bool named = is_name(after);
        members(open, at, !named);
        std::string body = text_of(start, nameAt + 1) + " {";
        for (const Decl& member : s_.decls) {
            if (member.parent == at)
                body += " " + member.text + ";";
        }
        body += " }";
        if (named) {
            s_.decls[static_cast<std::size_t>(at)].instance = std::string(word(after));
            body += " " + std::string(word(after));
        }
        s_.decls[static_cast<std::size_t>(at)].text = body;
        // The instance name is recorded a second time, as a variable whose type is the block's
        // name, so it has a declaration at its own position.
        if (named)
            variables(after, std::string(word(nameAt)), "", quals, global, scopeEnd,
                      quals + " " + std::string(word(nameAt)));
    }

    // Walks the statements, with the braces' scopes, and reads a
    // declaration where one may start: at the start of a statement, and at
    // a type word that begins a line (tolerance: the statement before may
    // lack its ';').
    void declarations() {
        struct Open {
            Frame kind;
            std::size_t end; // offset of the matching '}', or the text's end
        };
        std::vector<Open> frames;
        // The innermost header is last, so comparing with back() is enough to know that a ')'
        // closes a header and not a parenthesis within it.
        std::vector<std::size_t> headerEnds; // ')' of if/for/while headers open
        bool statementStart = true;
        int parens = 0;
        for (std::size_t k = 0; k < code_.size(); ++k) {
            if (is(k, '{')) {
                // A brace without a match gets the end of the text as its end.
                frames.push_back({braceKind_[k], offset(match_[k])});
                statementStart = true;
                // Braces reset the count, so a '(' left open in one statement does not hide the
                // declarations of the blocks after it.
                parens = 0;
                continue;
            }
            if (is(k, '}')) {
                if (!frames.empty())
                    frames.pop_back();
                statementStart = true;
                parens = 0;
                continue;
            }
            if (is(k, ';') || is(k, ':')) {
                // The ':' is for case labels. Inside parentheses neither character starts a
                // statement, so the second and third part of a for header are not tried.
                statementStart = parens == 0;
                continue;
            }
            if (!headerEnds.empty() && headerEnds.back() == k) {
                headerEnds.pop_back();
                --parens;
                // What follows the header is a statement of its own, with or without braces.
                statementStart = true;
                continue;
            }
            const bool aggregate = !frames.empty() && frames.back().kind == Frame::Aggregate;
            const bool global = frames.empty();
            const std::size_t scopeEnd = frames.empty() ? s_.text.size() : frames.back().end;
            const bool lineFirst = k == 0 || token(k - 1).line != token(k).line;
            if (!aggregate && is_name(k)) {
                // The variable of a for header is visible to the end of the loop's body: in "for
                // (int i = 0; i < n; ++i) { ... }" the scope of i ends at that '}'. With no braces
                // after the header it ends with the enclosing scope.
                if (word(k) == "for" && is(k + 1, '(')) {
                    const std::size_t close = match_[k + 1];
                    std::size_t end = scopeEnd;
                    if (close < code_.size() && is(close + 1, '{'))
                        end = offset(match_[close + 1]);
                    declaration(k + 2, false, end);
                }
                if ((word(k) == "if" || word(k) == "for" || word(k) == "while") && is(k + 1, '(') &&
                    match_[k + 1] < code_.size()) {
                    headerEnds.push_back(match_[k + 1]);
                    ++parens;
                    // Steps over the '(' as well, which the line above has counted already;
                    // otherwise the general count below would add it twice.
                    ++k;
                    statementStart = false;
                    continue;
                }
                if (word(k) == "else" || word(k) == "do") {
                    statementStart = true;
                    continue;
                }
                // parens must be 0 here, or parameters written one to a line would be read as
                // variables.
                const bool typeFirst = lineFirst && parens == 0 && is_name(k + 1) &&
                                       (is_type_keyword(word(k)) || is_qualifier(word(k)));
                if (statementStart || typeFirst)
                    declaration(k, global, scopeEnd);
            }
            if (is(k, '('))
                ++parens;
            if (is(k, ')') && parens > 0)
                --parens;
            statementStart = false;
        }
    }

    // ---- uses ----

    void uses() {
        std::unordered_map<std::size_t, int> declAt; // by the offset of its name
        // emplace keeps the earlier entry if two declarations share an offset.
        for (std::size_t d = 0; d < s_.decls.size(); ++d)
            declAt.emplace(s_.decls[d].offset, static_cast<int>(d));
        std::size_t k = 0; // the code index of the next code token
        for (std::size_t i = 0; i < s_.tokens.size(); ++i) {
            const bool inDirective = directive_[i];
            // Gives the place of token i among the code tokens, so that its neighbours can be
            // looked at with directives left out: a directive between a name and its '(' does not
            // hide the call.
            if (!inDirective)
                k = static_cast<std::size_t>(std::lower_bound(code_.begin(), code_.end(), i) -
                                             code_.begin());
            const Token& token = s_.tokens[i];
            if (token.kind != Token::Name || is_keyword(s_.spelling(token)))
                continue;
            if (inDirective) {
                // Names a directive defines or tests are uses; its own word
                // and the words of #version, #extension and the like are not.
                const std::size_t first = directiveStart_[i];
                const std::string_view directive = s_.spelling(s_.tokens[first]);
                if (first == i || s_.spelling(token) == "defined" ||
                    !(directive == "define" || directive == "ifdef" || directive == "ifndef" ||
                      directive == "if" || directive == "elif" || directive == "undef"))
                    continue;
            }
            Use use;
            use.token = i;
            if (!inDirective) {
                // After a '.' the name is a member or a swizzle, as in "v.xyz", and not a variable
                // of that name.
                use.afterDot = k > 0 && is(k - 1, '.');
                use.call = is(k + 1, '(');
            }
            const auto decl = declAt.find(token.offset);
            // Set only when this token is the declared name itself. Other uses get -1: which
            // declaration they mean is not decided here.
            use.decl = decl != declAt.end() ? decl->second : -1;
            // The index is taken before the push below, so it is that of the use about to be
            // added.
            s_.usesByName[std::string(s_.spelling(token))].push_back(s_.uses.size());
            s_.uses.push_back(use);
        }
    }
};

} // namespace

const std::vector<std::string>& type_keywords() {
    static const std::vector<std::string> types = make_type_keywords();
    return types;
}

const std::vector<std::string>& statement_keywords() {
    // Statement words first, then qualifiers, each group in alphabetical order because it comes
    // from a set.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> all(kStatementWords.begin(), kStatementWords.end());
        all.insert(all.end(), kQualifiers.begin(), kQualifiers.end());
        return all;
    }();
    return words;
}

bool is_type_keyword(std::string_view word) {
    return type_set().count(word) != 0;
}

bool is_qualifier(std::string_view word) {
    return kQualifiers.count(word) != 0;
}

bool is_keyword(std::string_view word) {
    return is_type_keyword(word) || is_qualifier(word) || kStatementWords.count(word) != 0;
}

// Finds the token that covers an offset, or -1 in blanks, in comments and before the first token.
// A name also counts just after its last byte, where a cursor stands after typing it; numbers and
// punctuation do not. In "a+b" offset 1 gives a, not '+'. The search needs the tokens in order of
// offset.
int Scan::token_at(std::size_t offset) const {
    const auto after = std::upper_bound(
        tokens.begin(), tokens.end(), offset,
        [](std::size_t value, const Token& token) { return value < token.offset; });
    if (after == tokens.begin())
        return -1;
    std::size_t index = static_cast<std::size_t>(after - tokens.begin()) - 1;
    // Just after a name, before what follows it without a blank: the name.
    if (index > 0 && tokens[index].offset == offset && tokens[index].kind != Token::Name &&
        tokens[index - 1].kind == Token::Name &&
        tokens[index - 1].offset + tokens[index - 1].length == offset)
        --index;
    const Token& token = tokens[index];
    if (offset <= token.offset + token.length &&
        (offset < token.offset + token.length || token.kind == Token::Name))
        return static_cast<int>(index);
    return -1;
}

// Takes a line of the block's text, not of the file. A column beyond the line is cut to the start
// of the next line, and a line beyond the last gives the end of the text, so the result is at most
// text.size().
std::size_t Scan::offset_of(std::size_t line, std::size_t column) const {
    if (line >= lineStarts.size())
        return text.size();
    const std::size_t start = lineStarts[line];
    const std::size_t end = line + 1 < lineStarts.size() ? lineStarts[line + 1] : text.size();
    return std::min(start + column, end);
}

// The text must be in the Scan before the Reader runs, since all offsets refer to it. Empty text
// gives one line and no tokens.
Scan scan_block(std::string_view text) {
    Scan scan;
    scan.text = text;
    Reader(scan).run();
    return scan;
}

// Finds a global variable, an interface block by its name or instance name, or a member of a block
// without an instance name. An instance name gives the block, which is recorded before the
// variable of that name. The pointer leads into scan.decls and is valid only as long as that is
// unchanged; null means not declared here.
const Decl* find_global(const Scan& scan, std::string_view name) {
    for (const Decl& decl : scan.decls) {
        const bool global = decl.global && decl.kind != DeclKind::Function &&
                            decl.kind != DeclKind::Macro && decl.kind != DeclKind::Struct;
        if (global && (decl.name == name || decl.instance == name))
            return &decl;
    }
    return nullptr;
}

} // namespace glsl_index
