#include "live_overlay.h"

#include "GlShaderBuild.h"

#include <algorithm>

namespace {

// A line cut to fit ends in this, so that a cut is never mistaken for the
// whole message.
const char* const kCutMark = "...";
const int kFewestColumns = 8;
// What a line too long for the panel goes on after, on the rows below.
const char* const kContinuation = "  ";
// From the text to the panel's outer edge, in pixels.
const int kOverlayInset = kOverlayBorder + kOverlayPadding;

const char* const kVertexShader = R"(#version 330 core
// The panel's rectangle, from the four corners of a triangle strip: left,
// bottom, right and top in clip coordinates.
uniform vec4 rectangle;
out vec2 place;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    place = vec2(corner.x, 1.0 - corner.y); // the texture's first row is the panel's top
    gl_Position = vec4(mix(rectangle.xy, rectangle.zw, corner), 0.0, 1.0);
}
)";
const char* const kFragmentShader = R"(#version 330 core
uniform sampler2D panel;
in vec2 place;
out vec4 color;
void main() {
    color = vec4(texture(panel, place).rgb, 1.0);
}
)";

// `line` with a space for each tab and one '?' for each character beyond
// ASCII (a UTF-8 sequence) or other control character.
std::string printable(const std::string& line) {
    std::string shown;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xC0)
            continue; // a UTF-8 sequence goes on: its first byte gave the '?'
        if (c == '\t')
            shown += ' ';
        else
            shown += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    return shown;
}

// `line` in rows of `columns` characters; the rows after the first indented
// so that they read as its continuation.
std::vector<std::string> wrap(const std::string& line, int columns) {
    const std::size_t first = static_cast<std::size_t>(columns);
    const std::size_t more = first - std::char_traits<char>::length(kContinuation);
    std::vector<std::string> rows = {line.substr(0, first)};
    for (std::size_t at = first; at < line.size(); at += more)
        rows.push_back(kContinuation + line.substr(at, more));
    return rows;
}

std::string cut_to(const std::string& line, int columns) {
    const std::size_t fits = static_cast<std::size_t>(columns);
    if (line.size() <= fits)
        return line;
    return line.substr(0, fits - std::char_traits<char>::length(kCutMark)) + kCutMark;
}

void fill(RgbImage& image, int left, int top, int width, int height, OverlayColor color) {
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            std::uint8_t* pixel = image.at(x, y);
            pixel[0] = color.r;
            pixel[1] = color.g;
            pixel[2] = color.b;
        }
    }
}

void paint_line(RgbImage& image, const std::string& line, int left, int top) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const int characterLeft = left + static_cast<int>(i) * kOverlayCellWidth;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                if (glyph_pixel(line[i], column, row))
                    fill(image, characterLeft + column * kOverlayScale, top + row * kOverlayScale,
                         kOverlayScale, kOverlayScale, kOverlayTextColor);
            }
        }
    }
}

// The panel's own program, built through the manager's build core as every
// shader of the tools is; 0 when it does not build.
GLuint link_panel_program() {
    const GlBuildResult vertex =
        GlShaderBuild::CompileTexts(GL_VERTEX_SHADER, 1, &kVertexShader, nullptr);
    const GlBuildResult fragment =
        GlShaderBuild::CompileTexts(GL_FRAGMENT_SHADER, 1, &kFragmentShader, nullptr);
    GLuint program = 0;
    if (vertex.status == GlBuildStatus::Built && fragment.status == GlBuildStatus::Built) {
        const GLuint shaders[] = {vertex.object, fragment.object};
        const GlBuildResult linked = GlShaderBuild::LinkShaders(2, shaders);
        if (linked.status == GlBuildStatus::Built)
            program = linked.object;
        else
            glDeleteProgram(linked.object);
    }
    glDeleteShader(vertex.object); // the program keeps what it was linked from
    glDeleteShader(fragment.object);
    return program;
}

// What the panel's drawing changes, kept to be put back.
struct SavedState {
    GLint program = 0, vertexArray = 0, texture = 0, activeTexture = 0, unpackAlignment = 0;
    GLint polygonModes[2] = {GL_FILL, GL_FILL};
    GLboolean depthTest = GL_FALSE;

    void save() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        glGetIntegerv(GL_POLYGON_MODE, polygonModes);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
    }
    void restore() const {
        glUseProgram(static_cast<GLuint>(program));
        glBindVertexArray(static_cast<GLuint>(vertexArray));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(activeTexture));
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        glPolygonMode(GL_FRONT, static_cast<GLenum>(polygonModes[0]));
        glPolygonMode(GL_BACK, static_cast<GLenum>(polygonModes[1]));
        if (depthTest)
            glEnable(GL_DEPTH_TEST);
    }
};

} // namespace

