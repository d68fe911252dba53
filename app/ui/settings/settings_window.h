#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_page.h"
#include "app/ui/settings/settings_state.h"
#include "core/base/geometry.h"

namespace orvane {
class AppModel;
class UserDefaults;
}  // namespace orvane

namespace orvane::settings {

class SettingsView;

// The settings window: made on the first `show`, kept for the life of the process and only
// hidden when closed, so its page and history survive. Its frame is remembered under
// "windowFrame.settings". Main thread only.
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kFrameKey = "windowFrame.settings";
    static constexpr int kLevel = 5;
    static constexpr double kWidth = 820;
    static constexpr double kMinHeight = 540;
    static constexpr double kMaxHeight = 620;
    static constexpr double kHeightMargin = 80;

    // The page is read from `defaults` now; no window is made yet.
    SettingsWindow(AppModel& model, SettingsActions actions, SettingsLanguage language,
                   std::shared_ptr<UserDefaults> defaults);
    ~SettingsWindow() override;

    SettingsState& state() { return *state_; }
    const SettingsActions& actions() const { return actions_; }

    // Opens the window, on `page` when given (as the user would go there), with the mirrors
    // taken anew from the shell, on the screen of the controls, active and in front.
    void show(std::optional<SettingsPage> page = std::nullopt);
    // The window; null before the first show.
    SettingsView* window() const { return window_.get(); }
    bool isVisible() const;

    // A new window around `state`. Remembering, it takes the stored frame when that still
    // meets a screen (centred on the screen of the controls instead when there is none, or when
    // a screen was named on the command line) and stores its frame as it moves and resizes.
    std::unique_ptr<SettingsView> make(bool remembers, SettingsState& state);

    // The first content size: 820 wide, the visible height less 80 within 540…620.
    static Size firstSize(std::optional<double> visibleHeight);
    // `size` centred on `visible`.
    static Rect centred(Size size, const Rect& visible);
    // The stored content frame, when it is whole and meets one of `screens`.
    static std::optional<Rect> savedFrame(const UserDefaults& defaults, const std::vector<Rect>& screens);

    // Pictures of every page, small and tall, light and dark, and two searches, written into
    // `folder`; `done` gets 0, or 1 when a picture is missing. Uses a window and state of its own
    // over a copy of the settings held in memory, so neither the shown window nor the stored
    // page changes. Returns at once. The window owns the run: going away, it takes the run's
    // view down with it, and steps still queued do nothing.
    void snapshot(const std::filesystem::path& folder, std::function<void(int status)> done);
    // The file names of a snapshot run, in order, for a tall height of `tall` points.
    struct Shot {
        SettingsPage page;
        bool dark = false;
        int width = 0;
        int height = 0;
        QString search;
        std::string name;
    };
    static std::vector<Shot> shots(int tallHeight);
    // The tall height for a visible height of the screen of the controls (1080-line screen
    // without one).
    static int tallHeight(std::optional<double> visibleHeight);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SnapshotRun;
    void storeFrame();
    // Centres the window's frame, title bar included, once the window manager has framed it.
    void centreFrame(int tries);
    void nextShot(std::size_t index);
    // The running snapshot's view goes, while the application is still there to take it down.
    void endSnapshot();

    AppModel& model_;
    SettingsActions actions_;
    SettingsLanguage language_;
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<SettingsState> state_;
    std::unique_ptr<SettingsView> window_;
    std::shared_ptr<SnapshotRun> snapshot_;
    // The first show places the window in the middle of the screen of the controls.
    bool centres_ = false;
};

}  // namespace orvane::settings
