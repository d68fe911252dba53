// The facts the take, the style and the stage moves agree on (the stage screen, a take in
// preparation), the backdrop look of a take, and the stage preview.
#include "app/shell/take_state.h"

#include <cstdio>
#include <string>

#include "app/desktop/desktop_wallpaper.h"
#include "app/model/app_screen.h"
#include "app/model/desk_style.h"
#include "app/recording/take.h"
#include "app/stage/window_level.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// Gives the rect as origin then size, so a 1920 by 1080 screen at the origin reads "{{0, 0},
// {1920, 1080}}". The stage preview puts this text in its key to notice a changed screen frame.
std::string takeRectText(const Rect& r) {
    char text[128];
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.minX(), r.minY(), r.width(), r.height());
    return text;
}

// Accepts null, so callers can pass a window that does not exist yet.
void hideIfShown(QWidget* window) {
    if (window && window->isVisible()) WindowStacking::hideWindow(window);
}

}  // namespace

// The director's stage is matched to a listed screen by exact frame. With no director, or when no
// listed frame equals the stage, the current app screen is the answer, and that may be empty.
std::optional<ScreenInfo> AppController::stageScreen() const {
    if (director_) {
        const Rect& stage = director_->stage().mapping().screen;
        for (const ScreenInfo& screen : Screens::shared().list())
            if (screen.frame == stage) return screen;
    }
    return AppScreen::current();
}

// Stays true once recording has begun, not just during setup and the countdown.
bool AppController::takeInPreparation() const {
    return model_->recordSetup() || model_->countdown() >= 1 || model_->recording();
}

AppController::BackdropLook AppController::backdropLook(const RecordSettings& settings,
                                                        const ScreenInfo& screen) const {
    const QColor colour = Recorder::color(settings.backdrop);
    switch (settings.background) {
        case RecordSettings::Background::color:
            return {colour, QImage(), ContentsGravity::resizeAspectFill};
        case RecordSettings::Background::image: {
            // A missing path, a failed read and a null image all end in the plain colour below.
            if (settings.imagePath)
                if (auto image = Wallpaper::readFile(*settings.imagePath); image && !image->isNull())
                    return {colour, *image, ContentsGravity::resizeAspectFill};
            if (Log::enabled()) Log::print("record: the background picture is missing, the colour instead");
            return {colour, QImage(), ContentsGravity::resizeAspectFill};
        }
        case RecordSettings::Background::wallpaper: {
            // What the background read found; the look follows when a read finds more.
            const std::optional<Wallpaper::Picture> picture = DesktopWallpaper::shared().picture(screen);
            // With no picture found yet, the default layout supplies the fill and gravity and the
            // image stays empty. The backdrop colour from the settings plays no part in this case.
            const Wallpaper::Layout layout = picture ? picture->layout : Wallpaper::Layout{};
            return {layout.fill, picture ? picture->image : QImage(), contentsGravity(layout.gravity)};
        }
    }
    return {colour, QImage(), ContentsGravity::resizeAspectFill};
}

// Safe to call repeatedly: stageShownKey remembers what was last applied, and the windows are
// touched only when that changes. A screen passed in takes precedence over stageScreen().
void AppController::showStageAsInFile(std::optional<ScreenInfo> on) {
    if (!take_) return;
    TakeState& t = *take_;
    // Leaves before the key or the windows change, so whatever the preview last put up stays as it
    // is during a running recording.
    if ((t.recorder && t.recorder->running()) || Take::hidesChrome) return;
    const RecordSettings settings = model_->recordSettings();
    const bool counting = t.countdown && t.countdown->running();
    // With an era skin the era scene already is the desktop.
    const bool wanted = (model_->recordSetup() || counting) && !DeskStyle::named(model_->style()).skin;
    RecordProps& props = recordProps();
    const auto remove = [&] {
        hideIfShown(props.tidyCover());
        hideIfShown(props.backdrop());
        props.clearBackdropImage();
    };
    if (!wanted) {
        // Without a key there is nothing of the preview to take down. Clearing it makes the next
        // wanted call draw again, even with the same settings.
        if (t.stageShownKey) {
            t.stageShownKey.reset();
            remove();
        }
        return;
    }
    const std::optional<ScreenInfo> screen = on ? on : stageScreen();
    // Everything the preview compares goes in here: stage, background kind, colour, image path and
    // screen frame. Picture contents do not, so a new picture under the same settings leaves the
    // key equal.
    const std::string key = std::string(toString(settings.stage)) + " " +
                            std::string(toString(settings.background)) + " " + settings.backdrop + " " +
                            settings.imagePath.value_or("") + " " +
                            takeRectText(screen ? screen->frame : Rect());
    if (t.stageShownKey == key) return;
    // Stored before the screen check, so a missing screen is also remembered and cleared just
    // once. When a screen turns up, its frame changes the key and the preview is drawn.
    t.stageShownKey = key;
    if (!screen) {
        remove();
        return;
    }
    switch (settings.stage) {
        // Cover and backdrop exclude each other, so each case hides the other's window before
        // showing its own.
        case RecordSettings::Stage::tidy:
            hideIfShown(props.backdrop());
            props.clearBackdropImage();
            props.showTidyCover(*screen);
            break;
        case RecordSettings::Stage::backdrop: {
            hideIfShown(props.tidyCover());
            const BackdropLook look = backdropLook(settings, *screen);
            props.showBackdrop(look.color, look.image, look.gravity, *screen);
            break;
        }
        // Neither stage has a preview window, so both are taken down.
        case RecordSettings::Stage::desktop:
        case RecordSettings::Stage::alpha:
            remove();
            break;
    }
}

}  // namespace orvane
