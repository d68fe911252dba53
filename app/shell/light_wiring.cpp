// The screen light: made at launch, shown only while a take is being set up or counted down,
// and the command line's light switch.
#include <QWidget>

#include "app/light/screen_light.h"
#include "app/recording/take.h"
#include "app/shell/app_controller.h"
#include "app/stage/window_level.h"
#include "app/ui/kit/motion.h"

namespace orvane {

void AppController::makeLight() {
    ScreenLight::Hooks hooks;
    hooks.show = [](QWidget* w) {
        WindowStacking::prepare(w);
        WindowStacking::showAtLevel(w, windowLevel(ScreenLight::kLevel));
    };
    hooks.hide = [](QWidget* w) { WindowStacking::hideWindow(w); };
    hooks.compositing = [] { return WindowStacking::compositing(); };
    hooks.reduceMotion = [] { return ReducedMotion::isOn(); };
    screenLight_ = std::make_unique<ScreenLight>(systemClock(), std::move(hooks));
    developer_.setLight(screenLight_.get());
    connect(model_.get(), &AppModel::lightInForceChanged, this, [this] { applyLight(); });
}

void AppController::applyCommandLineLight() {
    if (!options_.light) return;
    // This run's switch leaves the stored light settings alone.
    LightSettings::persists = false;
    LightSettings light = model_->light();
    light.on = *options_.light;
    model_->setLight(light);
}

void AppController::applyLight(std::optional<ScreenInfo> on) {
    // A take that has the controls off the screen keeps the light as it set it.
    if (!screenLight_ || model_->recording() || Take::hidesChrome) return;
    if (paused_ || (!model_->recordSetup() && model_->countdown() <= 0)) {
        screenLight_->hide();
        return;
    }
    // Where the stage stands now: during a take setup it may have flown from the remembered display.
    if (!on) on = stageScreen();
    const LightSettings& light = model_->light();
    if (!light.on) {
        screenLight_->apply(light, on);
        return;
    }
    const RecordSettings& take = model_->recordSettings();
    if (take.frame != RecordSettings::Frame::full || take.stage == RecordSettings::Stage::backdrop ||
        take.stage == RecordSettings::Stage::alpha) {
        screenLight_->hide();
        return;
    }
    screenLight_->apply(light, on, LightSettings::Shape::ring);
}

}  // namespace orvane
