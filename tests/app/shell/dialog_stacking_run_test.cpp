// The program's dialogs in the running program on a private X screen, under openbox with and
// without the picom compositor and on the bare server: the file dialog opened from the bar's
// camera menu stays above the stage's windows, those born while it is open included.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane::dialog_stacking_run {
namespace {

using testing::poll;
using testing::XWindow;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::uint32_t kDown = 0xff54;
const std::string kVideoDialogTitle = "Видео будет крутиться по кругу вместо камеры.";

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

bool overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string className(xcb_connection_t* c, xcb_window_t w) {
    std::string out;
    auto* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    if (reply) out.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return out;
}

// The window is the program's, or a window manager's frame that holds one.
bool holdsProgramWindow(xcb_connection_t* c, xcb_window_t w) {
    if (className(c, w).find("orvane") != std::string::npos) return true;
    bool holds = false;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !holds; ++i)
            holds = className(c, children[i]).find("orvane") != std::string::npos;
        std::free(tree);
    }
    return holds;
}

// One look at the screen, taken with the server held so that nothing moves meanwhile: the
// dialog's place, the program's shown windows, and those of them over the dialog.
struct Look {
    bool dialogShown = false;
    std::set<xcb_window_t> windows;
    std::vector<std::string> above;
};

Look look() {
    Look l;
    std::optional<XWindow> dialog;
    for (const XWindow& w : testing::windowTree())
        if (w.line.find("\"" + kVideoDialogTitle + "\"") != std::string::npos && w.width > 100) dialog = w;
    if (!dialog) return l;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return l;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_server(c);
    const xcb_window_t holder = testing::topLevelOf(c, static_cast<xcb_window_t>(std::stoul(dialog->id, nullptr, 16)));
    std::vector<xcb_window_t> stack;  // bottom first
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        stack.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    const auto at = std::find(stack.begin(), stack.end(), holder);
    auto* shown = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, holder), nullptr);
    l.dialogShown = at != stack.end() && shown && shown->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(shown);
    const Box box{dialog->x, dialog->y, dialog->width, dialog->height};
    for (auto it = stack.begin(); l.dialogShown && it != stack.end(); ++it) {
        if (*it == holder || !holdsProgramWindow(c, *it)) continue;
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *it), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) continue;
        l.windows.insert(*it);
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, *it), nullptr);
        if (g && it > at && overlap(Box{g->x, g->y, g->width, g->height}, box)) {
            std::ostringstream line;
            line << std::hex << "0x" << *it << std::dec << " " << g->width << "x" << g->height << "+" << g->x
                 << "+" << g->y;
            l.above.push_back(line.str());
        }
        std::free(g);
    }
    xcb_ungrab_server(c);
    xcb_disconnect(c);
    return l;
}

class DialogStackingRun : public testing::RunningProgramOnDeskTest {
protected:
    DialogStackingRun() : RunningProgramOnDeskTest(kWidth, kHeight) {}
};

// Real stage windows are born as windows of their own; layer-drawn ones on the stage's overlay.
TEST_P(DialogStackingRun, TheFileDialogStaysAboveTheStageWindowsBornUnderIt) {
    testing::AccessibleSession session;
    if (!session.ok()) GTEST_SKIP() << session.error();
    for (const std::string kind : {"--real", "--layers"}) {
        SCOPED_TRACE(kind);
        start({kind});
        ASSERT_TRUE(waitFor("launch: ready=")) << out();
        // The camera chip's menu: with no camera and no recent film, its first row opens a film.
        ASSERT_TRUE(testing::clickNamed("Тестовая картинка")) << out();
        ASSERT_TRUE(poll(testing::keyboardHeldElsewhere, 30)) << "no menu took the keyboard\n" << out();
        testing::linger(0.5);
        ASSERT_TRUE(testing::pressKeys({kDown}));
        testing::linger(0.3);
        ASSERT_TRUE(testing::pressKeys({testing::kReturn}));
        ASSERT_TRUE(poll([] { return look().dialogShown; }, 30)) << testing::run("xwininfo -root -tree") << out();
        // The window manager places a new frame as it likes; the program puts it back at once.
        EXPECT_TRUE(poll([] { return look().above.empty(); }, 10))
            << "over the dialog:\n" << look().above.front() << "\n" << testing::run("xwininfo -root -children");
        const std::set<xcb_window_t> before = look().windows;

        // The stage goes on: its windows come and go while the dialog is open and stay under it,
        // in every look: a window manager mapping a new window on top of its layer keeps the
        // dialog above it.
        std::set<xcb_window_t> born;
        const bool real = kind == "--real";
        for (int sample = 0; sample < 40 || (real && born.empty() && sample < 120); ++sample) {
            testing::linger(0.25);
            const Look now = look();
            ASSERT_TRUE(now.dialogShown);
            for (const xcb_window_t id : now.windows)
                if (!before.count(id)) born.insert(id);
            ASSERT_TRUE(now.above.empty()) << "over the dialog in look " << sample << ":\n"
                                           << now.above.front() << "\n"
                                           << testing::run("xwininfo -root -children");
        }
        if (real) {
            EXPECT_FALSE(born.empty()) << "no stage window was born while the dialog was open";
        }
        testing::screenshot("dialog-stacking-" + testing::deskName(GetParam()) + kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Desks, DialogStackingRun,
                         ::testing::Values(testing::Desk::bare, testing::Desk::openbox, testing::Desk::picom),
                         [](const auto& info) { return testing::deskName(info.param); });

}  // namespace
}  // namespace orvane::dialog_stacking_run
