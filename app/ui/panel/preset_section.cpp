#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makePresetSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "presets", "PresetSection");
}

}  // namespace orvane::panel
