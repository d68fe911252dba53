// The fine-tuning panel: building the whole panel for the motion mode (under 150 ms), one step of a
// slider drag that writes the look and refreshes the form (under 5 ms), and the debounced save
// during a drag (at most one write per 0.4 s). Side by side with the real sections, a form of the
// same shape drawn from made-up rows (every kind, as many rows as the motion mode's sections),
// so the figure holds however far the sections are filled in.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSlider>
#include <algorithm>
#include <deque>

#include "app/model/app_model.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/section_form.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

using namespace panel;

// Ten sections of twelve rows of every kind, the setters writing the look.
std::vector<FormSection> madeUpSections(AppModel& model) {
    std::vector<FormSection> sections;
    const double sensitivity = model.motion().sensitivity;
    for (int s = 0; s < 10; ++s) {
        FormSection f;
        f.id = "s" + std::to_string(s);
        f.header = "Раздел " + std::to_string(s);
        for (int r = 0; r < 12; ++r) {
            const std::string id = f.id + ".r" + std::to_string(r);
            switch (r % 6) {
                case 0:
                    f.rows.push_back(
                        slider(id, "Чувствительность", "Чем выше, тем мельче движения рождают окна.",
                               sensitivity, 0, 100, "%.0f", [&model](double v) {
                                   editLook(model, [v](MotionSettings& m) { m.sensitivity = v; });
                               }));
                    break;
                case 1: {
                    Row t;
                    t.kind = RowKind::toggle;
                    t.id = id;
                    t.title = "Окна движения";
                    t.hint = "Окна рождаются там, где что-то движется.";
                    f.rows.push_back(t);
                    break;
                }
                case 2: {
                    Row m;
                    m.kind = RowKind::menu;
                    m.id = id;
                    m.title = "Предел";
                    for (int c : ControlPanel::motionLimits) m.options.push_back(std::to_string(c));
                    m.selected = 2;
                    f.rows.push_back(m);
                    break;
                }
                case 3:
                    f.rows.push_back(trailPicker(id, "Окон в стопке", 6, "Сколько окон лежит на лице.", {}));
                    break;
                case 4:
                    f.rows.push_back(kindToggles(id,
                                                 {WindowLifecycle::Kind::eye, WindowLifecycle::Kind::mouth,
                                                  WindowLifecycle::Kind::nose, WindowLifecycle::Kind::hand},
                                                 {}, {}));
                    break;
                default:
                    f.rows.push_back(lifetimeNote(id, 0.5));
            }
        }
        sections.push_back(std::move(f));
    }
    return sections;
}

struct World {
    World() {
        offscreenApplication();
        AppModel::Environment env;
        env.defaults = defaults;
        env.presetFolder = folder;
        env.queue = &queue;
        env.clock = &clock;
        model = std::make_unique<AppModel>(std::move(env));
        model->setMode(AppMode::motion);
    }
    ~World() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvane-panel-bench";
    FakeClock clock;
    FakeMainQueue queue{clock};
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    std::unique_ptr<AppModel> model;
    PanelServices services;
};

void BM_PanelBuildMotion(benchmark::State& bench) {
    World world;
    for (auto _ : bench) {
        ControlPanel panel(*world.model, world.services);
        panel.form().fit();
        benchmark::DoNotOptimize(panel.form().height());
    }
    bench.SetLabel("the motion mode's sections as they are");
}
BENCHMARK(BM_PanelBuildMotion)->Unit(benchmark::kMillisecond);

void BM_FormBuildMadeUp(benchmark::State& bench) {
    World world;
    for (auto _ : bench) {
        SectionForm form;
        form.setSections(madeUpSections(*world.model));
        form.fit();
        benchmark::DoNotOptimize(form.height());
    }
    bench.SetLabel("10 sections x 12 rows of every kind");
}
BENCHMARK(BM_FormBuildMadeUp)->Unit(benchmark::kMillisecond);

