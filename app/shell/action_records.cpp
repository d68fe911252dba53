// The records the control bar, the status menu and the main menu are built with: each surface
// reaches the controller only through the closures filled here.
#include <QCoreApplication>

#include "app/model/app_screen.h"
#include "app/recording/take.h"
#include "app/shell/app_controller.h"
#include "app/stage/window_level.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/status_menu.h"
#include "platform/log/log.h"

namespace orvane {

// Fills the callbacks through which the bar and the menus ask for actions, and holds the few
// handlers that need more than one call. Most closures capture the controller itself, so the
// records must not outlive it, and they read its state at the moment of the call instead of
// keeping a copy. A change made through one surface has to reach the others: pausing or closing
// the bar refreshes the status menu, and choosing a screen moves both the stage and the bar. Takes
// limit some actions, such as the stage following the bar.
ControlBarActions AppController::barActions() {
    ControlBarActions a;
    a.isPaused = [this] { return paused_; };
    a.setPaused = [this](bool p) {
        setPaused(p);
        refreshStatusMenu();
    };
    a.openSettings = [this] { openSettings(); };
    a.openFineTuning = [this] { openFineTuning(); };
    a.mayHide = [] { return trayHostRuns(); };
    a.closed = [this] {
        refreshStatusMenu();
        setBarMirror(false);
    };
    a.hudChanged = [this] { refreshHUD(); };
    a.showWelcome = [this] { beginOnboarding(); };
    a.isSoundPanelVisible = [this] { return soundPanelVisible(); };
    a.toggleSoundPanel = [this] { emit model_->onToggleSoundPanel(); };
    a.toggleRecord = [this] { toggleRecord(); };
    a.openRecordings = [this] { openRecordings(); };
    a.chooseRecordingsFolder = [this] { chooseRecordingsFolder(); };
    a.chooseBackgroundColor = [this] { chooseBackgroundColor(); };
    a.chooseStageScreen = [this](const ScreenInfo& screen) {
        moveStage(screen);
        if (controlBar_) controlBar_->follow(screen);
    };
    a.followBar = [this](const ScreenInfo& screen) { followBar(screen); };
    a.pickStageScreen = [this] { pickStageScreen(); };
    a.isRecording = [this] { return takeRecording() || takeCounting(); };
    a.chooseBackgroundImage = [this] { chooseBackgroundImage(); };
    a.showAbout = [this] { showAbout(); };
    a.style.choose = [this](DeskStyle::ID id) { switchStyle(id); };
    a.style.setWallpaper = [this](const WallpaperChoice& choice) { setStyleWallpaper(choice); };
    a.style.addWallpapers = [this](const std::vector<std::filesystem::path>& files) {
        if (!files.empty()) addStyleWallpapers(files);
    };
    a.style.chooseWallpapers = [this] { chooseStyleWallpapers(); };
    a.style.removeWallpaper = [this](QUuid id) { removeOwnWallpaper(id); };
    a.style.chooseIcons = [this] { chooseDesktopIcons(); };
    a.style.resetIcons = [this] { resetDesktopIcons(); };
    a.style.openTimeMachine = [this] { openTimeMachine(false); };
    return a;
}

// Nothing here assumes that a bar exists: without one it counts as hidden, and resetting its place
// does nothing. Pausing needs no refresh of its own, because AppController::setPaused refreshes
// the menu whenever the state really changes.
StatusMenuActions AppController::statusMenuActions() {
    StatusMenuActions a;
    a.isPaused = [this] { return paused_; };
    a.setPaused = [this](bool p) { setPaused(p); };
    a.isBarVisible = [this] { return controlBar_ && controlBar_->isVisible(); };
    a.setBarVisible = [this](bool visible) {
        setBarVisible(visible);
        setBarMirror(visible);
    };
    a.resetBarPlace = [this] {
        if (controlBar_) controlBar_->resetPlace();
    };
    // The take's two clicks act only on what is under way: a late click after the take ended, or
    // a stop during the countdown, must not start a new take.
    a.stopRecording = [this] {
        if (takeRecording()) stopRecording();
    };
    a.cancelCountdown = [this] {
        if (takeCounting()) toggleRecord();
    };
    a.openSettings = [this] { openSettings(); };
    a.openTimeMachine = [this] { openTimeMachine(false); };
    return a;
}

void AppController::setBarVisible(bool visible) {
    // Without a tray host the status item cannot bring a hidden bar back: it stays.
    if (!visible && !trayHostRuns()) {
        setBarMirror(true);
        refreshStatusMenu();
        return;
    }
    // Hiding works on the panel's window, which may not have been made yet. Showing is left out
    // while Take::hidesChrome is set, so a click in the menu cannot bring the bar into a take that
    // hides it.
    if (controlBar_) {
        if (!visible) {
            if (QWidget* panel = controlBar_->panel()) WindowStacking::hideWindow(panel);
        } else if (!Take::hidesChrome) {
            controlBar_->show();
        }
    }
    refreshStatusMenu();
}

void AppController::followBar(const ScreenInfo& screen) {
    // Comparing with the screen the stage is mapped to makes repeated reports for the same screen
    // free of effect.
    if (!director_ || director_->stage().mapping().screen == screen.frame) return;
    // The stage stays where it is from the start of the countdown to the end of the take, even if
    // the bar is dragged to another screen.
    if (takeRecording() || takeCounting()) return;
    if (Log::enabled()) Log::print("stage follows the bar to " + screen.name);
    flyStage(screen);
    AppScreen::remember(screen);
}

// Quitting goes through the Qt event loop and captures nothing, so it works whatever state the
// controller is in.
MainMenu::Actions AppController::menuActions() {
    MainMenu::Actions a;
    a.showAbout = [this] { showAbout(); };
    a.openSettings = [this] { openSettings(); };
    a.quit = [] { QCoreApplication::quit(); };
    return a;
}

}  // namespace orvane
