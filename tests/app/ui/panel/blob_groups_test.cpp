/*
 * Checks the rows that the effect groups build for the tracking blob and for its scene. The tests
 * build rows from the model, compare them with the stored look or drive a row's own setter, then
 * read the look back through the model. Rows describe the look at the time they were built, so a
 * test builds them again after a change to see the new state. Values outside the sliders' ranges
 * are stored on purpose, because neither building the rows nor drawing them in a form may write
 * anything back.
 */
#include <QCoreApplication>
#include <set>

#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/section_form.h"
#include "tests/app/ui/panel/effect_rows_testing.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using panel::RowKind;

class BlobGroupsTest : public testing::PanelTest {
protected:
    std::vector<panel::Row> blob() { return panel::blobRows(*model, services); }
    // The patch bay rows are passed in ready made and default to none, so a plain scene() gives
    // just the caption and the scene's own four rows.
    std::vector<panel::Row> scene(std::vector<panel::Row> patchBay = {}) {
        return panel::blobSceneRows(*model, services, std::move(patchBay));
    }
    const BlobSettings& blobLook() const { return model->motion().effects.blob; }
    const BlobSceneLook& sceneLook() const { return model->motion().effects.blobScene; }

    // Gathers the names that S::fields visits on a default S. A multiset keeps repeats, so
    // comparing it with the edited rows fails both for a field without a row and for a field
    // written by two rows.
    template <class S>
    static std::multiset<std::string> fieldsOf() {
        std::multiset<std::string> fields;
        S s;
        S::fields(s, [&](auto name, auto&) { fields.insert(std::string(name)); });
        return fields;
    }
};

TEST_F(BlobGroupsTest, TrackingRowsShowANewLookInOrder) {
    // An entry starts with title, kind, low, high and shown text; rows that are not sliders carry
    // 0 and 0 as their range.
    testing::expectRows(blob(), {
                                    {"Точек интереса", RowKind::slider, 0, 60, "30", true},
                                    {"Движение и лица", RowKind::toggle, 0, 0, "on", true},
                                    {"Со звуком (роли)", RowKind::toggle, 0, 0, "on", true},
                                    {"Цвет", RowKind::segments, 0, 0, "Белый", false},
                                    {"Линии", RowKind::segments, 0, 0, "К соседям", true},
                                    {"Пунктир", RowKind::toggle, 0, 0, "on", false},
                                    {"Подписи", RowKind::segments, 0, 0, "Координаты", false},
                                    {"Инверсия внутри", RowKind::slider, 0, 1, "0.15", true},
                                    {"Картинка", RowKind::segments, 0, 0, "Как есть", false},
                                    {"Толщина линий", RowKind::slider, 0.5, 3, "1.0", true},
                                });
}

TEST_F(BlobGroupsTest, EveryTrackingFieldHasOneRowThatWritesOnlyIt) {
    EXPECT_EQ(testing::editEachRow(*model, blob(), "blob"), fieldsOf<BlobSettings>());
}

// "Нет" stands under both pickers and means each one's own case; turning the lines off
// leaves the dash and width rows as they were.
TEST_F(BlobGroupsTest, NoneUnderLinesAndLabelsBindsEachItsOwnCase) {
    // Index 2 is "Нет" in both pickers. The labels are checked right after the lines change, so a
    // write that lands in the wrong picker is caught before the second choice hides it.
    testing::rowById(blob(), "blob.lines").choose(2);
    EXPECT_EQ(blobLook().lines, BlobSettings::Lines::off);
    EXPECT_EQ(blobLook().labels, BlobSettings::Labels::coords);
    testing::rowById(blob(), "blob.labels").choose(2);
    EXPECT_EQ(blobLook().labels, BlobSettings::Labels::off);
    const auto all = blob();
    EXPECT_EQ(testing::shown(testing::rowById(all, "blob.lines")), "Нет");
    EXPECT_EQ(testing::shown(testing::rowById(all, "blob.labels")), "Нет");
    for (const auto& r : all) EXPECT_TRUE(r.enabled && !r.dimmed) << r.id;
}

// A stored value off the slider (an edited preset) is shown as stored and left alone until
// the user moves the slider, which writes a value inside the range.
TEST_F(BlobGroupsTest, StoredValuesOffTheSlidersAreShownAsStoredAndNotWritten) {
    // Both values lie above their sliders: points ends at 60 and density at 20.
    panel::editLook(*model, [](MotionSettings& l) {
        l.effects.blob.points = 80;
        l.effects.blobScene.density = 30;
    });
    // Taken before the rows are built, so the comparison below covers the building of both groups.
    const MotionSettings before = model->motion();
    const auto points = testing::rowById(blob(), "blob.points");
    const auto density = testing::rowById(scene(), "blobScene.density");
    EXPECT_EQ(model->motion(), before);
    EXPECT_EQ(points.value, 80);
    EXPECT_EQ(points.valueText, "80");
    EXPECT_EQ(density.value, 30);
    EXPECT_EQ(density.valueText, "30");
    // Passing the row's own top stands for a drag to the end, and 60 replaces the stored 80.
    points.setValue(points.high);
    EXPECT_EQ(blobLook().points, 60);
}

