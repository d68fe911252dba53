// The stage kept in step with where it stands and with the take being prepared: putting it on a
// screen, the window theme, and where windows may be born.
#include <string>

#include "app/lab/effect_preview.h"
#include "app/lab/glyph_layer.h"
#include "app/lab/sound_lab.h"
#include "app/model/window_theme.h"
#include "app/shell/app_controller.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/stage_config.h"
#include "core/base/numeric.h"
#include "platform/log/log.h"

namespace orvane {

void AppController::playStage(const ScreenInfo& screen) {
    removeAllWindows();
    if (director_) (void)director_->stage().relocate(screen.frame);
    if (swarm_) swarm_->setScreen(screen.frame);
    // The glyph layer, the sound lab and the effect preview follow, and the light with them.
    stageMoved(screen);
    refreshStatusMenu();
    refitStyleScene();
    updateSpawnBounds();
}

void AppController::applyWindowTheme() {
    removeAllWindows();
    if (director_) director_->stage().renewPool();
    EmulatedDesk::shared()->themeChanged();
    if (runner().showsWindows()) warmUpPool();
    if (Log::enabled()) {
        const WindowTheme theme = currentWindowTheme();
        Log::print("window theme: " + std::string(toString(theme)) + " (" +
                   (windowThemeIsDark(theme) ? "dark" : "light") + ")");
    }
}

void AppController::updateSpawnBounds() {
    if (!director_) return;
    const std::optional<ScreenInfo> screen = stageScreen();
    const RecordSettings& take = model_->recordSettings();
    const bool prepared = model_->recordSetup() || model_->countdown() > 0 || model_->recording();
    if (!screen || !prepared || take.frame == RecordSettings::Frame::full ||
        StageConfig::current().allScreen) {
        director_->bounds = std::nullopt;
        return;
    }
    // The region is measured down from the screen's top; the stage counts up from its bottom.
    const Rect region = take.region(screen->frame.size, screen->scale).rect;
    director_->bounds = Rect(screen->frame.minX() + region.minX(), screen->frame.maxY() - region.maxY(),
                             region.width(), region.height());
}

}  // namespace orvane
