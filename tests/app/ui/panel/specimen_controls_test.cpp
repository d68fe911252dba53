/*
 * Builds the rows of the specimen look from a model, operates them as a user would, and compares
 * the stored settings or freshly built rows with what is expected. The model holds the state: a
 * row's callback writes into it, and the next call of rows() shows the result. Rows are therefore
 * fetched again after a change instead of being reused for their texts. The look is set first in
 * tests of rows that belong to one look, because it decides which rows exist at all.
 */
#include <set>

#include "app/sources/model_library.h"
#include "app/ui/panel/sections.h"
#include "core/base/json.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using Look = SpecimenScanSettings::Look;

class SpecimenControlsTest : public testing::PanelTest {
protected:
    // Wraps the bare controls in a single section, since the lookup helpers take a list of
    // sections. The prefix "specimen" matches the start of the row ids used below.
    std::vector<panel::FormSection> rows() {
        return {{"specimen", "", {}, {}, "", panel::specimenControls(*model)}};
    }
    const SpecimenScanSettings& specimen() const { return model->motion().effects.specimen; }
    void setLook(Look look) {
        panel::editLook(*model, [&](MotionSettings& l) { l.effects.specimen.look = look; });
    }
    static std::vector<std::string> titles(const std::vector<panel::FormSection>& s) {
        std::vector<std::string> t;
        for (const auto& r : s[0].rows) t.push_back(r.title);
        return t;
    }
};

TEST_F(SpecimenControlsTest, EachLookShowsItsOwnRowsBetweenTheSharedOnes) {
    const std::vector<std::string> head{"Вид", "Палитра", "Автоэкспозиция", "Контраст", "Плотность", "Фон"};
    const std::vector<std::string> tail{"Трекинг поверх", "Обводка",       "Подписи",      "Путь центра",
                                        "Призраки",       "Толщина линий", "Размер текста"};
    struct Case {
        Look look;
        std::vector<std::string> own;
    } cases[] = {
        {Look::stipple, {"Размер точки", "Шлейф", "Кипение", "Точки в углу"}},
        {Look::rings, {"Шаг колец", "Тонкая линия", "Клякса", "Детали внутри", "Муар", "Узор муара"}},
        {Look::relief, {"Высота", "Шаг линий", "Подъём", "Подложка"}},
    };
    // The vectors are compared whole, so order counts as well as presence. Stipple gives 6 + 4 + 7
    // = 17 titles and rings 6 + 6 + 7 = 19. A new row must be added here at its exact place.
    for (const auto& c : cases) {
        setLook(c.look);
        std::vector<std::string> want = head;
        want.insert(want.end(), c.own.begin(), c.own.end());
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_EQ(titles(rows()), want);
    }
}

// Every field has exactly one row, and each row writes its own field and nothing else.
TEST_F(SpecimenControlsTest, EveryFieldHasOneRowThatWritesOnlyIt) {
    // A multiset keeps repeats, so the final comparison would notice a field counted twice as well
    // as one with no row.
    std::multiset<std::string> edited;
    std::set<std::string> seen;
    for (Look look : {Look::stipple, Look::rings, Look::relief}) {
        setLook(look);
        const auto all = rows()[0].rows;
        std::set<std::string> ids;
        // Duplicates are looked for within one look before the loop below, which would otherwise
        // skip the second row of the same id as already tried.
        for (const auto& r : all) EXPECT_TRUE(ids.insert(r.id).second) << r.id;
        for (const auto& r : all) {
            if (!seen.insert(r.id).second) continue;  // a shared row, already tried
            const Json before = specimen().encode();
            if (!testing::moveControl(r)) {
                ADD_FAILURE() << r.id;
                continue;
            }
            const Json after = specimen().encode();
            const std::set<std::string> changed = testing::changedKeys(before, after);
            // What follows the prefix must equal the encoded key: "specimen.ringSpacing" has to
            // change "ringSpacing" and no other key.
            const std::string field = r.id.substr(std::string("specimen.").size());
            EXPECT_EQ(changed, std::set<std::string>{field}) << r.id;
            edited.insert(field);
            // Moving the look row switches the model to another look, while the rest of the list
            // still belongs to this one. The look is put back before those rows are tried.
            if (field == "look") setLook(look);
        }
    }
    std::multiset<std::string> fields;
    SpecimenScanSettings s;
    SpecimenScanSettings::fields(s, [&](auto name, auto&) { fields.insert(std::string(name)); });
    EXPECT_EQ(edited, fields);
}

