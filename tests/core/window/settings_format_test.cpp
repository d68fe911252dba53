/*
 * Covers three steps for stored settings held as JSON: migrate rewrites old versions, merge lays
 * stored values over the defaults, and changes names the paths where two settings differ. All
 * three are called as static functions that return their result, so the cases are independent of
 * each other and can run in any order. Most are table rows of input and expected output.
 */
#include "core/base/json.h"
#include "core/window/settings_format.h"

#include <gtest/gtest.h>

using namespace orvane;

// For versions below 2 a lifetime in seconds becomes a trail count: lifetime divided by respawn
// interval, rounded, and at least 1. So 0.6 / 0.15 gives 4, and 0.375 / 0.15 = 2.5 gives 3. The
// lifetime key goes away even when no trail can be written, as with a respawn of 0 or a quotient
// too large for an integer. Only top-level keys are touched, and a trail that is already stored
// wins.
TEST(SettingsFormat, MigrateTurnsVersionOneLifetimesIntoTrails) {
    const struct {
        const char* what;
        int version;
        Json stored;
        Json expected;
    } cases[] = {
        {"current version unchanged",
         2,
         {{"lifetime", 0.6}, {"motionTrail", 9}},
         {{"lifetime", 0.6}, {"motionTrail", 9}}},
        {"later version unchanged", 3, {{"lifetime", 0.6}}, {{"lifetime", 0.6}}},
        {"motion",
         1,
         {{"lifetime", 0.6}, {"motionRespawn", 0.15}},
         {{"motionTrail", 4}, {"motionRespawn", 0.15}}},
        {"face with the default interval", 1, {{"faceLifetime", 0.3}}, {{"faceTrail", 4}}},
        {"at least one", 1, {{"lifetime", 0.05}}, {{"motionTrail", 1}}},
        {"halves away from zero",
         1,
         {{"lifetime", 0.375}, {"motionRespawn", 0.15}},
         {{"motionTrail", 3}, {"motionRespawn", 0.15}}},
        {"integer seconds",
         1,
         {{"lifetime", 1}, {"motionRespawn", 0.25}},
         {{"motionTrail", 4}, {"motionRespawn", 0.25}}},
        {"existing trail kept", 1, {{"lifetime", 0.6}, {"motionTrail", 7}}, {{"motionTrail", 7}}},
        {"non-number lifetime dropped", 1, {{"lifetime", "long"}, {"faceLifetime", true}}, Json::object()},
        {"non-number respawn uses the default",
         1,
         {{"lifetime", 0.6}, {"motionRespawn", "x"}},
         {{"motionTrail", 4}, {"motionRespawn", "x"}}},
        {"negative quotient gives one",
         1,
         {{"lifetime", -2}, {"motionRespawn", 0.15}},
         {{"motionTrail", 1}, {"motionRespawn", 0.15}}},
        {"respawn of 0 writes no trail",
         1,
         {{"lifetime", 0.6}, {"motionRespawn", 0}},
         {{"motionRespawn", 0}}},
        {"no lifetime either", 1, {{"lifetime", 0}, {"motionRespawn", 0}}, {{"motionRespawn", 0}}},
        {"trail past the integer range writes none", 1, {{"faceLifetime", 1e300}}, Json::object()},
        {"older versions take the same step", 0, {{"lifetime", 0.6}}, {{"motionTrail", 4}}},
        {"negative versions too", -7, {{"faceLifetime", 0.3}}, {{"faceTrail", 4}}},
        {"other keys untouched",
         1,
         {{"echo", true}, {"nested", {{"lifetime", 1}}}},
         {{"echo", true}, {"nested", {{"lifetime", 1}}}}},
    };
    for (const auto& c : cases) {
        const Json migrated = SettingsFormat::migrate(c.stored, c.version);
        EXPECT_EQ(migrated, c.expected) << c.what << ": " << migrated.dump();
        // JSON equality treats 4 and 4.0 as the same, so the type needs its own check. The key is
        // tested first because reading a missing key from a const object is not allowed.
        if (migrated.contains("motionTrail")) {
            EXPECT_TRUE(migrated["motionTrail"].is_number_integer()) << c.what;
        }
    }
    // A value that is not an object comes back as it was, even for an old version.
    EXPECT_EQ(SettingsFormat::migrate(Json::array({1}), 1), Json::array({1}));
}

