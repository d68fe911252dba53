/*
 * Checks the patches that tie a sound source to a visual reaction: the standard set, the set
 * suggested from track names, the source keys and the stored JSON form. Suggesting sorts each name
 * into a group by the words it contains, and repeated members of a group step through that group's
 * variations. Decoding is forgiving about unknown choices and missing fields but refuses wrong
 * types, and decoding a list passes on the failure of one patch.
 */
#include "core/base/json.h"
#include "core/window/blob_patch.h"

#include <gtest/gtest.h>

using namespace orvane;
using R = BlobPatch::Reaction;
using P = BlobPatch::Place;
using M = BlobPatch::Mode;

namespace {

// Holds the expected fields that vary between patches. The id, the on flag and the source are
// checked separately by expectPatches.
struct Made {
    R reaction;
    P place;
    M mode;
    double amount;
    double decay;
    double hue;
};

// Needs at least as many sources as wanted patches, since sources is indexed without a size check
// of its own.
void expectPatches(const std::vector<BlobPatch>& got, const std::vector<std::string>& sources,
                   const std::vector<Made>& want) {
    // A fatal check leaves this helper, which keeps the loop from indexing past the end of got.
    // The calling test itself goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        // Ids count patches from 1, not tracks, so they keep rising when one track yields two
        // patches.
        EXPECT_EQ(got[i].id, static_cast<std::int64_t>(i + 1));
        EXPECT_TRUE(got[i].on);
        EXPECT_EQ(got[i].source, sources[i]);
        EXPECT_EQ(got[i].reaction, want[i].reaction);
        EXPECT_EQ(got[i].place, want[i].place);
        EXPECT_EQ(got[i].mode, want[i].mode);
        EXPECT_DOUBLE_EQ(got[i].amount, want[i].amount);
        EXPECT_DOUBLE_EQ(got[i].decay, want[i].decay);
        EXPECT_DOUBLE_EQ(got[i].hue, want[i].hue);
    }
}

}  // namespace

TEST(BlobPatch, StandardSet) {
    expectPatches(BlobPatch::standard(), {"pulse", "snare", "hats", "hats"},
                  {{R::burst, P::anywhere, M::hits, 0.7, 0.35, -2},
                   {R::links, P::anywhere, M::hits, 0.8, 0.16, -1},
                   {R::flicker, P::anywhere, M::hits, 0.25, 0.05, -1},
                   {R::sparks, P::points, M::hits, 0.6, 0.06, -1}});
}

TEST(BlobPatch, SuggestedForATypicalStemSet) {
    // Seven names give eight patches, because the snare gets both links and invert. Kick, snare
    // and hat react to hits, while bass, vocals and keys follow the level.
    expectPatches(BlobPatch::suggested({"Kick", "Snare", "HiHat", "Bass", "Vocals", "Keys", "FX"}),
                  {"track:Kick", "track:Snare", "track:Snare", "track:HiHat", "track:Bass", "track:Vocals",
                   "track:Keys", "track:FX"},
                  {{R::burst, P::points, M::hits, 0.7, 0.35, -2},
                   {R::links, P::anywhere, M::hits, 0.9, 0.18, -1},
                   {R::invert, P::points, M::hits, 0.8, 0.12, -1},
                   {R::flicker, P::points, M::hits, 0.35, 0.06, -1},
                   {R::grow, P::motion, M::level, 0.5, 0.25, -1},
                   {R::labels, P::mouth, M::level, 1.0, 0.4, -1},
                   {R::trail, P::anywhere, M::level, 0.6, 0.6, -1},
                   {R::mosaic, P::hands, M::hits, 0.8, 0.4, -1}});
}

TEST(BlobPatch, SuggestedGroupsAreTestedInOrder) {
    struct Case {
        std::string name;
        R reaction;
        P place;
    } cases[] = {
        {"Bass Drum", R::grow, P::motion},   // no kick word; "bass" decides
        {"BD Bass", R::burst, P::points},    // "bd" is a kick word, tested first
        {"Subtle Pad", R::grow, P::motion},  // "sub" comes before the melodic words
        {"Lasd", R::links, P::anywhere},     // "sd" matches inside a word
        {"", R::mosaic, P::hands},           // an empty name takes the other cycle
    };
    for (const auto& c : cases) {
        // Each name is suggested on its own, so the group counters start afresh and the first
        // patch shows the group's first choice.
        const auto got = BlobPatch::suggested({c.name});
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_EQ(got[0].reaction, c.reaction) << c.name;
        EXPECT_EQ(got[0].place, c.place) << c.name;
        // Words are matched without regard to case, but the source keeps the name exactly as
        // given, so that it still refers to the track.
        EXPECT_EQ(got[0].source, "track:" + c.name);
    }
    EXPECT_TRUE(BlobPatch::suggested({}).empty());
}

