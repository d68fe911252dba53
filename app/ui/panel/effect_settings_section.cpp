#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeEffectSettingsSection(AppModel& m, PanelServices& s) {
    return emptySection(m, s, "effectSettings", {});
}

}  // namespace orvane::panel
