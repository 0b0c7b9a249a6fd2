// A small bitmap font for text drawn over a picture: the printable ASCII
// characters, each 5 pixels wide and 7 high, in the font's own table
// (overlay_font.cpp) so that it needs no font file and draws the same
// everywhere.

#ifndef VANTOREL_OVERLAY_FONT_H
#define VANTOREL_OVERLAY_FONT_H

const int kGlyphWidth = 5;
const int kGlyphHeight = 7;

// Whether the glyph of `c` inks the pixel at `column` (0 to 4, from the left)
// and `row` (0 to 6, from the top). A character outside printable ASCII is
// drawn as '?'.
bool glyph_pixel(char c, int column, int row);

#endif
