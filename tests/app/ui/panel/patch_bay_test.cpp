/*
 * Exercises the patch bay, which edits the model's list of blob patches through form rows and
 * through one line of setters per patch. Rows and lines are snapshots, so the tests call build()
 * or lines() again after a change, while patches() reads the model directly. The stems set in the
 * model decide which track sources are offered, and a line's play() reports to the shared
 * SoundPulse.
 */
#include "app/ui/panel/patch_bay.h"

#include "app/sound/sound_pulse.h"
#include "app/ui/panel/sections.h"
#include "core/sound/stem_set.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using panel::PatchLine;

class PatchBayTest : public testing::PanelTest {
protected:
    std::vector<panel::FormSection> build() { return bay->build(); }
    const std::vector<BlobPatch>& patches() const { return model->motion().effects.blobScene.patches; }
    void setPatches(std::vector<BlobPatch> p) {
        panel::editLook(*model, [&](MotionSettings& l) { l.effects.blobScene.patches = std::move(p); });
    }
    void playStems(std::vector<std::string> files) {
        std::vector<Stem> stems;
        for (auto& f : files) stems.emplace_back(std::move(f));
        model->setStems(StemSet(std::move(stems)));
    }
    // `levels` maps patch ids to lamp levels; a patch without an entry reads as 0.
    std::vector<PatchLine> lines(std::map<std::int64_t, double> levels = {}) {
        return panel::patchLines(*model, pulse, levels);
    }
    // Apart from id and source, these are the values a newly added patch gets.
    static BlobPatch patch(std::int64_t id, std::string source = "kick") {
        return BlobPatch(id, std::move(source), BlobPatch::Reaction::burst, BlobPatch::Place::anywhere,
                         BlobPatch::Mode::hits, 0.7, 0.3, BlobPatch::white);
    }

    // Must stay declared before `bay`: members are initialised in declaration order, and `bay` is
    // built from it.
    SoundPulse pulse;
    std::unique_ptr<panel::PanelSection> bay = panel::makePatchBay(*model, services, pulse);
};

// The new id is one above the largest in use, wherever that stands: {7, 1} gives 8 and the
// duplicate {3, 3} gives 4, while an empty list starts at 1. The source is the first stem's file
// name without folder or extension, so "drums/snare.flac" becomes "track:snare"; without stems it
// is "kick".
TEST_F(PatchBayTest, AddingTakesTheNextIdAndTheFirstTracksSource) {
    struct Case {
        std::vector<std::int64_t> ids;
        std::vector<std::string> stems;
        std::int64_t newId;
        std::string source;
    } cases[] = {
        {{}, {}, 1, "kick"},
        {{1, 7}, {}, 8, "kick"},
        {{7, 1}, {}, 8, "kick"},
        {{}, {"Kick 01.wav", "02 - Bass.wav"}, 1, "track:Kick 01"},
        {{3, 3}, {"drums/snare.flac"}, 4, "track:snare"},
    };
    // The cases share one model, so each replaces both the patches and the stems, even with empty
    // lists; otherwise it would inherit them from the case before.
    for (const auto& c : cases) {
        std::vector<BlobPatch> before;
        for (auto id : c.ids) before.push_back(patch(id));
        setPatches(before);
        playStems(c.stems);
        row(build(), "patchBay.buttons").choose(0);
        ASSERT_EQ(patches().size(), before.size() + 1);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), patches().begin()));
        const BlobPatch& added = patches().back();
        EXPECT_EQ(added.id, c.newId);
        EXPECT_EQ(added.source, c.source);
        EXPECT_EQ(added, BlobPatch(c.newId, c.source, BlobPatch::Reaction::burst, BlobPatch::Place::anywhere,
                                   BlobPatch::Mode::hits, 0.7, 0.3, BlobPatch::white));
    }
}

// Option 0 adds a patch, 1 builds the list from the tracks and 2 restores the standard list. A
// fresh model already holds the standard list, which is what the blocked press is checked against.
TEST_F(PatchBayTest, SuggestionsNeedTracksAndStandardReplacesAnyList) {
    // Has to be a copy: the sections from build() die at the end of this statement, and a
    // reference to their row would dangle.
    auto bar = row(build(), "patchBay.buttons");
    ASSERT_EQ(bar.options.size(), 3u);
    EXPECT_EQ(bar.options[1], "По дорожкам");
    EXPECT_FALSE(bar.optionEnabled[1]);
    EXPECT_TRUE(bar.optionEnabled[0] && bar.optionEnabled[2]);
    bar.choose(1);  // a press that slips through keeps the list
    EXPECT_EQ(patches(), BlobPatch::standard());

    playStems({"01_kick.wav", "bass.wav"});
    bar = row(build(), "patchBay.buttons");
    EXPECT_TRUE(bar.optionEnabled[1]);
    bar.choose(1);
    EXPECT_EQ(patches(), BlobPatch::suggested({"01_kick", "bass"}));

    setPatches({});
    row(build(), "patchBay.buttons").choose(2);
    EXPECT_EQ(patches(), BlobPatch::standard());
    ASSERT_EQ(patches().size(), 4u);
    EXPECT_EQ(patches()[3].id, 4);
}

// A track title drops the leading number and its separators: "02 - Bass" gives "Bass", and "12_-_
// " leaves nothing. The prefix decides the kind, so "track:pulse" is a track and not the pulse. A
// key without a title of its own, such as "zone:nowhere", is shown unchanged.
TEST_F(PatchBayTest, SourceTitles) {
    struct Case {
        const char* key;
        const char* title;
    } cases[] = {
        {"pulse", "Импульс (бочка или доля)"},
        {"loudness", "Громкость"},
        {"zone:subBass", "Зона: суббас"},
        {"zone:bass", "Зона: низ"},
        {"zone:air", "Зона: воздух"},
        {"track:01_kick", "Дорожка: kick"},
        {"track:02 - Bass", "Дорожка: Bass"},
        {"track:12_-_ ", "Дорожка: "},
        {"track:pulse", "Дорожка: pulse"},
        {"zone:nowhere", "zone:nowhere"},
        {"Kick", "Kick"},
    };
    for (const auto& c : cases) EXPECT_EQ(panel::patchSourceTitle(c.key), c.title) << c.key;
}

