// Real panels on a private X server. Qt picks its platform once per process, and the other
// tests of this binary run offscreen, so the scenario runs in a child process of this same
// binary that talks to the Xvfb server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QRegion>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/model/app_screen.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/emulated_window.h"
#include "app/stage/fragment_window.h"
#include "app/stage/window_director.h"
#include "app/stage/window_level.h"
#include "platform/clock/fake_clock.h"
#include "stage_window_fakes.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/x_application.h"

extern char** environ;

namespace orvane {
namespace {

using testing::births;
using testing::shownIds;

constexpr const char* kChildVariable = "ORVANE_STAGE_X_CHILD";

std::pair<int, std::string> runChild(const std::string& filter) {
    return orvane::testing::runTestChild(filter, kChildVariable);
}

TEST(RealPanels, DirectorWindowsAppearFadeFreezeAndVanishOnX) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    orvane::testing::XvfbServer x(1920, 1080);
    ASSERT_TRUE(x.ok()) << x.error();
    for (const char* scenario : {"RealPanelsChild.RealKind", "RealPanelsChild.LayersKind",
                                 "RealPanelsChild.LayersOverlayIsCutWithoutCompositing"}) {
        const auto [status, output] = runChild(scenario);
        EXPECT_EQ(status, 0) << scenario << "\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << scenario << "\n" << output;
    }
}

// Panels at different levels keep the levels' order on the X server, whatever order they are
// shown in, both on a bare server and under a window manager that stacks windows itself.
TEST(RealPanels, LevelsAreTheStackingOrderWithAndWithoutAWindowManager) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    orvane::testing::XvfbServer x(1280, 720);
    ASSERT_TRUE(x.ok()) << x.error();
    auto run = [](const char* where) {
        const auto [status, output] = runChild("RealPanelsChild.LevelOrder");
        EXPECT_EQ(status, 0) << where << "\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << where << "\n" << output;
    };
    run("without a window manager");
    orvane::testing::WindowManagerProcess openbox;
    ASSERT_TRUE(openbox.ok()) << openbox.error();
    run("under openbox");
}

// What the X server says about one window.
struct XWindow {
    bool mapped = false;
    QRect geometry;
    std::vector<xcb_atom_t> states;
    std::optional<std::uint32_t> opacity;
};

class XProbe {
public:
    XProbe() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        c_ = x11 ? x11->connection() : nullptr;
    }
    bool ok() const { return c_ != nullptr; }

    xcb_atom_t atom(const char* name) const {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }

    XWindow read(const QWidget& w) const {
        XWindow out;
        const auto id = static_cast<xcb_window_t>(w.winId());
        auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
        out.mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, id, root, 0, 0), nullptr);
        if (g && t) out.geometry = QRect(t->dst_x, t->dst_y, g->width, g->height);
        free(g);
        free(t);
        auto* s = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr);
        if (s) {
            auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(s));
            out.states.assign(atoms, atoms + xcb_get_property_value_length(s) / 4);
        }
        free(s);
        auto* o = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, id, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        if (o && xcb_get_property_value_length(o) == 4)
            out.opacity = *static_cast<std::uint32_t*>(xcb_get_property_value(o));
        free(o);
        return out;
    }

    // Position of a window in the stacking order, bottom first: the place among the root's
    // children of the one that holds it (a window manager's frame, or the window itself).
    int stackIndex(const QWidget& w) const {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto id = static_cast<xcb_window_t>(w.winId());
        for (int depth = 0; depth < 8; ++depth) {
            auto* up = xcb_query_tree_reply(c_, xcb_query_tree(c_, id), nullptr);
            if (up == nullptr) return -1;
            const xcb_window_t parent = up->parent;
            free(up);
            if (parent == root) break;
            id = parent;
        }
        std::vector<xcb_window_t> order;
        if (auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            order.assign(children, children + xcb_query_tree_children_length(tree));
            free(tree);
        }
        const auto it = std::find(order.begin(), order.end(), id);
        return it == order.end() ? -1 : static_cast<int>(it - order.begin());
    }

    // The colour at the middle of a window as the server holds it.
    QColor middle(const QWidget& w) const {
        const auto id = static_cast<xcb_window_t>(w.winId());
        auto* image = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, w.width() / 2, w.height() / 2, 1, 1, ~0u),
            nullptr);
        QColor colour;
        if (image && xcb_get_image_data_length(image) >= 4) {
            const std::uint8_t* p = xcb_get_image_data(image);
            colour = QColor(p[2], p[1], p[0]);
        }
        free(image);
        return colour;
    }

    // The window's bounding shape, in window pixels.
    QRegion shape(const QWidget& w) const {
        const auto id = static_cast<xcb_window_t>(w.winId());
        auto* reply = xcb_shape_get_rectangles_reply(
            c_, xcb_shape_get_rectangles(c_, id, XCB_SHAPE_SK_BOUNDING), nullptr);
        QRegion region;
        if (reply) {
            const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
        }
        free(reply);
        return region;
    }

    // The colour the screen shows at a point.
    QColor onScreen(int x, int y) const {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* image = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr);
        QColor colour;
        if (image && xcb_get_image_data_length(image) >= 4) {
            const std::uint8_t* p = xcb_get_image_data(image);
            colour = QColor(p[2], p[1], p[0]);
        }
        free(image);
        return colour;
    }

