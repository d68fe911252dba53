// An era's desk in the running program under openbox: the desktop's panels and tray (dock
// windows) stay above it and above the program's floating windows, other programs' windows stay
// within the window manager's reach over it, and the effect preview comes above it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

namespace orvane {
namespace {

constexpr int kEraWidth = 1280;
constexpr int kEraHeight = 800;

// A client of our own on the X server: a dock panel or another program's plain window.
class ForeignWindow {
public:
    ForeignWindow(const char* type, int x, int y, int width, int height) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {0x406080};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const xcb_atom_t kind = atom(type);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &kind);
        static constexpr char name[] = "other";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof name - 1, name);
        xcb_map_window(c_, id_);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~ForeignWindow() {
        if (c_) xcb_disconnect(c_);
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;
    bool ok() const { return c_ && !xcb_connection_has_error(c_); }
    xcb_window_t id() const { return id_; }

    // Asks the window manager to bring it to the front, as a taskbar click does.
    void activate() {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id_;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_send_event(c_, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t id_ = XCB_WINDOW_NONE;
};

// The root's children bottom first, and the child that holds a window (its frame, or itself).
struct EraStack {
    std::vector<xcb_window_t> children;

    static EraStack now() {
        EraStack s;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t* kids = xcb_query_tree_children(tree);
            s.children.assign(kids, kids + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        xcb_disconnect(c);
        return s;
    }
    // Where the child holding `window` stands, bottom first; -1 when it is not found.
    int place(xcb_window_t window) const {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        window = testing::topLevelOf(c, window);
        xcb_disconnect(c);
        const auto it = std::find(children.begin(), children.end(), window);
        return it == children.end() ? -1 : static_cast<int>(it - children.begin());
    }
};

xcb_window_t eraIdOf(const testing::XWindow& w) {
    return static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16));
}

class EraDeskStackingRun : public testing::RunningProgramUnderWindowManagerTest {
protected:
    EraDeskStackingRun() : RunningProgramUnderWindowManagerTest(kEraWidth, kEraHeight) {}

    // The era's wallpaper panel: the lowest of the program's windows over the whole screen.
    std::optional<xcb_window_t> eraDesk(const EraStack& stack) const {
        std::optional<xcb_window_t> lowest;
        int at = 1 << 30;
        for (const testing::XWindow& w : testing::shownWindows())
            if (w.width == kEraWidth && w.height == kEraHeight) {
                const int p = stack.place(eraIdOf(w));
                if (p >= 0 && p < at) {
                    at = p;
                    lowest = eraIdOf(w);
                }
            }
        return lowest;
    }
};

TEST_P(EraDeskStackingRun, PanelsAndOtherProgramsStayReachable) {
    ForeignWindow dock("_NET_WM_WINDOW_TYPE_DOCK", 0, 0, kEraWidth, 28);
    ASSERT_TRUE(dock.ok());
    start({"--style", "office98", "--layers"});
    ASSERT_TRUE(waitFor("style: office98")) << out();
    testing::linger(2);
    ForeignWindow other("_NET_WM_WINDOW_TYPE_NORMAL", 200, 150, 500, 400);
    ASSERT_TRUE(other.ok());
    other.activate();
    testing::linger(1.5);

    const EraStack stack = EraStack::now();
    const auto desk = eraDesk(stack);
    ASSERT_TRUE(desk) << out();
    const int deskAt = stack.place(*desk);
    const int dockAt = stack.place(dock.id());
    ASSERT_GE(dockAt, 0);
    EXPECT_LT(deskAt, dockAt) << "the panel stays above the era desk";
    EXPECT_LT(deskAt, stack.place(other.id())) << "another program's window comes over the era desk";
    // Every window of ours (the bar, the era's taskbar, the stage) stays under the panel.
    for (const testing::XWindow& w : testing::shownWindows())
        EXPECT_LT(stack.place(eraIdOf(w)), dockAt) << w.line;
    // A real tray comes above it too.
    if (const auto trayer = testing::onPath("trayer")) {
        testing::ChildProcess tray(
            *trayer,
            {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "24"},
            scratch_.dir / "trayer.log");
        ASSERT_TRUE(tray.ok());
        testing::linger(2);
        const EraStack withTray = EraStack::now();
        std::optional<int> trayAt;
        for (const testing::XWindow& w : testing::windowTree())
            if (w.line.find("panel") != std::string::npos && w.line.find("trayer") != std::string::npos)
                trayAt = withTray.place(eraIdOf(w));
        if (trayAt && *trayAt >= 0) {
            for (const testing::XWindow& w : testing::shownWindows())
                EXPECT_LT(withTray.place(eraIdOf(w)), *trayAt) << w.line;
        }
    }
}

// The effect preview comes above the era desk, as the settings window does.
TEST_P(EraDeskStackingRun, PreviewComesAboveTheEraDesk) {
    start({"--style", "office98", "--mode", "preview"});
    ASSERT_TRUE(waitFor("style: office98")) << out();
    std::optional<xcb_window_t> preview;
    // The preview's own window (inside its frame under a window manager): the visible frame
    // inset by 8 % on every side.
    const int width = kEraWidth - 2 * static_cast<int>(kEraWidth * 0.08);
    ASSERT_TRUE(testing::poll(
        [&] {
            for (const testing::XWindow& w : testing::windowTree())
                if (w.line.find("\"orvane\"") != std::string::npos && std::abs(w.width - width) <= 2 &&
                    w.height > kEraHeight / 2 && w.height < kEraHeight)
                    preview = eraIdOf(w);
            return preview.has_value();
        },
        60))
        << out();
    testing::linger(1.5);
    const EraStack stack = EraStack::now();
    const auto desk = eraDesk(stack);
    ASSERT_TRUE(desk);
    EXPECT_GT(stack.place(*preview), stack.place(*desk));
}

INSTANTIATE_TEST_SUITE_P(Desks, EraDeskStackingRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

}  // namespace
}  // namespace orvane
