// The fine-tuning panel's window: made on first use, kept for the rest of the run.
#include "app/collage/collage_library.h"
#include "app/shell/app_controller.h"
#include "app/sound/stems_source.h"
#include "app/sources/model_library.h"
#include "app/ui/panel/panel_window.h"

namespace orvane {

void AppController::showPanel() {
    // A later call replaces the kept window.
    panel_ = std::make_unique<panel::PanelWindow>(
        *model_, [] { return StemSource::pickFolder(); }, &ModelLibrary::shared(), &CollageLibrary::shared());
    panel_->show();
}

void AppController::openFineTuning() {
    if (!panel_) {
        showPanel();
        return;
    }
    panel_->bringForward();
}

}  // namespace orvane
