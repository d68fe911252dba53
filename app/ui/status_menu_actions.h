#pragma once

#include <functional>

namespace orvane {

// Everything the status menu asks of the application, filled by the controller at launch.
struct StatusMenuActions {
    std::function<bool()> isPaused;
    std::function<void(bool)> setPaused;
    std::function<void()> openSettings;
    std::function<bool()> isBarVisible;
    std::function<void(bool)> setBarVisible;
    std::function<void()> stopRecording;
    std::function<void()> cancelCountdown;
    std::function<void()> openTimeMachine;
    std::function<void()> resetBarPlace;
};

}  // namespace orvane
