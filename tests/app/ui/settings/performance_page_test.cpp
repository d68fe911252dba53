/*
 * Exercises the page for optimisation, window kind, layer timing and the on-screen performance
 * display. Each look rebuilds the sections from a context pointing at the fixture's switches,
 * machine and heat source, so a test changes one of these and reads the rows again. Choices take
 * two routes: switches and display settings are written to their owners and to the defaults, while
 * window kind and layer timing only go out through actions, and the pickers show the mirrors in
 * state. The constructor shows the page first, because its own sources ask for redraws only while
 * it is shown.
 */
#include "app/model/desk_style.h"
#include "app/model/optimization_settings.h"
#include "app/model/thermal_watch.h"
#include "app/ui/settings/page_chrome.h"
#include "platform/log/machine.h"
#include "tests/app/ui/settings/settings_testing.h"

namespace orvane::testing {
namespace {

using settings::SettingsPage;
using Item = OptimizationSettings::Item;
using Thermal = HUDData::ThermalState;

const std::string kRecordingNote = "Идёт запись — изменения со следующего дубля.";

// The performance page over its own optimisation switches and a made-up computer.
class PerformancePage : public SettingsTest {
protected:
    // The requests are only recorded and state is left alone, so a test can tell what was asked
    // for from what the pickers show.
    PerformancePage() {
        actions.setWindowKind = [this](WindowKind k) { kinds.push_back(k); };
        actions.setLayerTiming = [this](LayerTiming t) { timings.push_back(t); };
        showPage(SettingsPage::performance);
    }

    // The context is put together here because this page also needs the optimisation, machine and
    // thermal pointers. They point at members of the fixture, so the context must not outlive it.
    std::vector<panel::FormSection> sections() {
        settings::PageContext context{
            *model,        actions, state, language, *defaults, local, [this] { ++invalidated; },
            &optimization, &machine, &thermal};
        return settings::pageSections(SettingsPage::performance, context);
    }
    // Returned by value, since the sections the row comes from are gone when the call ends.
    panel::Row at(std::string_view id) { return row(sections(), id); }
    // A missing section gives words that match no expected footer, so a comparison fails with a
    // readable message instead of a null pointer being dereferenced.
    std::string footer(std::string_view id) {
        const auto all = sections();
        const panel::FormSection* s = panel::findSection(all, id);
        return s ? s->footer : "no section";
    }

