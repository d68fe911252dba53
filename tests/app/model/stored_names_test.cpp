/*
 * Pins the text names and the order of the enums whose choices are stored, and what unknown names
 * turn into. expectNames compares one enum's full case list with a literal list, going from case
 * to name and back. The second test covers choiceOrFallback, which returns a case even when the
 * name matches none. The literal lists are meant to disagree with the code when a name changes, so
 * editing one means accepting that stored values with the old name no longer match.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/model/app_mode.h"
#include "app/model/cctv_tracking_settings.h"
#include "app/model/collage_settings.h"
#include "app/model/desk_style.h"
#include "app/model/effect_kind.h"
#include "app/model/hud_data.h"
#include "app/model/light_settings.h"
#include "app/model/optimization_settings.h"
#include "app/model/record_settings.h"
#include "app/model/sound_classifier_choice.h"
#include "app/model/sound_lab.h"
#include "app/model/window_kind.h"
#include "app/model/window_theme.h"
#include "core/sound/test_signal.h"
#include "core/window/blob_patch.h"
#include "core/window/cover_mapping.h"
#include "core/window/window_geometry.h"
#include "core/window/window_lifecycle.h"

namespace orvane {
namespace {

// The names are what the settings files, the user defaults and the command line hold: a
// changed or reordered name loses a stored choice.
template <class E>
void expectNames(std::vector<std::string_view> names) {
    // The checks below run for many enums, so the first name is added to each failure message to
    // tell which list broke. It needs a list that is not empty.
    SCOPED_TRACE(names.front());
    const auto cases = allCases<E>();
    // A fatal check, because the loop indexes cases by the length of names. It leaves just this
    // call, so the remaining lists are still compared.
    ASSERT_EQ(cases.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Underlying values must run without gaps from the first case, in list order. The
        // subtraction is unsigned: a case below the first wraps to a huge number and fails as
        // well.
        EXPECT_EQ(static_cast<std::size_t>(cases[i]) - static_cast<std::size_t>(cases[0]), i) << names[i];
        EXPECT_EQ(toString(cases[i]), names[i]);
        // Parsing is checked apart from toString, since a name that can be written but not read
        // back would lose the choice on the next start.
        EXPECT_EQ(parseChoice<E>(names[i]), cases[i]);
    }
}

TEST(StoredNames, StayAsTheyWere) {
    expectNames<AppMode>({"motion", "preview", "stress", "glyphs", "collage", "sound", "lab"});
    expectNames<HUDData::Level>({"off", "minimal", "compact", "detailed"});
    expectNames<HUDData::Corner>({"topLeft", "topRight", "bottomLeft", "bottomRight"});
    expectNames<RecordSettings::Stage>({"desktop", "tidy", "backdrop", "alpha"});
    expectNames<RecordSettings::Sound>({"none", "system", "microphone", "both"});
    expectNames<RecordSettings::Frame>({"full", "vertical", "square", "portrait", "wide", "free"});
    expectNames<RecordSettings::Quality>({"social", "uhd", "native"});
    expectNames<RecordSettings::Background>({"wallpaper", "color", "image"});
    expectNames<WindowTheme>({"system", "light", "dark"});
    expectNames<WindowKind>({"real", "layers"});
    // ClapSwitch's stops in stored_values_test.cpp are expected to be these same fourteen names in
    // this order, so a new case may need adding in both places.
    expectNames<EffectKind>({"nightVision", "dither", "crt", "blob", "receipt", "datamosh", "depth",
                             "datamosh2", "cctv", "slice", "glyphs", "collage", "specimen", "blobScene"});
    expectNames<DeskStyle::ID>({"today", "office98", "noughties", "glass2007"});
    expectNames<DeskStyle::Branch>({"taskbar", "menubar"});
    expectNames<CollageSettings::Style>({"asInVideo", "calm", "dense", "confetti"});
    expectNames<CollageSettings::Quality>({"exact", "fast", "light"});
    expectNames<CCTVTrackingSettings::Style>(
        {"lilac", "yellow", "salmon", "pink", "mint", "cyan", "blue", "white"});
    expectNames<LightSettings::Shape>({"ring", "fill"});
    expectNames<OptimizationSettings::Item>({"lightWindows", "camera30", "slowNets", "fade12",
                                             "noGroupOpacity", "history8", "noWidePass", "opaqueBar",
                                             "pool60"});
    expectNames<SoundLab::Scene>({"sensors", "dummy", "camera"});
    expectNames<SoundClassifierChoice>({"macos", "yamnet", "both"});
    expectNames<TestSignal::Kind>(
        {"metronome", "drums", "sweep", "swell", "speech", "bursts", "noise", "song", "quiet"});
    // The stored name is "auto", while the enumerator is spelled auto_ because auto is a C++
    // keyword.
    expectNames<CoverMapping::Fit>({"fill", "whole", "auto"});
    expectNames<WindowGeometry::StretchStyle>({"zoom", "wide"});
    expectNames<WindowLifecycle::Kind>({"motion", "face", "eye", "brow", "mouth", "nose", "ear", "hand",
                                        "body", "arm", "leg", "foot", "torso"});
    expectNames<WindowLifecycle::TitleStyle>({"brand", "kind"});
    expectNames<BlobSceneSource>({"face", "eye", "mouth", "brow", "hand", "motion", "point"});
    expectNames<BlobSceneRegionKind>({"invert", "mosaic", "shuffle", "hatch", "timeShift", "blur"});
    // The six names from "invert" to "blur" are also the region kinds above. Parsing is chosen by
    // the enum type, so the shared words do not clash, but renaming one enum's case leaves the
    // other's as it was.
    expectNames<BlobPatch::Reaction>({"burst", "flicker", "links", "invert", "mosaic", "shuffle", "hatch",
                                      "timeShift", "blur", "grow", "shake", "trail", "sparks", "flash",
                                      "sweep", "colour", "labels", "rewire"});
    expectNames<BlobPatch::Place>({"anywhere", "points", "face", "eyes", "mouth", "hands", "motion"});
    expectNames<BlobPatch::Mode>({"hits", "level"});
}

// What a stored name that matches no case reads as, where the list has a fallback.
TEST(StoredNames, UnknownNamesReadAsBefore) {
    EXPECT_EQ(choiceOrFallback<HUDData::Level>("huge"), HUDData::Level::off);
    // The fallback belongs to each enum and need not be its first case: a corner falls back to the
    // second one, topRight.
    EXPECT_EQ(choiceOrFallback<HUDData::Corner>("middle"), HUDData::Corner::topRight);
    EXPECT_EQ(choiceOrFallback<WindowTheme>("night"), WindowTheme::system);
    EXPECT_EQ(choiceOrFallback<DeskStyle::ID>("Today"), DeskStyle::ID::today);
    EXPECT_EQ(choiceOrFallback<LightSettings::Shape>("square"), LightSettings::Shape::ring);
    EXPECT_EQ(choiceOrFallback<SoundClassifierChoice>("both "), SoundClassifierChoice::both);
    EXPECT_EQ(choiceOrFallback<TestSignal::Kind>("Drums"), TestSignal::Kind::drums);
    EXPECT_EQ(choiceOrFallback<CoverMapping::Fit>("auto_"), CoverMapping::Fit::auto_);
    EXPECT_EQ(choiceOrFallback<BlobPatch::Reaction>("boom"), BlobPatch::Reaction::burst);
    EXPECT_EQ(choiceOrFallback<BlobPatch::Place>("feet"), BlobPatch::Place::anywhere);
    // Names are matched with their case: "Level" is not "level", so it reads as the fallback hits.
    EXPECT_EQ(choiceOrFallback<BlobPatch::Mode>("Level"), BlobPatch::Mode::hits);
}

}  // namespace
}  // namespace orvane
