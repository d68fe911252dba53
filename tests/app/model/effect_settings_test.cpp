/*
 * Checks which effects are to run for given settings, what the random mix takes from its pool, and
 * how presets change some fields and leave the rest alone. Effect names stay strings in the
 * settings and become kinds when active() or mix() is called, so a name that no longer exists is
 * skipped there and does not spoil the settings. Collage and tracking presets are tested by first
 * moving other fields off their usual values, then showing that these survive.
 */
#include "app/model/effect_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/effect_kind.h"
#include "core/base/json.h"

using namespace orvane;

namespace {

TEST(EffectKind, ParsesOnlyExactStoredStrings) {
    EXPECT_EQ(kAllEffectKinds.front(), EffectKind::nightVision);
    EXPECT_EQ(kAllEffectKinds.back(), EffectKind::blobScene);
    // Every kind must survive the way to its string and back, because the string is what settings
    // keep.
    for (EffectKind k : kAllEffectKinds) EXPECT_EQ(parseChoice<EffectKind>(toString(k)), k);
    EXPECT_EQ(parseChoice<EffectKind>("datamosh2"), EffectKind::datamosh2);
    // Parsing neither trims nor ignores case: "crt " and "NightVision" both fail. "none", the
    // default effect, is not a kind, which is how it comes to run nothing.
    for (const char* none : {"none", "", "NightVision", "original", "crt "})
        EXPECT_EQ(parseChoice<EffectKind>(none), std::nullopt) << none;
    // Unlike an option list, an unknown kind is a decoding error.
    EXPECT_EQ(decodeEffectKind(Json("none")), std::nullopt);
    EXPECT_EQ(decodeEffectKind(Json(3)), std::nullopt);
    EXPECT_EQ(decodeEffectKind(encodeEffectKind(EffectKind::slice)), EffectKind::slice);
    EXPECT_EQ(title(EffectKind::crt), "CRT v2 · Lottes");
    EXPECT_EQ(title(EffectKind::glyphs), "Символы (ASCII)");
}

TEST(EffectSettings, DefaultsRunNothing) {
    const EffectSettings s;
    EXPECT_EQ(s.effect, "none");
    EXPECT_EQ(s.mixPool.size(), 14u);
    EXPECT_EQ(s.mixPool.front(), "nightVision");
    EXPECT_EQ(s.mixChances.size(), 14u);
    EXPECT_EQ(s.mixChances.at("blobScene"), 0.1);
    // The pool is full by default, yet nothing runs, because mixing is off and the effect is
    // "none". Previewing makes no difference to that.
    EXPECT_TRUE(s.active(false).empty());
    EXPECT_TRUE(s.active(true).empty());
}

TEST(EffectSettings, ActiveKinds) {
    using K = EffectKind;
    // With mixing off the pool is ignored, so crt runs alone although dither is in the pool. With
    // mixing on the pool runs, and the chosen effect joins it if it fills the rest or is being
    // previewed: depth with the pool {dither} gives dither alone under MixRest::original, and
    // dither with depth in a preview. The result does not follow the order of the pool, as glyphs,
    // crt, dither comes back as dither, crt, glyphs.
    struct Case {
        std::string effect;
        bool mix;
        EffectSettings::MixRest rest;
        std::vector<std::string> pool;
        std::vector<K> notPreviewing, previewing;
    } cases[] = {
        {"crt", false, EffectSettings::MixRest::original, {"dither"}, {K::crt}, {K::crt}},
        {"crt",
         true,
         EffectSettings::MixRest::original,
         {"glyphs", "crt", "dither"},
         {K::dither, K::crt, K::glyphs},
         {K::dither, K::crt, K::glyphs}},
        {"depth", true, EffectSettings::MixRest::original, {"dither"}, {K::dither}, {K::dither, K::depth}},
        {"depth",
         true,
         EffectSettings::MixRest::effect,
         {"dither"},
         {K::dither, K::depth},
         {K::dither, K::depth}},
        // Unknown pool entries and effects are skipped, repeats counted once.
        {"Crt", true, EffectSettings::MixRest::effect, {"blob", "retired", "blob"}, {K::blob}, {K::blob}},
    };
    for (const Case& c : cases) {
        EffectSettings s;
        s.effect = c.effect;
        s.mixEnabled = c.mix;
        s.mixRest = c.rest;
        s.mixPool = c.pool;
        EXPECT_EQ(s.active(false), c.notPreviewing) << c.effect;
        EXPECT_EQ(s.active(true), c.previewing) << c.effect;
    }
}

TEST(EffectSettings, MixTakesThePoolsKindsWithTheirChances) {
    EffectSettings s;
    s.mixEnabled = true;
    s.mixRegular = true;
    s.mixPerTrail = false;
    s.mixPool = {"crt", "misspelt", "crt"};
    // With no chances stored, crt takes the fallback 0.1. The misspelt name is dropped, and the
    // second crt falls on the same map key.
    s.mixChances = {};
    EffectMix::Settings m = s.mix();
    EXPECT_TRUE(m.enabled);
    EXPECT_TRUE(m.regular);
    EXPECT_FALSE(m.perTrail);
    EXPECT_EQ(m.chances, (std::map<std::string, double>{{"crt", 0.1}}));

    // blob has a chance but is not in the pool, so it stays out: the pool decides who takes part,
    // the chances just how often.
    s.mixChances = {{"crt", 0.5}, {"blob", 0.9}};
    EXPECT_EQ(s.mix().chances, (std::map<std::string, double>{{"crt", 0.5}}));
}

TEST(CollageSettings, DefaultMaskFollowsTheMachine) {
    // The constructor's flag says whether the machine is weak, and picks the mask; quality() is
    // then worked out from that.
    const CollageSettings weak(true), strong(false);
    EXPECT_EQ(weak.mask, CollageSettings::Mask::background);
    EXPECT_EQ(weak.quality(), CollageSettings::Quality::light);
    EXPECT_EQ(strong.mask, CollageSettings::Mask::frame);
    EXPECT_EQ(strong.quality(), CollageSettings::Quality::exact);
}

TEST(CollageSettings, QualityIsAViewOntoMaskAndDepthTrim) {
    CollageSettings s(false);
    // The mask is still frame here, but without the depth trim it no longer counts as exact. So
    // two states read as fast: this one, and the fast mask that setQuality chooses.
    s.depthTrim = false;
    EXPECT_EQ(s.quality(), CollageSettings::Quality::fast);
    s.setQuality(CollageSettings::Quality::fast);
    EXPECT_EQ(s.mask, CollageSettings::Mask::fast);

    // depthTrim was switched off above, so choosing exact after light has to leave it on again;
    // setting the mask alone would still read as fast.
    s.setQuality(CollageSettings::Quality::light);
    s.setQuality(CollageSettings::Quality::exact);
    EXPECT_EQ(s.mask, CollageSettings::Mask::frame);
    EXPECT_TRUE(s.depthTrim);
}

TEST(CollageSettings, StyledSetsOnlyTheTileFields) {
    CollageSettings s(false);
    // Values unlike those of the style, so that a field wrongly kept or wrongly overwritten shows
    // up in the comparison below.
    s.size = 0.12;
    s.scatter = 0.9;
    s.view = CollageSettings::View::mask;
    s.folder = "~/own";
    s.hidden = {"."};
    s.opacity = 0.85;
    CollageSettings calm = s.styled(CollageSettings::Style::calm);
    EXPECT_EQ(calm.size, 0.09);
    EXPECT_EQ(calm.scatter, 0.5);
    EXPECT_EQ(calm.hold, 1.0);
    EXPECT_EQ(calm.dustShare, 0.03);
    // Puts the seven tile fields back to those of s. If the two are then equal, styled() touched
    // nothing else. A field newly governed by styles must be added here too, or the comparison
    // fails.
    calm.size = s.size;
    calm.scatter = s.scatter;
    calm.clearance = s.clearance;
    calm.appear = s.appear;
    calm.disappear = s.disappear;
    calm.hold = s.hold;
    calm.dustShare = s.dustShare;
    EXPECT_EQ(calm, s);

    // The first style is the defaults of those fields.
    const CollageSettings fresh(false);
    EXPECT_EQ(fresh.styled(CollageSettings::Style::asInVideo), fresh);
    EXPECT_EQ(title(CollageSettings::Style::confetti), "Конфетти");
}

TEST(GlyphSettings, CharacterRamps) {
    EXPECT_EQ(ramp(GlyphSettings::Characters::classic), " .:-=+*#%@");
    // size() counts bytes, so a character outside ASCII would add more than one to these lengths.
    EXPECT_EQ(ramp(GlyphSettings::Characters::letters).size(), 17u);
    EXPECT_EQ(ramp(GlyphSettings::Characters::symbols).size(), 28u);
    const std::string_view fine = ramp(GlyphSettings::Characters::fine);
    EXPECT_EQ(fine.size(), 69u);
    EXPECT_EQ(fine.substr(0, 7), " .'`^\",");
    EXPECT_EQ(fine.find('\\'), std::string_view::npos);
    // The phrase itself is a field of the settings, which ramp() does not see; given this choice
    // it returns the classic ramp.
    EXPECT_EQ(ramp(GlyphSettings::Characters::phrase), ramp(GlyphSettings::Characters::classic));
    EXPECT_EQ(GlyphSettings().phrase, "такая хуйня собачка");
}

TEST(CCTVTrackingSettings, StylesSetTheirColumnsOnly) {
    CCTVTrackingSettings s;
    // The style must replace this colour, whereas the three fields set after it are not part of a
    // style and must come through unchanged.
    s.second = CCTVTrackingSettings::Second::white;
    s.blockSize = 30;
    s.hold = 1.2;
    s.crosses = false;
    s.apply(CCTVTrackingSettings::Style::salmon);
    EXPECT_EQ(s.palette, CCTVTrackingSettings::Palette::salmon);
    EXPECT_EQ(s.second, CCTVTrackingSettings::Second::blue);
    EXPECT_EQ(s.secondShare, 0.45);
    EXPECT_EQ(s.labels, CCTVTrackingSettings::Labels::caps);
    EXPECT_EQ(s.font, CCTVTrackingSettings::Font::grotesk);
    EXPECT_EQ(s.tags, 1.0);
    EXPECT_EQ(s.blockSize, 30);
    EXPECT_EQ(s.hold, 1.2);
    EXPECT_FALSE(s.crosses);

    // cyan sets the share of the second colour to 0 and leaves the colour itself alone, so black
    // stays for when the share is raised again.
    s.second = CCTVTrackingSettings::Second::black;
    s.apply(CCTVTrackingSettings::Style::cyan);
    EXPECT_EQ(s.second, CCTVTrackingSettings::Second::black);
    EXPECT_EQ(s.secondShare, 0.0);
    EXPECT_EQ(s.palette, CCTVTrackingSettings::Palette::cyan);

    for (auto style : allCases<CCTVTrackingSettings::Style>())
        EXPECT_EQ(parseChoice<CCTVTrackingSettings::Style>(toString(style)), style);
}

}  // namespace
