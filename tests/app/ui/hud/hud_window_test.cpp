#include "app/ui/hud/hud_window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/ui/hud/hud_view.h"
#include "app/ui/kit/glass.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"

namespace orvane::hud {
namespace {

using Corner = HUDData::Corner;
using Level = HUDData::Level;

TEST(HUDFrame, TwelvePointsInsideTheChosenCorner) {
    const Rect visible(0, 0, 1440, 875);
    const Size size{240, 200};
    EXPECT_EQ(hudFrame(Corner::topRight, visible, size), Rect(1188, 663, 240, 200));
    EXPECT_EQ(hudFrame(Corner::bottomLeft, visible, size), Rect(12, 12, 240, 200));
    EXPECT_EQ(hudFrame(Corner::topLeft, visible, size), Rect(12, 663, 240, 200));
    EXPECT_EQ(hudFrame(Corner::bottomRight, Rect(100, 50, 800, 600), size), Rect(648, 62, 240, 200));
}

// A tray strip that reserves no room: the HUD moves off it, away from its corner, and past a
// second strip it would then cover.
TEST(HUDFrame, MovesOffStripsItWouldCover) {
    const Rect visible(0, 0, 1440, 875);
    const Size size{240, 200};
    const Rect topStrip(1200, 851, 240, 24), bottomStrip(0, 0, 1440, 30), farStrip(0, 600, 100, 20);
    struct Case {
        Corner corner;
        std::vector<Rect> docks;
        Rect expected;
    };
    const Case cases[] = {
        {Corner::topRight, {topStrip}, Rect(1188, 851 - 12 - 200, 240, 200)},
        {Corner::topRight, {farStrip}, Rect(1188, 663, 240, 200)},
        {Corner::bottomLeft, {bottomStrip}, Rect(12, 42, 240, 200)},
        {Corner::bottomLeft, {bottomStrip, Rect(0, 50, 50, 20)}, Rect(12, 82, 240, 200)},
        {Corner::topLeft, {topStrip}, Rect(12, 663, 240, 200)},
    };
    for (const Case& c : cases) EXPECT_EQ(hudFrame(c.corner, visible, size, c.docks), c.expected);
}

// WCAG contrast of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor over(const QColor& top, const QColor& below) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

// The translucent plate dims whatever lies behind enough that every text of the HUD keeps the
// contrast it has on the opaque plate (within a tenth), or at least 4.5 : 1.
TEST(HUDGlassFill, TextKeepsItsContrastOverAnyBackground) {
    std::vector<std::pair<const char*, QColor>> texts = {
        {"plain", spanColour({})},
        {"secondary", spanColour({{}, Tint::secondary})},
        {"orange", spanColour({{}, Tint::orange})},
        {"section", sectionColour()},
    };
    for (Health h : {Health::good, Health::warn, Health::bad})
        texts.emplace_back("health", spanColour({{}, Tint::health, h}));
    const QColor opaque = HUDGlass::fill(true);
    for (const QColor& behind : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::yellow), QColor(120, 200, 120),
                                 QColor(Qt::gray)}) {
        const QColor plate = over(HUDGlass::fill(false), behind);
        for (const auto& [what, text] : texts) {
            SCOPED_TRACE(::testing::Message() << what << " over " << behind.name().toStdString());
            const double wanted = std::min(4.5, 0.9 * contrast(over(text, opaque), opaque));
            EXPECT_GE(contrast(over(text, plate), plate), wanted);
        }
    }
}

// A stage screen of 1440 × 900 points with a 25-point bar at the top, and a take that can hide
// the chrome.
class HUDWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        screens.layout.primary = Rect(0, 0, 1440, 900);
        ScreenInfo info;
        info.frame = Rect(0, 0, 1440, 900);
        info.visibleFrame = Rect(0, 0, 1440, 875);
        screens.screens = {info};
        before = Screens::setShared(&screens);
    }
    void TearDown() override { Screens::setShared(before); }

    HUDWindow::Environment environment() {
        return {[this] { return hasScreen ? std::optional(screens.screens[0]) : std::nullopt; },
                [this] { return hidesChrome; }, [this] { return docks; }};
    }

    FakeScreens screens;
    Screens* before = nullptr;
    bool hasScreen = true;
    bool hidesChrome = false;
    std::vector<Rect> docks;
    HUDData data{std::make_shared<InMemoryDefaults>(),
                 HUDData::Probes{[] { return 0.0; }, [] { return 0.0; }, [] { return 0.0; },
                                 [] { return HUDData::ThermalState::nominal; }}};
};

