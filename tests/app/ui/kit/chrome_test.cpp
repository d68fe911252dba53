/*
 * Checks rules of the kit that give plain values, so the tests need no application, widget or
 * painter. Colour tokens and text styles are resolved for a light or dark scheme, a glass look is
 * picked from a platform flag and an optional variable, and a plate's state is turned into its
 * fill, ink and scale. The look then feeds the choice of scheme for cards and plates. Tables pair
 * inputs with the expected result.
 */
#include "app/ui/kit/chrome.h"

#include <gtest/gtest.h>

#include "app/ui/kit/decorations.h"
#include "app/ui/kit/plate_button.h"

namespace orvane {
namespace {

// A row keeps its token by reference, so it must name a token that outlives the loop. Calling the
// token with a scheme gives the colour, which must match exactly.
TEST(ChromeTest, TokensHaveTheirLightAndDarkColumns) {
    struct Case {
        const ChromeToken& token;
        QColor light, dark;
    };
    for (const Case& c :
         {Case{Chrome::ink, grey(0, 1), grey(1, 1)}, Case{Chrome::inkInverse, grey(1, 1), grey(0, 1)},
          Case{Chrome::selected, grey(1, 1), grey(1, 0.2)},
          Case{Chrome::selectedShadow, grey(0, 0.12), grey(0, 0)},
          Case{Chrome::knobOff, grey(1, 1), grey(1, 0.62)},
          Case{Chrome::keyCap, grey(0, 0.22), grey(1, 0.14)},
          Case{Chrome::warningOnGlass, QColor::fromRgbF(0.76, 0.35, 0, 1),
               QColor::fromRgbF(1, 0.624, 0.039, 1)}}) {
        EXPECT_EQ(c.token(Scheme::light), c.light);
        EXPECT_EQ(c.token(Scheme::dark), c.dark);
    }
    EXPECT_EQ(Chrome::spring, (Spring{0.28, 0.86}));
    EXPECT_EQ(Chrome::morph, (Spring{0.42, 0.86}));
}

TEST(ChromeTest, TextStylesFollowTheLook) {
    // The tolerance is there because QColor keeps each channel in 16 bits, so an alpha such as
    // 0.68 does not come back exactly.
    EXPECT_NEAR(Chrome::sub(Scheme::dark, GlassLook::plate).alphaF(), 0.5, 1e-3);
    EXPECT_NEAR(Chrome::sub(Scheme::dark, GlassLook::system).alphaF(), 0.68, 1e-3);
    EXPECT_NEAR(Chrome::dim(Scheme::dark, 0.62, GlassLook::plate).alphaF(), 0.62, 1e-3);
    EXPECT_NEAR(Chrome::dim(Scheme::dark, 0.62, GlassLook::dark).alphaF(), 0.62, 1e-3);
    // In the light scheme under the system look the requested opacity has no effect: 0.3 and 0.9
    // must give one colour.
    EXPECT_EQ(Chrome::dim(Scheme::light, 0.3, GlassLook::system),
              Chrome::dim(Scheme::light, 0.9, GlassLook::system));
}

TEST(ChromeTest, TheLookIsThePlateWithoutPlatformGlass) {
    struct Case {
        bool systemGlass;
        std::optional<std::string_view> variable;
        GlassLook look;
    };
    // The platform flag comes first: without it even "system" and "dark" end as the plate. With
    // it, only "dark" and "plate" lead away from the system look; an absent, empty or unknown
    // value falls back to it.
    for (const Case& c : {Case{false, std::nullopt, GlassLook::plate},
                          Case{false, "system", GlassLook::plate}, Case{false, "dark", GlassLook::plate},
                          Case{true, std::nullopt, GlassLook::system}, Case{true, "", GlassLook::system},
                          Case{true, "System", GlassLook::system}, Case{true, "glass", GlassLook::system},
                          Case{true, "dark", GlassLook::dark}, Case{true, "plate", GlassLook::plate}}) {
        EXPECT_EQ(resolveGlassLook(c.systemGlass, c.variable), c.look) << c.variable.value_or("(none)");
    }
    // These two ask the running process instead of taking arguments, so they hold only where the
    // platform's glass is off.
    EXPECT_FALSE(SystemGlass::isOn());
    EXPECT_EQ(currentGlassLook(), GlassLook::plate);
    // A card from the bar is light only under the system look over light glass.
    EXPECT_EQ(cardScheme(false, GlassLook::plate), Scheme::dark);
    EXPECT_EQ(cardScheme(false, GlassLook::system), Scheme::light);
    EXPECT_EQ(cardScheme(true, GlassLook::system), Scheme::dark);
    EXPECT_EQ(cardScheme(true, GlassLook::dark), Scheme::dark);
    // A capsule's content keeps its scheme only untinted under the system look.
    EXPECT_EQ(plateScheme(0, GlassLook::system), std::nullopt);
    EXPECT_EQ(plateScheme(0, GlassLook::plate), Scheme::dark);
    EXPECT_EQ(plateScheme(0.3, GlassLook::system), Scheme::dark);
}

TEST(PlateLookTest, FillLabelAndScaleFollowTheState) {
    struct Case {
        bool on, pressed, hover;
        double rest;
        PlateLook look;
    };
    // Hover raises the ink to 0.11 or to 0.05 above its rest value, whichever is more: rest 0.07
    // gives 0.12 and rest 0.2 gives 0.25. A press gives 0.18 and scale 0.97, and takes the
    // selected fill away even from a plate that is on.
    for (const Case& c : {
             Case{false, false, false, 0, {false, 0, false, 1}},
             Case{false, false, true, 0, {false, 0.11, true, 1}},
             Case{false, false, true, 0.07, {false, 0.12, true, 1}},
             Case{false, false, true, 0.2, {false, 0.25, true, 1}},
             Case{false, true, true, 0.07, {false, 0.18, true, 0.97}},
             Case{true, false, false, 0, {true, 0, true, 1}},
             Case{true, false, true, 0, {true, 0.11, true, 1}},
             Case{true, true, true, 0, {false, 0.18, true, 0.97}},
         }) {
        const PlateLook got = plateLook(c.on, c.pressed, c.hover, c.rest);
        EXPECT_EQ(got.selectedFill, c.look.selectedFill);
        // Compared with a tolerance, since a sum such as 0.07 + 0.05 may differ from 0.12 in its
        // last bits.
        EXPECT_NEAR(got.inkOpacity, c.look.inkOpacity, 1e-12);
        EXPECT_EQ(got.fullInk, c.look.fullInk);
        EXPECT_DOUBLE_EQ(got.scale, c.look.scale);
    }
}

}  // namespace
}  // namespace orvane