TEST_F(BlobGroupsTest, SceneRowsStartWithTheCaptionAndShowANewLookInOrder) {
    const auto all = scene();
    // Stops the test here if there are no rows, since all[0] and begin() + 1 need at least one.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].kind, RowKind::hint);
    EXPECT_EQ(all[0].tone, panel::Tone::secondary);
    // rfind with position 0 can match only at the start, so a result of 0 means the caption begins
    // with this text.
    EXPECT_EQ(all[0].title.rfind("Blob, которым играет музыка", 0), 0u);
    testing::expectRows({all.begin() + 1, all.end()},
                        {
                            {"Сцена", RowKind::menu, 0, 0, "Наблюдение", false},
                            {"Сцены по дропам", RowKind::toggle, 0, 0, "off", true},
                            {"Объектов", RowKind::slider, 4, 20, "10", true},
                            {"Цвет от гармонии", RowKind::toggle, 0, 0, "on", true},
                        });
    EXPECT_EQ(all[1].options,
              (std::vector<std::string>{"Наблюдение", "Созвездие", "Цензура", "Данные", "Сбой"}));
}

// The scene's own rows write one field each; the patches, demo and tempo are the patch bay's.
TEST_F(BlobGroupsTest, EverySceneRowWritesOnlyItsField) {
    // Starting from censor shows that the menu moves on from the stored case: after the edits it
    // stands on data, the option that follows censor in the list.
    panel::editLook(*model,
                    [](MotionSettings& l) { l.effects.blobScene.look = BlobSceneLook::Scene::censor; });
    EXPECT_EQ(testing::editEachRow(*model, scene(), "blobScene"),
              (std::multiset<std::string>{"look", "sceneOnDrops", "density", "harmonyColour"}));
    EXPECT_EQ(sceneLook().look, BlobSceneLook::Scene::data);
}

TEST_F(BlobGroupsTest, ThePatchBayStandsLastWhateverIsSetAbove) {
    // Makes new rows for each pass, because scene() takes them by value and moves them on.
    auto bay = [] {
        std::vector<panel::Row> rows{panel::hintRow("patchBay.a", "a"), panel::hintRow("patchBay.b", "b")};
        return rows;
    };
    for (bool flags : {false, true}) {
        for (auto look : allCases<BlobSceneLook::Scene>()) {
            panel::editLook(*model, [&](MotionSettings& l) {
                l.effects.blobScene.look = look;
                l.effects.blobScene.sceneOnDrops = flags;
                l.effects.blobScene.harmonyColour = flags;
            });
            const auto all = scene(bay());
            // One caption, four scene rows and two patch rows make 7, so indexes 5 and 6 are the
            // last two.
            ASSERT_EQ(all.size(), 7u);
            EXPECT_EQ(all[5].id, "patchBay.a");
            EXPECT_EQ(all[6].id, "patchBay.b");
        }
    }
}

// Shown in the form with stored values off the sliders' ranges and steps (an edited preset),
// the effect groups write nothing back: the look stays as stored and no change is signalled.
TEST_F(BlobGroupsTest, ShowingTheGroupsWithValuesOffTheSlidersWritesNothing) {
    // Among the blob rows, 80 is above 60, line width 0.1 is below 0.5, and density 2.5 is below 4
    // and not whole.
    panel::editLook(*model, [](MotionSettings& l) {
        l.effects.blob.points = 80;
        l.effects.blob.lineWidth = 0.1;
        l.effects.blobScene.density = 2.5;
        l.effects.nightVision.lag = 1.3;
        l.effects.nightVision.gain = 1.234567;
        l.effects.dither.dotSize = 3.4;
        l.effects.dither.contrast = 7;
    });
    // The copy and the signal counter come after the edit, so the edit itself is not counted as a
    // change.
    const MotionSettings stored = model->motion();
    int changes = 0;
    QObject::connect(model.get(), &AppModel::motionChanged, [&] { ++changes; });

    panel::SectionForm form;
    // Lets Qt lay out and show the form without putting a window on the screen.
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.show();
    auto show = [&] {
        std::vector<panel::Row> rows;
        panel::appendIndented(rows, panel::nightVisionRows(*model, services));
        panel::appendIndented(rows, panel::ditherRows(*model, services));
        panel::appendIndented(rows, blob());
        panel::appendIndented(rows, scene());
        form.setSections({panel::FormSection{"effects", "", {}, {}, {}, rows}});
        // Runs the pending events, so that a write made late by a control would still be counted.
        QCoreApplication::processEvents();
    };
    show();
    show();  // and updated in place
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model->motion(), stored);
}

}  // namespace
}  // namespace orvane
