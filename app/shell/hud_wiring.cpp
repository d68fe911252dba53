// The performance display: made at launch over the model's HUD data, and refreshed whenever
// what it shows or where it stands may have changed.
#include <QObject>

#include "app/model/app_model.h"
#include "app/shell/app_controller.h"
#include "app/ui/hud/hud_window.h"

namespace orvane {

void AppController::makeHUD() {
    hudWindow_ = std::make_unique<hud::HUDWindow>(model_->hud());
    HUDData& data = model_->hud();
    // A level or corner set anywhere (hot key, bar, settings) reaches the window at once, so
    // turning the display off never leaves its empty glass on screen. Each report publishes
    // the camera rate, which refreshes the window once a second while the display is shown;
    // pausing changes the reading.
    const auto refresh = [this] { refreshHUD(); };
    QObject::connect(&data, &HUDData::levelChanged, this, refresh);
    QObject::connect(&data, &HUDData::cornerChanged, this, refresh);
    QObject::connect(&data, &HUDData::readingChanged, this, refresh);
    QObject::connect(&data, &HUDData::cameraRatesChanged, this, refresh);
    refreshHUD();
}

void AppController::refreshHUD() {
    if (hudWindow_) hudWindow_->refresh();
}

}  // namespace orvane
