#pragma once

#include <functional>

#include "app/ui/cards/style_card.h"
#include "platform/screens/screens.h"

namespace orvane {

// Everything the control bar asks of the application, filled by the controller at launch.
// The bar refers to the controller through these without owning it.
struct ControlBarActions {
    std::function<bool()> isPaused;
    std::function<void(bool)> setPaused;
    std::function<void()> openSettings;
    std::function<void()> openFineTuning;
    std::function<void()> closed;
    // Whether the close control may hide the bar (something can bring it back); unset is yes.
    std::function<bool()> mayHide;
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
