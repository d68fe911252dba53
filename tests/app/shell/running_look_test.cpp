/*
 * Checks how a stored look and a context, above all its mode, become the settings, preview flag
 * and finder targets in force. Each case builds a RunningLook from the two and reads the result
 * directly, with no program or window started. The stored look is also the baseline for what must
 * pass through unchanged.
 */
#include "app/shell/running_look.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Mode = AppModel::Mode;

// Fields other than the mode keep the defaults of Context, so each test sets only what it is
// about.
RunningLook::Context in(Mode mode) {
    RunningLook::Context c;
    c.mode = mode;
    return c;
}

TEST(RunningLookTest, TheModeDecidesTheEffect) {
    MotionSettings look;
    look.effects.effect = "crt";
    look.effects.mixEnabled = true;
    struct Case {
        Mode mode;
        const char* effect;
        bool mix;
        bool previewing;
        CollageSettings::Backdrop backdrop;
    };
    // Motion and preview pass "crt" and its mix through; collage and glyphs put their own effect
    // in its place and switch the mix off. Only collage takes the desktop as backdrop.
    for (const Case& c : {Case{Mode::motion, "crt", true, false, CollageSettings::Backdrop::camera},
                          Case{Mode::collage, "collage", false, true, CollageSettings::Backdrop::desktop},
                          Case{Mode::glyphs, "glyphs", false, false, CollageSettings::Backdrop::camera},
                          Case{Mode::preview, "crt", true, true, CollageSettings::Backdrop::camera}}) {
        const RunningLook r(look, in(c.mode));
        EXPECT_EQ(r.settings().effects.effect, c.effect);
        EXPECT_EQ(r.settings().effects.mixEnabled, c.mix);
        EXPECT_EQ(r.previewing(), c.previewing);
        EXPECT_EQ(r.settings().effects.collage.backdrop, c.backdrop);
    }
    // Glyphs without windows show in the preview.
    RunningLook::Context noWindows = in(Mode::glyphs);
    noWindows.showsWindows = false;
    EXPECT_TRUE(RunningLook(look, noWindows).previewing());
}

TEST(RunningLookTest, StemsHeardTriggerTheRolesAndTheInkFollowsTheAppearance) {
    MotionSettings look;
    look.effects.effect = "crt";
    RunningLook::Context c = in(Mode::sound);
    c.stemsInput = true;
    c.darkTheme = false;
    const RunningLook r(look, c);
    // The whole set is compared: "roles" must stand alone.
    EXPECT_EQ(r.settings().sound.triggers, std::set<std::string>{"roles"});
    EXPECT_EQ(r.settings().effects.effect, "none");
    EXPECT_EQ(r.settings().effects.glyphs.ink, GlyphSettings::Ink::dark);
    // A test signal from the command line keeps the look's own triggers.
    c.signal = true;
    // The stems input is still on here, so the signal has to outrank it.
    EXPECT_EQ(RunningLook(look, c).settings().sound.triggers, look.sound.triggers);
    // Modes that do not hear leave the triggers alone.
    c = in(Mode::motion);
    c.stemsInput = true;
    EXPECT_EQ(RunningLook(look, c).settings().sound.triggers, look.sound.triggers);
}

TEST(RunningLookTest, TheSwarmAndTheLabRestThePartFinder) {
    MotionSettings look;
    look.face = true;
    // The look asks for faces, so their absence comes from the mode; motion below is the
    // counterpart.
    for (Mode mode : {Mode::stress, Mode::lab}) {
        const auto t = RunningLook(look, in(mode)).targets();
        EXPECT_FALSE(t.faces);
        EXPECT_TRUE(t.parts.empty());
    }
    EXPECT_TRUE(RunningLook(look, in(Mode::motion)).targets().faces);
    // The smaller number wins, and no second number leaves the first as it is: 300 with 40 gives
    // 40, 30 with 40 gives 30.
    EXPECT_EQ(RunningLook::windowLimit(300, std::nullopt), 300);
    EXPECT_EQ(RunningLook::windowLimit(300, 40), 40);
    EXPECT_EQ(RunningLook::windowLimit(30, 40), 30);
}

}  // namespace
}  // namespace orvane
