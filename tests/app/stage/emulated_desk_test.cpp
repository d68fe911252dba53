/*
 * Checks how EmulatedDesk picks an overlay for a frame, tints title bars, and keeps the map
 * entries, sheet and backdrop for its windows. The fixture hands the desk callbacks that read its
 * own fields, so a test changes the screens by assigning to them and the desk finds out when it
 * next asks. What a glass window has behind it depends on the skin, the backdrop and the windows
 * already shown. The last test builds a bare desk and compares its log output word for word.
 */
#include "app/stage/emulated_desk.h"

#include <gtest/gtest.h>

#include "app/stage/emulated_window.h"
#include "platform/log/log.h"
#include "stage_window_fakes.h"

namespace orvane {
namespace {

// A desktop picture of one colour on the left half of the first screen, black elsewhere.
class HalfMap final : public WallpaperColors {
public:
    // Decided by the right edge alone: a rect ending at exactly 960 still counts as left, and one
    // that crosses the middle is black, not a blend.
    std::array<double, 3> average(const Rect& r) const override {
        if (r.maxX() <= 960) return {200, 100, 50};
        return {0, 0, 0};
    }
};

struct DeskFixture : ::testing::Test {
    // The second value is the scale that assets() reports, the third the name the wallpaper
    // callback looks at. B is shorter than A, 1024 against 1080, which leaves a strip below B that
    // is on no screen.
    std::vector<DeskScreen> screens{{Rect(0, 0, 1920, 1080), 1, "A", 1},
                                    {Rect(1920, 0, 1280, 1024), 2, "B", 2}};
    bool glass = false;
    std::shared_ptr<EmulatedDesk> desk;

    void SetUp() override {
        testing::stageApplication();
        EmulatedDesk::Environment env;
        // Captures this, not a copy, so the desk sees a list reassigned in the middle of a test.
        env.screens = [this] { return screens; };
        env.lookSources = [this] {
            LayerLook::Sources s;
            s.glass = glass;
            return s;
        };
        // Only A has a colour map; the null for B leads to the untinted path.
        env.wallpaperMap = [](const DeskScreen& s) -> WallpaperColorsRef {
            if (s.name == "A") return std::make_shared<HalfMap>();
            return nullptr;
        };
        desk = std::make_shared<EmulatedDesk>(env);
    }
};

// The overlap case has its midpoint at (2000, 1100), below both screens. The frame shares 120 by
// 30 with A and nothing with B, which ends at y = 1024, so A wins.
TEST_F(DeskFixture, ChoosesTheScreenOfAFrame) {
    auto a = desk->overlay(Rect(100, 100, 300, 200));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->screenFrame(), screens[0].frame);
    EXPECT_EQ(a->assets().scale, 1);
    // Straddling: the midpoint decides.
    auto b = desk->overlay(Rect(1800, 100, 400, 200));
    // The midpoint is (1800 + 200, 200) = (2000, 200), and B starts at x = 1920.
    EXPECT_EQ(b->screenFrame(), screens[1].frame);
    EXPECT_EQ(b->assets().scale, 2);
    // Midpoint on no screen: the largest overlap; off every screen: the first.
    EXPECT_EQ(desk->overlay(Rect(1800, 1050, 400, 100)), a);
    EXPECT_EQ(desk->overlay(Rect(-5000, -5000, 10, 10)), a);
    EXPECT_EQ(desk->overlay(Rect(100, 100, 300, 200)), a) << "the same overlay again";
    EXPECT_EQ(desk->overlays().size(), 2u);

    // B unplugged, C plugged in: the next new overlay drops B's.
    screens = {screens[0], {Rect(-1280, 0, 1280, 800), 1, "C", 3}};
    auto c = desk->overlay(Rect(-600, 100, 100, 100));
    // screens[1] is C by now; the midpoint (-550, 150) lies in its span from -1280 to 0.
    EXPECT_EQ(c->screenFrame(), screens[1].frame);
    EXPECT_EQ(desk->overlays().size(), 2u);
    EXPECT_EQ(desk->overlay(Rect(100, 100, 300, 200)), a);

