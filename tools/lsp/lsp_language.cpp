/*
 * Turns a language client's position into a query on the document's GLSL index and the answer into
 * protocol JSON. Each public function converts the position with position_of, asks the index one
 * question, and maps the ranges found back through location_range in the same encoding. Nothing is
 * kept between calls: the text, its index and the encoding arrive together in IndexedText and must
 * belong to one another, since the index's lines and columns are resolved against that text. A
 * malformed position leaves as a JSON exception, while a query that finds nothing gives null, an
 * empty array or, for a rename, false with a reason.
 */
#include "lsp_language.h"

#include "lsp_index.h"

#include <cstdio>

namespace lsp {

namespace {

using glsl_index::SymbolKind;

// LSP's CompletionItemKind and DocumentHighlightKind.
const int kTextHighlight = 1;

// The numbers are fixed by the protocol, so several index kinds share one: a parameter and a
// built-in variable both show as 6. A kind without a case of its own is shown as a keyword.
int completion_kind(SymbolKind kind) {
    switch (kind) {
    case SymbolKind::Variable:
    case SymbolKind::Parameter:
    case SymbolKind::BuiltinVariable:
        return 6; // Variable
    case SymbolKind::Function:
    case SymbolKind::BuiltinFunction:
        return 3; // Function
    case SymbolKind::Struct:
        return 22; // Struct
    case SymbolKind::Block:
        return 8; // Interface
    case SymbolKind::Member:
        return 5; // Field
    case SymbolKind::Macro:
        return 21; // Constant
    case SymbolKind::Type:
        return 7; // Class
    default:
        return 14; // Keyword
    }
}

// The position as the index's; a position that is no Position is refused
// as the request's parameters.
glsl_index::Position position_of(const IndexedText& text, const json& position) {
    glsl_index::Position at;
    // The exception's type matters: LspServer::handle_request catches json::exception and answers
    // with kInvalidParams, and a type it does not catch would escape the request.
    if (!index_position(text.document.text, position, text.encoding, at))
        throw json::type_error::create(302, "a position is {\"line\": N, \"character\": N}",
                                       &position);
    return at;
}

json location(const IndexedText& text, const glsl_index::Location& at) {
    return {{"uri", text.document.uri},
            {"range", location_range(text.document.text, at, text.encoding)}};
}

// The separator goes before a line, and only once something is joined, so the result has no line
// break added at its end and hover_result places the closing fence itself.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

} // namespace

json hover_result(const IndexedText& text, const json& position, bool markdown) {
    const glsl_index::Hover hover = text.index.hover(position_of(text, position));
    if (!hover.found || hover.declarations.empty())
        return nullptr;
    const std::string code = joined_lines(hover.declarations);
    std::string where;
    if (hover.declared)
        where = "in block " + (markdown ? "`" + hover.declaredIn + "`" : hover.declaredIn) +
                ", line " + std::to_string(hover.declaredAt.line + 1);
    else if (hover.kind == SymbolKind::Macro)
        where = "defined in the settings";
    else if (hover.kind == SymbolKind::BuiltinFunction || hover.kind == SymbolKind::BuiltinVariable)
        where = "built-in";
    const std::string value = markdown ? "```glsl\n" + code + "\n```\n" + where
                                       : code + (where.empty() ? "" : "\n\n" + where);
    return {{"contents", {{"kind", markdown ? "markdown" : "plaintext"}, {"value", value}}},
            {"range", location_range(text.document.text, hover.range, text.encoding)}};
}

json definition_result(const IndexedText& text, const json& position, bool declaration) {
    const glsl_index::Position at = position_of(text, position);
    // Made an array at once, since a default json is null and no match must be answered with [].
    json locations = json::array();
    for (const glsl_index::Location& found :
         declaration ? text.index.declaration(at) : text.index.definition(at))
        locations.push_back(location(text, found));
    return locations;
}

json references_result(const IndexedText& text, const json& position, bool withDeclarations) {
    json locations = json::array();
    for (const glsl_index::Occurrence& found :
         text.index.references(position_of(text, position), withDeclarations))
        locations.push_back(location(text, found.at));
    return locations;
}

json highlights_result(const IndexedText& text, const json& position) {
    json highlights = json::array();
    for (const glsl_index::Occurrence& found : text.index.highlights(position_of(text, position)))
        highlights.push_back(
            {{"range", location_range(text.document.text, found.at, text.encoding)},
             {"kind", kTextHighlight}});
    return highlights;
}

json prepare_rename_result(const IndexedText& text, const json& position) {
    glsl_index::Location name;
    if (!text.index.prepare_rename(position_of(text, position), name))
        return nullptr;
    const LspText& lines = text.document.text;
    // The placeholder is cut from the text's own bytes, so this offset and name.length do not go
    // through the encoding; only the range sent does.
    const std::size_t start = index_offset(lines, name.line, name.column);
    return {{"range", location_range(lines, name, text.encoding)},
            {"placeholder", lines.text().substr(start, name.length)}};
}

bool rename_result(const IndexedText& text, const json& position, const std::string& newName,
                   json& edit, std::string& why) {
    const glsl_index::Rename rename = text.index.rename(position_of(text, position), newName);
    // On refusal `edit` is left untouched, and LspServer::rename sends `why` as the request's
    // error.
    if (!rename.ok) {
        why = rename.error;
        return false;
    }
    json edits = json::array();
    for (const glsl_index::Location& change : rename.changes)
        edits.push_back({{"range", location_range(text.document.text, change, text.encoding)},
                         {"newText", newName}});
    // An object keyed by URI with this document as its one key. The ranges all refer to the text
    // before the rename, so none is shifted for another edit.
    edit = {{"changes", {{text.document.uri, edits}}}};
    return true;
}

void completion_items(const IndexedText& text, const json& position, json& items) {
    const std::vector<glsl_index::CompletionItem> found =
        text.index.completion(position_of(text, position));
    for (std::size_t i = 0; i < found.size(); ++i) {
        char order[24];
        // Clients sort sortText as a string, so the zeros keep the index's order: "000009" comes
        // before "000010", where "9" would follow "10". The buffer holds the 20 digits of a 64-bit
        // size_t and the terminator.
        std::snprintf(order, sizeof order, "%06zu", i);
        json item = {{"label", found[i].label},
                     {"kind", completion_kind(found[i].kind)},
                     {"sortText", order}};
        if (!found[i].detail.empty())
            item["detail"] = found[i].detail;
        items.push_back(std::move(item));
    }
}

json signature_help_result(const IndexedText& text, const json& position) {
    const glsl_index::SignatureHelp help = text.index.signature_help(position_of(text, position));
    if (!help.found || help.signatures.empty())
        return nullptr;
    json signatures = json::array();
    for (const glsl_index::Signature& signature : help.signatures) {
        // Offsets into the label, in the units of positions.
        json parameters = json::array();
        // Each offset is the length of the label's text before it. In "mix(vec3 a, float b)" the
        // parameters become [4, 10] and [12, 19], the end being one past the last character.
        for (const glsl_index::Signature::Parameter& parameter : signature.parameters) {
            const std::string_view label(signature.label);
            parameters.push_back({{"label",
                                   {unit_count(label.substr(0, parameter.begin), text.encoding),
                                    unit_count(label.substr(0, parameter.end), text.encoding)}}});
        }
        signatures.push_back({{"label", signature.label}, {"parameters", parameters}});
    }
    // The active signature is an index into the array, so the signatures must stay in the order
    // the index gave them.
    return {{"signatures", signatures},
            {"activeSignature", help.activeSignature},
            {"activeParameter", help.activeParameter}};
}

} // namespace lsp
