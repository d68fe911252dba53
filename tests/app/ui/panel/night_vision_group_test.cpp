/*
 * Checks the night vision rows against the settings they edit. One test compares a new look's rows
 * with a table of titles, ranges and texts, another edits each row and matches the changed fields
 * with the struct's own list, and the last shows that neither a switch nor an out-of-range value
 * alters what is stored. Rows are built from the model on demand, and edits go through their
 * setters, so the tests read the result from the model.
 */
#include <set>

#include "app/ui/panel/effect_groups.h"
#include "tests/app/ui/panel/effect_rows_testing.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using panel::RowKind;
using testing::RowCase;

class NightVisionGroupTest : public testing::PanelTest {
protected:
    std::vector<panel::Row> rows() { return panel::nightVisionRows(*model, services); }
    // A view into the model's present settings, read again on each call, so it shows the effect of
    // a setter that has just run.
    const NightVisionSettings& nv() const { return model->motion().effects.nightVision; }
};

TEST_F(NightVisionGroupTest, ANewLookShowsEveryRowInOrderWithItsRangeAndFormat) {
    testing::expectRows(rows(), {
                                    {"Фосфор", RowKind::segments, 0, 0, "Зелёный", false},
                                    {"Автоусиление", RowKind::toggle, 0, 0, "on", true},
                                    {"Усиление", RowKind::slider, 0.3, 3.0, "1.0", true},
                                    {"Контраст", RowKind::slider, 0, 1, "0.50", true},
                                    {"Мягкость", RowKind::slider, 0, 1, "0.50", true},
                                    {"Зерно", RowKind::slider, 0, 1.5, "0.60", true},
                                    {"Засветка огней", RowKind::slider, 0, 1.5, "0.60", true},
                                    {"Инерция", RowKind::slider, 0, 0.95, "0.55", true},
                                    {"ИК-подсветка", RowKind::slider, 0, 1, "0.40", true},
                                    {"Подсветка движения", RowKind::slider, 0, 1.5, "0.80", true},
                                    {"Затухание подсветки", RowKind::slider, 0, 1, "0.50", true},
                                    {"Линза", RowKind::slider, 0, 1, "0.40", true},
                                    {"Окуляр", RowKind::toggle, 0, 0, "off", true},
                                    {"Размер окуляра", RowKind::slider, 0.5, 2.0, "1.10", true},
                                });
    EXPECT_EQ(rows()[0].options, (std::vector<std::string>{"Зелёный", "Белый"}));
}

TEST_F(NightVisionGroupTest, EveryFieldHasOneRowThatWritesOnlyIt) {
    const auto edited = testing::editEachRow(*model, rows(), "nightVision");
    // A multiset keeps repeats, so the comparison fails if two rows write the same field as well
    // as when a field has no row. The expected names come from the struct's own visitor, so a
    // newly listed field fails the test until it gets a row.
    std::multiset<std::string> fields;
    NightVisionSettings s;
    NightVisionSettings::fields(s, [&](auto name, auto&) { fields.insert(std::string(name)); });
    EXPECT_EQ(edited, fields);
}

// The switches gate nothing: gain and the eyepiece size stay live and keep their values.
TEST_F(NightVisionGroupTest, RowsStayLiveWithTheirSwitchesOffAndShowStoredValuesUnchanged) {
    panel::editLook(*model, [](MotionSettings& l) {
        l.effects.nightVision.autoGain = false;
        l.effects.nightVision.eyepiece = false;
        l.effects.nightVision.eyepieceSize = 0.5;
        // The lag slider ends at 0.95, so 1.3 can be kept only if the row does not clamp what it
        // reads.
        l.effects.nightVision.lag = 1.3;  // off the slider, from an edited preset
        l.effects.nightVision.phosphor = NightVisionSettings::Phosphor::white;
    });
    const MotionSettings before = model->motion();
    // Kept in a local because the rows looked up below are held by reference.
    const auto all = rows();
    for (const auto& r : all) EXPECT_TRUE(r.enabled) << r.id;
    EXPECT_EQ(testing::rowById(all, "nightVision.eyepieceSize").valueText, "0.50");
    const panel::Row& lag = testing::rowById(all, "nightVision.lag");
    EXPECT_EQ(lag.valueText, "1.30");
    EXPECT_EQ(lag.value, 1.3);
    EXPECT_EQ(testing::shown(all[0]), "Белый");
    // Building and reading the rows must not write anything: a clamp applied while displaying
    // would turn the lag into 0.95 here.
    EXPECT_EQ(model->motion(), before);

    testing::rowById(all, "nightVision.eyepieceSize").setValue(2.0);
    EXPECT_EQ(nv().eyepieceSize, 2.0);
    // Writing the size while the eyepiece is off must not switch it on.
    EXPECT_FALSE(nv().eyepiece);
}

}  // namespace
}  // namespace orvane
