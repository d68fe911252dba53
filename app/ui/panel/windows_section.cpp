#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeWindowsSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "windows", "WindowsSection");
}

}  // namespace orvane::panel
