// The records the control bar, the status menu and the main menu are built with: each surface
// reaches the controller only through the closures filled here.
#include <QCoreApplication>

#include "app/shell/app_controller.h"
#include "app/shell/settings_hook.h"

namespace orvane {

ControlBarActions AppController::barActions() {
    ControlBarActions a;
    a.isPaused = [this] { return paused_; };
    a.setPaused = [this](bool p) { setPaused(p); };
    a.toggleRecord = [this] { toggleRecord(); };
    a.showAbout = [this] { showAbout(); };
    // Backdrop, wallpapers, the stage's screen and the recordings folder.
    a.chooseBackgroundColor = [this] { chooseBackgroundColor(); };
    a.chooseBackgroundImage = [this] { chooseBackgroundImage(); };
    a.openRecordings = [this] { openRecordings(); };
    a.chooseRecordingsFolder = [this] { chooseRecordingsFolder(); };
    a.chooseStageScreen = [this](const ScreenInfo& screen) { moveStage(screen); };
    a.style.setWallpaper = [this](const WallpaperChoice& choice) { setStyleWallpaper(choice); };
    a.style.addWallpapers = [this](const std::vector<std::filesystem::path>& files) {
        addStyleWallpapers(files);
    };
    a.style.chooseWallpapers = [this] { chooseStyleWallpapers(); };
    a.style.removeWallpaper = [this](QUuid id) { removeOwnWallpaper(id); };
    return a;
}

StatusMenuActions AppController::statusMenuActions() {
    StatusMenuActions a;
    a.isPaused = [this] { return paused_; };
    a.setPaused = [this](bool p) { setPaused(p); };
    // The take's two clicks act only on what is under way: a late click after the take ended, or
    // a stop during the countdown, must not start a new take.
    a.stopRecording = [this] {
        if (takeRecording()) stopRecording();
    };
    a.cancelCountdown = [this] {
        if (takeCounting()) toggleRecord();
    };
    // The settings window, the era browser and the control bar come with their own windows: until
    // then the settings say they are missing, and the rest go out as the status menu's requests.
    a.openSettings = [] { SettingsHook().open(); };
    return a;
}

MainMenu::Actions AppController::menuActions() {
    MainMenu::Actions a;
    a.showAbout = [this] { showAbout(); };
    a.quit = [] { QCoreApplication::quit(); };
    return a;
}

}  // namespace orvane