TEST_F(PatchBayTest, ThePickerAlwaysListsTheCurrentSourceLast) {
    playStems({"02 - Bass.wav"});
    setPatches({patch(1, "track:02 - Bass"), patch(2, "from a preset")});
    auto l = lines();
    ASSERT_EQ(l[0].sources.size(), 19u);  // eleven fixed, seven zones, one track
    EXPECT_EQ(l[0].sources[18], "track:02 - Bass");
    EXPECT_EQ(l[0].source, 18);
    EXPECT_EQ(l[1].sources.back(), "from a preset");
    EXPECT_EQ(l[1].sourceTitles.back(), "from a preset");
    // The nineteen offered sources plus this patch's own unknown one make twenty, so its index is
    // 19.
    EXPECT_EQ(l[1].source, 19);

    playStems({});  // the stems stop: the track key stays, as the last item
    l = lines();
    // Eighteen sources remain without the track, and the kept key makes nineteen again.
    ASSERT_EQ(l[0].sources.size(), 19u);
    EXPECT_EQ(l[0].sources.back(), "track:02 - Bass");
    EXPECT_EQ(l[0].sourceTitles.back(), "Дорожка: Bass");
    EXPECT_EQ(l[0].source, 18);
    l[0].chooseSource(1);
    EXPECT_EQ(patches()[0].source, "kick");
}

TEST_F(PatchBayTest, LineSettersEditTheirPatchOnly) {
    // The patches with the shared id 1 stand on both sides of the edited one, so an edit that
    // reaches a neighbour is noticed.
    setPatches({patch(1), patch(5), patch(1, "snare")});
    auto l = lines();
    l[1].setOn(false);
    // The choosers take positions: reaction 17 is rewire, place 6 is motion, mode 1 is level and
    // swatch 1 is harmony. Reordering one of those lists changes what is written here.
    l[1].chooseReaction(17);
    l[1].choosePlace(6);
    l[1].chooseMode(1);
    l[1].setAmount(0.25);
    l[1].setDecay(1.5);
    l[1].chooseSwatch(1);
    BlobPatch edited{
        5,    "kick", BlobPatch::Reaction::rewire, BlobPatch::Place::motion, BlobPatch::Mode::level,
        0.25, 1.5,    BlobPatch::harmony};
    edited.on = false;
    EXPECT_EQ(patches()[1], edited);
    EXPECT_EQ(patches()[0], patch(1));
    EXPECT_EQ(patches()[2], patch(1, "snare"));

    // A setter kept from an older evaluation still finds its patch by id.
    auto stale = l[1];
    l[0].remove();  // both patches with id 1 go
    ASSERT_EQ(patches().size(), 1u);
    // The patch has moved from position 1 to 0 by now, so a setter that remembered the position
    // would miss it.
    stale.setAmount(0.5);
    EXPECT_EQ(patches()[0].amount, 0.5);

    l = lines();
    l[0].play();
    l[0].play();
    // Each play() adds one to the counter under the patch's id, so two presses read 2.
    EXPECT_EQ(pulse.read().sound.pads.at(5), 2);
}

TEST_F(PatchBayTest, LinesShowTheirValues) {
    BlobPatch odd = patch(1);
    odd.hue = 0.2;  // a hue from a preset that no swatch offers
    BlobPatch off = patch(2);
    off.on = false;
    off.hue = 0.33;
    setPatches({odd, off, patch(3)});
    auto l = lines({{2, 1.0}, {3, 0.5}});
    // -1 means no swatch is marked; showing the line must not move the stored hue to a swatch.
    EXPECT_EQ(l[0].swatch, -1);
    EXPECT_EQ(patches()[0].hue, 0.2);
    EXPECT_EQ(l[1].swatch, 5);
    EXPECT_EQ(l[2].swatch, 0);
    EXPECT_EQ(l[0].decayText, "0.30с");
    EXPECT_EQ(l[0].level, 0);
    EXPECT_EQ(l[2].level, 0.5);

    // A lit lamp goes from 0.15 at level 0 to 1.0 at level 1 and is capped there. A patch that is
    // off gets 0.1, although a level of 1.0 was passed in for it.
    EXPECT_DOUBLE_EQ(panel::lampOpacity(true, 0), 0.15);
    EXPECT_DOUBLE_EQ(panel::lampOpacity(true, 1), 1.0);
    EXPECT_DOUBLE_EQ(panel::lampOpacity(true, 7), 1.0);
    EXPECT_DOUBLE_EQ(panel::lampOpacity(false, l[1].level), 0.1);
}

TEST_F(PatchBayTest, TempoShowsOnlyWithTheDemoBeat) {
    EXPECT_EQ(panel::findRow(build(), "patchBay.demoBPM"), nullptr);
    row(build(), "patchBay.demo").setOn(true);
    row(build(), "patchBay.demoBPM").setValue(150);
    EXPECT_EQ(row(build(), "patchBay.demoBPM").valueText, "150");
    row(build(), "patchBay.demo").setOn(false);
    EXPECT_EQ(panel::findRow(build(), "patchBay.demoBPM"), nullptr);
    // Hiding the tempo row does not reset the tempo.
    EXPECT_EQ(model->motion().effects.blobScene.demoBPM, 150);
}

}  // namespace
}  // namespace orvane
