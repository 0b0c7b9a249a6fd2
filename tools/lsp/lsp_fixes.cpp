/*
 * Turns published diagnostics into CodeActions by reading the driver's wording and asking the
 * symbol index what would make each one go. For each diagnostic, quick_fixes takes a name out of
 * the message or a marker out of its data, and the matching helper appends its actions to one
 * shared array. A helper that can't settle a place, a name or a type returns without appending, so
 * a doubtful diagnostic gets no action. Places are worked out as byte offsets into the document
 * and become protocol positions when an edit is built. Block numbers serve both the block table
 * and the index, so the two must come from the same text.
 */
#include "lsp_fixes.h"

#include "compiler_log.h"
#include "glsl_scan.h"
#include "lsp_index.h"

#include <algorithm>

namespace lsp {

namespace {

const char* const kQuickFix = "quickfix";

// ASCII ranges rather than isalnum, so the locale plays no part and a negative char, such as a
// UTF-8 byte, is simply not a name character.
bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Guards against quoted text that is not an identifier: an empty string, a leading digit or an
// operator such as "+" is refused.
bool is_name(const std::string& text) {
    return !text.empty() && !(text[0] >= '0' && text[0] <= '9') &&
           std::all_of(text.begin(), text.end(), is_name_character);
}

// The name a driver's message calls undeclared, or empty: Mesa's "`x'
// undeclared" and "no function with name 'f'", glslang's "'x' : undeclared
// identifier" and "'f' : no matching overloaded function found".
std::string undeclared_name(const std::string& message) {
    const bool undeclared = message.find("undeclared") != std::string::npos ||
                            message.find("no function with name") != std::string::npos ||
                            message.find("no matching overloaded function") != std::string::npos;
    if (!undeclared)
        return std::string();
    // The opening quote may be either mark, but the closing one is always an apostrophe. In
    // "`colr' undeclared" open is 0 and close is 5, so the four characters from 1 are "colr".
    // Without an opening quote, close becomes npos too and one test covers both.
    const std::size_t open = message.find_first_of("`'");
    const std::size_t close = open == std::string::npos ? open : message.find('\'', open + 1);
    if (close == std::string::npos)
        return std::string();
    const std::string name = message.substr(open + 1, close - open - 1);
    return is_name(name) ? name : std::string();
}

// The byte offset of the whole word `name` on `line` nearest to `near`
// (a driver's column may point before the name), or npos.
std::size_t word_on_line(const LspText& text, std::size_t line, const std::string& name,
                         std::size_t near) {
    const std::string_view words = text.line(line);
    const std::size_t start = text.line_start(line);
    std::size_t best = std::string::npos;
    for (std::size_t at = words.find(name); at != std::string::npos;
         at = words.find(name, at + 1)) {
        // A match inside a longer identifier doesn't count: "col" is passed over in "color" and
        // "my_col". The tests for the line's start and end come first, so words is not read
        // outside its bounds.
        const bool whole =
            (at == 0 || !is_name_character(words[at - 1])) &&
            (at + name.size() == words.size() || !is_name_character(words[at + name.size()]));
        // Offsets are unsigned, so the smaller is taken from the larger; a plain difference would
        // wrap for a word before `near`. On a tie the strict comparison below keeps the earlier
        // word.
        const auto distance = [&](std::size_t offset) {
            return offset > near ? offset - near : near - offset;
        };
        if (whole && (best == std::string::npos || distance(start + at) < distance(best)))
            best = start + at;
    }
    return best;
}

// Replaces the bytes from start up to end; with start equal to end it is a pure insertion, which
// is how the version and output fixes use it.
json text_edit(const LspText& text, std::size_t start, std::size_t end, const std::string& newText,
               Encoding encoding) {
    return {{"range",
             {{"start", text.position(start, encoding)}, {"end", text.position(end, encoding)}}},
            {"newText", newText}};
}

// The edit is keyed by the document's own URI, and the diagnostic is sent back inside the action
// so that the client can tie the two together.
json action(const IndexedText& text, const std::string& title, const json& diagnostic, json edits,
            bool preferred) {
    return {{"title", title},
            {"kind", kQuickFix},
            {"diagnostics", json::array({diagnostic})},
            {"isPreferred", preferred},
            {"edit", {{"changes", {{text.document.uri, std::move(edits)}}}}}};
}

// The block of the table named `name`, as an index of the table (which is
// the index's too), or npos.
std::size_t block_number(const GlBlockTable& blocks, const std::string& name) {
    // The subtraction gives an index because Find's pointer is taken to point into the vector
    // Records() returns; a pointer to a copy would make it meaningless.
    const ShdrInfo* block = blocks.Find(name);
    return block == nullptr ? glsl_index::Index::npos
                            : static_cast<std::size_t>(block - blocks.Records().data());
}

// The offset where the text of block `block` begins in the document.
std::size_t block_start(const LspText& text, const ShdrInfo& block) {
    // beginLine is the block's begin line, so its text starts one line later. The reader's line
    // goes through a byte offset because the reader and the protocol may number lines differently.
    return text.line_start(text.line_of(text.reader_line_start(block.beginLine + 1)));
}

// Offers one action for each similar name the index knows at that place, in the index's order. The
// word is looked up again on the line because the diagnostic's range need not start at it; if it
// isn't there, nothing is offered.
void replace_similar_name(const IndexedText& text, const json& diagnostic, const std::string& name,
                          json& actions) {
    const LspText& lines = text.document.text;
    std::size_t near = 0;
    if (!lines.offset(diagnostic.at("range").at("start"), text.encoding, false, near))
        return;
    const std::size_t line = lines.line_of(near);
    const std::size_t at = word_on_line(lines, line, name, near);
    if (at == std::string::npos)
        return;
    const glsl_index::Position position{line, at - lines.line_start(line)};
    // The first name alone is marked preferred, so a client that applies the preferred fix has a
    // single choice.
    bool first = true;
    for (const std::string& similar : text.index.similar_names(position, name)) {
        actions.push_back(action(
            text, "Change `" + name + "' to `" + similar + "'", diagnostic,
            json::array({text_edit(lines, at, at + name.size(), similar, text.encoding)}), first));
        first = false;
    }
}

void insert_version(const IndexedText& text, const GlBlockTable& blocks, const json& diagnostic,
                    const json& fix, json& actions) {
    // The data may have come back from the client, so its shape is checked before the block's name
    // is read as a string.
    if (!fix.is_object() || !fix.value("block", json()).is_string())
        return;
    const std::string name = fix["block"];
    const std::size_t block = block_number(blocks, name);
    if (block == glsl_index::Index::npos)
        return;
    const glsl_index::Insertion version = text.index.version_line(block);
    if (!version.found)
        return;
    const LspText& lines = text.document.text;
    const std::size_t at = index_offset(lines, version.at.line, 0);
    // The title shows the line without its line feed, while the edit inserts the whole of
    // version.text.
    const std::string line = version.text.substr(0, version.text.find('\n'));
    actions.push_back(action(text, "Insert `" + line + "' at the top of " + name, diagnostic,
                             json::array({text_edit(lines, at, at, version.text, text.encoding)}),
                             true));
}

// The statement that gives an output of `type` (its array part `array`)
// zeros, or empty when there is none to write.
std::string zero_write(const std::string& name, const std::string& type, const std::string& array) {
    // For type "ivec2" and no array this gives "name = ivec2(0);". With "[2]" it gives a loop up
    // to 2 that zeroes each element.
    if (array.empty())
        return name + " = " + type + "(0);";
    const std::string size = array.size() > 2 ? array.substr(1, array.size() - 2) : "";
    // "[]" leaves an empty size, and "[2][3]" leaves "2][3", whose brackets are not name
    // characters. Both give no statement, and the caller then offers no fix.
    if (size.empty() || !std::all_of(size.begin(), size.end(), is_name_character))
        return std::string();
    return "for (int i = 0; i < " + size + "; ++i) " + name + "[i] = " + type + "(0);";
}

// The output's declaration and a write of it in `main` of the previous
// stage's shader block.
void declare_output(const IndexedText& text, const GlBlockTable& blocks, const json& diagnostic,
                    const std::string& input, json& actions) {
    const LspText& lines = text.document.text;
    std::size_t offset = 0;
    if (!lines.offset(diagnostic.at("range").at("start"), text.encoding, false, offset))
        return;
    const std::size_t line = lines.line_of(offset);
    std::size_t inputAt = word_on_line(lines, line, input, offset);
    if (inputAt == std::string::npos)
        inputAt = offset;
    const glsl_index::Position name{line, inputAt - lines.line_start(line)};
    // The input's block: this one, or, at the output the linker names too,
    // the next stage's that declares it.
    const std::vector<glsl_index::Occurrence> uses = text.index.references(name, true);
    // block_at may give npos when the line is in no block, so the loop below skips that value. The
    // diagnostic's own block is tried first, and the first block with a missing output decides.
    std::vector<std::size_t> inputBlocks = {text.index.block_at(line)};
    for (const glsl_index::Occurrence& use : uses) {
        if (use.declaration)
            inputBlocks.push_back(use.at.block);
    }
    glsl_index::Insertion output;
    for (std::size_t block : inputBlocks) {
        if (!output.found && block != glsl_index::Index::npos)
            output = text.index.missing_output(block, input);
    }
    if (!output.found || output.at.block >= blocks.Records().size())
        return;
    // "flat out ivec2 name[2];\n": the type before the name, the array after it.
    const std::string declaration = output.text.substr(0, output.text.find(';'));
    // In "flat out ivec2 name[2]" nameAt is 14, the space before the name. The array part then
    // starts at 19 as "[2]", and the space found at 8 leaves "ivec2", five characters from 9, as
    // the type.
    const std::size_t nameAt = declaration.rfind(" " + input);
    if (nameAt == std::string::npos)
        return;
    const std::string array = declaration.substr(nameAt + 1 + input.size());
    const std::size_t typeAt = declaration.rfind(' ', nameAt - 1);
    const std::string type =
        declaration.substr(typeAt == std::string::npos ? 0 : typeAt + 1,
                           nameAt - (typeAt == std::string::npos ? 0 : typeAt + 1));
    // Declared there already (only not written): the write alone.
    const bool declared = std::any_of(uses.begin(), uses.end(), [&](const auto& use) {
        return use.declaration && use.at.block == output.at.block;
    });

    const ShdrInfo& target = blocks.Records()[output.at.block];
    // A lone carriage return becomes one line feed, byte for byte, so offsets in the scanned copy
    // are still offsets in the document once the block's start is added.
    const std::string code = lone_returns_as_feeds(target.sourceCode);
    const glsl_index::Scan scan = glsl_index::scan_block(code);
    const auto main = std::find_if(scan.decls.begin(), scan.decls.end(), [](const auto& decl) {
        return decl.kind == glsl_index::DeclKind::Function && decl.definition &&
               decl.name == "main";
    });
    // Both the definition of main and a statement to write are needed before any edit is made; a
    // declaration alone would leave the output unwritten.
    const std::string write = zero_write(input, type, array);
    if (main == scan.decls.end() || write.empty())
        return;
    // At the start of main: on a line of its own when its '{' ends a line.
    const std::size_t start = block_start(lines, target);
    const std::size_t brace = start + main->bodyBegin;
    const std::size_t lineEnd = lines.line_end(lines.line_of(brace));
    const std::string_view after(lines.text().data() + brace + 1, lineEnd - brace - 1);
    // Blanks after the brace still count as its line's end. Anything else, such as a statement or
    // a comment, puts the write directly after the brace on the same line.
    const bool braceEndsLine =
        std::all_of(after.begin(), after.end(), [](char c) { return c == ' ' || c == '\t'; });
    const std::size_t writeAt =
        braceEndsLine ? lines.line_start(std::min(lines.line_of(brace) + 1, lines.line_count() - 1))
                      : brace + 1;
    json edits = json::array();
    // Both edits use offsets of the unchanged document, as the protocol expects of edits in one
    // change, so the declaration's insertion doesn't shift writeAt.
    if (!declared) {
        const std::size_t declareAt = index_offset(lines, output.at.line, 0);
        edits.push_back(text_edit(lines, declareAt, declareAt, output.text, text.encoding));
    }
    edits.push_back(text_edit(lines, writeAt, writeAt,
                              braceEndsLine ? "    " + write + "\n" : " " + write, text.encoding));
    const std::string where = target.shaderName;
    const std::string title =
        declared ? "Write `" + input + "' in main of " + where
                 : "Declare `" + declaration + "' in " + where + " and write it in its main";
    actions.push_back(action(text, title, diagnostic, std::move(edits), true));
}

// The data the server gave a diagnostic, when the client did not send it
// back: that of the published one of the same message on the same line.
json data_of(const json& diagnostic, const json& published) {
    // The client's own data wins. Otherwise message and start line identify the published
    // diagnostic, the columns being ignored; with no match the result is null, which the caller's
    // is_object test turns away.
    if (diagnostic.contains("data"))
        return diagnostic["data"];
    for (const json& item : published) {
        if (item.value("message", "") == diagnostic.value("message", "") &&
            item["range"]["start"]["line"] == diagnostic["range"]["start"]["line"])
            return item.value("data", json());
    }
    return json();
}

} // namespace

json diagnostics_in(const json& diagnostics, const json& range) {
    json found = json::array();
    const std::size_t first = range.at("start").at("line").get<std::size_t>();
    const std::size_t last = range.at("end").at("line").get<std::size_t>();
    for (const json& diagnostic : diagnostics) {
        const std::size_t start = diagnostic["range"]["start"]["line"];
        const std::size_t end = diagnostic["range"]["end"]["line"];
        if (start <= last && end >= first)
            found.push_back(diagnostic);
    }
    return found;
}

json quick_fixes(const IndexedText& text, const GlBlockTable& blocks, const json& diagnostics,
                 const json& published) {
    json actions = json::array();
    for (const json& diagnostic : diagnostics) {
        // An item without a string message or a range is skipped, and the others still get their
        // fixes.
        if (!diagnostic.is_object() || !diagnostic.value("message", json()).is_string() ||
            !diagnostic.contains("range"))
            continue;
        const std::string message = diagnostic["message"];
        const std::string undeclared = undeclared_name(message);
        if (!undeclared.empty())
            replace_similar_name(text, diagnostic, undeclared, actions);
        const json data = data_of(diagnostic, published);
        if (data.is_object() && data.contains(kVersionFix))
            insert_version(text, blocks, diagnostic, data[kVersionFix], actions);
        // The linker's variable must be a plain name, since it is searched for as a word and
        // pasted into the new GLSL text.
        if (message.find(" not written") != std::string::npos) {
            const std::string input = linker_variable(message);
            if (is_name(input))
                declare_output(text, blocks, diagnostic, input, actions);
        }
    }
    return actions;
}

} // namespace lsp
