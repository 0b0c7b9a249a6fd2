// overlay_picture WIDTH HEIGHT OUT.png: the error panel that a window of
// WIDTH x HEIGHT pixels shows for the lines on standard input, painted as
// live_overlay.h lays it out, written to OUT.png; prints where it lies in
// the window: "LEFT TOP WIDTH HEIGHT". For end-to-end tests, which compare
// a screenshot of vantorel-live against it.

#include "live_overlay.h"
#include "png_image.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: overlay_picture WIDTH HEIGHT OUT.png < LINES\n");
        return 2;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);)
        lines.push_back(line);
    const OverlayPanel panel = lay_out_overlay(lines, std::atoi(argv[1]), std::atoi(argv[2]));
    if (panel.width == 0) {
        std::fprintf(stderr, "overlay_picture: no panel\n");
        return 1;
    }
    std::string error;
    if (!write_png(argv[3], paint_overlay_panel(panel), error)) {
        std::fprintf(stderr, "overlay_picture: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d %d %d %d\n", panel.left, panel.top, panel.width, panel.height);
    return 0;
}
