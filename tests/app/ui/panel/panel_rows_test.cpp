/*
 * Checks the small builders that panel sections are put together from: number formatting, sliders,
 * switched sections, the trail picker and the kind toggles, along with the titles shown for kinds,
 * instruments and roles. No model is involved; the builders get plain values and callbacks, and
 * the tests inspect the returned row or call its setter and look at what the callback received.
 */
#include "app/ui/panel/panel_rows.h"

#include "app/ui/panel/display_titles.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using panel::cFormat;

TEST(PanelRows, NumbersAreFormattedWithAPointWhateverTheLocale) {
    // Halves round to the even neighbour, so 0.5 gives 0 and 1.5 gives 2, while %d cuts 12.9 down
    // to 12. A tiny negative value loses its sign, as -0.001 becomes 0.00, and a format without a
    // conversion comes back as it is.
    struct Case {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%.0f%%", 37.4, "37%"},  {"%.2f", 37.4, "37.40"},     {"%.0f", 0.5, "0"},   {"%.0f", 1.5, "2"},
        {"%.1f с", 0.25, "0.2 с"}, {"%d окон", 12.9, "12 окон"}, {"%.2f", -0.001, "0.00"}, {"x", 3, "x"},
    };
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");  // a comma locale when installed; harmless if not
    for (const auto& c : cases) EXPECT_EQ(cFormat(c.format, c.value), c.text) << c.format << " " << c.value;
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(PanelRows, SliderShowsAValueOutsideItsRangeUnchanged) {
    auto r = panel::slider("s", "Чувствительность", "подсказка", 140, 0, 100, "%.0f", {});
    EXPECT_EQ(r.valueText, "140");
    EXPECT_EQ(r.value, 140);
    EXPECT_EQ(panel::lifetimeNote("n", 1.5).title, "Каждое окно живёт 1.50 с (окон × интервал).");
}

TEST(PanelRows, ToggledSectionDimsItsContentButNotItsHint) {
    std::vector<panel::Row> content{panel::slider("a", "A", "", 1, 0, 2, "%.0f", {})};
    auto off = panel::toggledSection("s", "Лицо", false, {}, "подсказка", content);
    ASSERT_EQ(off.rows.size(), 2u);
    // The hint comes first, ahead of the content, and stays readable while the section is off.
    EXPECT_TRUE(off.rows[0].enabled);
    EXPECT_FALSE(off.rows[0].dimmed);
    EXPECT_FALSE(off.rows[1].enabled);
    EXPECT_TRUE(off.rows[1].dimmed);
    auto on = panel::toggledSection("s", "Лицо", true, {}, "подсказка", content);
    EXPECT_TRUE(on.rows[1].enabled);
    EXPECT_FALSE(on.rows[1].dimmed);
    EXPECT_EQ(on.headerSwitch, true);
}

TEST(PanelRows, TrailPickerStaysWithinOneToTwenty) {
    int got = 0;
    auto r = panel::trailPicker("t", "Окон", 25, "", [&](int v) { got = v; });
    EXPECT_EQ(r.valueText, "25");  // shown unchanged until used
    r.setValue(21);
    // The limits apply to what the picker writes, not to what it shows: 21 becomes 20 and 0
    // becomes 1.
    EXPECT_EQ(got, 20);
    r.setValue(0);
    EXPECT_EQ(got, 1);
}

TEST(PanelRows, KindTogglesKeepKindsTheyDoNotShow) {
    using K = WindowLifecycle::Kind;
    std::set<std::string> got;
    auto r = panel::kindToggles("k", {K::eye, K::mouth, K::hand}, {"eye", "torso"},
                                [&](std::set<std::string> s) { got = std::move(s); });
    EXPECT_EQ(r.options, (std::vector<std::string>{"Глаза", "Рот", "Кисти рук"}));
    EXPECT_EQ(r.checked, (std::vector<bool>{true, false, false}));
    r.setChecked(1, true);
    EXPECT_EQ(got, (std::set<std::string>{"eye", "mouth", "torso"}));
    r.setChecked(0, true);  // already there
    // Each call starts from the set given when the row was built, not from the previous result, so
    // "mouth" from the call above is absent here. The stored "torso" has no toggle in this row and
    // passes through untouched.
    EXPECT_EQ(got, (std::set<std::string>{"eye", "torso"}));
    r.setChecked(2, false);  // absent
    EXPECT_EQ(got, (std::set<std::string>{"eye", "torso"}));
    r.setChecked(0, false);
    EXPECT_EQ(got, (std::set<std::string>{"torso"}));
    EXPECT_TRUE(panel::kindToggles("e", {}, {}, {}).options.empty());
}

TEST(PanelRows, EveryKindInstrumentAndRoleHasATitle) {
    for (auto k : WindowLifecycle::allKinds) EXPECT_FALSE(kindTitle(k).empty());
    for (auto i : kAllInstruments) EXPECT_FALSE(instrumentTitle(i).empty());
    for (auto r : kAllInstrumentRoles) {
        EXPECT_FALSE(roleTitle(r).empty());
        EXPECT_FALSE(roleHint(r).empty());
    }
    EXPECT_EQ(kindTitle(WindowLifecycle::Kind::body), "Суставы");
    EXPECT_EQ(instrumentTitle(Instrument::cymbals), "Тарелки, хэт");
    EXPECT_EQ(roleTitle(InstrumentRole::silent), "Молчит");
}

}  // namespace
}  // namespace orvane