// Two dictionaries are merged key by key; in every other pairing the stored value replaces the
// default whole.
TEST(SettingsFormat, MergeLaysStoredOverDefaultsAtAnyDepth) {
    const Json defaults = {
        {"fade", 0.1},
        {"parts", {"eye", "mouth", "nose"}},
        {"effects", {{"effect", "none"}, {"crt", {{"mode", "screen"}, {"glow", 0.5}}}, {"mixPool", {"crt"}}}},
        {"sound", {{"rate", 90}}},
    };
    // Only glow is stored, so its neighbour mode and the other effect keys must survive from the
    // defaults.
    Json expected = defaults;
    expected["effects"]["crt"]["glow"] = 0.9;
    EXPECT_EQ(SettingsFormat::merge({{"effects", {{"crt", {{"glow", 0.9}}}}}}, defaults), expected);

    const Json stored = {
        {"parts", {"hand"}},     // a list replaces the default list whole
        {"sound", "loud"},       // so does another type
        {"fade", {{"odd", 1}}},  // a dictionary over a number wins whole
        {"unknown", 3},          // kept for the decoder to ignore
    };
    const Json merged = SettingsFormat::merge(stored, defaults);
    EXPECT_EQ(merged["parts"], Json({"hand"}));
    EXPECT_EQ(merged["sound"], "loud");
    EXPECT_EQ(merged["fade"], Json({{"odd", 1}}));
    EXPECT_EQ(merged["unknown"], 3);
    // The stored side has no effects key, so the whole default branch comes through.
    EXPECT_EQ(merged["effects"], defaults["effects"]);

    EXPECT_EQ(SettingsFormat::merge(Json::object(), defaults), defaults);
}

// Dictionaries on both sides are compared key by key, and a difference is reported at the deepest
// path, such as effects.crt.glow. A key found on one side only is named once, even if it holds a
// dictionary: other, not other.x. Lists ignore order and repeats, so 1, 2 equals 2, 1, 1. Numbers
// compare by value, but true and 1 differ, as do "1" and 1.
TEST(SettingsFormat, ChangesListsDottedPathsOfWhatDiffers) {
    const struct {
        const char* what;
        Json current;
        Json base;
        std::vector<std::string> expected;
    } cases[] = {
        {"equal", {{"a", 1}, {"b", {{"c", "x"}}}}, {{"a", 1}, {"b", {{"c", "x"}}}}, {}},
        {"lists as sets", {{"k", {1, 2}}}, {{"k", {2, 1, 1}}}, {}},
        {"lists that differ", {{"k", {1, 2}}}, {{"k", {1, 3}}}, {"k"}},
        {"1 and 1.0", {{"n", 1}, {"l", {1, 2.5}}}, {{"n", 1.0}, {"l", {1.0, 2.5}}}, {}},
        {"one side only", {{"a", 1}, {"only", 2}}, {{"a", 1}, {"other", {{"x", 1}}}}, {"only", "other"}},
        {"nested leaf",
         {{"effects", {{"crt", {{"glow", 0.5}, {"mode", "screen"}}}, {"dither", {{"size", 2}}}}}},
         {{"effects", {{"crt", {{"glow", 0.7}, {"mode", "screen"}}}, {"dither", {{"size", 2}}}}}},
         {"effects.crt.glow"}},
        {"types differ",
         {{"a", true}, {"b", {{"x", 1}}}, {"c", "1"}},
         {{"a", 1}, {"b", {1}}, {"c", 1}},
         {"a", "b", "c"}},
        {"text order",
         {{"a", {{"b", 1}}}, {"a0", 1}, {"B", 1}},
         {{"a", {{"b", 2}}}, {"a0", 2}, {"B", 2}},
         {"B", "a.b", "a0"}},
    };
    // The order of the paths is checked too. They sort by character code, so B comes before a.b,
    // and a.b before a0 because the dot is lower than the digit.
    for (const auto& c : cases) EXPECT_EQ(SettingsFormat::changes(c.current, c.base), c.expected) << c.what;
}
