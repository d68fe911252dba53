#include "app/desktop/desktop_icons.h"
#include "app/shell/app_controller.h"

namespace orvane {

void AppController::applyLaunchDesktopIcons() {
    DesktopIcons::apply(options_.desktopIcons, options_.desktopIconsRaw);
}

}  // namespace orvane
