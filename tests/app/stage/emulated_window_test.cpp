/*
 * Checks EmulatedWindow, a window made of layers inside an overlay. The desk creates it, and
 * showing it attaches its shadow and body to the overlay of the screen its frame is on, in the
 * lower or upper part according to its level. The tests read those layers back after changes of
 * title, chrome, level and frame, or render the overlay's root and look at pixels. Frames have y
 * pointing up, while rendered images have y pointing down.
 */
#include "app/stage/emulated_window.h"

#include <gtest/gtest.h>

#include "app/stage/emulated_desk.h"
#include "app/stage/layer_assets.h"
#include "stage_window_fakes.h"

namespace orvane {
namespace {

struct WindowFixture : ::testing::Test {
    std::vector<DeskScreen> screens{{Rect(0, 0, 1920, 1080), 1, "A", std::nullopt},
                                    {Rect(1920, 0, 1920, 1080), 1, "B", std::nullopt}};
    bool glass = false;
    std::shared_ptr<EmulatedDesk> desk;

    void SetUp() override {
        testing::stageApplication();
        EmulatedDesk::Environment env;
        env.screens = [this] { return screens; };
        // Read after the desk has been built, so a test can still set glass before it shows its
        // first window.
        env.lookSources = [this] {
            LayerLook::Sources s;
            s.glass = glass;
            return s;
        };
        desk = std::make_shared<EmulatedDesk>(env);
    }

