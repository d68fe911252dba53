#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeClapSection(AppModel& model, PanelServices& services) {
    return emptySection(model, services, "clap", "ClapSection");
}

}  // namespace orvane::panel
