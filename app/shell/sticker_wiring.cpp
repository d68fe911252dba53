// Sticker packs named on the command line are queued at launch, in the order given.
#include "app/collage/collage_library.h"
#include "app/shell/app_controller.h"

namespace orvane {

void AppController::queueTelegramPacks() {
    // The shared library is made only when there is a pack to fetch.
    for (const std::string& link : options_.telegramPacks) CollageLibrary::shared().download(link);
}

}  // namespace orvane
