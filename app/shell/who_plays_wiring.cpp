// The who-plays panel: one window for the run, shown and hidden on the model's request.
#include "app/shell/app_controller.h"
#include "app/ui/sound/who_plays_window.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

void AppController::wireWhoPlays() {
    whoPlays_ = std::make_unique<WhoPlaysWindow>(*model_, UserDefaults::standard());
    connect(model_.get(), &AppModel::onToggleWhoPlays, this, [this] { whoPlays_->toggle(); });
}

}  // namespace orvane
