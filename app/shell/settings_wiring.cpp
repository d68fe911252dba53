// The settings window: made on first use with the record of what its pages ask of the
// controller, opened by the menu, the bar, the status menu and `--settings`, and kept in step
// with the stage's window kind and timing.
#include <QDesktopServices>
#include <QUrl>

#include "app/model/app_screen.h"
#include "app/recording/take.h"
#include "app/shell/app_controller.h"
#include "app/shell/app_language.h"
#include "app/sound/stems_source.h"
#include "app/sources/model_library.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/settings/recording_page.h"
#include "app/ui/settings/settings_window.h"
#include "platform/audio/audio_system.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

settings::SettingsActions AppController::settingsActions() {
    settings::SettingsActions a;
    a.isBarVisible = [this] { return controlBar_ && controlBar_->isVisible(); };
    a.setBarVisible = [this](bool visible) { setBarVisible(visible); };
    a.resetBarPlace = [this] {
        if (controlBar_) controlBar_->resetPlace();
    };
    a.showWelcome = [this] { beginOnboarding(); };
    a.chooseStageScreen = [this](const ScreenInfo& screen) {
        moveStage(screen);
        if (controlBar_) controlBar_->follow(screen);
    };
    a.pickStageScreen = [this] { pickStageScreen(); };
    a.openFineTuning = [this] { openFineTuning(); };
    a.showAbout = [this] { showAbout(); };
    a.windowKind = [this] { return director_ ? director_->stage().kind() : chosenKind(); };
    a.setWindowKind = [this](WindowKind kind) { setWindowKind(kind); };
    a.layerTiming = [this] { return director_ ? director_->stage().timing() : LayerTiming::exact; };
    a.setLayerTiming = [this](LayerTiming timing) {
        if (director_) director_->stage().setTiming(timing);
        refreshHUD();
        syncSettingsWindow();
    };
    a.restartSource = [this] {
        if (!paused_) sources_->start(model_->source());
    };
    // Here the microphone is allowed when the sound server answers and refused when it refuses.
    a.microphoneAccess = [] { return settings::microphoneAccessOf(AudioSystem::system().get()); };
    a.pickStemsFolder = [] { return StemSource::pickFolder(); };
    a.audio = [] { return AudioSystem::system(); };
    a.models = &ModelLibrary::shared();
    // The file manager shows the folder; no shell is involved.
    a.revealFolder = [](const std::filesystem::path& folder) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) return;
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };
    return a;
}

settings::SettingsWindow& AppController::settingsWindow() {
    if (!settings_) {
        settings::SettingsLanguage language;
        language.chosen = [] { return AppLanguage::chosen(); };
        language.running = [] { return AppLanguage::running(); };
        language.next = [] { return AppLanguage::next(); };
        language.store = [](const std::optional<std::string>& code) { AppLanguage::store(code); };
        language.relaunch = [] { AppLanguage::relaunch(); };
        settings_ = std::make_unique<settings::SettingsWindow>(*model_, settingsActions(),
                                                               std::move(language), UserDefaults::standard());
    }
    return *settings_;
}

void AppController::openSettings() { settingsWindow().show(); }

void AppController::syncSettingsWindow() {
    if (!director_) return;
    settings::SettingsState& state = settingsWindow().state();
    state.setWindowKind(director_->stage().kind());
    state.setLayerTiming(director_->stage().timing());
}

void AppController::setBarMirror(bool visible) {
    if (settings_) settings_->state().setBarVisible(visible);
}

}  // namespace orvane