    screens.clear();
    desk->themeChanged();
    // With an empty list there is no first screen to fall back on, so even a frame that had an
    // overlay gets null.
    EXPECT_FALSE(desk->overlay(Rect(100, 100, 300, 200)));
}

TEST_F(DeskFixture, TitleBarColourTakesTheWallpaperTint) {
    auto a = desk->overlay(Rect(0, 0, 10, 10));
    const auto& gray = a->assets().gray;
    const double t = a->assets().tint;
    const QColor left = a->titleBarColor(Rect(0, 0, 500, 100), true);
    // Each channel is (1 - t) * grey + t * wallpaper, over 255. With t = 0.1, grey 35 and
    // wallpaper 200 that is 51.5 / 255. The tolerance is tighter than 8-bit rounding, which could
    // miss by 0.002.
    EXPECT_NEAR(left.redF(), ((1 - t) * gray[0] + t * 200) / 255, 1e-4);
    EXPECT_NEAR(left.blueF(), ((1 - t) * gray[2] + t * 50) / 255, 1e-4);
    const QColor black = a->titleBarColor(Rect(1000, 0, 100, 100), true);
    EXPECT_NEAR(black.greenF(), (1 - t) * gray[1] / 255, 1e-4)
        << "off the picture: grey darkened by the tint";
    // The false switches the tint off, so the coloured half of the picture has no effect.
    const QColor plain = a->titleBarColor(Rect(0, 0, 500, 100), false);
    EXPECT_NEAR(plain.redF(), gray[0] / 255, 1e-4);
    auto b = desk->overlay(Rect(2000, 0, 10, 10));
    EXPECT_NEAR(b->titleBarColor(Rect(2000, 0, 100, 100), true).redF(), gray[0] / 255, 1e-4) << "no map";
}

TEST_F(DeskFixture, MapEntriesSheetAndBackdrop) {
    auto w1 = desk->makeEmulatedWindow();
    auto w2 = desk->makeEmulatedWindow();
    auto w3 = desk->makeEmulatedWindow();
    w1->setFrame(Rect(10, 10, 200, 150), false);
    w2->setFrame(Rect(300, 10, 200, 150), false);
    w3->setFrame(Rect(600, 10, 200, 150), false);
    w2->apply({false, true, false});
    // The two opacities sit on either side of the cut-off: 0.001 is left out of the map although
    // w1 is shown, 0.002 is kept. With w3 hidden, one entry remains.
    w1->setOpacity(0.001);
    w2->setOpacity(0.002);
    for (auto& w : {w1, w2, w3}) w->showOnTop();
    w3->hideWindow();
    const auto entries = desk->mapEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].frame, Rect(300, 10, 200, 150));
    EXPECT_FLOAT_EQ(entries[0].alpha, 0.002f);
    EXPECT_EQ(entries[0].radius, 0) << "untitled";

    auto overlay = desk->overlay(Rect(10, 10, 1, 1));
    EXPECT_TRUE(overlay->sheet()->isHidden());
    desk->setSheetOn(true);
    EXPECT_FALSE(overlay->sheet()->isHidden());
    // Turning the sheet on moves the window's piece into the overlay's mask and hides its picture
    // layer; turning it off has to undo both, or the window would stay blank.
    EXPECT_EQ(w2->sheetPiece()->superlayer(), overlay->sheetMask().get());
    EXPECT_TRUE(w2->imageLayer()->isHidden());
    EXPECT_EQ(w2->sheetPiece()->frame(), w2->contentRect(w2->frame()));
    desk->setSheetOn(false);
    EXPECT_EQ(w2->sheetPiece()->superlayer(), nullptr);
    EXPECT_FALSE(w2->imageLayer()->isHidden());

    // The backdrop blur needs a glass skin, the blur and no light mode.
    QImage pic(400, 200, QImage::Format_ARGB32_Premultiplied);
    pic.fill(Qt::blue);
    desk->setBackdrop(pic, Rect(0, 0, 1920, 1080));
    EXPECT_FALSE(desk->backdropBlur()) << "no skin";
    WindowSkin glass;
    glass.style = WindowSkin::Style::glass;
    desk->setSkin(glass);
    desk->setPerformance(true);
    // The picture is handed over again after the skin and mode change, so the check does not rely
    // on those setters redoing the blur.
    desk->setBackdrop(pic, Rect(0, 0, 1920, 1080));
    EXPECT_FALSE(desk->backdropBlur()) << "light mode";
    desk->setPerformance(false);
    desk->setBackdrop(QImage(), Rect(0, 0, 1920, 1080));
    EXPECT_FALSE(desk->backdropBlur()) << "no picture";
    desk->setBackdrop(pic, Rect(0, 0, 1920, 1080));
    ASSERT_TRUE(desk->backdropBlur());
    // The blurred copy is a quarter of the 400 by 200 picture on each side.
    EXPECT_EQ(desk->backdropBlur()->first.size(), QSize(100, 50));
    for (auto& w : {w1, w2, w3}) w->hideWindow();
}

TEST_F(DeskFixture, GlassWindowsChooseWhatIsBehindThem) {
    WindowSkin glass;
    glass.style = WindowSkin::Style::glass;
    desk->setSkin(glass);
    QImage pic(400, 200, QImage::Format_ARGB32_Premultiplied);
    pic.fill(Qt::blue);
    auto lone = desk->makeEmulatedWindow();
    lone->setFrame(Rect(10, 10, 200, 150), false);
    lone->showOnTop();
    EXPECT_EQ(lone->behind(), EmulatedWindow::Behind::camera) << "no backdrop yet";
    // Hidden before the backdrop arrives, so the next showOnTop() has to make the choice anew.
    lone->hideWindow();
    desk->setBackdrop(pic, Rect(0, 0, 1920, 1080));
    lone->showOnTop();
    EXPECT_EQ(lone->behind(), EmulatedWindow::Behind::wallpaper);
    auto over = desk->makeEmulatedWindow();
    over->setFrame(Rect(100, 100, 200, 150), false);
    over->showOnTop();
    // The windows share x 100 to 210 and y 100 to 160. Wallpaper alone would be wrong behind the
    // upper one, since the lower one shows there too.
    EXPECT_EQ(over->behind(), EmulatedWindow::Behind::camera) << "overlapping a shown window";
    EXPECT_TRUE(desk->overlapsShown(*lone));
    lone->hideWindow();
    over->hideWindow();
}

// The log names the window system and scale a look is keyed by.
TEST(DeskLook, WithoutALookTheLogNamesThisSystemAndScale) {
    testing::stageApplication();
    EmulatedDesk::Environment env;
    env.lookSources = [] {
        LayerLook::Sources s = LayerLook::Sources::current();
        s.bundled.clear();  // no shipped looks: the built-in one
        s.cacheOnly = false;
        return s;
    };
    EmulatedDesk desk(env);
    Log::enable();
    ::testing::internal::CaptureStdout();
    // Capturing has to start before the first assets() call, because the message is written while
    // the look is being resolved.
    desk.assets(1);
    desk.assets(2);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "layers: no look for X11 at 1x, using the built-in one\n"
              "layers: no look for X11 at 2x, using the built-in one\n");
}

}  // namespace
}  // namespace orvane
