#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeStressSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "stress", "StressSection");
}

}  // namespace orvane::panel
