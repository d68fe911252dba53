// The effect preview window of the running program on a private X screen, on the bare server,
// under openbox and under openbox with the picom compositor: opened from the bar's settings
// menu it stays under the control bar whichever of the two is clicked, also beside a desktop
// panel; closing it pauses the program until a resume shows it again, and minimising it ends
// nothing.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

using testing::poll;
using testing::XWindow;

constexpr int kPreviewScreenWidth = 1600;
constexpr int kPreviewScreenHeight = 900;

using testing::Desk;

class EffectPreviewRun : public testing::RunningProgramOnDeskTest {
protected:
    EffectPreviewRun() : RunningProgramOnDeskTest(kPreviewScreenWidth, kPreviewScreenHeight) {}

    void SetUp() override {
        // The program shows its controls on the session's accessibility bus when it starts.
        session_ = std::make_unique<testing::AccessibleSession>();
        if (!session_->ok()) GTEST_SKIP() << session_->error();
        RunningProgramOnDeskTest::SetUp();
        if (IsSkipped() || GetParam() == Desk::bare) return;
        // A desktop panel, as most desktops have: the window manager keeps it in the layer of
        // windows kept above, where it also raises a clicked preview.
        const auto trayer = testing::onPath("trayer");
        if (!trayer) GTEST_SKIP() << "no trayer (Debian package trayer)";
        panel_ = std::make_unique<testing::ChildProcess>(
            *trayer,
            std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"},
            scratch_.dir / "trayer.log");
        ASSERT_TRUE(panel_->ok());
    }
    void TearDown() override {
        RunningProgramOnDeskTest::TearDown();
        panel_.reset();
        session_.reset();
    }

    // The preview's own window: the visible frame inset by 8 % on every side.
    static std::optional<XWindow> previewWindow() {
        const int width = kPreviewScreenWidth - 2 * static_cast<int>(kPreviewScreenWidth * 0.08);
        for (const XWindow& w : testing::windowTree())
            if (w.line.find("\"orvane\"") != std::string::npos && std::abs(w.width - width) <= 2 &&
                w.height > kPreviewScreenHeight / 2 && w.height < kPreviewScreenHeight)
                return w;
        return std::nullopt;
    }
    static bool viewable(const XWindow& w) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        auto* attributes = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16))), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        xcb_disconnect(c);
        return shown;
    }

    // Where the root's child holding `window` stands among the root's children, bottom first.
    static std::optional<int> stackPlace(xcb_window_t window) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t top = testing::topLevelOf(c, window);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::optional<int> place;
        if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                if (children[i] == top) place = i;
            std::free(tree);
        }
        xcb_disconnect(c);
        return place;
    }
    static xcb_window_t idOf(const XWindow& w) { return static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16)); }

    // Empty while the bar stands above the preview in the root's order.
    std::string barOverPreview() const {
        const auto preview = previewWindow();
        if (!bar_ || !preview) return "not shown";
        const auto b = stackPlace(idOf(*bar_));
        const auto p = stackPlace(idOf(*preview));
        if (!b || !p || *b <= *p)
            return "the preview over the bar: " + std::to_string(b.value_or(-1)) + " " + std::to_string(p.value_or(-1));
        return {};
    }

    // Opens the preview from the bar's settings menu: its third row.
    void openPreview() {
        const std::size_t shown = testing::shownWindows().size();
        ASSERT_TRUE(testing::clickNamed("Настройки"));
        ASSERT_TRUE(poll([&] { return testing::shownWindows().size() > shown; }, 10));
        testing::linger(0.5);
        testing::run("xdotool key Down Down Down Return");
        ASSERT_TRUE(poll([] { return previewWindow() && viewable(*previewWindow()); }, 30))
            << out() << testing::run("xwininfo -root -tree");
    }

    // The window manager's close: its key for the title bar's button.
    static void closeWindow(const XWindow& w) {
        testing::run("xdotool windowactivate --sync " + std::to_string(idOf(w)) + " key alt+F4");
    }

    // The program runs `mode` again, after `from` in its log: a status line of that mode with
    // frames coming from the camera.
    bool runsAgain(const std::string& mode, std::size_t from) {
        return poll(
            [&] {
                const std::string log = out();
                for (std::size_t at = log.find("mode=" + mode + " ", from); at != std::string::npos;
                     at = log.find("mode=" + mode + " ", at + 1)) {
                    const auto camera = log.find("camera=", at);
                    if (camera != std::string::npos && std::atof(log.c_str() + camera + 7) > 0) return true;
                }
                return false;
            },
            30);
    }

    // The bar stays above the preview for as long as it is shown: looks half a second apart for
    // 15 seconds, with clicks into the preview and on the bar's effect chip, whose menu opens,
    // and stretches without input.
    void expectBarOverPreviewAWhile(const char* when) {
        ASSERT_TRUE(poll([&] { return barOverPreview().empty(); }, 10))
            << when << ": " << barOverPreview() << "\n" << testing::run("xwininfo -root -children");
        const auto preview = previewWindow();
        ASSERT_TRUE(preview.has_value());
        std::size_t wrongLooks = 0;
        std::string wrong;
        const auto start = std::chrono::steady_clock::now();
        for (int look = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(15); ++look) {
            if (look % 10 == 2) {
                ASSERT_TRUE(testing::clickAt(preview->x + preview->width / 2, preview->y + preview->height / 2));
            } else if (look % 10 == 6) {
                const std::size_t shown = testing::shownWindows().size();
                ASSERT_TRUE(testing::clickNamed("Без эффекта"));
                EXPECT_TRUE(poll([&] { return testing::shownWindows().size() > shown; }, 10))
                    << when << ": the effect chip's click opened no menu, look " << look;
                testing::run("xdotool key Escape");
            }
            testing::linger(0.5);
            if (const std::string order = barOverPreview(); !order.empty()) {
                wrongLooks += 1;
                wrong += std::to_string(look) + ": " + order + "\n";
            }
        }
        EXPECT_EQ(wrongLooks, 0u) << when << ":\n" << wrong << testing::run("xwininfo -root -children");
    }

    // A line of the log from `from` on, `from` being the end of an earlier line.
    bool logged(const std::string& line, std::size_t from) const {
        return out().find("\n" + line + "\n", from > 0 ? from - 1 : 0) != std::string::npos;
    }

    void expectPreviewShown(bool shown) {
        EXPECT_TRUE(poll([&] {
            const auto window = previewWindow();
            return (window && viewable(*window)) == shown;
        }, 30))
            << (shown ? "hidden" : "shown") << "\n" << testing::run("xwininfo -root -tree");
    }

    // After `from` in the log: the program paused, the preview is off the screen and the source
    // chip says the camera is off.
    void expectPausedBy(const std::string& what, std::size_t from) {
        EXPECT_TRUE(poll([&] { return logged("paused", from); }, 30))
            << what << "\n" << out().substr(from);
        expectPreviewShown(false);
        testing::AccessibilityBus bus;
        EXPECT_TRUE(poll([&] { return bus.find("Камера выключена").has_value(); }, 10)) << what;
    }

    // After `from`: the program resumed and shows the preview again, with frames coming.
    void expectResumedBy(const std::string& what, std::size_t from) {
        EXPECT_TRUE(poll([&] { return logged("resumed", from); }, 30))
            << what << "\n" << out().substr(from);
        expectPreviewShown(true);
        EXPECT_TRUE(runsAgain("preview", from)) << what << "\n" << out().substr(from);
    }

    // The control bar's window, found at home at launch.
    std::optional<XWindow> bar_;
    std::unique_ptr<testing::AccessibleSession> session_;
    std::unique_ptr<testing::ChildProcess> panel_;
};

