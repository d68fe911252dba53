// A desktop program that replaces the root window's background 100 times a second for eight
// seconds, under the running program's layer windows on a private X screen: the program takes a
// burst in once it settles, reads the picture away from the main thread, and its title bars end
// up tinted by the background set last. The watchdog never ends the run (each change read on the
// main thread held it past its 8 s).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Sets the root window's background to each colour in turn, `perSecond` a second, as a desktop
// program's slideshow does; one pixmap a colour, which outlives the connection as a desktop
// program's does.
void setRootBackgrounds(const std::vector<std::uint32_t>& colours, int perSecond) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    static constexpr char name[] = "_XROOTPMAP_ID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    std::map<std::uint32_t, xcb_pixmap_t> pixmaps;
    for (const std::uint32_t colour : colours) {
        if (pixmaps.contains(colour)) continue;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, kWidth, kHeight);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, kWidth, kHeight};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        xcb_free_gc(c, gc);
        pixmaps[colour] = pixmap;
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_PIXMAP, 32, 1,
                            &pixmaps[colours[i]]);
        xcb_flush(c);
        if (perSecond > 0 && i + 1 < colours.size())
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 / perSecond));
    }
    std::free(atom);
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// How the light title bars on screen lean: the pixels of a light grey tinted towards blue less
// those tinted towards red.
struct Lean {
    int blue = 0;
    int red = 0;
};
Lean titleBarLean() {
    Lean lean;
    for (const std::uint32_t p : testing::pixelsIn(0, 0, kWidth, kHeight)) {
        const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (std::min({r, g, b}) < 150 || std::max({r, g, b}) > 250) continue;
        if (b - r >= 8 && b - g >= 8) ++lean.blue;
        if (r - b >= 8 && r - g >= 8) ++lean.red;
    }
    return lean;
}

class RootBackgroundRun : public testing::RunningProgramOnXTest {
protected:
    RootBackgroundRun() : RunningProgramOnXTest(kWidth, kHeight) {}
};

TEST_F(RootBackgroundRun, ABurstOfBackgroundsLeavesTheMainThreadFreeAndTheLastOneShows) {
    setRootBackgrounds({0xe02020}, 0);
    start({"--layers"});
    ASSERT_TRUE(waitFor("mode=")) << out();
    ASSERT_TRUE(testing::poll([] { return titleBarLean().red > 200; }, 60)) << "the first background tints";

    // Red and green by turns, blue last.
    std::vector<std::uint32_t> burst;
    for (int i = 0; i < 799; ++i) burst.push_back(i % 2 ? 0xe02020 : 0x20e020);
    burst.push_back(0x2030e0);
    setRootBackgrounds(burst, 100);

    Lean last;
    EXPECT_TRUE(testing::poll(
        [&] {
            last = titleBarLean();
            return last.blue > 200 && last.red == 0;
        },
        60))
        << "blue " << last.blue << ", red " << last.red;
    EXPECT_EQ(out().find("watchdog:"), std::string::npos) << out();
    const auto status = stop();
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
}

}  // namespace
}  // namespace orvane
