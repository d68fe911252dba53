/*
 * Builds the form section where parts are chosen and their window stacks are tuned. The rows take
 * their values from the current motion settings, and their callbacks write changes back through
 * editLook. Those callbacks hold the model by reference, so it must outlive the rows.
 */
#include <vector>

#include "app/model/app_model.h"
#include "app/ui/panel/sections.h"
#include "app/ui/panel/shape_rows.h"

namespace orvane::panel {

namespace {

// Which face and body parts get windows of their own, and their small stacks. Nothing here is
// ever disabled: the stack settings stay editable while no part is chosen.
class PartsSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        AppModel& m = model_;
        const MotionSettings& look = m.motion();
        FormSection s;
        s.id = "parts";
        s.header = uiString("Части лица и тела");
        const std::vector<WindowLifecycle::Kind> offered(WindowLifecycle::parts.begin(),
                                                         WindowLifecycle::parts.end());
        s.rows.push_back(
            hinted(uiString("Отдельные окна на каждой выбранной части: глаза, губы, уши и так далее. "
                            "Они всегда лежат поверх лица. Каждая часть ищется, только когда "
                            "включена, поэтому выключенные ничего не стоят."),
                   kindToggles("parts.kinds", offered, look.parts, [&m](std::set<std::string> parts) {
                       // The inner edit borrows `parts` and moves it out, so editLook has to run
                       // it before returning, and only once.
                       editLook(m, [&parts](MotionSettings& l) { l.parts = std::move(parts); });
                   })));
        s.rows.push_back(
            trailPicker("parts.trail", uiString("Окон в стопке"), trailCount(look.partTrail),
                        uiString("Сколько окон лежит на каждой части одновременно."),
                        [&m](int v) { editLook(m, [v](MotionSettings& l) { l.partTrail = v; }); }));
        s.rows.push_back(slider("parts.respawn", uiString("Новое окно каждые"),
                                uiString("Как часто на части рождается новое окно поверх старых."),
                                look.partRespawn, 0.03, 0.5, uiString("%.2f с"), [&m](double v) {
                                    editLook(m, [v](MotionSettings& l) { l.partRespawn = v; });
                                }));
        // The time is the stack size times the birth interval plus 0.02: 4 windows every 0.25 s
        // give 1.02 s. It is worked out here from both settings, so a change to either shows in
        // the note after the next build.
        s.rows.push_back(
            lifetimeNote("parts.lifetime", static_cast<double>(look.partTrail) * look.partRespawn + 0.02));
        return {std::move(s)};
    }
};

}  // namespace

std::unique_ptr<PanelSection> makePartsSection(AppModel& model, PanelServices& services) {
    return std::make_unique<PartsSection>(model, services);
}

}  // namespace orvane::panel