    // Sets the frame before showing, so the window goes straight to the overlay of the right
    // screen.
    std::shared_ptr<EmulatedWindow> shown(const Rect& frame, const std::string& title = "motion#3") {
        auto w = desk->makeEmulatedWindow();
        w->setTitle(title);
        w->setFrame(frame, false);
        w->showOnTop();
        return w;
    }
};

PixelBufferRef redPicture() {
    auto b = PixelBuffer::create(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(b->row(y));
        // Opaque, so the value is the same premultiplied or not and a rendered pixel can be
        // compared exactly.
        for (int x = 0; x < 1920; ++x) row[x] = 0xffe01010;
    }
    return b;
}

TEST_F(WindowFixture, TitleNumbers) {
    auto w = desk->makeEmulatedWindow();
    // Digits at the end of the title give the number. The fallback is 1 for no digits, for a digit
    // outside ASCII (U+0663 is the Arabic-Indic three), and for a number too large for 64 bits.
    const std::pair<const char*, long long> cases[] = {{"motion#", 1},
                                                       {"motion#12", 12},
                                                       {"x129", 129},
                                                       {"motion#\u0663", 1},
                                                       {"99999999999999999999999", 1},
                                                       {"", 1}};
    for (const auto& [title, n] : cases) {
        w->setTitle(title);
        EXPECT_EQ(w->titleNumber(), n) << title;
    }
    // The cell depends on the room for the title as well as on its number, so a frame has to be
    // set before cells are compared.
    w->setFrame(Rect(100, 100, 300, 200), false);
    w->setTitle("motion#1");
    const Rect one = w->titleLayer()->contentsRect();
    // The atlas holds 128 numbered titles, so 129 wraps round: (129 - 1) % 128 = 0, the cell of 1.
    w->setTitle("motion#129");
    EXPECT_EQ(w->titleLayer()->contentsRect(), one) << "129 shares the cell of 1";
    w->setTitle("motion#2");
    EXPECT_NE(w->titleLayer()->contentsRect(), one);
}

TEST_F(WindowFixture, ChromeClearAndUntitled) {
    auto w = shown(Rect(100, 100, 300, 200));
    const double bar = w->overlay()->assets().atlas.titleBarHeight;
    // The bar comes off the height and the origin stays, because y points up and the bar is at the
    // top. A bar of 28 would leave 172 of 200; frameRect() goes the other way, from 100 to 128.
    EXPECT_EQ(w->contentRect(Rect(0, 0, 300, 200)), Rect(0, 0, 300, 200 - bar));
    EXPECT_EQ(w->frameRect(Rect(0, 0, 300, 100)), Rect(0, 0, 300, 100 + bar));
    EXPECT_EQ(w->body()->borderWidth(), 1);
    EXPECT_TRUE(w->body()->backgroundColor().isValid());
    EXPECT_FALSE(w->shadowLayer()->isHidden());
    EXPECT_EQ(w->body()->cornerRadius(), 12);

    // The third flag makes the window clear: border, fills, shadow and separator go, but the bar's
    // height is still reserved, so the contents do not jump.
    w->apply({true, true, true});
    EXPECT_EQ(w->body()->borderWidth(), 0);
    EXPECT_FALSE(w->body()->backgroundColor().isValid());
    EXPECT_FALSE(w->imageLayer()->backgroundColor().isValid());
    EXPECT_TRUE(w->shadowLayer()->isHidden());
    EXPECT_TRUE(w->separator()->isHidden());
    EXPECT_EQ(w->contentRect(Rect(0, 0, 300, 200)), Rect(0, 0, 300, 200 - bar)) << "the bar keeps its room";

    // Without a title there is no bar to subtract and no rounding, and the picture covers the
    // whole frame.
    w->apply({false, true, false});
    EXPECT_TRUE(w->lightsLayer()->isHidden());
    EXPECT_TRUE(w->titleLayer()->isHidden());
    EXPECT_EQ(w->body()->cornerRadius(), 0);
    EXPECT_EQ(w->imageLayer()->frame(), Rect(0, 0, 300, 200));
    EXPECT_EQ(w->contentRect(Rect(0, 0, 300, 200)), Rect(0, 0, 300, 200));
    // Lower than a title bar, yet returned unchanged, since nothing is taken off an untitled
    // window.
    EXPECT_EQ(w->contentRect(Rect(0, 0, 300, 10)).height(), 10);
    w->setHasShadow(false);
    EXPECT_TRUE(w->shadowLayer()->isHidden());
    w->hideWindow();
}

TEST_F(WindowFixture, LevelsAndOrdering) {
    auto a = shown(Rect(100, 100, 300, 200));
    auto b = shown(Rect(150, 150, 300, 200));
    auto overlay = a->overlay();
    // Sublayers run from back to front, so the last one is on top.
    EXPECT_EQ(overlay->lower()->sublayers().back(), b->body());
    a->showOnTop();
    EXPECT_EQ(overlay->lower()->sublayers().back(), a->body()) << "showing it again puts it on top";
    // Showing a visible window again moves its two layers instead of adding them a second time.
    EXPECT_EQ(overlay->lower()->sublayers().size(), 4u) << "shadow and body of each";

    a->setLevel(WindowLevel{4});
    // Body and shadow change parent together; a shadow left in the lower part would be out of step
    // with its window.
    EXPECT_EQ(a->body()->superlayer(), overlay->upper().get());
    EXPECT_EQ(a->shadowLayer()->superlayer(), overlay->upper().get());
    a->hideWindow();
    EXPECT_EQ(a->body()->superlayer(), nullptr);
    a->hideWindow();  // hidden: nothing
    EXPECT_FALSE(a->isVisible());
    a->setLevel(WindowLevel::floating);
    EXPECT_EQ(a->body()->superlayer(), nullptr) << "a hidden window only stores its level";
    // Only b is still shown, so it alone counts as a tile.
    EXPECT_EQ(desk->tiles().size(), 1u);
    b->hideWindow();
    EXPECT_TRUE(desk->tiles().empty());
}

TEST_F(WindowFixture, MovingAcrossScreensAdoptsTheOtherOverlay) {
    auto w = shown(Rect(100, 100, 300, 200));
    auto first = w->overlay();
    const Rect image = w->imageLayer()->frame();
    // x = 2100 is on B, which starts at 1920, so the body lands at 2100 - 1920 = 180 in B's
    // overlay. The picture layer is placed relative to the body and must not move.
    w->setFrame(Rect(2100, 100, 300, 200), false);
    ASSERT_NE(w->overlay(), first);
    EXPECT_EQ(w->body()->superlayer(), w->overlay()->lower().get());
    EXPECT_EQ(w->body()->frame(), Rect(180, 100, 300, 200)) << "in the overlay's own coordinates";
    EXPECT_EQ(w->imageLayer()->frame(), image);
    w->hideWindow();
}

TEST_F(WindowFixture, LeadingTitleThatDoesNotFitHasNoFrame) {
    glass = true;
    // The leading title starts at x = 84, which leaves at most 16 of 100 points, too little for
    // even the shortest form. At a width of 400 the start is the same and the title fits.
    auto w = shown(Rect(100, 100, 100, 80));
    EXPECT_TRUE(w->overlay()->assets().shape.titleLeading.value_or(false));
    EXPECT_EQ(w->titleLayer()->frame(), Rect());
    w->setFrame(Rect(100, 100, 400, 80), false);
    EXPECT_EQ(w->titleLayer()->frame().minX(), 84);
    EXPECT_GT(w->titleLayer()->frame().width(), 10);
    w->hideWindow();
}

TEST_F(WindowFixture, DrawsPictureChromeAndShadow) {
    auto w = shown(Rect(200, 300, 400, 300));
    const PixelBufferRef picture = redPicture();
    w->setImageContents(picture);
    w->showImageRect(Rect(0.1, 0.1, 0.2, 0.2));
    // The rectangle is given with y down and stored with y up: 1 - 0.1 - 0.2 = 0.7.
    EXPECT_EQ(w->imageContentsRect(), Rect(0.1, 0.7, 0.2, 0.2));
    EXPECT_EQ(w->imageContents(), picture);

    const QImage img = LayerRenderer::renderImage(*w->overlay()->root(), 1920, 1080);
    // Picture coordinates: y down from the screen top (1080).
    const int top = 1080 - 600;
    EXPECT_EQ(img.pixel(400, top + 150), 0xffe01010u) << "the picture";
    const QRgb bar = img.pixel(400, top + 10);
    EXPECT_EQ(qAlpha(bar), 255);
    EXPECT_NEAR(qRed(bar), 35, 3) << "the title bar grey";
    EXPECT_LT(qAlpha(img.pixel(200, top)), 60) << "rounded top-left corner: only the shadow there";
    // The built-in shadow reaches 48 points beyond the frame, so 10 below the window is inside it
    // and 60 is past its end.
    EXPECT_GT(qAlpha(img.pixel(400, top + 300 + 10)), 20) << "the shadow below";
    EXPECT_EQ(qAlpha(img.pixel(400, top + 300 + 60)), 0) << "beyond the shadow";

    w->setOpacity(0.5);
    const QImage faded = LayerRenderer::renderImage(*w->overlay()->root(), 1920, 1080);
    // Half of 255 is 127.5. The shadow picture is empty beneath the body, so it adds nothing to
    // this alpha.
    EXPECT_NEAR(qAlpha(faded.pixel(400, top + 150)), 128, 2);

    // The flight look has to match what is on screen: same bar height, full window width, same
    // radius, and the very same picture buffer.
    const FlightLook look = w->flightLook();
    EXPECT_EQ(look.titleHeight, w->overlay()->assets().atlas.titleBarHeight);
    EXPECT_EQ(look.titleBar.width(), 400);
    EXPECT_EQ(look.radius, 12);
    EXPECT_TRUE(look.shadow);
    EXPECT_EQ(look.contents, picture);
    w->hideWindow();
}

// No window wears a look of its own for being in front: the titles of windows behind others
// are as strong as the frontmost one's, whatever the order they were shown and raised in.
TEST_F(WindowFixture, WindowsBehindOthersLookLikeTheFrontOne) {
    auto back = shown(Rect(100, 100, 300, 200), "motion#1");
    auto front = shown(Rect(150, 150, 300, 200), "motion#2");
    // Puts back above front within the lower part; the next line then lifts front to the upper
    // part, so both orders have occurred before the titles are compared.
    back->showOnTop();
    front->setLevel(WindowLevel{4});
    for (const auto* w : {back.get(), front.get()}) EXPECT_EQ(w->titleLayer()->opacity(), 1.0);
    EXPECT_EQ(back->body()->backgroundColor(), front->body()->backgroundColor());
}

}  // namespace
}  // namespace orvane
