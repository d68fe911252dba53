#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeResetSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "reset", "ResetSection");
}

}  // namespace orvane::panel