private:
    xcb_connection_t* c_ = nullptr;
};

using orvane::testing::settle;
using orvane::testing::xApplication;

TEST(RealPanelsChild, RealKind) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by RealPanels";
    xApplication();
    XProbe x;
    ASSERT_TRUE(x.ok());

    FakeClock clock(100);
    auto stage = std::make_shared<WindowStage>(Rect(0, 0, 1920, 1080), WindowKind::real);
    WindowDirector director(stage, clock);
    MotionSettings look;
    look.face = true;
    director.apply(look, look.maxWindows, false);
    stage->warmUp(12);

    // Red picture; a face in the upper left quarter, motion in the lower right.
    const Frame frame = testing::solidFrame(1920, 1080, 0xFFE01010);
    MotionPipeline::Result r;
    r.faces = {Rect(0.2, 0.2, 0.1, 0.15)};
    r.boxes = {Rect(0.6, 0.6, 0.1, 0.1), Rect(0.8, 0.3, 0.08, 0.1)};
    director.show(frame, r, {});
    ASSERT_EQ(stage->shown().size(), 3u);
    settle();

    const FragmentWindow* face = nullptr;
    const FragmentWindow* motion = nullptr;
    for (const auto& w : director.lifecycle.windows()) {
        const auto* panel = dynamic_cast<const FragmentWindow*>(stage->shown().at(w.id).window.get());
        ASSERT_NE(panel, nullptr);
        const XWindow seen = x.read(*panel);
        EXPECT_TRUE(seen.mapped) << w.id;
        const Rect content = stage->shown().at(w.id).contentRect;
        const Rect qt = AppScreen::toQt(content);
        EXPECT_EQ(seen.geometry, QRect(int(qt.minX()), int(qt.minY()), int(qt.width()), int(qt.height())))
            << "window " << w.id;
        EXPECT_NE(std::find(seen.states.begin(), seen.states.end(), x.atom("_NET_WM_STATE_ABOVE")),
                  seen.states.end());
        (w.kind == WindowLifecycle::Kind::face ? face : motion) = panel;
    }
    ASSERT_TRUE(face && motion);
    EXPECT_GE(x.stackIndex(*face), 0);
    EXPECT_LT(x.stackIndex(*face), x.stackIndex(*motion)) << "motion windows stack above faces";
    const QColor shown = x.middle(*motion);
    EXPECT_GT(shown.red(), 200) << "the window shows the picture";
    EXPECT_LT(shown.green(), 40);

    // A newer window over an older one freezes the older one on its birth picture (red), while
    // the live picture turns blue.
    const auto birthsArrived = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (births(*stage).size() < 3 && std::chrono::steady_clock::now() < birthsArrived) settle();
    ASSERT_EQ(births(*stage).size(), 3u);
    MotionPipeline::Result again;
    again.boxes = {Rect(0.6, 0.6, 0.1, 0.1)};
    clock.advance(look.motionRespawn + 0.01);
    director.lifecycle.advance(clock.mediaTime());
    director.show(testing::solidFrame(1920, 1080, 0xFF1010E0), again, {});
    stage->refresh(director.lifecycle.windows());
    settle();
    ASSERT_EQ(shownIds(*stage, &WindowStage::Shown::frozen).size(), 1u) << "the covered window froze";
    const std::int64_t newest = director.lifecycle.windows().back().id;
    const std::int64_t frozenId = *shownIds(*stage, &WindowStage::Shown::frozen).begin();
    const auto* frozen = dynamic_cast<const FragmentWindow*>(stage->shown().at(frozenId).window.get());
    const auto* live = dynamic_cast<const FragmentWindow*>(stage->shown().at(newest).window.get());
    EXPECT_GT(x.middle(*frozen).red(), 200) << "frozen on the picture of its birth";
    EXPECT_GT(x.middle(*live).blue(), 200) << "live windows follow the picture";

    // Fading: near the end of its life a window fades, and its opacity reaches the server.
    const WindowLifecycle::Window last = director.lifecycle.windows().back();
    clock.setMediaTime(last.born + last.lifetime - look.fade / 2);
    stage->remove(director.lifecycle.advance(clock.mediaTime()));
    stage->refresh(director.lifecycle.windows());
    settle();
    const XWindow fading = x.read(*live);
    EXPECT_TRUE(fading.mapped);
    ASSERT_TRUE(fading.opacity.has_value());
    EXPECT_GT(*fading.opacity, 0u);
    EXPECT_LT(*fading.opacity, 0xFFFFFFFFu);

    // Long after: everything is gone from the screen and back in the pool.
    clock.advance(10);
    stage->remove(director.lifecycle.advance(clock.mediaTime()));
    stage->refresh(director.lifecycle.windows());
    settle();
    EXPECT_TRUE(stage->shown().empty());
    for (const auto& window : stage->pool())
        EXPECT_FALSE(x.read(*dynamic_cast<const FragmentWindow*>(window.get())).mapped);
    EXPECT_FALSE(x.read(*motion).mapped);
    EXPECT_FALSE(x.read(*live).mapped);
}

