// The X server the tests run under lets clients come and go in quick
// succession. A server that resets when its last client leaves refuses the
// connections made while it resets, and an OpenGL test that starts at that
// moment fails with "Failed to open display"; the test command's server is
// started with -noreset for this reason. Runs alone, so that its connection
// is the server's only one.

#include <gtest/gtest.h>

#include <cstdlib>

// After GoogleTest: Xlib defines macros (None, Bool) that its names use.
#include <X11/Xlib.h>

namespace {

TEST(XServer, ClientsMayComeAndGoInQuickSuccession) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        if (std::getenv("CI") != nullptr)
            FAIL() << "no X server (DISPLAY is not set)";
        GTEST_SKIP() << "no X server (DISPLAY is not set)";
    }
    // Against a server that resets, about one connection in five fails
    // here; two hundred in a row all succeed only when it does not reset.
    const int kConnections = 200;
    int failed = 0;
    for (int i = 0; i < kConnections; ++i) {
        Display* connection = XOpenDisplay(nullptr);
        if (connection == nullptr) {
            ++failed;
            continue;
        }
        XSync(connection, False);
        XCloseDisplay(connection);
    }
    EXPECT_EQ(failed, 0) << failed << " of " << kConnections << " connections to " << display
                         << " failed";
}

} // namespace