TEST(BlobPatch, SuggestedRepeatsAndCycles) {
    // The second hat and the second voice get different reactions from the first, so two similar
    // tracks do not look alike. "Shaker" counts as a hat and "choir" as a voice.
    auto got = BlobPatch::suggested({"hat 1", "Shaker", "vox", "choir"});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].reaction, R::flicker);
    EXPECT_EQ(got[1].reaction, R::sparks);
    EXPECT_EQ(got[2].reaction, R::labels);
    EXPECT_EQ(got[3].reaction, R::mosaic);
    EXPECT_EQ(got[3].place, P::mouth);
    EXPECT_DOUBLE_EQ(got[3].amount, 0.6);
    EXPECT_DOUBLE_EQ(got[3].decay, 0.3);

    // The melodic cycle: trail, colour (hue = grown counter / 5), grow, sweep, then again.
    got = BlobPatch::suggested({"pad", "pad", "pad", "pad", "pad", "pad"});
    const R melodic[] = {R::trail, R::colour, R::grow, R::sweep, R::trail, R::colour};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i].reaction, melodic[i]) << i;
    // The counter is raised before it is used: the pad at index 1 is the second, giving 2 / 5 =
    // 0.4, and the one at index 5 is the sixth, giving 6 / 5 = 1.2. Hues above 1 are not wrapped
    // here.
    EXPECT_DOUBLE_EQ(got[1].hue, 0.4);
    EXPECT_DOUBLE_EQ(got[5].hue, 1.2);
    EXPECT_DOUBLE_EQ(got[0].hue, -1);

    // The other cycle: nine steps, colour last with hue = grown counter / 9.
    std::vector<std::string> fx(18, "fx");
    got = BlobPatch::suggested(fx);
    EXPECT_EQ(got[8].reaction, R::colour);
    EXPECT_DOUBLE_EQ(got[8].hue, 1.0);
    EXPECT_DOUBLE_EQ(got[17].hue, 2.0);
    EXPECT_EQ(got[5].reaction, R::blur);
    EXPECT_EQ(got[5].place, P::eyes);
    EXPECT_EQ(got[9].reaction, R::mosaic);
}

TEST(BlobPatch, SourceKeys) {
    const auto& all = BlobPatch::Sources::all();
    // Eleven plain sources at indices 0 to 10 are followed by seven zones. Track sources are not
    // listed, since their keys depend on the track names.
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all.front(), "pulse");
    EXPECT_EQ(all[10], "loudness");
    EXPECT_EQ(all[11], "zone:subBass");
    EXPECT_EQ(all.back(), "zone:air");
    EXPECT_EQ(BlobPatch::Sources::zone(SoundZone::highMid), "zone:highMid");
    EXPECT_EQ(BlobPatch::Sources::track("Kick 2"), "track:Kick 2");
    // A bare prefix is a track with an empty name, which differs from "not a track". The prefix is
    // matched with its case, so "Track:" is no track key.
    EXPECT_EQ(BlobPatch::Sources::trackName("track:"), "");
    EXPECT_EQ(BlobPatch::Sources::trackName("track:Bass"), "Bass");
    EXPECT_EQ(BlobPatch::Sources::trackName("Track:Bass"), std::nullopt);
    EXPECT_EQ(BlobPatch::Sources::trackName("kick"), std::nullopt);
}

TEST(BlobPatch, RegionsAndPlaces) {
    int regions = 0;
    for (auto r : allCases<BlobPatch::Reaction>()) {
        // A region reaction draws the region of the same name.
        if (const auto region = BlobPatch::region(r)) {
            EXPECT_EQ(toString(*region), toString(r));
            ++regions;
        }
        EXPECT_EQ(parseChoice<BlobPatch::Reaction>(toString(r)), r);
    }
    // The count catches a region reaction that silently loses its mapping, which the loop alone
    // would skip over.
    EXPECT_EQ(regions, 6);
    EXPECT_EQ(BlobPatch::region(R::timeShift), BlobSceneRegionKind::timeShift);
    EXPECT_EQ(BlobPatch::region(R::flash), std::nullopt);
    EXPECT_EQ(blobSceneRegionKind(6), BlobSceneRegionKind::blur);
    // An index past the last kind must give no value instead of being cast to an invalid enum
    // case.
    EXPECT_EQ(blobSceneRegionKind(7), std::nullopt);

    using S = BlobSceneSource;
    for (auto s : kAllBlobSceneSources) EXPECT_TRUE(BlobPatch::holds(P::anywhere, s));
    // The eyes place covers brows as well as eyes, whereas face does not include the eyes.
    EXPECT_TRUE(BlobPatch::holds(P::eyes, S::brow));
    EXPECT_TRUE(BlobPatch::holds(P::eyes, S::eye));
    EXPECT_FALSE(BlobPatch::holds(P::eyes, S::mouth));
    EXPECT_TRUE(BlobPatch::holds(P::points, S::point));
    EXPECT_FALSE(BlobPatch::holds(P::face, S::eye));
    EXPECT_EQ(sourceIndex(S::point), 6);
}

