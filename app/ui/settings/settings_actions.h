#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/window_kind.h"
#include "app/stage/layer_timing.h"
#include "platform/screens/screens.h"

namespace orvane {
class AudioSystem;
class ModelLibrary;
}

namespace orvane::settings {

// Whether this program may record from a microphone.
enum class MicrophoneAccess { notDetermined, restricted, denied, authorized };

// What the settings pages ask of the shell, filled once when the settings window is made.
// The pages call them; the view never does. A closure left empty does nothing (and a query
// answers with its default).
struct SettingsActions {
    std::function<bool()> isBarVisible;
    // Shows or hides the bar; leaves the settings' own mirror of it to the caller.
    std::function<void(bool)> setBarVisible;
    std::function<void()> resetBarPlace;
    std::function<void()> showWelcome;
    std::function<void(const ScreenInfo&)> chooseStageScreen;
    std::function<void()> pickStageScreen;
    std::function<void()> openFineTuning;
    std::function<void()> showAbout;
    std::function<WindowKind()> windowKind;
    std::function<void(WindowKind)> setWindowKind;
    std::function<LayerTiming()> layerTiming;
    std::function<void(LayerTiming)> setLayerTiming;
    std::function<void()> restartSource;
    // The sound page: the microphone's authorisation (not determined when empty), and a stems
    // folder chosen in a folder dialog (none: cancelled).
    std::function<MicrophoneAccess()> microphoneAccess;
    std::function<std::optional<std::filesystem::path>()> pickStemsFolder;
    // The sound server the pages read the microphones and the microphone access from; none:
    // no server answers.
    std::function<std::shared_ptr<AudioSystem>()> audio;
    // The downloadable models the models page lists and drives; the view evaluates its page
    // again when their states change. Null: the page lists none.
    ModelLibrary* models = nullptr;
    // Shows a folder in the file manager.
    std::function<void(const std::filesystem::path&)> revealFolder;
};

// The interface language as the general page shows and changes it; the shell fills it.
struct SettingsLanguage {
    // The user's own choice, or none for the system's.
    std::function<std::optional<std::string>()> chosen;
    // The language of this process and of the next start.
    std::function<std::string()> running;
    std::function<std::string()> next;
    // Stores a code, or removes the choice for none.
    std::function<void(const std::optional<std::string>&)> store;
    // Starts the program anew in the stored language and ends this process.
    std::function<void()> relaunch;
};

}  // namespace orvane::settings
