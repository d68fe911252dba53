/*
 * Offers the look's echo flag as one switch: build reads it for display, and a press writes it
 * back through editLook.
 */
#include "app/model/app_model.h"
#include "app/ui/panel/sections.h"
#include "app/ui/panel/shape_rows.h"

namespace orvane::panel {

namespace {

// "Эхо": whether windows covered by newer ones freeze. A switch and its hint, nothing under them.
class TrailSection : public PanelSection {
public:
    using PanelSection::PanelSection;

    std::vector<FormSection> build() override {
        AppModel& m = model_;
        // The callback captures the model, not this section, so it does not rely on the section
        // staying alive.
        return {toggledSection(
            "trail", uiString("Эхо"), m.motion().echo,
            [&m](bool on) { editLook(m, [on](MotionSettings& l) { l.echo = on; }); },
            uiString(
                "Когда поверх окна ложится новое, старое застывает на кадре, где объект был в момент его "
                "появления. За рукой тянется хвост из её прошлых положений. Выключено — все окна показывают "
                "живое видео."),
            {})};
    }
};

}  // namespace

// The caller owns the section; its callbacks keep the model by reference, so the model must
// outlive them.
std::unique_ptr<PanelSection> makeTrailSection(AppModel& model, PanelServices& services) {
    return std::make_unique<TrailSection>(model, services);
}

}  // namespace orvane::panel
