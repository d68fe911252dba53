#pragma once

// The controller's take state, shared by the take flow, the stage preview and the stage
// placement; the shell's own files only.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/wallpaper.h"
#include "app/recording/recorder.h"
#include "app/recording/take_props.h"
#include "app/shell/app_controller.h"
#include "app/shell/take_countdown.h"

namespace orvane {

struct AppController::TakeState {
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<RecordProps> props;
    // The running countdown (the countdown task); none outside one.
    std::unique_ptr<TakeCountdown> countdown;
    // The countdown came from the record setup (Escape then returns to it).
    bool takeFromSetup = false;
    // The screen the setup chose: separate X screens may share the stage's frame, which alone
    // cannot tell them apart.
    std::optional<ScreenInfo> setupScreen;
    // What the stage preview shows now; none when nothing is shown.
    std::optional<std::string> stageShownKey;
    std::unique_ptr<QTimer> recordTimer;
    struct Hidden {
        QPointer<QWidget> window;
        int level = 0;
    };
    // The windows the take took off the screen, in the order they go back.
    std::vector<Hidden> hiddenForTake;
    RecordSettings::Stage lastTakeStage = RecordSettings::Stage::desktop;
    // A running take on the desktop's wallpaper: its settings and screen, so that a read of the
    // wallpaper that ends during the take shows in it.
    struct WallpaperBackdrop {
        RecordSettings settings;
        ScreenInfo screen;
    };
    std::optional<WallpaperBackdrop> wallpaperBackdrop;
    // Between the end of the countdown and the recorder's answer; a record command then is
    // ignored.
    bool starting = false;
    // A record command came while starting: the take stops once it has started.
    bool stopOnceStarted = false;
    // Between asking the recorder to stop and its answer.
    bool stopping = false;
};

inline ContentsGravity contentsGravity(Wallpaper::Gravity g) {
    switch (g) {
        case Wallpaper::Gravity::resize:
            return ContentsGravity::resize;
        case Wallpaper::Gravity::resizeAspect:
            return ContentsGravity::resizeAspect;
        case Wallpaper::Gravity::resizeAspectFill:
            return ContentsGravity::resizeAspectFill;
        case Wallpaper::Gravity::center:
            return ContentsGravity::center;
    }
    return ContentsGravity::resizeAspectFill;
}

}  // namespace orvane
