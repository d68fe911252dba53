// The effect settings section: opening the CCTV group, its largest, in the motion mode's panel
// (under 50 ms), beside opening the specimen group, and the motion mode's whole panel with every
// effect group closed (under 150 ms), beside the same panel with every group open.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>

#include "app/model/app_model.h"
#include "app/sources/model_library.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/section_form.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace effect_panel_bench {

using namespace panel;

// Times the control panel in motion mode in two ways: opening one effect group in a panel that
// already exists, and building a whole panel with the groups closed or open. World holds the
// model, its fake clock and queue, and the services that a panel refers to, so it must outlive
// every panel made from it. Groups are switched through the rows' own setOn callbacks, and
// evaluate() follows so that the panel takes up the change.
struct World {
    World() {
        offscreenApplication();
        AppModel::Environment env;
        env.defaults = defaults;
        env.presetFolder = folder / "Presets";
        env.queue = &queue;
        env.clock = &clock;
        model = std::make_unique<AppModel>(std::move(env));
        model->setMode(AppMode::motion);
        ModelLibrary::Settings settings;
        settings.folder = folder / "Models";
        settings.catalogue = ModelLibrary::catalogue();
        models = std::make_unique<ModelLibrary>(std::move(settings));
        services.models = models.get();
    }
    ~World() { std::filesystem::remove_all(folder); }
    // Every World uses this same path, so two must not be alive at once; the destructor removes
    // the tree for the next one.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvane-effect-panel-bench";
    FakeClock clock;
    // Members are initialised in declaration order, so the clock has to stay above the queue built
    // from it. Both stand above the model, which holds their addresses and is therefore destroyed
    // first.
    FakeMainQueue queue{clock};
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ModelLibrary> models;
    PanelServices services;
};

// Sets the label `id` of the effect settings section and shows the panel as it then is.
void setGroup(ControlPanel& panel, const char* id, bool open) {
    // An unknown id, or a group already in the wanted state, returns here without evaluating the
    // panel.
    const Row* label = findRow(panel.sections(), id);
    if (!label || label->on == open) return;
    // The callback is copied out of the row first, so the call does not depend on a row that the
    // change may replace.
    auto set = label->setOn;
    set(open);
    panel.evaluate();
}

// The rows a group shows when open, beside its label.
int rowsIn(ControlPanel& panel, const char* id) {
    setGroup(panel, id, true);
    int rows = 0;
    bool in = false;
    // A disclosure row at indent 0 starts a group and is not counted itself. With labels A and B,
    // two rows under A and one under B, asking for B gives 1. Nested disclosure rows count as
    // ordinary rows.
    for (const Row& r : findSection(panel.sections(), "effectSettings")->rows) {
        if (r.kind == RowKind::disclosure && r.indent == 0) {
            in = r.id == id;
            continue;
        }
        if (in) ++rows;
    }
    // The group must be left closed: the timed setGroup would otherwise return early and measure
    // nothing.
    setGroup(panel, id, false);
    return rows;
}

void openGroup(benchmark::State& bench, const char* id) {
    World world;
    ControlPanel panel(*world.model, world.services);
    const int rows = rowsIn(panel, id);
    for (auto _ : bench) {
        setGroup(panel, id, true);
        benchmark::DoNotOptimize(panel.form().height());
        bench.PauseTiming();
        // Closing is kept out of the timing and makes the next pass a real opening again.
        setGroup(panel, id, false);
        bench.ResumeTiming();
    }
    bench.counters["rows"] = rows;
}

void BM_OpenCctvGroup(benchmark::State& bench) {
    openGroup(bench, "effectSettings.cctv");
    bench.SetLabel("the CCTV group as it is now, opened in the motion mode's panel");
}
BENCHMARK(BM_OpenCctvGroup)->Unit(benchmark::kMillisecond);

void BM_OpenSpecimenGroup(benchmark::State& bench) {
    openGroup(bench, "effectSettings.specimen");
    bench.SetLabel("peer: the specimen group, opened the same way");
}
BENCHMARK(BM_OpenSpecimenGroup)->Unit(benchmark::kMillisecond);

void wholePanel(benchmark::State& bench, bool open) {
    World world;
    int labels = 0;
    for (auto _ : bench) {
        ControlPanel panel(*world.model, world.services);
        if (open) {
            // The rows are copied because setOn may change the sections during the loop. One
            // evaluate() then serves all groups, unlike setGroup, which evaluates after each.
            const std::vector<Row> rows = findSection(panel.sections(), "effectSettings")->rows;
            for (const Row& r : rows)
                if (r.kind == RowKind::disclosure && r.indent == 0 && !r.on) r.setOn(true);
            panel.evaluate();
        }
        panel.form().fit();
        benchmark::DoNotOptimize(panel.form().height());
        labels = 0;
        for (const Row& r : findSection(panel.sections(), "effectSettings")->rows)
            if (r.kind == RowKind::disclosure && r.indent == 0 && r.on == open) ++labels;
    }
    // The count comes from the last pass, as labels restarts at 0 each time. If 14 of 15 groups
    // match, the run is reported as an error instead of a time. Nothing here closes groups, so the
    // closed case relies on them starting closed. Adding or removing a group means changing this
    // number.
    if (labels != 15) bench.SkipWithError("the fifteen groups are not all in the asked state");
}

void BM_MotionPanelGroupsClosed(benchmark::State& bench) {
    wholePanel(bench, false);
    bench.SetLabel("the motion mode's panel, every effect group closed");
}
BENCHMARK(BM_MotionPanelGroupsClosed)->Unit(benchmark::kMillisecond);

void BM_MotionPanelGroupsOpen(benchmark::State& bench) {
    wholePanel(bench, true);
    bench.SetLabel("peer: the same panel with every effect group open");
}
BENCHMARK(BM_MotionPanelGroupsOpen)->Unit(benchmark::kMillisecond);

}  // namespace effect_panel_bench
}  // namespace orvane
