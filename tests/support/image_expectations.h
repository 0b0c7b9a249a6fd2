// A few pixels of each of the ten images that any correct drawing shows,
// shared by the tests that draw the images and the tests of the pictures the
// gallery writes. Columns and rows count from the top left of the 600x900
// frame; the data point (x, y) is at column 300x, row 900 - 300y.

#ifndef VANTOREL_TESTS_IMAGE_EXPECTATIONS_H
#define VANTOREL_TESTS_IMAGE_EXPECTATIONS_H

#include <vector>

struct ExpectedPixel {
    int column, row;
    int r, g, b;
    int tolerance; // per channel
    const char* what;
};

// The pixels of `image` (0 to 9), drawn in order after start-up.
const std::vector<ExpectedPixel>& expected_pixels(int image);

#endif
