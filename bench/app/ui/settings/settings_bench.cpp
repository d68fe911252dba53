// The settings window: opening it on a page (under 200 ms: the window, its sidebar and the
// page's form, laid out), switching pages (under 50 ms) and one keystroke in the search field
// (under 5 ms). Beside the keystroke, the search rule alone over the nine pages, so the share of
// the sidebar's redraw shows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLayout>
#include <filesystem>

#include "app/model/app_model.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/settings_view.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

using settings::SettingsPage;

// Member order matters here: all members with initialisers are ready before the constructor body
// copies them into the environment, and destruction runs in reverse, so the model goes before the
// queue and clock it was handed as raw pointers.
struct World {
    World() {
        offscreenApplication();
        AppModel::Environment env;
        env.defaults = defaults;
        env.presetFolder = folder;
        env.queue = &queue;
        env.clock = &clock;
        model = std::make_unique<AppModel>(std::move(env));
        actions.isBarVisible = [] { return true; };
        language.running = [] { return std::string("ru"); };
        language.next = [] { return std::string("ru"); };
    }
    ~World() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvane-settings-bench";
    FakeClock clock;
    // Built from the clock, so it must stay declared after it.
    FakeMainQueue queue{clock};
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::unique_ptr<AppModel> model;
    settings::SettingsActions actions;
    settings::SettingsLanguage language;
};

// Lays the window out as a first show does, without a screen.
void settle(settings::SettingsView& view) {
    // Posted events go first, so that work queued by a page change or a show is delivered before
    // the layout is activated and the form is fitted to the result.
    QApplication::sendPostedEvents();
    if (view.layout()) view.layout()->activate();
    view.form().fit();
}

// The state and the view are local to the loop body, so each timed pass covers building, showing,
// laying out and also destroying the window; the world is set up once, outside the timing.
void BM_OpenOnPage(benchmark::State& bench) {
    World world;
    const auto page = static_cast<SettingsPage>(bench.range(0));
    for (auto _ : bench) {
        settings::SettingsState state(world.defaults);
        state.setPage(page);
        settings::SettingsView view(*world.model, world.actions, world.language, state, world.defaults);
        // Has to be set before show(), which otherwise maps a real window.
        view.setAttribute(Qt::WA_DontShowOnScreen, true);
        view.resize(820, 620);
        view.show();
        settle(view);
        benchmark::DoNotOptimize(view.form().height());
    }
    bench.SetLabel(std::string(settings::rawValue(page)));
}
// DenseRange includes its upper bound, hence the minus one: nine pages give arguments 0 to 8. The
// benchmark casts each argument straight to SettingsPage.
BENCHMARK(BM_OpenOnPage)
    ->DenseRange(0, static_cast<int>(settings::kAllPages.size()) - 1)
    ->Unit(benchmark::kMillisecond);

void BM_SwitchPage(benchmark::State& bench) {
    World world;
    settings::SettingsState state(world.defaults);
    settings::SettingsView view(*world.model, world.actions, world.language, state, world.defaults);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.resize(820, 620);
    view.show();
    settle(view);
    // Neighbours differ, also where the cycle wraps from camera to general, so from the second
    // step on each open() asks for a page other than the current one.
    const SettingsPage pages[] = {SettingsPage::general, SettingsPage::advanced, SettingsPage::keys,
                                  SettingsPage::about, SettingsPage::camera};
    std::size_t i = 0;
    for (auto _ : bench) {
        state.open(pages[i++ % std::size(pages)]);
        settle(view);
        benchmark::DoNotOptimize(view.form().height());
    }
}
BENCHMARK(BM_SwitchPage)->Unit(benchmark::kMillisecond);

// One letter added or removed per step, up to four and back; index 8 wraps to 0.
const QString kTyped[] = {
    QStringLiteral("з"),   QStringLiteral("зв"), QStringLiteral("зву"), QStringLiteral("звук"),
    QStringLiteral("зву"), QStringLiteral("зв"), QStringLiteral("з"),   QString()};

void BM_SearchKeystroke(benchmark::State& bench) {
    World world;
    settings::SettingsState state(world.defaults);
    settings::SettingsView view(*world.model, world.actions, world.language, state, world.defaults);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.resize(820, 620);
    view.show();
    settle(view);
    std::size_t i = 0;
    for (auto _ : bench) {
        state.setSearch(kTyped[i++ % std::size(kTyped)]);
        // Delivers what the new search text posted inside the same pass, so its cost is not
        // carried into the next keystroke.
        QApplication::sendPostedEvents();
        benchmark::DoNotOptimize(view.listedPages().size());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

// Cycles through the same texts as BM_SearchKeystroke but needs no model or view, so the
// difference between the two figures is the cost around the rule.
void BM_SearchRuleAlone(benchmark::State& bench) {
    offscreenApplication();
    std::size_t i = 0;
    for (auto _ : bench) benchmark::DoNotOptimize(settings::sidebarRows(kTyped[i++ % std::size(kTyped)]));
}
BENCHMARK(BM_SearchRuleAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane
