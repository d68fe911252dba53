#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/sections.h"

namespace orvane::panel {

std::unique_ptr<PanelSection> makeCollageControls(AppModel& m, PanelServices& s) {
    return emptySection(m, s, "collage", {});
}

std::unique_ptr<PanelSection> makeCollageSection(AppModel& m, PanelServices& s) {
    return emptySection(m, s, "collage", uiText("Коллаж").toStdString());
}

}  // namespace orvane::panel
