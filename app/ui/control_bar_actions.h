#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/model/desk_style.h"
#include "platform/screens/screens.h"

namespace orvane {

// What the style card of the bar asks of the application.
struct StyleCardActions {
    std::function<void(DeskStyle::ID)> choose;
    // The wallpaper choice as its stored word.
    std::function<void(const std::string& wallpaper)> setWallpaper;
    std::function<void(const std::vector<std::filesystem::path>& files)> addWallpapers;
    std::function<void()> chooseWallpapers;
    std::function<void(const std::string& id)> removeWallpaper;
    std::function<void()> chooseIcons;
    std::function<void()> resetIcons;
    std::function<void()> openTimeMachine;
};

// Everything the control bar asks of the application, filled by the controller at launch.
// The bar refers to the controller through these without owning it.
struct ControlBarActions {
    std::function<bool()> isPaused;
    std::function<void(bool)> setPaused;
    std::function<void()> openSettings;
    std::function<void()> openFineTuning;
    std::function<void()> closed;
    std::function<void()> hudChanged;
    std::function<void()> showWelcome;
    std::function<bool()> isSoundPanelVisible;
    std::function<void()> toggleSoundPanel;
    std::function<void()> toggleRecord;
    std::function<void()> openRecordings;
    std::function<void()> chooseRecordingsFolder;
    std::function<void()> chooseBackgroundColor;
    std::function<void(const ScreenInfo&)> chooseStageScreen;
    std::function<void(const ScreenInfo&)> followBar;
    std::function<void()> pickStageScreen;
    std::function<bool()> isRecording;
    std::function<void()> chooseBackgroundImage;
    std::function<void()> showAbout;
    StyleCardActions style;
};

}  // namespace orvane
