/*
 * Checks the dither group's rows against the dither settings they edit: how a new look is shown,
 * which stored field a control writes, and how the dot size is displayed. Rows come back by value,
 * so a test calls rows() again to see the result of a write, while dither() reads the model
 * directly.
 */
#include <set>

#include "app/ui/panel/effect_groups.h"
#include "tests/app/ui/panel/effect_rows_testing.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using panel::RowKind;

class DitherGroupTest : public testing::PanelTest {
protected:
    std::vector<panel::Row> rows() { return panel::ditherRows(*model, services); }
    const DitherSettings& dither() const { return model->motion().effects.dither; }
};

TEST_F(DitherGroupTest, ANewLookShowsEveryRowInOrderWithItsRangeAndFormat) {
    testing::expectRows(rows(), {
                                    {"Автоэкспозиция", RowKind::slider, 0, 1, "1.00", true},
                                    {"Узор", RowKind::segments, 0, 0, "Сетка", true},
                                    {"Размер точки", RowKind::slider, 1, 8, "3", true},
                                    {"Палитра", RowKind::segments, 0, 0, "Ч/Б", false},
                                    {"Контраст", RowKind::slider, 0.5, 3.0, "1.2", true},
                                });
    const auto all = rows();
    EXPECT_EQ(all[1].options, (std::vector<std::string>{"Сетка", "Растр", "Шум"}));
    EXPECT_EQ(all[3].options, (std::vector<std::string>{"Ч/Б", "Янтарь", "Зелёная"}));
}

TEST_F(DitherGroupTest, EveryFieldHasOneRowThatWritesOnlyIt) {
    const auto edited = testing::editEachRow(*model, rows(), "dither");
    // A multiset keeps duplicates, so the comparison fails both when a field has no row and when
    // two rows write the same field.
    std::multiset<std::string> fields;
    DitherSettings s;
    DitherSettings::fields(s, [&](auto name, auto&) { fields.insert(std::string(name)); });
    EXPECT_EQ(edited, fields);
}

// The dot size is a continuous double: the value box rounds, the look keeps what was set.
TEST_F(DitherGroupTest, TheDotSizeIsStoredAsSetAndShownRounded) {
    // Both 3.4 and 3.6 lie between whole numbers and round in opposite directions, to "3" and "4";
    // 8.0 is the top of the slider's range.
    for (auto [set, shows] : {std::pair{3.4, "3"}, std::pair{3.6, "4"}, std::pair{8.0, "8"}}) {
        testing::rowById(rows(), "dither.dotSize").setValue(set);
        EXPECT_EQ(dither().dotSize, set);
        EXPECT_EQ(testing::rowById(rows(), "dither.dotSize").valueText, shows);
    }
}

}  // namespace
}  // namespace orvane
