/*
 * Builds the sound panel, connects it to the model and the classifier, and decides whether it
 * shows at launch. The listener must exist before the panel is made, and the other methods do
 * nothing, or report it hidden, until then.
 */
#include <QPointer>

#include "app/shell/app_controller.h"
#include "app/ui/sound/sound_panel_window.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

void AppController::makeSoundPanel() {
    // The sound export shows the panel without storing that it was shown, nor where.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    // The copy starts with the stored values, so the panel reads the same settings while its
    // writes stay in memory.
    if (options_.snapshotSound) defaults = std::make_shared<InMemoryDefaults>(defaults->allValues());
    soundPanel_ = std::make_unique<SoundPanelWindow>(*listener_, std::move(defaults));
    // This address points into the panel, so it is valid only as long as the panel lives.
    context_.soundScope = &soundPanel_->scope();
    // A shown panel lists the instruments, so it wants the classifier.
    soundPanel_->onVisibilityChange = [weak = QPointer<AppController>(this)] {
        // The weak pointer turns null if the controller goes first.
        if (weak) weak->updateClassifier();
    };
    connect(model_.get(), &AppModel::onToggleSoundPanel, this, [this] { toggleSoundPanel(); });
}

void AppController::showSoundPanelAtLaunch() {
    if (!soundPanel_) return;
    const AppModel::Mode mode = model_->mode();
    // A remembered panel returns only in a mode that hears sound; the lab shows it regardless.
    const bool remembered =
        UserDefaults::standard()->getBool(SoundPanelWindow::kVisibleKey).value_or(false) && hearsSound(mode);
    if (mode == AppModel::Mode::lab || remembered) soundPanel_->show();
}

void AppController::toggleSoundPanel() {
    if (!soundPanel_) return;
    if (soundPanel_->visible())
        soundPanel_->hide();
    else
        soundPanel_->show();
}

bool AppController::soundPanelVisible() const { return soundPanel_ && soundPanel_->visible(); }

}  // namespace orvane
