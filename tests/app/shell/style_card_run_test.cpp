// The style card in the running program, worked with the pointer from outside as a person would:
// switching between today's desk and an era from its tiles keeps the card open, in the same
// window, with its header, above everything else of the program.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

using testing::poll;
using testing::XWindow;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Where the card's era tiles stand in its window: 14 px margins, tiles 141 px wide 8 apart, the
// first row's pictures about 128 px under the card's top. Today's desk is the first tile.
constexpr int kTileMiddleX = 14 + 141 / 2;
constexpr int kTilePitch = 141 + 8;
constexpr int kTileY = 128;

std::uint32_t idOf(const XWindow& w) { return static_cast<std::uint32_t>(std::stoul(w.id, nullptr, 16)); }

// The root's children bottom first; a managed window counts where its frame stands.
int stackPlace(std::uint32_t window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    window = testing::topLevelOf(c, window);
    int place = -1;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        for (int i = 0; i < n; ++i)
            if (kids[i] == window) place = i;
        std::free(tree);
    }
    xcb_disconnect(c);
    return place;
}

class StyleCardRun : public testing::RunningProgramUnderWindowManagerTest {
protected:
    StyleCardRun() : RunningProgramUnderWindowManagerTest(kWidth, kHeight) {}

    // The card's popover: a shown window over the bar's width that ends above the bar.
    static std::optional<XWindow> card(const XWindow& bar) {
        for (const XWindow& w : testing::shownWindows())
            if (w.id != bar.id && w.width < kWidth && w.height > 100 && w.y + w.height <= bar.y + 24 &&
                w.x >= bar.x - 200 && w.x + w.width <= bar.x + bar.width + 200)
                return w;
        return std::nullopt;
    }

    // How many pixels of a strip of the card are light enough to be its text.
    static int textPixels(const XWindow& card, int x, int width) {
        int light = 0;
        for (const std::uint32_t p : testing::pixelsIn(card.x + x, card.y + 10, width, 20))
            if (((p >> 16) & 0xff) > 0x70 && ((p >> 8) & 0xff) > 0x70 && (p & 0xff) > 0x70) ++light;
        return light;
    }

    std::size_t switches(const std::string& to) const {
        const std::string log = out();
        const std::string line = "style: switch to " + to + " swap";
        std::size_t n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
};

TEST_P(StyleCardRun, SwitchingBetweenTodaysDeskAndAnEraKeepsTheCardOpenInItsWindow) {
    // Paused at once, so no stage window is born over the card.
    start({"--open-card", "style", "--pause-after", "0"});
    std::optional<XWindow> bar;
    ASSERT_TRUE(poll([&] { return (bar = testing::controlBarAtHome(kWidth, kHeight)).has_value(); }, 90))
        << out();
    std::optional<XWindow> shown;
    ASSERT_TRUE(poll([&] { return (shown = card(*bar)).has_value(); }, 30))
        << testing::run("xwininfo -root -tree") << out();
    const std::string window = shown->id;

    for (int round = 1; round <= 3; ++round) {
        for (const auto& [tile, style] : {std::pair{1, "office98"}, std::pair{0, "today"}}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", to " + style);
            const std::size_t before = switches(style);
            ASSERT_TRUE(testing::clickAt(shown->x + kTileMiddleX + tile * kTilePitch, shown->y + kTileY));
            ASSERT_TRUE(poll([&] { return switches(style) > before; }, 30)) << out();
            // The dip to black has faded and the card has taken its new size.
            testing::linger(1.5);
            std::optional<XWindow> now;
            ASSERT_TRUE(poll([&] { return (now = card(*bar)).has_value(); }, 10))
                << "the card closed\n"
                << testing::run("xwininfo -root -tree");
            EXPECT_EQ(now->id, window) << "the card's window was made anew";
            // Nothing of the program stands over it, the era's desk least of all.
            const int place = stackPlace(idOf(*now));
            for (const XWindow& w : testing::shownWindows()) {
                if (w.id != now->id) {
                    EXPECT_LT(stackPlace(idOf(w)), place) << w.line;
                }
            }
            // Its header: the title at the left, the style's name at the right.
            EXPECT_GT(textPixels(*now, 14, 80), 20);
            EXPECT_GT(textPixels(*now, now->width - 214, 200), 20);
            testing::screenshot(std::string("style-card-") + (GetParam() ? "openbox-" : "bare-") + style);
            shown = now;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desks, StyleCardRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

}  // namespace
}  // namespace orvane
