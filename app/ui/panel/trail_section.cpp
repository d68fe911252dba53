#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeTrailSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "trail", "TrailSection");
}

}  // namespace orvane::panel
