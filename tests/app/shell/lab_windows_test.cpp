// How the shell drives the preview window and the glyph layer through modes, frames and pause.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>

#include "app/lab/effect_preview.h"
#include "app/lab/glyph_layer.h"
#include "app/model/app_screen.h"
#include "app/shell/app_controller.h"
#include "platform/camera/camera_device_fake.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/shell/lab_shell_fixture.h"

namespace orvane {
namespace {

// Nothing is painted into the buffer, so two frames of one size differ only in the buffer they
// hold. The picture checks below rely on that to tell camera from effect.
Frame solid(int width, int height) { return Frame(PixelBuffer::create(width, height)); }

// Builds what the frame loop hands on for one frame. The map may be empty or lack the chosen
// effect, and the tests use both cases to see what a window falls back on.
FrameDelivery::Delivery delivery(Frame camera, std::map<EffectKind, Frame> effects) {
    FrameDelivery::Delivery d;
    d.frame = std::move(camera);
    d.effects = EffectOutput{std::move(effects), 1.0, {}};
    return d;
}

// The accessors dereference what the controller returns, so they need a controller that has
// already made both windows.
class LabWindowsShell : public testing::LabShellFixture {
protected:
    EffectPreview& preview() { return *controller->preview(); }
    GlyphLayer& glyphs() { return *controller->glyphLayer(); }
    // Copies the current settings, changes one field and sets the whole value back, so an effect
    // or other look chosen earlier in the test survives.
    void setLayout(GlyphSettings::Layout layout) {
        MotionSettings look = model().motion();
        look.effects.glyphs.layout = layout;
        model().setMotion(look);
    }
};

TEST_F(LabWindowsShell, PreviewShowsTheChosenEffectAndComesBackAfterTheUserClosedIt) {
    EXPECT_FALSE(preview().isVisible()) << "made hidden";
    MotionSettings look = model().motion();
    // Chosen before the mode changes, so the window's first frame already has an effect to look
    // for.
    look.effects.effect = "dither";
    model().setMotion(look);
    model().setMode(AppModel::Mode::preview);
    ASSERT_TRUE(preview().isVisible());
    EXPECT_FALSE(glyphs().isVisible());

    // Equal sizes on purpose: a wrong pick shows up as a different frame, not as a different size.
    const Frame camera = solid(64, 36), dither = solid(64, 36), other = solid(64, 36);
    controller->frameLoop().handle(delivery(camera, {{EffectKind::dither, dither}}));
    EXPECT_EQ(preview().picture(), dither);
    // A frame without the chosen effect's output shows the camera.
    controller->frameLoop().handle(delivery(camera, {{EffectKind::crt, other}}));
    EXPECT_EQ(preview().picture(), camera);

    // The user's close pauses the application; resuming in preview shows the window again.
    controller->frameLoop().handle(delivery(camera, {{EffectKind::dither, dither}}));
    preview().window()->close();
    EXPECT_TRUE(controller->paused());
    EXPECT_TRUE(model().paused());
    // The close leaves the mode alone, which is why resuming is enough to bring the window back.
    EXPECT_EQ(model().mode(), AppModel::Mode::preview);
    EXPECT_FALSE(preview().isVisible());
    EXPECT_FALSE(preview().picture());
    controller->setPaused(false);
    EXPECT_TRUE(preview().isVisible());

    // A pause from elsewhere hides it too and clears its picture.
    controller->frameLoop().handle(delivery(camera, {}));
    // The frame delivered just before gives the window a picture, otherwise the check for an empty
    // one would pass without any clearing.
    controller->setPaused(true);
    EXPECT_FALSE(preview().isVisible());
    EXPECT_FALSE(preview().picture());
    controller->setPaused(false);

    // Any other mode hides it and drops its picture.
    controller->frameLoop().handle(delivery(camera, {}));
    model().setMode(AppModel::Mode::motion);
    EXPECT_FALSE(preview().isVisible());
    EXPECT_FALSE(preview().picture());
    // A pause and resume in motion mode: the resume must look at the mode, not at whether the
    // preview was once open.
    controller->setPaused(true);
    controller->setPaused(false);
    EXPECT_FALSE(preview().isVisible()) << "resuming shows it only in preview mode";
}

TEST_F(LabWindowsShell, MinimisingThePreviewEndsNothing) {
    model().setMode(AppModel::Mode::preview);
    ASSERT_TRUE(preview().isVisible());
    preview().window()->setWindowState(Qt::WindowMinimized);
    // Delivers the events posted by the state change, so that a wrong reaction to minimising would
    // have happened before the checks.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(controller->paused());
    EXPECT_EQ(model().mode(), AppModel::Mode::preview);
    const Frame camera = solid(64, 36);
    controller->frameLoop().handle(delivery(camera, {}));
    EXPECT_EQ(preview().picture(), camera) << "the picture goes on for the restore";
    // A pause and a resume bring the window back restored.
    controller->setPaused(true);
    controller->setPaused(false);
    EXPECT_TRUE(preview().isVisible());
    EXPECT_FALSE(preview().window()->isMinimized());
}

TEST_F(LabWindowsShell, GlyphLayerShowsTheCollageAndScreenGlyphsUntilPaused) {
    model().setMode(AppModel::Mode::collage);
    ASSERT_TRUE(glyphs().isVisible());
    EXPECT_FALSE(preview().isVisible());

    // The picture is 16:9 and the stage 16:10. Filling 1440 × 900 scales it by 900/1080 to 1600 ×
    // 900 and cuts 160 columns; showing it whole scales it by 0.75 to 1440 × 810 and leaves 90
    // rows bare. Auto fit is expected to fill here.
    const Frame camera = solid(1920, 1080), collage = solid(1920, 1080);
    controller->frameLoop().handle(delivery(camera, {{EffectKind::collage, collage}}));
    EXPECT_EQ(glyphs().picture(), collage);
    EXPECT_TRUE(glyphs().fills()) << "auto fit of 1920 × 1080 on 1440 × 900";
    // The new fit is checked after another delivery, since the frame is what carries it to the
    // layer.
    model().setFit(CoverMapping::Fit::whole);
    controller->frameLoop().handle(delivery(camera, {{EffectKind::collage, collage}}));
    EXPECT_FALSE(glyphs().fills()) << "the user's fit is passed on";
    // No collage in this frame: the panel is cleared.
    controller->frameLoop().handle(delivery(camera, {{EffectKind::glyphs, solid(8, 8)}}));
    EXPECT_FALSE(glyphs().picture());

    controller->frameLoop().handle(delivery(camera, {{EffectKind::collage, collage}}));
    controller->setPaused(true);
    EXPECT_FALSE(glyphs().isVisible());
    EXPECT_FALSE(glyphs().picture());
    // Nothing re-applied while paused brings it back.
    setLayout(GlyphSettings::Layout::screen);
    EXPECT_FALSE(glyphs().isVisible());
    controller->setPaused(false);
    EXPECT_TRUE(glyphs().isVisible());

    // Glyphs mode uses the panel only when the glyphs cover the screen.
    setLayout(GlyphSettings::Layout::windows);
    model().setMode(AppModel::Mode::glyphs);
    EXPECT_FALSE(glyphs().isVisible());
    // The layout change alone has to show the panel, with no change of mode.
    setLayout(GlyphSettings::Layout::screen);
    EXPECT_TRUE(glyphs().isVisible());
    const Frame glyph = solid(1920, 1080);
    // Both outputs are present, so the mode must decide which one is shown.
    controller->frameLoop().handle(
        delivery(camera, {{EffectKind::collage, collage}, {EffectKind::glyphs, glyph}}));
    EXPECT_EQ(glyphs().picture(), glyph);

    model().setMode(AppModel::Mode::motion);
    EXPECT_FALSE(glyphs().isVisible());
    EXPECT_FALSE(glyphs().picture());
}

TEST_F(LabWindowsShell, AStageMoveTakesBothToTheNewScreenAsAtCreation) {
    ScreenInfo other;
    other.frame = Rect(1440, 0, 1920, 1080);
    other.visibleFrame = Rect(1440, 0, 1920, 1050);
    other.name = "other";
    // The screen list is changed before the controller is told, so both agree on the new screen by
    // the time the windows move.
    screens.screens = {stage, other};
    controller->stageMoved(other);
    // The preview's place comes from its own placement rule for the new screen, turned into Qt
    // coordinates and rounded to whole pixels as a window geometry needs.
    const Rect q = AppScreen::toQt(EffectPreview::frameOn(other));
    EXPECT_EQ(preview().window()->geometry(),
              QRect(qRound(q.minX()), qRound(q.minY()), qRound(q.width()), qRound(q.height())));
    // Model coordinates run upwards and Qt's downwards. With a first screen 900 high, the top edge
    // at 0 + 1080 becomes 900 - 1080 = -180. The height is the full 1080, not the visible 1050.
    EXPECT_EQ(glyphs().window()->geometry(), QRect(1440, -180, 1920, 1080));
}

}  // namespace
}  // namespace orvane
