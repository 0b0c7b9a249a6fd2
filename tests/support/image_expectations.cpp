/*
 * Keeps a table of hand-picked pixels, one entry per image, and hands out an entry by reference.
 * Four small builders supply the fixed colours and the tight tolerance. The two blended pixels are
 * spelled out because they need the wider one. Several neighbouring images contrast on purpose:
 * (375, 450) must be black in image 0 and orange in image 1, so a wrong drawing mode fails.
 */
#include "image_expectations.h"

namespace {

const int kExact = 4; // the resolve of the samples may round a step either way
const int kBlended = 10;

ExpectedPixel orange(int column, int row, const char* what) {
    return {column, row, 255, 128, 51, kExact, what};
}
ExpectedPixel grey(int column, int row, const char* what) {
    return {column, row, 179, 179, 179, kExact, what};
}
ExpectedPixel black(int column, int row, const char* what) {
    return {column, row, 0, 0, 0, kExact, what};
}
ExpectedPixel white(int column, int row, const char* what) {
    return {column, row, 255, 255, 255, kExact, what};
}

} // namespace

// `image` is not range-checked, so it must be 0 to 9. The reference stays valid until the program
// ends.
const std::vector<ExpectedPixel>& expected_pixels(int image) {
    // Image 9 scales image 8's blend by 255/153: 68 becomes 113 and 34 becomes 57.
    static const std::vector<ExpectedPixel> images[10] = {
        {orange(150, 600, "point 0"), orange(540, 120, "point 2"),
         black(375, 450, "between points 0 and 1")},
        {orange(375, 450, "line 0-1"), black(570, 210, "no line 1-2")},
        {orange(570, 210, "line 1-2"), black(225, 675, "no line 5-0")},
        {orange(225, 675, "line 5-0"), orange(570, 210, "line 1-2")},
        {grey(225, 600, "inside triangle 0-1-2"), grey(480, 170, "inside triangle 3-4-5"),
         black(20, 880, "background")},
        {grey(225, 600, "inside triangle 0-1-2"), grey(480, 170, "inside triangle 3-4-5"),
         black(20, 880, "background")},
        {grey(225, 675, "edge 0-1"), black(225, 600, "inside triangle 2-0-1"),
         grey(172, 315, "edge 6-2, of the fan only"), black(562, 180, "no edge 3-4")},
        {grey(225, 675, "edge 0-1"), black(225, 600, "inside triangle 0-1-2"),
         grey(562, 180, "edge 3-4, of the strip only"), black(172, 315, "no edge 6-2")},
        {white(20, 20, "background"),
         {210, 540, 153, 68, 34, kBlended, "blend of 0.6 red, 0.27 green, 0.13 blue"}},
        {white(20, 20, "background"),
         {210, 540, 255, 113, 57, kBlended, "the same blend, brightest channel full"}},
    };
    return images[image];
}