TEST_P(EffectPreviewRun, StaysUnderTheBarWhicheverIsClicked) {
    start({"--mode", "sound"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    ASSERT_TRUE(poll(
        [&] { return (bar_ = testing::controlBarAtHome(kPreviewScreenWidth, kPreviewScreenHeight)).has_value(); },
        30));
    openPreview();
    expectBarOverPreviewAWhile("opened");
    testing::screenshot("effect-preview-" + testing::deskName(GetParam()));
    ASSERT_EQ(stop(), 0) << out();
}

// Closing and minimising are asked of the window by its window manager; openbox tells the window
// of a minimise and a restore with a _KDE_WM_CHANGE_STATE message too, which is no close.
TEST_P(EffectPreviewRun, ClosingPausesAndMinimisingEndsNothing) {
    if (GetParam() == Desk::bare) GTEST_SKIP() << "closing and minimising are the window manager's";
    start({"--mode", "preview"});
    ASSERT_TRUE(waitFor("launch: ready=")) << out();
    expectPreviewShown(true);
    ASSERT_TRUE(runsAgain("preview", 0)) << out();

    // The window manager's close pauses; the pause key resumes and shows the preview again.
    std::size_t from = out().size();
    closeWindow(*previewWindow());
    expectPausedBy("closed", from);
    from = out().size();
    testing::run("xdotool key ctrl+alt+p");
    expectResumedBy("the pause key", from);

    // So does the bar's "Показывать эффект", the first row of its settings menu.
    from = out().size();
    closeWindow(*previewWindow());
    expectPausedBy("closed again", from);
    from = out().size();
    ASSERT_TRUE(testing::clickNamed("Настройки"));
    testing::linger(1);
    testing::run("xdotool key Down Return");
    expectResumedBy("the settings menu", from);

    // Minimised, the program runs on; restored, the preview is back.
    from = out().size();
    const xcb_window_t preview = idOf(*previewWindow());
    testing::run("xdotool windowminimize " + std::to_string(preview));
    expectPreviewShown(false);
    EXPECT_NE(testing::run("xprop -id " + std::to_string(preview) + " WM_STATE").find("Iconic"), std::string::npos);
    EXPECT_TRUE(runsAgain("preview", out().size())) << out().substr(from);
    testing::run("xdotool windowactivate " + std::to_string(preview));
    expectPreviewShown(true);
    EXPECT_TRUE(runsAgain("preview", out().size())) << out().substr(from);
    EXPECT_FALSE(logged("paused", from)) << out().substr(from);
    ASSERT_EQ(stop(), 0) << out();
}

INSTANTIATE_TEST_SUITE_P(Desks, EffectPreviewRun, ::testing::Values(Desk::bare, Desk::openbox, Desk::picom),
                         [](const auto& info) { return testing::deskName(info.param); });

}  // namespace
}  // namespace orvane