OverlayPanel lay_out_overlay(const std::vector<std::string>& lines, int width, int height) {
    OverlayPanel panel;
    const int panelWidth = width - 2 * kOverlayMargin;
    const int columns = (panelWidth - 2 * kOverlayInset) / kOverlayCellWidth;
    const int rows = (height - 2 * kOverlayMargin - 2 * kOverlayInset) / kOverlayLineHeight;
    if (lines.empty() || columns < kFewestColumns || rows < 1)
        return panel;
    std::vector<std::string> wrapped;
    std::vector<std::size_t> lineEnds; // the rows of wrapped up to the end of each line
    for (const std::string& line : lines) {
        for (const std::string& row : wrap(printable(line), columns))
            wrapped.push_back(row);
        lineEnds.push_back(wrapped.size());
    }
    const std::size_t fit = static_cast<std::size_t>(rows);
    if (wrapped.size() <= fit) {
        panel.lines = wrapped;
    } else {
        // The last row says how many lines are left out or shown in part;
        // with room for one row only, that row is the first.
        const std::size_t shown = fit > 1 ? fit - 1 : 1;
        panel.lines.assign(wrapped.begin(), wrapped.begin() + static_cast<std::ptrdiff_t>(shown));
        const auto whole =
            std::upper_bound(lineEnds.begin(), lineEnds.end(), shown) - lineEnds.begin();
        if (fit > 1)
            panel.lines.push_back(
                cut_to("(" + std::to_string(lines.size() - static_cast<std::size_t>(whole)) +
                           " more lines)",
                       columns));
    }
    panel.left = kOverlayMargin;
    panel.top = kOverlayMargin;
    panel.width = panelWidth;
    panel.height = 2 * kOverlayInset + static_cast<int>(panel.lines.size()) * kOverlayLineHeight;
    panel.textLeft = kOverlayInset;
    // The line's room above and below its letters: one font pixel above.
    panel.textTop = kOverlayInset + kOverlayScale;
    return panel;
}

RgbImage paint_overlay_panel(const OverlayPanel& panel) {
    RgbImage image(panel.width, panel.height);
    fill(image, 0, 0, panel.width, panel.height, kOverlayBorderColor);
    fill(image, kOverlayBorder, kOverlayBorder, panel.width - 2 * kOverlayBorder,
         panel.height - 2 * kOverlayBorder, kOverlayBackgroundColor);
    for (std::size_t i = 0; i < panel.lines.size(); ++i)
        paint_line(image, panel.lines[i], panel.textLeft,
                   panel.textTop + static_cast<int>(i) * kOverlayLineHeight);
    return image;
}

void ErrorOverlay::show(const std::vector<std::string>& lines) {
    if (lines == lines_)
        return;
    lines_ = lines;
    uploaded_ = false;
}

bool ErrorOverlay::prepare() {
    if (program_ != 0)
        return true;
    program_ = link_panel_program();
    if (program_ == 0)
        return false;
    rectangleLocation_ = glGetUniformLocation(program_, "rectangle");
    glGenVertexArrays(1, &vertexArray_);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

// Lays the lines out for the size and puts the panel's pixels in the
// texture, which is bound.
void ErrorOverlay::upload(int width, int height) {
    panel_ = lay_out_overlay(lines_, width, height);
    width_ = width;
    height_ = height;
    uploaded_ = true;
    if (panel_.width == 0)
        return;
    const RgbImage pixels = paint_overlay_panel(panel_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, pixels.width, pixels.height, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, pixels.pixels.data());
}

void ErrorOverlay::draw(int width, int height) {
    if (lines_.empty() || width <= 0 || height <= 0)
        return;
    SavedState saved;
    saved.save();
    if (prepare()) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        if (!uploaded_ || width != width_ || height != height_)
            upload(width, height);
    }
    if (program_ != 0 && panel_.width > 0) {
        glUseProgram(program_);
        glBindVertexArray(vertexArray_);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_DEPTH_TEST);
        const float left = -1.0f + 2.0f * panel_.left / width;
        const float right = -1.0f + 2.0f * (panel_.left + panel_.width) / width;
        const float top = 1.0f - 2.0f * panel_.top / height;
        const float bottom = 1.0f - 2.0f * (panel_.top + panel_.height) / height;
        glUniform4f(rectangleLocation_, left, bottom, right, top);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    saved.restore();
}

void ErrorOverlay::release() {
    glDeleteProgram(program_);
    glDeleteTextures(1, &texture_);
    glDeleteVertexArrays(1, &vertexArray_);
    program_ = texture_ = vertexArray_ = 0;
    uploaded_ = false;
}
