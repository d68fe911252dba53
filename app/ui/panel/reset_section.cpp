/*
 * Offers a section with one button that puts the model's whole motion settings back to a
 * default-constructed MotionSettings. The button is enabled only while the settings differ from
 * that default.
 */
#include "app/model/app_model.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

namespace {

class ResetSection final : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        FormSection s;
        s.id = "reset";
        Row r;
        r.kind = RowKind::buttons;
        r.id = "reset.all";
        r.options = {uiText("Сбросить все настройки").toStdString()};
        // Effects and sound settings included; the preset selection is not the look.
        r.enabled = model_.motion() != MotionSettings();
        // The lambda holds `this`, so the section must outlive the row it returns.
        r.choose = [this](int) { model_.setMotion(MotionSettings()); };
        s.rows.push_back(std::move(r));
        return {std::move(s)};
    }
};

}  // namespace

std::unique_ptr<PanelSection> makeResetSection(AppModel& model, PanelServices& services) {
    return std::make_unique<ResetSection>(model, services);
}

}  // namespace orvane::panel