TEST_F(SpecimenControlsTest, HiddenRowsKeepTheirValues) {
    setLook(Look::rings);
    row(rows(), "specimen.ringSpacing").setValue(12);
    // Choice 0 is stipple, which has no ring spacing row, and choice 1 returns to rings. The 12
    // must survive the round trip although nothing showed it meanwhile.
    row(rows(), "specimen.look").choose(0);
    EXPECT_EQ(specimen().look, Look::stipple);
    EXPECT_EQ(panel::findRow(rows(), "specimen.ringSpacing"), nullptr);
    row(rows(), "specimen.look").choose(1);
    EXPECT_EQ(row(rows(), "specimen.ringSpacing").valueText, "12");
}

TEST_F(SpecimenControlsTest, TheOverlaySwitchEnablesItsSixRowsAtOnce) {
    const std::set<std::string> overlay{"specimen.outline", "specimen.labels",    "specimen.path",
                                        "specimen.ghosts",  "specimen.lineWidth", "specimen.textSize"};
    for (bool hud : {true, false}) {
        panel::editLook(*model, [&](MotionSettings& l) { l.effects.specimen.hud = hud; });
        const auto all = rows();
        for (const auto& r : all[0].rows) {
            // With the overlay on, every row is enabled; with it off, just the six listed ids are
            // disabled. They are not dimmed in either state.
            EXPECT_EQ(r.enabled, hud || !overlay.count(r.id)) << r.id;
            EXPECT_FALSE(r.dimmed) << r.id;
        }
    }
    EXPECT_EQ(row(rows(), "specimen.labels").options,
              (std::vector<std::string>{"Авто", "#1", "#1 24.6%", "Нет"}));
}

TEST_F(SpecimenControlsTest, EachRowPrintsItsOwnWay) {
    struct Case {
        Look look;
        const char* id;
        double value;
        const char* text;
    } cases[] = {
        {Look::stipple, "specimen.exposure", 1, "1.00"}, {Look::stipple, "specimen.contrast", 1.5, "1.5"},
        {Look::rings, "specimen.ringSpacing", 9, "9"},   {Look::rings, "specimen.moireShape", 0.97, "0.970"},
        {Look::relief, "specimen.lift", 5, "5.0"},       {Look::stipple, "specimen.boil", 30, "30"},
        {Look::stipple, "specimen.trail", 0.95, "0.95"},
    };
    for (const auto& c : cases) {
        setLook(c.look);
        row(rows(), c.id).setValue(c.value);
        EXPECT_EQ(row(rows(), c.id).valueText, c.text) << c.id;
    }
    setLook(Look::stipple);
    EXPECT_EQ(row(rows(), "specimen.trail").high, 0.95);
    EXPECT_EQ(row(rows(), "specimen.boil").high, 30);
}

// The height's hint names the depth model the catalogue downloads, by its family name.
TEST_F(SpecimenControlsTest, TheReliefHeightNamesTheDepthModelOfTheCatalogue) {
    setLook(Look::relief);
    const std::string name = ModelLibrary::catalogue().at(ModelLibrary::Model::depth).credit.name;
    // Takes the text before the first space. A name without a space is used whole, because find
    // then returns npos.
    const std::string family = name.substr(0, name.find(' '));
    // Held in a local so that the hint, taken by reference, stays valid until the assertion has
    // printed it.
    const auto shown = rows();
    const std::string& hint = row(shown, "specimen.height").hint;
    // The semicolon is part of the search, so the hint must name the family alone and not a longer
    // model name.
    EXPECT_NE(hint.find("нужна модель " + family + ";"), std::string::npos) << hint;
}

}  // namespace
}  // namespace orvane
