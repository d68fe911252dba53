// The sticker picker in the bar, and sticker packs named on the command line queued at launch.
#include "app/collage/collage_library.h"
#include "app/shell/app_controller.h"
#include "app/ui/bar/bar_menus.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/cards/sticker_picker.h"

namespace orvane {

void AppController::queueTelegramPacks() {
    // The shared library is made only when there is a pack to fetch.
    for (const std::string& link : options_.telegramPacks) CollageLibrary::shared().download(link);
}

void AppController::wireStickerPicker() {
    if (!controlBar_ || !controlBar_->menus()) return;
    AppModel* model = model_.get();
    // The picker closes itself through the popover when the mode leaves the collage.
    controlBar_->menus()->stickerCard = [model](BarPopover::Close close) -> QWidget* {
        return new StickerPicker(*model, std::move(close));
    };
}

}  // namespace orvane