// One step of a drag: the slider moves, its setter writes the look, the panel evaluates again
// and the form is updated in place.
void BM_SliderDragStepPanel(benchmark::State& bench) {
    World world;
    ControlPanel panel(*world.model, world.services);
    // The first slider the motion mode shows; without one (sections not built yet) the step
    // writes the look through the model as a slider's setter would.
    QSlider* slider = nullptr;
    for (const auto& s : panel.sections())
        for (const auto& r : s.rows)
            if (!slider && r.kind == RowKind::slider)
                slider = qobject_cast<QSlider*>(panel.form().control(r.id));
    int position = 0;
    for (auto _ : bench) {
        position = (position + 7) % SectionForm::kSliderSteps;
        if (slider) {
            slider->setValue(position);
        } else {
            editLook(*world.model, [position](MotionSettings& m) { m.sensitivity = position / 10.0; });
        }
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(panel.evaluations());
    }
    bench.SetLabel(slider ? "a slider of the motion mode" : "no slider yet: a look write and an evaluation");
}
BENCHMARK(BM_SliderDragStepPanel)->Unit(benchmark::kMicrosecond);

void BM_SliderDragStepMadeUp(benchmark::State& bench) {
    World world;
    SectionForm form;
    AppModel& model = *world.model;
    form.setSections(madeUpSections(model));
    QObject::connect(&model, &AppModel::motionChanged, &form, [&form, &model] {
        form.setSections(madeUpSections(model));
        form.fit();
    });
    auto* slider = qobject_cast<QSlider*>(form.control("s0.r0"));
    int position = 0;
    for (auto _ : bench) {
        position = (position + 7) % SectionForm::kSliderSteps;
        slider->setValue(position);
        benchmark::DoNotOptimize(form.builtSections());
    }
    if (form.builtSections() != 10) bench.SkipWithError("the form was rebuilt during the drag");
    bench.SetLabel("10 x 12 made-up rows, updated in place");
}
BENCHMARK(BM_SliderDragStepMadeUp)->Unit(benchmark::kMicrosecond);

// Counts the moments the defaults are written.
class CountingDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> get(std::string_view key) const override { return inner.get(key); }
    bool set(std::string_view key, DefaultsValue value) override {
        // One save writes the look and its format version together: one write a moment.
        const double now = clock->mediaTime();
        if (writes.empty() || writes.back() != now) writes.push_back(now);
        return inner.set(key, std::move(value));
    }
    void remove(std::string_view key) override { inner.remove(key); }
    DefaultsValue::Dictionary allValues() const override { return inner.allValues(); }
    bool synchronize() override { return true; }
    InMemoryDefaults inner;
    const FakeClock* clock = nullptr;
    std::vector<double> writes;
};

// A drag of three seconds at 60 steps a second, then a pause: the writes of the look on the
// fake clock. The figure is the most writes within any 0.4 s.
void BM_DebouncedSaveDuringDrag(benchmark::State& bench) {
    offscreenApplication();
    int most = 0;
    std::size_t total = 0;
    for (auto _ : bench) {
        FakeClock clock;
        FakeMainQueue queue(clock);
        auto defaults = std::make_shared<CountingDefaults>();
        defaults->clock = &clock;
        AppModel::Environment env;
        env.defaults = defaults;
        env.presetFolder = std::filesystem::temp_directory_path() / "orvane-panel-bench-save";
        env.queue = &queue;
        env.clock = &clock;
        AppModel model(std::move(env));
        PanelServices services;
        ControlPanel panel(model, services);
        defaults->writes.clear();
        for (int step = 0; step < 180; ++step) {
            editLook(model, [step](MotionSettings& m) { m.sensitivity = 20 + step * 0.3; });
            QCoreApplication::sendPostedEvents();
            clock.advance(1.0 / 60);
            queue.drain();
        }
        clock.advance(1.0);
        queue.drain();
        std::deque<double> window;
        for (double t : defaults->writes) {
            window.push_back(t);
            while (!window.empty() && window.front() <= t - 0.4) window.pop_front();
            most = std::max(most, static_cast<int>(window.size()));
        }
        total = defaults->writes.size();
    }
    bench.counters["writes"] = static_cast<double>(total);
    bench.counters["mostPer0.4s"] = most;
    if (most > 1) bench.SkipWithError("the look was written more than once within 0.4 s");
}
BENCHMARK(BM_DebouncedSaveDuringDrag)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
