/*
 * Feeds the reader's blocks to the GLSL symbol index and converts between protocol positions and
 * the index's line and byte column. DocumentIndex::of compares the text and settings with those of
 * its last call, and on a difference refreshes its kept blocks in place before updating the index.
 * The position helpers hold no state and clamp places beyond a line or the text.
 */
#include "lsp_index.h"

#include <algorithm>

namespace lsp {

namespace {

// Indexed by a block's typeIndex, so the order here must follow the reader's numbering of shader
// types.
const glsl_index::BlockType kBlockTypes[kShaderTypeCount] = {
    glsl_index::BlockType::Vertex, glsl_index::BlockType::Fragment, glsl_index::BlockType::Geometry,
    glsl_index::BlockType::Code};

// The order of programs and defines counts, so a mere reordering also causes an update.
bool same_settings(const glsl_index::Settings& a, const glsl_index::Settings& b) {
    return a.profile == b.profile && a.programs == b.programs && a.defines == b.defines;
}

// Block `block` of the table read from `text` into `item`, whose text is
// copied only when it differs (a change of one block copies one text).
void index_block(const LspText& text, const ShdrInfo& block, glsl_index::Block& item) {
    item.name = block.shaderName;
    item.type = block.typeIndex >= 0 && block.typeIndex < kShaderTypeCount
                    ? kBlockTypes[block.typeIndex]
                    : glsl_index::BlockType::Code;
    // Set before the text comparison, because a block whose text is unchanged still moves when
    // lines are added above it.
    item.firstLine = text.line_of(text.reader_line_start(block.beginLine + 1));
    const std::string& code = block.sourceCode;
    // An open block is kept with an added line feed, so the size compared is one more: "a" is held
    // as "a\n", two bytes against one plus one.
    const bool open = !code.empty() && code.back() != '\n'; // left open at the end of the text
    // The text kept has no lone carriage return: a text equal to it has none.
    const bool same = item.text.size() == code.size() + (open ? 1 : 0) &&
                      item.text.compare(0, code.size(), code) == 0;
    if (same)
        return;
    item.text = lone_returns_as_feeds(code);
    if (open)
        item.text += '\n';
}

} // namespace

glsl_index::Settings index_settings(const LspSettings& settings) {
    glsl_index::Settings found;
    found.profile =
        settings.coreProfile ? glsl_index::Profile::Core : glsl_index::Profile::Compatibility;
    found.programs = settings.programs;
    // Of several defines of a name the last decides, as for the compiler.
    for (std::size_t i = 0; i < settings.defines.size(); ++i) {
        // With A=1, B and A=2 the result is B and A=2. A define without '=' is a name as a whole,
        // since find gives npos.
        const std::string& define = settings.defines[i];
        const std::string name = define.substr(0, define.find('='));
        const bool later = std::any_of(
            settings.defines.begin() + static_cast<long>(i) + 1, settings.defines.end(),
            [&](const std::string& other) { return other.substr(0, other.find('=')) == name; });
        if (!later)
            found.defines.push_back(define);
    }
    return found;
}

bool index_position(const LspText& text, const json& position, Encoding encoding,
                    glsl_index::Position& at) {
    std::size_t offset = 0;
    if (!text.offset(position, encoding, false, offset))
        return false;
    at.line = text.line_of(offset);
    at.column = offset - text.line_start(at.line);
    return true;
}

// A line past the last gives the text's end, and a column past a line's end gives that end, so the
// result never lies outside the text.
std::size_t index_offset(const LspText& text, std::size_t line, std::size_t column) {
    if (line >= text.line_count())
        return text.text().size();
    return text.line_start(line) + std::min(column, text.line(line).size());
}

json location_range(const LspText& text, const glsl_index::Location& at, Encoding encoding) {
    const std::size_t start = index_offset(text, at.line, at.column);
    const std::size_t end = index_offset(text, at.line, at.column + at.length);
    return {{"start", text.position(start, encoding)}, {"end", text.position(end, encoding)}};
}

const glsl_index::Index& DocumentIndex::of(const std::shared_ptr<const DocumentText>& text,
                                           const GlBlockTable& blocks,
                                           const LspSettings& settings) {
    const glsl_index::Settings wanted = index_settings(settings);
    // Comparing pointers is enough because a DocumentText is never changed once made, and holding
    // text_ keeps its address from being reused by a newer one.
    if (text == text_ && same_settings(wanted, settings_))
        return index_;
    // Resizing keeps the earlier blocks, so each is compared with the one last held at the same
    // number; an inserted block makes those after it differ and be copied.
    blocks_.resize(blocks.Records().size());
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        index_block(text->text, blocks.Records()[i], blocks_[i]);
    stats_ = index_.update(blocks_, wanted);
    text_ = text;
    settings_ = wanted;
    return index_;
}

} // namespace lsp
