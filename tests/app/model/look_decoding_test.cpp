/*
 * Pins down how a stored look reads back: which values survive, which turn into a fallback and
 * which make the whole read fail. The table test changes one value of the encoded default look
 * through a JSON pointer, decodes the result and encodes it again, so a row checks both directions
 * at once. The round-trip tests start from a look in memory and compare the decoded copy with it.
 * The choice tests go one level lower and check the string conversion of the option enums without
 * a look around them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "app/model/motion_settings.h"
#include "app/model/settings_fields.h"

using namespace orvane;

namespace {

// The encoded default look with one value replaced (or removed when `value` is none).
Json lookWith(const std::string& pointer, const std::optional<Json>& value) {
    // A complete encoded look is the base because decode requires its keys. A small hand-written
    // object would fail for its missing keys and hide what the row is about.
    Json j = MotionSettings().encode();
    const Json::json_pointer p(pointer);
    // Indexing by pointer creates a key that is not there, so a misspelled pointer raises no error
    // here. It shows up later, as a decode that succeeds where a failure was expected or as an
    // `at` that throws. Removal goes through the parent with a string key, so it suits members of
    // objects and not elements of arrays.
    if (value)
        j[p] = *value;
    else
        j[p.parent_pointer()].erase(p.back());
    return j;
}

// One stored value and what must become of it. A missing key and a JSON null are different inputs:
// the first is written std::nullopt, the second nullptr, which becomes a Json value that is
// present.
struct Row {
    std::string pointer;
    std::optional<Json> stored;    // none: the key is missing
    std::optional<Json> readBack;  // none: the whole look fails to read
};

// Every stored option list with its fallback, the cases stored as "none", numbers taken as
// they are, and wrong types anywhere failing the whole look.
const Row kRows[] = {
    // Fallbacks: a string that names no case reads as the list's fallback.
    {"/effects/scope", "whole", "frame"},
    {"/effects/mixRest", "none", "original"},
    {"/effects/nightVision/phosphor", "amber", "green"},
    {"/effects/nightVision/phosphor", "White", "green"},
    {"/effects/dither/pattern", "bayer", "grid"},
    {"/effects/dither/palette", "white", "bw"},
    {"/effects/crt/mode", "", "screen"},
    {"/effects/crt/palette", "colour", "cyan"},
    {"/effects/crt/mask", "off", "slot"},
    {"/effects/blob/color", "", "white"},
    {"/effects/blob/lines", "off", "near"},
    {"/effects/blob/labels", "off", "coords"},
    {"/effects/blob/grade", "natural", "none"},
    {"/effects/receipt/layout", "Full", "receipt"},
    {"/effects/collage/view", "", "result"},
    {"/effects/collage/mask", "depth", "frame"},
    {"/effects/collage/order", "", "largeOnTop"},
    {"/effects/collage/pick", "random", "place"},
    {"/effects/collage/fit", "", "keep"},
    {"/effects/collage/backdrop", "", "camera"},
    {"/effects/glyphs/layout", "", "windows"},
    {"/effects/glyphs/show", "faces", "people"},
    {"/effects/glyphs/characters", "emoji", "letters"},
    {"/effects/glyphs/colour", "", "camera"},
    {"/effects/glyphs/tint", "red", "green"},
    {"/effects/glyphs/ink", "automatic", "auto"},
    {"/effects/cctv/palette", "orange", "lilac"},
    {"/effects/cctv/second", "", "blue"},
    {"/effects/cctv/labels", "", "snake"},
    {"/effects/cctv/font", "serif", "mono"},
    {"/effects/specimen/look", "", "stipple"},
    {"/effects/specimen/palette", "cream", "auto"},
    {"/effects/specimen/height", "", "brightness"},
    {"/effects/specimen/outline", "off", "auto"},
    {"/effects/specimen/labels", "off", "auto"},
    {"/effects/blobScene/look", "disco", "surveillance"},
    {"/effects/crtGuest/palette", "", "cyan"},
    {"/effects/crtGuest/beam", "", "gaussian"},
    {"/effects/crtGuest/mask", "off", "cgwg"},
    {"/windowTitles", "window", "brand"},
    {"/sound/rest", "silence", "eyesMouth"},

    // Cases stored under "none" (and only "none" reads back as them).
    {"/effects/crt/mask", "none", "none"},
    {"/effects/blob/lines", "none", "none"},
    {"/effects/blob/labels", "none", "none"},
    {"/effects/blob/grade", "none", "none"},
    {"/effects/specimen/outline", "none", "none"},
    {"/effects/specimen/labels", "none", "none"},
    {"/effects/crtGuest/mask", "none", "none"},

    // Kind strings are kept as they are, known or not.
    {"/effects/effect", "Crt", "Crt"},
    {"/effects/mixPool", Json::array({"dither", "retired"}), Json::array({"dither", "retired"})},

    // Numbers are never clamped; integers written as whole doubles are integers.
    {"/effects/nightVision/gain", 5, 5.0},
    {"/effects/crt/lines", 1000, 1000.0},
    {"/effects/datamosh/blockSize", 4, 4.0},
    {"/effects/slice/angle", 180, 180.0},
    {"/effects/blob/points", 12.5, 12.5},
    {"/sensitivity", -1e300, -1e300},
    {"/maxWindows", 2.0, 2},
    {"/maxWindows", 1e12, 1000000000000},
    {"/sound/zones", Json::array({-1, 9000000000}), Json::array({-1, 9000000000})},
    {"/effects/glyphs/phrase", "", ""},
    {"/effects/blobScene/patches", Json::array(), Json::array()},

    // A wrong JSON type anywhere fails the whole look.
    {"/effects/crt", "crt", std::nullopt},
    {"/effects/scope", 1, std::nullopt},
    {"/effects/crt/mask", nullptr, std::nullopt},
    {"/effects/blob/grade", Json::object(), std::nullopt},
    {"/effects/depth/invert", 1, std::nullopt},
    {"/effects/datamosh2/anchor", "0.03", std::nullopt},
    {"/effects/nightVision/autoGain", "true", std::nullopt},
    {"/effects/mixPool", Json::array({"crt", 3}), std::nullopt},
    {"/effects/mixPool", "crt", std::nullopt},
    {"/effects/mixChances/crt", "0.5", std::nullopt},
    {"/effects/collage/hidden", Json::object(), std::nullopt},
    {"/effects/glyphs/phrase", 5, std::nullopt},
    {"/effects/blobScene/patches", Json::object(), std::nullopt},
    {"/effects/blobScene/patches/0/amount", "loud", std::nullopt},
    {"/sound/zones", Json::array({0, 1.5}), std::nullopt},
    {"/sound/analysis", true, std::nullopt},
    {"/sound/roles", "standard", std::nullopt},
    {"/sound/roles/effects", Json::array(), std::nullopt},
    {"/merge", 1.5, std::nullopt},
    {"/maxWindows", 1e19, std::nullopt},
    {"/motion", 1, std::nullopt},
    {"/parts", Json::array({"eye", false}), std::nullopt},
    {"/stretchStyle", "tall", std::nullopt},
    {"/stretchStyle", "Wide", std::nullopt},

    // Every key is required once the defaults have been merged in.
    {"/effects/crt/roll", std::nullopt, std::nullopt},
    {"/sound/onBeat", std::nullopt, std::nullopt},
    {"/shadows", std::nullopt, std::nullopt},
};

// Runs the rows one by one. The first puts "whole" at /effects/scope; decode does not know that
// string and takes the fallback, and encode then writes "frame", which is what the row expects.
TEST(LookDecoding, StoredFormsTable) {
    for (const Row& row : kRows) {
        // The assertions below are shared by the rows, so a failure needs this trace to tell which
        // pointer and value it belongs to.
        SCOPED_TRACE(row.pointer + " = " + (row.stored ? row.stored->dump() : "(missing)"));
        auto look = MotionSettings::decode(lookWith(row.pointer, row.stored));
        // For these rows the failed decode is the whole expectation, and there is no look to
        // encode afterwards.
        if (!row.readBack) {
            EXPECT_FALSE(look.ok());
            continue;
        }
        // The look is dereferenced next, so an unexpected failure has to end the test here. The
        // rows after it are then not run.
        ASSERT_TRUE(look.ok()) << look.error().describe();
        // Reading the value out of a fresh encoding, by the same pointer, spares the loop from
        // knowing which struct field stands behind it.
        const Json again = look->encode().at(Json::json_pointer(row.pointer));
        EXPECT_EQ(again, *row.readBack);
        // JSON numbers compare equal across types, so 5 == 5.0 would pass the check above. The
        // type check makes the integer 5 stored as the night vision gain come back as the floating
        // 5.0, and the 2.0 stored for maxWindows come back as the integer 2. For arrays it
        // compares the outer type only, not the types of the elements.
        EXPECT_EQ(again.type(), row.readBack->type());
    }
}

// The error path is written from the root `$` with dots between the keys, unlike the slash form
// used to place the value.
TEST(LookDecoding, FailureNamesWhereTheLookWentWrong) {
    auto look = MotionSettings::decode(lookWith("/effects/datamosh2/anchor", "0.03"));
    ASSERT_FALSE(look.ok());
    EXPECT_EQ(look.error().path, "$.effects.datamosh2.anchor");
}

// The table leans on this: if the untouched default look did not decode, rows that expect a
// failure would pass for the wrong reason.
TEST(LookDecoding, DefaultLookRoundTrips) {
    const MotionSettings defaults;
    auto back = MotionSettings::decode(defaults.encode());
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(*back, defaults);
}

// Moves fields of many shapes away from their defaults, so that a field which is not written, or
// not read, comes back with another value and breaks the final comparison.
TEST(LookDecoding, ChangedLookRoundTrips) {
    MotionSettings look;
    look.parts = {"eye", "mouth", "tail"};
    // The default look has 13 stretch targets. An emptied set must come back empty and not be
    // filled up again from the defaults.
    look.stretchTargets = {};
    look.stretchStyle = WindowGeometry::StretchStyle::zoom;
    look.windowTitles = WindowLifecycle::TitleStyle::kind;
    look.merge = 0;
    look.effects.effect = "glyphs";
    look.effects.mixPool = {"crt", "crt", "unknown"};
    look.effects.mixChances = {{"crt", 0.5}, {"other", 2.0}};
    // The table above reads the string "off" as the fallback "slot", so this case survives only
    // because it is stored under a different string, "none".
    look.effects.crt.mask = CRTSettings::Mask::off;
    look.effects.crtGuest.beamCenter = 7.25;
    look.effects.crtGuest.mask = CRTGuestSettings::Mask::trinitronWide;
    look.effects.collage.hidden = {".", "telegram/cats"};
    // Non-ASCII text must come back unchanged, and the leading "~" must stay as it is, not
    // expanded to a home folder.
    look.effects.collage.folder = "~/Pictures/Мои";
    look.effects.glyphs.phrase = "";
    look.effects.glyphs.ink = GlyphSettings::Ink::dark;
    look.effects.specimen.labels = SpecimenScanSettings::Labels::off;
    look.effects.blobScene.patches.clear();
    look.sound.rest = SoundSettings::Rest::nothing;
    look.sound.zones = {-1, 7};
    // Erasing leaves the map without this role. The decoded map must lack it too, not regain an
    // entry from the defaults.
    look.sound.roles.effects.erase(InstrumentRole::hit);
    look.sound.roles.roles[Instrument::guitar] = InstrumentRole::hit;

    auto back = MotionSettings::decode(look.encode());
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(*back, look);
}

// Unknown keys are tolerated at the top level and inside nested objects alike, so a look holding
// keys that are no longer used still reads.
TEST(LookDecoding, ExtraKeysAreIgnored) {
    Json j = MotionSettings().encode();
    j["retired"] = 3;
    j["effects"]["crt"]["wobble"] = "x";
    EXPECT_TRUE(MotionSettings::decode(j).ok());
    // The tolerance is for keys, not for shape: the top value has to be an object, and even an
    // empty array fails.
    EXPECT_FALSE(MotionSettings::decode(Json::array()).ok());
}

// Every option list: stored strings are distinct and read back as their own case.
template <class E>
void expectChoiceRoundTrips() {
    std::set<std::string_view> seen;
    for (E e : allCases<E>()) {
        // insert reports false when the string was already there. Two cases sharing one stored
        // string could not both read back as themselves.
        EXPECT_TRUE(seen.insert(toString(e)).second) << toString(e);
        EXPECT_EQ(parseChoice<E>(toString(e)), e);
        EXPECT_EQ(decodeChoice<E>(encodeChoice(e)), e);
    }
    // The two layers differ on an unknown string: decodeChoice works on JSON and answers with the
    // list's fallback, while parseChoice works on plain text and answers none. Code that must
    // notice an unknown name has to use the second.
    EXPECT_EQ(decodeChoice<E>(Json("no such case")), Choice<E>::fallback);
    EXPECT_EQ(parseChoice<E>("no such case"), std::nullopt);
}

// The fold over the comma operator runs the check once for each listed type, from left to right.
template <class... E>
void expectChoicesRoundTrip() {
    (expectChoiceRoundTrips<E>(), ...);
}

// The list is written by hand, so a new option enum is covered only once its type is added here.
TEST(Choice, EveryListRoundTrips) {
    expectChoicesRoundTrip<
        EffectSettings::Scope, EffectSettings::MixRest, NightVisionSettings::Phosphor,
        DitherSettings::Pattern, DitherSettings::Palette, CRTSettings::Mode, CRTSettings::Palette,
        CRTSettings::Mask, BlobSettings::Color, BlobSettings::Lines, BlobSettings::Labels,
        BlobSettings::Grade, ReceiptSettings::Layout, CollageSettings::View, CollageSettings::Mask,
        CollageSettings::Order, CollageSettings::Pick, CollageSettings::Fit, CollageSettings::Backdrop,
        GlyphSettings::Layout, GlyphSettings::Show, GlyphSettings::Characters, GlyphSettings::Colour,
        GlyphSettings::Tint, GlyphSettings::Ink, CCTVTrackingSettings::Palette, CCTVTrackingSettings::Second,
        CCTVTrackingSettings::Labels, CCTVTrackingSettings::Font, SpecimenScanSettings::Look,
        SpecimenScanSettings::Palette, SpecimenScanSettings::Height, SpecimenScanSettings::Outline,
        SpecimenScanSettings::Labels, BlobSceneLook::Scene, CRTGuestSettings::Beam, CRTGuestSettings::Mask,
        WindowLifecycle::TitleStyle, SoundSettings::Rest>();
}

// The fallback is for unknown strings only. Another JSON type gives none, which is how a row such
// as scope = 1 in the table comes to fail the whole look. The array holding "frame" shows that a
// valid name is not unwrapped from a container.
TEST(Choice, OnlyStringsDecode) {
    for (const Json& wrong : {Json(1), Json(true), Json(nullptr), Json::object(), Json::array({"frame"})})
        EXPECT_EQ(decodeChoice<EffectSettings::Scope>(wrong), std::nullopt) << wrong.dump();
}

}  // namespace
