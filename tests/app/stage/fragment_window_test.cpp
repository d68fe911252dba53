/*
 * Checks FragmentWindow, a real Qt window, and the small functions around it. The first tests
 * cover plain functions that need no application: parsing names, choosing the theme, the lag scale
 * and the geometry of framings. The later ones build windows and check the flags, what a change of
 * chrome touches, and the pixels drawn from a picture and its framing.
 */
#include "app/stage/fragment_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/stage/layer_timing.h"
#include "app/model/window_theme.h"
#include "platform/defaults/in_memory_defaults.h"
#include "stage_window_fakes.h"

namespace orvane {
namespace {

// Matching is by whole word and case, and the word may differ from the enumerator: likeReal is
// written "real", and its own name is refused. Unknown words give nullopt, leaving the default to
// the caller.
TEST(StageVocabulary, NamesParseExactly) {
    EXPECT_EQ(parseChoice<WindowKind>("layers"), WindowKind::layers);
    EXPECT_EQ(parseChoice<WindowKind>("Layers"), std::nullopt);
    EXPECT_EQ(parseChoice<LayerTiming>("real"), LayerTiming::likeReal);
    EXPECT_EQ(parseChoice<LayerTiming>("likeReal"), std::nullopt);
    EXPECT_EQ(toString(LayerTiming::likeReal), "real");
    EXPECT_EQ(parseChoice<WindowTheme>("dark"), WindowTheme::dark);
    EXPECT_EQ(parseChoice<WindowTheme>("night"), std::nullopt);
    // title() gives the text shown to the user, in Russian, unlike toString(), which gives the
    // word that parses back.
    EXPECT_EQ(title(WindowTheme::system), "Как в системе");
    EXPECT_EQ(title(WindowTheme::dark), "Тёмные");
}

TEST(StageVocabulary, LagScaleIsAnyNumberElseOne) {
    EXPECT_EQ(layerLagScale(nullptr), 1.0);
    EXPECT_EQ(layerLagScale("fast"), 1.0);
    // Zero and negative numbers pass through unclamped; only a missing or unreadable value becomes
    // 1.
    EXPECT_EQ(layerLagScale("0"), 0.0);
    EXPECT_EQ(layerLagScale("-2.5"), -2.5);
}

// A variable that is set but not understood gives system even while the store says dark; it does
// not fall through to the store. A stored word that is not understood gives system as well.
TEST(StageVocabulary, ThemeComesFromTheVariableBeforeTheStore) {
    InMemoryDefaults defaults;
    EXPECT_EQ(currentWindowTheme(nullptr, defaults), WindowTheme::system);
    setCurrentWindowTheme(WindowTheme::dark, defaults);
    // The stored form is the word itself under this key, so changing either would lose a saved
    // choice.
    EXPECT_EQ(defaults.getString("windowTheme"), "dark");
    EXPECT_EQ(currentWindowTheme(nullptr, defaults), WindowTheme::dark);
    // The variable decides alone, by exact words.
    EXPECT_EQ(currentWindowTheme("Dark", defaults), WindowTheme::system);
    EXPECT_EQ(currentWindowTheme("light", defaults), WindowTheme::light);
    defaults.set("windowTheme", DefaultsValue("sepia"));
    EXPECT_EQ(currentWindowTheme(nullptr, defaults), WindowTheme::system);
    EXPECT_TRUE(windowThemeIsDark(WindowTheme::dark));
    EXPECT_FALSE(windowThemeIsDark(WindowTheme::light));
}

TEST(StageVocabulary, FramingLayouts) {
    EXPECT_TRUE(layOutFraming(WindowFraming::vignette(0), Rect(0, 0, 400, 300)).hidden);
    EXPECT_TRUE(layOutFraming(WindowFraming::vignette(-1), Rect(0, 0, 400, 300)).hidden);
    EXPECT_TRUE(layOutFraming(WindowFraming::none(), Rect(0, 0, 400, 300)).hidden);

    const FramingLayout vignette = layOutFraming(WindowFraming::vignette(3), Rect(10, 20, 400, 300));
    EXPECT_FALSE(vignette.hidden);
    EXPECT_EQ(vignette.frame, Rect(10, 20, 400, 300));
    // A strength of 3 is capped at an alpha of 1. Up to 0.45 of the way out the vignette is fully
    // transparent.
    EXPECT_EQ(vignette.alphas, (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(vignette.locations, (std::vector<double>{0, 0.45, 1}));

    const FramingLayout eyepiece = layOutFraming(WindowFraming::eyepiece(1), Rect(0, 0, 400, 300));
    // A square round the centre (200, 150) with side 525, which is 1.05 times the diagonal of 500.
    // The corners are 250 from the centre, inside its half side of 262.5, so the dark part covers
    // them.
    EXPECT_EQ(eyepiece.frame, Rect(-62.5, -112.5, 525, 525));
    // The short side as a share of the square, about 0.571: the circle that touches the top and
    // bottom edges. The dark begins to rise at 0.9 of that and is full from there outwards.
    const double r = 300.0 / 525;
    ASSERT_EQ(eyepiece.locations.size(), 4u);
    EXPECT_DOUBLE_EQ(eyepiece.locations[1], 0.9 * r);
    EXPECT_DOUBLE_EQ(eyepiece.locations[2], r);
    EXPECT_EQ(eyepiece.alphas, (std::vector<double>{0, 0, 1, 1}));
    // Flips y for layers, which count from the bottom: 1 - 0.1 - 0.4 = 0.5.
    EXPECT_EQ(layerContentsRect(Rect(0.25, 0.1, 0.5, 0.4)), Rect(0.25, 0.5, 0.5, 0.4));
}

// Qt needs its application object before any widget is built, so it is set up before the test body
// runs.
class FragmentWindowTest : public ::testing::Test {
protected:
    void SetUp() override { testing::stageApplication(); }
};

TEST_F(FragmentWindowTest, StartsHiddenTitledAtTheFloatingLevel) {
    FragmentWindow w;
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.level(), WindowLevel::floating);
    EXPECT_EQ(w.chrome(), (WindowChrome{true, true, false}));
    EXPECT_TRUE(w.hasShadow());
    // Together these let the window appear above others without taking focus or clicks from
    // whatever lies beneath.
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.frame().size, Size(200, 150));
}

TEST_F(FragmentWindowTest, ChromeChangesOnlyWhatChanged) {
    FragmentWindow w;
    w.setHasShadow(false);
    w.apply(WindowChrome{true, true, false});
    EXPECT_FALSE(w.hasShadow()) << "equal chrome changes nothing, not even the shadow";

    w.apply(WindowChrome{true, true, true});
    EXPECT_FALSE(w.hasShadow());
    // Leaving clear turns the shadow on again, even though it was switched off by hand earlier;
    // the chrome change has the last word.
    w.apply(WindowChrome{true, true, false});
    EXPECT_TRUE(w.hasShadow());

    w.setOpacity(0.4);
    w.apply(WindowChrome{false, true, false});
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    // Going frameless must not drop the other window flags or the opacity set before.
    EXPECT_TRUE(w.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_DOUBLE_EQ(w.opacity(), 0.4);
    EXPECT_TRUE(w.hasShadow());
    w.apply(WindowChrome{true, true, false});
    EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(FragmentWindowTest, FramesRoundTripAndPicturesAreShownByRectangle) {
    FragmentWindow w;
    w.setFrame(Rect(100, 120, 40, 30), false);
    EXPECT_EQ(w.frame(), Rect(100, 120, 40, 30));

    // Left half red, right half blue; the window shows the right half only.
    PixelBufferRef buffer = PixelBuffer::create(80, 30);
    for (int y = 0; y < 30; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer->row(y));
        // The boundary at x = 40 is half of the buffer, and that half is as wide as the window, so
        // it is drawn without scaling.
        for (int x = 0; x < 80; ++x) row[x] = x < 40 ? 0xFFFF0000 : 0xFF0000FF;
    }
    w.setImageContents(buffer);
    w.showImageRect(Rect(0.5, 0, 0.5, 1));
    EXPECT_EQ(w.imageContentsRect(), Rect(0.5, 0, 0.5, 1));
    const QImage shown = w.grab().toImage();
    // Near the left edge the whole picture would be red, so blue here proves the rectangle was
    // used.
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(37, 27), QColor(0, 0, 255));

    // A vignette darkens the corners and leaves the middle.
    w.applyFraming(WindowFraming::vignette(1));
    const QImage framed = w.grab().toImage();
    // The centre lies within the transparent part of the vignette, so its colour stays exact.
    EXPECT_EQ(framed.pixelColor(20, 15), QColor(0, 0, 255));
    EXPECT_LT(framed.pixelColor(0, 0).blue(), 64);

    // No picture: black unless clear.
    w.setImageContents(nullptr);
    w.applyFraming(WindowFraming::none());
    EXPECT_EQ(w.grab().toImage().pixelColor(20, 15), QColor(0, 0, 0));
}

}  // namespace
}  // namespace orvane
