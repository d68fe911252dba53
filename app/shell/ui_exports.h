#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/options.h"

namespace orvane {

class AppModel;
class ControlBar;
namespace hud {
class HUDWindow;
}
class SoundPanelWindow;
namespace settings {
class SettingsWindow;
}

// The picture exports of the command line: the control bar (`--snapshot-bar`, a timed script
// of the bar's states), the screen picker's states (`--snapshot-picker`), the take-music design sample
// (`--snapshot-language`) and the take cards
// (`--snapshot-record`: setup, light, sound and style cards, each started when the one before
// is written) and the sticker picker (`--snapshot-stickers`). An export ends the process once its last
// picture is written: status 0, or 1 when a promised picture is missing. Main thread only.
class UiExports {
public:
    // The bar export works on the application's model and its bar.
    UiExports(const Options& options, AppModel& model, ControlBar* bar);
    ~UiExports();
    UiExports(const UiExports&) = delete;
    UiExports& operator=(const UiExports&) = delete;

    // Starts every export the command line asks for, in order; none waits for another.
    void start();

    void snapshotBar(const std::string& folder);
    // The performance display at each shown level, as its glass shows on screen ("minimal.png",
    // "compact.png", "detailed.png"). The level and corner are never stored and are as they
    // were at the end.
    void setHUDWindow(hud::HUDWindow* window) { hud_ = window; }
    void snapshotHUD(const std::string& folder);
    void snapshotLanguage(const std::string& folder);
    void snapshotRecord(const std::string& folder);
    // The sticker picker as it opens from the bar ("stickers.png", 430 wide).
    void snapshotStickers(const std::string& folder);
    void snapshotPicker(const std::string& folder);
    // The fine-tuning panel of every mode, whole height, one picture a mode ("motion.png"…).
    void snapshotPanel(const std::string& folder);
    // The sound panel shown for 8 s, then its picture, the About window's and the who-plays
    // panel's ("sound-panel.png", "about.png", "who-plays.png").
    void snapshotSound(const std::string& folder);
    // The shell's sound panel, for the sound export; set before `start`.
    void setSoundPanel(SoundPanelWindow* panel) { soundPanel_ = panel; }

    // Every settings page, small and tall, light and dark, and two searches (`--snapshot-settings`),
    // from the shell's settings window, made when asked for; set before `start`.
    void setSettingsWindow(std::function<settings::SettingsWindow&()> window) {
        settings_ = std::move(window);
    }
    void snapshotSettings(const std::string& folder);

    // The first export to end ends the process with `status`: the others' pictures are left
    // out, but their scratch folders go with them.
    [[noreturn]] void endProcess(int status);

    // The folder an argument names: a relative path is taken from the current directory.
    static std::filesystem::path folderOf(const std::string& argument);

private:
    struct Run;
    Run& newRun(const std::string& folder);
    [[noreturn]] void finish(Run& run);

    const Options& options_;
    AppModel& model_;
    ControlBar* bar_;
    hud::HUDWindow* hud_ = nullptr;
    SoundPanelWindow* soundPanel_ = nullptr;
    std::function<settings::SettingsWindow&()> settings_;
    std::vector<std::unique_ptr<Run>> runs_;
};

}  // namespace orvane