// A frameless panel of one colour, made as the stage makes its panels.
std::unique_ptr<QWidget> colourPanel(QColor colour, QRect where) {
    auto w = std::make_unique<QWidget>();
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                      Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette palette;
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    w->setGeometry(where);
    w->winId();
    WindowStacking::prepare(w.get());
    return w;
}

TEST(RealPanelsChild, LevelOrder) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by RealPanels";
    xApplication();
    XProbe x;
    ASSERT_TRUE(x.ok());
    // A whole-screen scene below, a stage panel over it, a bar over both.
    auto scene = colourPanel(QColor(0, 128, 128), QRect(0, 0, 1280, 720));
    auto stage = colourPanel(QColor(220, 20, 20), QRect(100, 100, 400, 300));
    auto bar = colourPanel(QColor(20, 20, 220), QRect(300, 300, 600, 200));
    // A titled window, which a window manager frames and stacks, at the highest level.
    auto titled = std::make_unique<QWidget>();
    titled->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette yellow;
    yellow.setColor(QPalette::Window, QColor(230, 200, 0));
    titled->setPalette(yellow);
    titled->setAutoFillBackground(true);
    titled->setGeometry(800, 100, 300, 200);
    titled->winId();
    WindowStacking::prepare(titled.get());
    const auto holds = [&](const char* step) {
        // A window manager takes the requests in its own time.
        const bool ordered = orvane::testing::eventually(
            [&] {
                settle();
                const int s = x.stackIndex(*scene), m = x.stackIndex(*stage), b = x.stackIndex(*bar);
                return s >= 0 && s < m && m < b && b < x.stackIndex(*titled) &&
                       x.onScreen(950, 200) == QColor(230, 200, 0) &&
                       x.onScreen(150, 150) == QColor(220, 20, 20) &&
                       x.onScreen(450, 350) == QColor(20, 20, 220) &&
                       x.onScreen(1000, 600) == QColor(0, 128, 128);
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(ordered) << step << ": scene " << x.stackIndex(*scene) << ", stage "
                             << x.stackIndex(*stage) << ", bar " << x.stackIndex(*bar) << "; at the stage "
                             << x.onScreen(150, 150).name().toStdString();
    };
    WindowStacking::showAtLevel(titled.get(), WindowLevel{7});
    // Shown top first, the scene last: the scene still goes under the stage.
    WindowStacking::showAtLevel(bar.get(), WindowLevel{5});
    WindowStacking::showAtLevel(stage.get(), WindowLevel::floating);
    WindowStacking::showAtLevel(scene.get(), WindowLevel{2});
    holds("shown out of order");
    // Hidden and shown again, the scene stays below.
    WindowStacking::hideWindow(scene.get());
    settle();
    WindowStacking::showAtLevel(scene.get(), WindowLevel{2});
    holds("the scene shown again");
    // A panel raised past the bar and back.
    WindowStacking::setLevel(stage.get(), WindowLevel{6});
    EXPECT_TRUE(orvane::testing::eventually(
        [&] {
            settle();
            return x.stackIndex(*stage) > x.stackIndex(*bar) && x.onScreen(450, 350) == QColor(220, 20, 20);
        },
        std::chrono::seconds(20)))
        << "the stage over the bar";
    WindowStacking::setLevel(stage.get(), WindowLevel::floating);
    holds("the stage back at its level");
    for (auto* w : {scene.get(), stage.get(), bar.get(), titled.get()}) WindowStacking::hideWindow(w);
}

// Layer windows live on one overlay panel per screen: the panel is on the X server, the windows
// are layers the desk shows while they live.
TEST(RealPanelsChild, LayersKind) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by RealPanels";
    xApplication();
    XProbe x;
    ASSERT_TRUE(x.ok());

    FakeClock clock(100);
    auto stage = std::make_shared<WindowStage>(Rect(0, 0, 1920, 1080), WindowKind::layers);
    WindowDirector director(stage, clock);
    MotionSettings look;
    director.apply(look, look.maxWindows, false);
    stage->warmUp(12);

    MotionPipeline::Result r;
    r.faces = {Rect(0.2, 0.2, 0.1, 0.15)};
    r.boxes = {Rect(0.6, 0.6, 0.1, 0.1)};
    director.show(testing::solidFrame(1920, 1080, 0xFFE01010), r, {});
    ASSERT_EQ(stage->shown().size(), 2u);
    settle();
    auto desk = EmulatedDesk::shared();
    ASSERT_EQ(desk->overlays().size(), 1u);
    const XWindow panel = x.read(desk->overlays().front()->panel());
    EXPECT_TRUE(panel.mapped);
    EXPECT_EQ(panel.geometry, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(desk->tiles().size(), 2u);
    for (const auto& [id, shown] : stage->shown()) EXPECT_TRUE(shown.window->isVisible());
    const Rect content = stage->shown().at(director.lifecycle.windows().back().id).contentRect;
    const QImage drawn = desk->overlays().front()->panel().grab().toImage();
    const QColor middle = drawn.pixelColor(int(content.midX()), int(1080 - content.midY()));
    EXPECT_GT(middle.red(), 200) << "the layer window shows the picture";

    // Freeze on the birth picture, fade, vanish.
    const auto birthsArrived = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (births(*stage).size() < 2 && std::chrono::steady_clock::now() < birthsArrived) settle();
    MotionPipeline::Result again;
    again.boxes = {Rect(0.6, 0.6, 0.1, 0.1)};
    clock.advance(look.motionRespawn + 0.01);
    stage->remove(director.lifecycle.advance(clock.mediaTime()));
    director.show(testing::solidFrame(1920, 1080, 0xFF1010E0), again, {});
    stage->refresh(director.lifecycle.windows());
    EXPECT_EQ(shownIds(*stage, &WindowStage::Shown::frozen).size(), 1u);

    const WindowLifecycle::Window last = director.lifecycle.windows().back();
    clock.setMediaTime(last.born + last.lifetime - look.fade / 2);
    stage->remove(director.lifecycle.advance(clock.mediaTime()));
    stage->refresh(director.lifecycle.windows());
    const double alpha = stage->shown().at(last.id).window->opacity();
    EXPECT_GT(alpha, 0);
    EXPECT_LT(alpha, 1);

    clock.advance(10);
    stage->remove(director.lifecycle.advance(clock.mediaTime()));
    stage->refresh(director.lifecycle.windows());
    settle();
    EXPECT_TRUE(stage->shown().empty());
    EXPECT_TRUE(desk->tiles().empty());
    stage->setKind(WindowKind::real);
    settle();
    EXPECT_FALSE(x.read(desk->overlays().front()->panel()).mapped);
}

// No compositing manager runs on the test server, so the layer overlay cannot be see-through:
// after each drawing its window is cut to the layer windows, and the desktop shows around them.
TEST(RealPanelsChild, LayersOverlayIsCutWithoutCompositing) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by RealPanels";
    xApplication();
    XProbe x;
    ASSERT_TRUE(x.ok());
    ASSERT_FALSE(WindowStacking::compositing());

    // An ordinary green window behind everything.
    QWidget behind;
    QPalette green;
    green.setColor(QPalette::Window, QColor(0, 200, 0));
    behind.setPalette(green);
    behind.setAutoFillBackground(true);
    behind.setWindowFlags(Qt::FramelessWindowHint);
    behind.setGeometry(0, 0, 1920, 1080);
    behind.show();
    settle();

    auto desk = EmulatedDesk::shared();
    auto a = desk->makeEmulatedWindow();
    auto b = desk->makeEmulatedWindow();
    a->setFrame(Rect(100, 600, 400, 300), false);
    b->setFrame(Rect(1200, 100, 300, 200), false);
    for (const auto& w : {a, b}) w->setImageContents(testing::solidFrame(64, 64, 0xFFE01010).pixelBuffer);
    a->showOnTop();
    b->showOnTop();
    settle();
    ASSERT_EQ(desk->overlays().size(), 1u);
    const EmulatedOverlayPanel& panel = desk->overlays().front()->panel();
    ASSERT_TRUE(x.read(panel).mapped);
    auto qtRect = [](const Rect& frame) {
        const Rect q = AppScreen::toQt(frame);
        return QRect(int(q.minX()), int(q.minY()), int(q.width()), int(q.height()));
    };
    auto area = [](const QRegion& r) {
        long long n = 0;
        for (const QRect& q : r) n += static_cast<long long>(q.width()) * q.height();
        return n;
    };
    // The plate of a window: all of its frame but the rounded corners.
    auto plate = [&](const Rect& frame) {
        const QRect r = qtRect(frame);
        const int c = 12;
        return QRegion(r.adjusted(c, 0, -c, 0)) + QRegion(r.adjusted(0, c, 0, -c));
    };
    // The cut follows what is drawn, so it is whole once the windows have finished appearing.
    QRegion shape;
    orvane::testing::eventually(
        [&] {
            settle();
            shape = x.shape(panel);
            return (plate(a->frame()) - shape).isEmpty() && (plate(b->frame()) - shape).isEmpty();
        },
        std::chrono::seconds(10));
    for (const auto& w : {a, b}) {
        const QRect r = qtRect(w->frame());
        EXPECT_TRUE((plate(w->frame()) - shape).isEmpty())
            << "the window is kept; missing " << (plate(w->frame()) - shape).rectCount() << " pieces";
        EXPECT_FALSE(shape.contains(r.topLeft())) << "a rounded corner is cut, not black";
        EXPECT_FALSE(shape.intersects(QRect(r.left() + 20, r.bottom() + 3, r.width() - 40, 10)))
            << "no shadow under the window";
    }
    EXPECT_LT(area(shape), 1920 * 1080 / 5) << "not the whole screen";
    EXPECT_EQ(x.onScreen(960, 540), QColor(0, 200, 0)) << "the desktop shows between the windows";
    EXPECT_GT(x.onScreen(300, 330).red(), 200)
        << "the layer window shows its picture over it, not " << x.onScreen(300, 330).name().toStdString();
    // A fading window cannot be translucent: it stays whole, not darkened, until it is gone.
    a->setOpacity(0.4);
    settle();
    EXPECT_GT(x.onScreen(300, 330).red(), 200) << x.onScreen(300, 330).name().toStdString();
    a->setOpacity(0);
    EXPECT_TRUE(orvane::testing::eventually(
        [&] {
            settle();
            return x.onScreen(300, 330) == QColor(0, 200, 0);
        },
        std::chrono::seconds(10)))
        << "faded out, the desktop shows";
    a->setOpacity(1);

    // The cut follows the windows.
    b->hideWindow();
    a->setFrame(Rect(700, 300, 400, 300), false);
    settle();
    shape = x.shape(panel);
    EXPECT_TRUE((plate(a->frame()) - shape).isEmpty());
    EXPECT_FALSE(shape.intersects(QRect(1300, 850, 100, 100))) << "b is gone";
    EXPECT_FALSE(shape.intersects(QRect(200, 250, 100, 100))) << "a moved away";
    EXPECT_EQ(x.onScreen(300, 300), QColor(0, 200, 0));
    a->hideWindow();
    settle();
    EXPECT_TRUE(x.shape(panel).isEmpty()) << "nothing drawn, nothing kept";
    desk->themeChanged();  // the panel goes while the application still runs
}

}  // namespace
}  // namespace orvane
