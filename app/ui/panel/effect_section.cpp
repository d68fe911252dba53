#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeEffectSection(AppModel& m, PanelServices& s) {
    return emptySection(m, s, "effect", {});
}

}  // namespace orvane::panel
