/*
 * Shows the swarm's run settings as one form section and writes each change straight back to the
 * model. The row callbacks all go the same way: copy the current settings, change one field, hand
 * the whole set to setSettings. Displayed values come from a single read at the start of build.
 */
#include "app/model/app_model.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/sections.h"
#include "app/ui/panel/shape_rows.h"

namespace orvane::panel {

namespace {

// The stress test's swarm: the model's run settings, never stored; every change reaches the
// running swarm through the model's settings signal.
class StressSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        AppModel& m = model_;
        const SwarmSettings& now = m.settings();
        // Wraps a one-field change into a row callback. The settings are read at the moment of the
        // press, so edits from different rows do not undo each other. The inner lambda is generic
        // to take the int, bool or double of each row kind, and its reference is to the model
        // itself, so it stays valid after build returns.
        auto edit = [&m](auto change) {
            return [&m, change](auto v) {
                SwarmSettings s = m.settings();
                change(s, v);
                m.setSettings(s);
            };
        };
        FormSection s;
        s.id = "stress";
        s.header = uiString("Стресс-тест");

        Row count;
        count.kind = RowKind::segments;
        count.id = "stress.count";
        count.title = uiString("Окон");
        // The options are the steps the stress load governor moves between.
        const auto& counts = ControlPanel::counts;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            count.options.push_back(cFormat("%d", counts[i]));
            // A count from the command line that is none of these selects nothing.
            if (counts[i] == now.count) count.selected = static_cast<int>(i);
        }
        // The index is checked before it reaches the table; one out of range leaves the count as
        // it is.
        count.choose = edit([](SwarmSettings& st, int i) {
            if (i >= 0 && i < static_cast<int>(ControlPanel::counts.size()))
                st.count = ControlPanel::counts[i];
        });
        s.rows.push_back(std::move(count));

        s.rows.push_back(
            hinted(uiString("Самое тяжёлое для системы. На многих окнах может подвесить компьютер."),
                   toggleRow("stress.move", uiString("Двигать окна"), now.move,
                          edit([](SwarmSettings& st, bool on) { st.move = on; }))));
        s.rows.push_back(toggleRow("stress.resize", uiString("Менять размер"), now.resize,
                                edit([](SwarmSettings& st, bool on) { st.resize = on; })));
        s.rows.push_back(toggleRow("stress.shadows", uiString("Тени"), now.shadows,
                                edit([](SwarmSettings& st, bool on) { st.shadows = on; })));
        s.rows.push_back(slider("stress.churn", uiString("Перерождений в секунду"),
                                uiString("Сколько окон в секунду переезжает на новое место с новым номером."),
                                now.churnPerSecond, 0, 300, "%.0f",
                                edit([](SwarmSettings& st, double v) { st.churnPerSecond = v; })));
        return {std::move(s)};
    }
};

}  // namespace

// The class is local to this file, so the panel gets it through this factory and owns the result;
// the model must outlive the callbacks it hands out.
std::unique_ptr<PanelSection> makeStressSection(AppModel& model, PanelServices& services) {
    return std::make_unique<StressSection>(model, services);
}

}  // namespace orvane::panel