    // Declared before optimization, which takes it in its constructor.
    OptimizationSettings::SharedSnapshot published{{}};
    OptimizationSettings optimization{defaults, false, published};
    Machine machine{false, "Ryzen 7", 32};
    // Declared before thermal, whose callback reads it. Setting it alone tells nobody;
    // thermal.refresh() makes the watch take a new reading.
    Thermal heat = Thermal::nominal;
    ThermalWatch thermal{[this] { return heat; }};
    std::vector<WindowKind> kinds;
    std::vector<LayerTiming> timings;
};

TEST_F(PerformancePage, MachineRowTellsHeatBeforeOptimisationAndTheCapWarns) {
    struct Case {
        Thermal thermal;
        bool optimizing;
        std::string status;
    };
    // Strong heat wins over the optimisation: with the switch on, serious and critical give their
    // own words, while unknown and fair give "Оптимизация включена". Only the nominal case has the
    // switch off and reads "всё в порядке".
    const Case cases[] = {{Thermal::unknown, true, "Оптимизация включена"},
                          {Thermal::nominal, false, "всё в порядке"},
                          {Thermal::fair, true, "Оптимизация включена"},
                          {Thermal::serious, true, "Компьютер греется — окон меньше"},
                          {Thermal::critical, true, "Компьютер перегрет — окон минимум"}};
    for (const Case& c : cases) {
        // Here the heat comes from local; the watch is not refreshed in this test. The redraw test
        // further down uses the watch instead.
        local.thermal = c.thermal;
        optimization.setEnabled(c.optimizing);
        EXPECT_EQ(at("performance.machine").hint, "Ryzen 7, 32 ГБ · " + c.status);
    }

    // The lambda's auto return type makes a copy of the rows, which is needed because the sections
    // they belong to are a temporary.
    auto machineRows = [this] { return panel::findSection(sections(), "performance.machine")->rows; };
    EXPECT_EQ(machineRows().size(), 1u);
    model->setWindowCap(12);
    const auto withCap = machineRows();
    // Guards the index 1 used below: the cap adds a second row under the machine's.
    ASSERT_EQ(withCap.size(), 2u);
    EXPECT_EQ(withCap[1].text, "Окон не больше 12 — компьютер не успевал.");
    EXPECT_EQ(withCap[1].customKind, "settings.warning");
}

TEST_F(PerformancePage, SwitchFootnoteFollowsTheMachineAndTheSwitch) {
    const std::string manual = "Этому компьютеру оптимизация не нужна — включена вручную.";
    const std::string byDefault = "По умолчанию включена на компьютерах с 8 ГБ памяти.";
    // Of the four combinations only a machine that is not weak with the switch on counts as turned
    // on by hand; the other three get the default text.
    const std::tuple<bool, bool, std::string> cases[] = {
        {false, true, manual}, {false, false, byDefault}, {true, true, byDefault}, {true, false, byDefault}};
    for (const auto& [weak, on, text] : cases) {
        machine.isWeak = weak;
        optimization.setEnabled(on);
        EXPECT_EQ(footer("performance.switch"), text) << weak << on;
    }
    // The last case left the switch off, so this is a real change and must reach both the object
    // and the defaults.
    at("performance.optimization").setOn(true);
    EXPECT_TRUE(optimization.enabled());
    EXPECT_EQ(defaults->getBool(OptimizationSettings::enabledKey), true);
}

TEST_F(PerformancePage, ItemsToggleTheSharedSetAndGreyWithTheSwitchKeepingTheirMarks) {
    optimization.setEnabled(true);
    const auto all = sections();
    const auto& rows = panel::findSection(all, "performance.items")->rows;
    // Stops the test before rows[8] is read if the rows and the items do not match in number.
    ASSERT_EQ(rows.size(), OptimizationSettings::all.size());
    EXPECT_EQ(rows[0].title, "Лёгкие окна");
    EXPECT_EQ(rows[8].title, "Пул окон 60");
    EXPECT_EQ(rows[8].hint, OptimizationSettings::hint(Item::pool60));

    at("performance.item.history8").setOn(false);
    EXPECT_FALSE(optimization.items().contains(Item::history8));
    const auto stored = defaults->getArray(OptimizationSettings::itemsKey);
    ASSERT_TRUE(stored.has_value());
    // Eight of the nine items are left once history8 is taken out: the stored array lists the
    // items that are on.
    EXPECT_EQ(stored->size(), 8u);

    // Switched off, each item row is disabled but still shows its own mark, so history8 is the
    // only one not on. The marks are kept apart from the switch and return unchanged with it.
    optimization.setEnabled(false);
    for (Item item : OptimizationSettings::all) {
        const panel::Row r = at("performance.item." + std::string(toString(item)));
        EXPECT_FALSE(r.enabled) << toString(item);
        EXPECT_EQ(r.on, item != Item::history8) << toString(item);
    }
    optimization.setEnabled(true);
    EXPECT_TRUE(at("performance.item.camera30").enabled);
    EXPECT_FALSE(at("performance.item.history8").on);
}

// A countdown counts as a take: most items and both window pickers wait, the notes say so,
// and the switch and the display's pickers stay usable.
TEST_F(PerformancePage, ATakeOrItsCountdownHoldsWhatTheTakeStartedWith) {
    optimization.setEnabled(true);
    // Without a take both window pickers must be usable, or finding them disabled would prove
    // nothing. So the item that forces the kind is taken out, and the mirror is set to layers,
    // which the timing picker needs.
    optimization.set(Item::lightWindows, false);
    state.setWindowKind(WindowKind::layers);
    // The corner picker is disabled while the display is off, so a level is set to have it usable
    // below.
    model->hud().setLevel(HUDData::Level::compact);
    // Step 0 has a countdown and no recording, step 1 a recording and no countdown, so each of
    // them alone has to hold the page.
    for (int step = 0; step < 2; ++step) {
        if (step == 0) model->setCountdown(3);
        if (step == 1) {
            model->setCountdown(0);
            model->setRecording(true);
        }
        const auto all = sections();
        for (Item item : OptimizationSettings::all) {
            // These two items may be changed during a take; the rest wait for its end.
            const bool free = item == Item::opaqueBar || item == Item::pool60;
            EXPECT_EQ(row(all, "performance.item." + std::string(toString(item))).enabled, free)
                << toString(item);
        }
        EXPECT_FALSE(row(all, "performance.windowKind").enabled);
        EXPECT_FALSE(row(all, "performance.layerTiming").enabled);
        EXPECT_TRUE(row(all, "performance.optimization").enabled);
        EXPECT_TRUE(row(all, "performance.hudLevel").enabled);
        EXPECT_TRUE(row(all, "performance.hudCorner").enabled);
        // Searching with the line break in front makes sure the note starts a line of its own in
        // the footer.
        EXPECT_NE(panel::findSection(all, "performance.items")->footer.find("\n" + kRecordingNote),
                  std::string::npos);
        EXPECT_NE(panel::findSection(all, "performance.windows")->footer.find("\n" + kRecordingNote),
                  std::string::npos);
    }
    // The countdown is already zero, so ending the recording is enough to free the page.
    model->setRecording(false);
    EXPECT_EQ(footer("performance.windows").find(kRecordingNote), std::string::npos);
    EXPECT_FALSE(footer("performance.windows").empty());
    EXPECT_TRUE(at("performance.windowKind").enabled);
}

TEST_F(PerformancePage, WindowPickersShowTheStageMirrorsAndWhatTheOptimisationForces) {
    // mirror is the kind kept in state and kindShown the index selected: 0 for real windows, 1 for
    // layers. They differ when the optimisation forces layers: in the second case the mirror is
    // real, yet 1 is shown, the picker is disabled, and timing becomes usable because the windows
    // in force are layers.
    struct Case {
        bool enabled, lightItem;
        WindowKind mirror;
        int kindShown;
        bool kindEnabled;
        std::string kindHint;
        bool timingEnabled;
        std::string timingHint;
    };
    const std::string choose =
        "Настоящие — окна системы, как в оригинале. Лёгкие — те же окна слоями, легче для компьютера. "
        "Ctrl+Alt+L переключает.";
    const std::string timingHint =
        "Как настоящие — чуть позже и ступенями под нагрузкой, как окна системы. Точно — сразу. Ctrl+Alt+T "
        "переключает.";
    const Case cases[] = {
        // The item alone forces nothing while the switch is off.
        {false, true, WindowKind::real, 0, true, choose, false, "Только для лёгких окон."},
        {true, true, WindowKind::real, 1, false, "Выбрано оптимизацией.", true, timingHint},
        {true, false, WindowKind::real, 0, true, choose, false, "Только для лёгких окон."},
        {true, false, WindowKind::layers, 1, true, choose, true, timingHint},
    };
    for (const Case& c : cases) {
        optimization.setEnabled(c.enabled);
        optimization.set(Item::lightWindows, c.lightItem);
        state.setWindowKind(c.mirror);
        const auto all = sections();
        const panel::Row& kind = row(all, "performance.windowKind");
        EXPECT_EQ(kind.selected, c.kindShown);
        EXPECT_EQ(kind.enabled, c.kindEnabled);
        EXPECT_EQ(kind.hint, c.kindHint);
        EXPECT_EQ(row(all, "performance.layerTiming").enabled, c.timingEnabled);
        EXPECT_EQ(row(all, "performance.layerTiming").hint, c.timingHint);
    }

    // A choice goes to the shell; the pickers show the mirrors, which only the shell renews.
    // The kind picker is drawn again even when the mirror stays, as under an era's skin.
    const int drawn = invalidated;
    at("performance.windowKind").choose(0);
    EXPECT_GT(invalidated, drawn);
    at("performance.layerTiming").choose(1);
    EXPECT_EQ(kinds, std::vector<WindowKind>{WindowKind::real});
    EXPECT_EQ(timings, std::vector<LayerTiming>{LayerTiming::exact});
    // Still 1 although option 0 was just chosen: the last case left the mirror at layers, and the
    // fixture's action only records the request.
    EXPECT_EQ(at("performance.windowKind").selected, 1);
    // Now the mirror is moved by hand, as the shell would do it, and the picker follows: likeReal
    // is 0, exact is 1.
    state.setLayerTiming(LayerTiming::likeReal);
    EXPECT_EQ(at("performance.layerTiming").selected, 0);
    state.setLayerTiming(LayerTiming::exact);
    EXPECT_EQ(at("performance.layerTiming").selected, 1);
}

TEST_F(PerformancePage, DisplayLevelAndCornerAreSetAndStored) {
    const auto level = at("performance.hudLevel");
    EXPECT_EQ(level.options, (std::vector<std::string>{"Выключены", "Минимум", "Компактно", "Подробно"}));
    EXPECT_EQ(level.hint, "Кадры в секунду, окна, нагрев — поверх эффектов. Ctrl+Alt+F перебирает.");
    // Options follow the order of the menu: 3 is "Подробно", stored as the word detailed, not as a
    // number.
    level.choose(3);
    EXPECT_EQ(model->hud().level(), HUDData::Level::detailed);
    EXPECT_EQ(defaults->getString("hudLevel"), "detailed");

    at("performance.hudCorner").choose(2);
    EXPECT_EQ(model->hud().corner(), HUDData::Corner::bottomLeft);
    EXPECT_EQ(defaults->getString("hudCorner"), "bottomLeft");
    EXPECT_TRUE(at("performance.hudCorner").hint.empty());

    // Switching the display off disables the corner picker and changes its hint, but the corner
    // chosen before, index 2, stays selected.
    at("performance.hudLevel").choose(0);
    EXPECT_EQ(defaults->getString("hudLevel"), "off");
    const auto corner = at("performance.hudCorner");
    EXPECT_FALSE(corner.enabled);
    EXPECT_EQ(corner.hint, "Показатели выключены.");
    EXPECT_EQ(corner.selected, 2);
}

// What the page shows beyond the view's own signals redraws it while it is shown, and only then.
TEST_F(PerformancePage, RedrawsOnItsOwnSourcesWhileShown) {
    // The result is dropped; the page is built once so that the changes below meet one already
    // drawn.
    sections();
    const std::function<void()> changes[] = {
        [this] { optimization.setEnabled(!optimization.enabled()); },
        [this] { optimization.set(Item::fade12, false); },
        [this] { model->setWindowCap(20); },
        [this] { model->hud().setLevel(HUDData::Level::minimal); },
        [this] { model->hud().setCorner(HUDData::Corner::topLeft); },
        [this] { state.setWindowKind(WindowKind::real); },
        [this] { state.setLayerTiming(LayerTiming::likeReal); },
        [this] {
            heat = Thermal::serious;
            thermal.refresh();
        },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Counted anew for each change, so a source that asks for no redraw is named by its index
        // and cannot hide behind the others.
        const int before = invalidated;
        changes[i]();
        EXPECT_GT(invalidated, before) << i;
    }
    // The heat read by the sensors since is what the line says.
    EXPECT_EQ(at("performance.machine").hint, "Ryzen 7, 32 ГБ · Компьютер греется — окон меньше");
    showPage(SettingsPage::general);
    // Read after the page is switched, since switching may ask for a redraw itself. From here on
    // the same sources must leave the count alone.
    const int before = invalidated;
    optimization.setEnabled(!optimization.enabled());
    model->setWindowCap(std::nullopt);
    heat = Thermal::critical;
    thermal.refresh();
    EXPECT_EQ(invalidated, before);
}

// An era's skin adds nothing to the kind row: it keeps the page's own words.
TEST_F(PerformancePage, KindRowKeepsItsWordsUnderAnEra) {
    const std::string choose =
        "Настоящие — окна системы, как в оригинале. Лёгкие — те же окна слоями, легче для компьютера. "
        "Ctrl+Alt+L переключает.";
    // With the switch off nothing forces the window kind, so the hint depends only on the page's
    // own words and the style.
    optimization.setEnabled(false);
    EXPECT_EQ(at("performance.windowKind").hint, choose);
    model->setStyle(DeskStyle::ID::glass2007);
    EXPECT_EQ(at("performance.windowKind").hint, choose);
    EXPECT_TRUE(at("performance.windowKind").enabled);
    // Forced by the optimisation, the row says that instead.
    optimization.setEnabled(true);
    optimization.set(Item::lightWindows, true);
    EXPECT_EQ(at("performance.windowKind").hint, "Выбрано оптимизацией.");
}

}  // namespace
}  // namespace orvane::testing