TEST(BlobPatch, StoredFormRoundTrip) {
    const Json stored = encodeBlobPatches(BlobPatch::standard());
    ASSERT_TRUE(stored.is_array());
    const Json& first = stored[0];
    // The exact field count makes a newly stored or dropped field fail here, as a reminder that
    // saved data is affected.
    EXPECT_EQ(first.size(), 9u);
    EXPECT_EQ(first.at("reaction"), "burst");
    EXPECT_EQ(first.at("place"), "anywhere");
    EXPECT_EQ(first.at("mode"), "hits");
    EXPECT_EQ(first.at("hue"), -2.0);
    // Through text, as the saved look is.
    auto text = parseJson(stored.dump());
    ASSERT_TRUE(text.ok());
    auto read = decodeBlobPatches(text.value());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), BlobPatch::standard());

    // Apart from the hits-based standard set, this covers a patch that is off, follows the level,
    // has a track source and a hue above 1.
    BlobPatch p(7, "track:Keys", R::colour, P::motion, M::level, 0.6, 0.6, 1.2);
    p.on = false;
    auto back = decodeBlobPatch(encodeBlobPatch(p));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), p);
}

TEST(BlobPatch, StoredFormIsReadLeniently) {
    struct Case {
        const char* json;
        bool ok;
        BlobPatch expected;
    };
    BlobPatch defaults;  // id 0, on, "pulse", burst, anywhere, hits, 0.7, 0.3, -1
    BlobPatch kick = defaults;
    kick.source = "kick";
    BlobPatch level = defaults;
    level.mode = M::level;
    level.place = P::hands;
    BlobPatch nulls = defaults;
    nulls.id = 5;
    // A choice field that holds an unknown name, the wrong case or a non-string falls back to its
    // default, and so does null in any field shown. Plain fields with a wrong type fail the patch,
    // including a fractional id and a number for on. Unknown keys are ignored. In the failing
    // cases the expected patch is just a filler and is not compared.
    const Case cases[] = {
        {R"({"source":"kick","reaction":"explode"})", true, kick},
        {R"({})", true, defaults},
        {R"({"mode":3,"reaction":7,"place":null})", true, defaults},
        {R"({"mode":"level","place":"hands","extra":1})", true, level},
        {R"({"mode":"LEVEL"})", true, defaults},
        {R"({"id":5,"on":null,"source":null,"amount":null,"decay":null,"hue":null})", true, nulls},
        {R"({"amount":"loud"})", false, {}},
        {R"({"id":"1"})", false, {}},
        {R"({"id":1.5})", false, {}},
        {R"({"on":1})", false, {}},
        {R"({"source":5})", false, {}},
        {R"({"decay":true})", false, {}},
        {R"({"hue":[]})", false, {}},
        {R"("patch")", false, {}},
    };
    for (const auto& c : cases) {
        auto j = parseJson(c.json);
        ASSERT_TRUE(j.ok()) << c.json;
        auto p = decodeBlobPatch(j.value());
        // Fatal, because value may be read below only if decoding succeeded.
        ASSERT_EQ(p.ok(), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(p.value(), c.expected) << c.json;
        }
    }
    // Amounts, decays and hues are not clamped.
    auto wide = decodeBlobPatch(Json{{"amount", 3.5}, {"decay", -1}, {"hue", 7}});
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide.value().amount, 3.5);
    EXPECT_EQ(wide.value().decay, -1);
    EXPECT_EQ(wide.value().hue, 7);
}

TEST(BlobPatch, OneBadPatchFailsTheList) {
    auto j = parseJson(R"([{"source":"kick"},{"amount":"x"}])");
    ASSERT_TRUE(j.ok());
    auto list = decodeBlobPatches(j.value());
    ASSERT_FALSE(list.ok());
    // The path combines the list index with the field name, so the faulty entry can be found in a
    // long list.
    EXPECT_EQ(list.error().path, "$[1].amount");
    // Leniency ends at the container: an object in place of the list is an error, while an empty
    // array is a valid list of no patches.
    EXPECT_FALSE(decodeBlobPatches(Json::object()).ok());
    auto empty = decodeBlobPatches(Json::array());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
}