TEST_F(HUDWindowTest, ShowsInItsCornerAndFollowsTheLevel) {
    HUDWindow window(data, environment());
    QWidget& panel = window.panel();
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));

    window.refresh();
    EXPECT_FALSE(panel.isVisible());

    data.setLevel(Level::compact);
    window.refresh();
    ASSERT_TRUE(panel.isVisible());
    const QSize compact = window.view().sizeHint();
    EXPECT_EQ(compact.width(), 240);
    // Where the window shows translucency, its margins carry the glass's shadow; the glass stands
    // where the corner puts it either way.
    const int margin = PlateWindow::translucent() ? kWindowShadowReach : 0;
    const auto glass = [&] { return QRect(panel.geometry().topLeft() + window.surface().pos(), window.surface().size()); };
    // Qt's y runs down from the top of the screen: 25 points of bar, then 12 of margin.
    EXPECT_EQ(glass(), QRect(1440 - 12 - 240, 25 + 12, 240, compact.height()));
    EXPECT_EQ(panel.geometry(), glass().adjusted(-margin, -margin, margin, margin));
    EXPECT_EQ(window.surface().size(), compact);

    data.setLevel(Level::detailed);
    data.setCorner(Corner::bottomLeft);
    window.refresh();
    const QSize detailed = window.view().sizeHint();
    EXPECT_EQ(glass(), QRect(12, 900 - 12 - detailed.height(), 260, detailed.height()));

    // A take that hides the chrome puts it away at any level; the next refresh after it shows it.
    hidesChrome = true;
    window.refresh();
    EXPECT_FALSE(panel.isVisible());
    hidesChrome = false;
    window.refresh();
    EXPECT_TRUE(panel.isVisible());

    data.toggle();
    window.refresh();
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(HUDWindowTest, StandsClearOfATrayStripAtTheTop) {
    HUDWindow window(data, environment());
    data.setLevel(Level::compact);
    // A strip 30 points high across the top right, under the 25-point bar (y up: 845 to 875).
    docks = {Rect(1000, 845, 440, 30)};
    window.refresh();
    // The glass, inside the margins that carry its shadow where windows are translucent.
    const int margin = PlateWindow::translucent() ? kWindowShadowReach : 0;
    EXPECT_EQ(window.panel().geometry().top() + margin, 25 + 30 + 12);
    EXPECT_EQ(window.panel().geometry().right() - margin, 1440 - 12 - 1);
}

TEST_F(HUDWindowTest, NoScreenChangesNothing) {
    HUDWindow window(data, environment());
    hasScreen = false;
    data.setLevel(Level::minimal);
    window.refresh();
    EXPECT_FALSE(window.panel().isVisible());
    hasScreen = true;
    window.refresh();
    EXPECT_TRUE(window.panel().isVisible());
    const QRect shown = window.panel().geometry();
    hasScreen = false;
    data.setLevel(Level::detailed);
    window.refresh();
    EXPECT_EQ(window.panel().geometry(), shown);
}

TEST_F(HUDWindowTest, TheSurfaceDrawsGlassAndFigures) {
    HUDWindow window(data, environment());
    data.setLevel(Level::compact);
    window.refresh();
    HUDGlass& glass = window.surface();
    QImage image(glass.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    glass.render(&image);
    // Rounded: the very corner is clear, the middle is glass.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(image.width() / 2, image.height() - 3)), 80);
}

// The graph's ticks repaint only part of the glass: that part looks as a whole drawing does.
TEST_F(HUDWindowTest, APartRepaintedLooksAsTheWholeDrawing) {
    HUDWindow window(data, environment());
    data.setLevel(Level::detailed);
    window.refresh();
    HUDGlass& glass = window.surface();
    const auto drawn = [&](const QImage& over, const QRegion& part) {
        QImage image = over;
        glass.render(&image, part.isEmpty() ? QPoint() : part.boundingRect().topLeft(), part);
        return image;
    };
    QImage blank(glass.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    for (int i = 0; i < 60; ++i) data.recordFrame(16 + i % 7);
    const QImage before = drawn(blank, QRegion());
    for (int i = 0; i < 30; ++i) data.recordFrame(30 + i % 5);
    const QImage whole = drawn(blank, QRegion());
    ASSERT_NE(before, whole);
    const struct {
        const char* what;
        QRect part;
    } cases[] = {
        {"inside the border", glass.rect().adjusted(20, 20, -20, -20)},
        {"across the border and a corner", QRect(0, 0, 40, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Qt clears a translucent window's repainted part before it paints.
        QImage cleared = before, expected = before;
        for (int y = c.part.top(); y <= c.part.bottom(); ++y)
            for (int x = c.part.left(); x <= c.part.right(); ++x) {
                cleared.setPixel(x, y, 0);
                expected.setPixel(x, y, whole.pixel(x, y));
            }
        EXPECT_EQ(drawn(cleared, QRegion(c.part)), expected);
    }
}

}  // namespace
}  // namespace orvane::hud
