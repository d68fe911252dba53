#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeMotionSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "motion", "MotionSection");
}

}  // namespace orvane::panel
