/*
 * Checks the depth effect group, whose settings rows follow the rows for the model the effect
 * uses. The fixture adds a model library to the services, so a test can put the model into a
 * chosen state and build the group again. The tests check that the settings keep their order and
 * stay enabled in each of those states, that each writes its own field, and that stored values
 * show unchanged.
 */
#include "tests/app/ui/panel/effect_group_testing.h"

namespace orvane {
namespace {

class DepthGroupTest : public testing::EffectGroupTest {
protected:
    DepthGroupTest() {
        ModelLibrary::Settings s;
        // The library's folder sits under the fixture's own folder, apart from any models
        // installed on the machine.
        s.folder = std::filesystem::path(folder.path().toStdString()) / "Models";
        s.catalogue = ModelLibrary::catalogue();
        library = std::make_unique<ModelLibrary>(std::move(s));
        // The services hold a plain pointer, so the fixture keeps ownership and the library has to
        // outlive every build of the rows.
        services.models = library.get();
    }
    std::unique_ptr<ModelLibrary> library;
};

// The model's row leads in every state, and the settings under it stay editable.
TEST_F(DepthGroupTest, TheModelRowLeadsAndTheSettingsStayEnabled) {
    const std::vector<std::string> settings{"depth.contrast", "depth.smoothing", "depth.detail",
                                            "depth.edges", "depth.invert"};
    using S = ModelLibrary::State;
    for (const S& state : {S::missing(), S::downloading(0.4), S::failed("нет сети"), S::installed()}) {
        // Sets the state directly, so download progress and failure are covered without a
        // transfer.
        library->setStates({{ModelLibrary::Model::depth, state}});
        std::vector<std::string> want;
        // The expected head of the list comes from modelRow itself, as its rows may differ by
        // state. What this test fixes is their id prefix and their place before the settings.
        for (const panel::Row& r : panel::modelRow(services, ModelLibrary::Model::depth)) {
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the id begins with the prefix.
            EXPECT_EQ(r.id.rfind("model.depth.", 0), 0u) << r.id;
            want.push_back(r.id);
        }
        want.insert(want.end(), settings.begin(), settings.end());
        EXPECT_EQ(ids(panel::depthRows), want);
        for (const panel::Row& r : built(panel::depthRows))
            if (r.id.rfind("depth.", 0) == 0) {
                EXPECT_TRUE(r.enabled && !r.dimmed) << r.id;
            }
    }
    // Without a library (tests of other sections) the settings stand alone.
    services.models = nullptr;
    // Only the pointer in the services was cleared; the fixture still owns the library.
    EXPECT_EQ(ids(panel::depthRows), settings);
}

TEST_F(DepthGroupTest, EachRowWritesOnlyItsField) {
    expectEachRowWritesOnlyItsField(panel::depthRows, &EffectSettings::depth, "depth.");
    EXPECT_TRUE(row(group(panel::depthRows), "depth.invert").hint.empty());
}

TEST_F(DepthGroupTest, StoredValuesShowAsTheyAre) {
    // Contrast 0.24 is below its track's start at 0.3 and smoothing 0.95 is past the end at 0.9.
    // Neither may be pulled back into range: contrast reads "0.2", not "0.3".
    storeLook([](MotionSettings& l) {
        l.effects.depth.contrast = 0.24;
        l.effects.depth.smoothing = 0.95;
    });
    expectShown(buildWritingNothing(panel::depthRows), {
                                                           {"depth.contrast", "0.2", 0.24, 0.3, 3},
                                                           {"depth.smoothing", "0.95", 0.95, 0, 0.9},
                                                           {"depth.edges", "0.60", 0.6, 0, 1},
                                                       });
}

}  // namespace
}  // namespace orvane
