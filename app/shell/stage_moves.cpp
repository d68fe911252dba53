// Moving the stage to another screen: for good, as a flight of its windows, and by itself when
// displays come, go or change.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <string>

#include "app/lab/swarm.h"
#include "app/model/app_screen.h"
#include "app/shell/app_controller.h"
#include "app/stage/stage_flight.h"
#include "app/ui/picker/screen_picker.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

std::string described(const Rect& r) {
    char text[128];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f, %.1f)", r.minX(), r.minY(), r.width(), r.height());
    return text;
}

}  // namespace

void AppController::moveStage(const ScreenInfo& screen) {
    if (model_->recording() || model_->countdown() > 0) return;
    AppScreen::remember(screen);
    if (!director_ || director_->stage().mapping().screen == screen.frame) return;
    if (Log::enabled()) Log::print("stage moved to " + screen.name);
    playStage(screen);
}

void AppController::flyStage(const ScreenInfo& screen) {
    if (model_->recording() || model_->countdown() > 0) return;
    if (!director_ || director_->stage().mapping().screen == screen.frame) return;
    if (Log::enabled()) Log::print("stage flies to " + screen.name);
    applyLight(screen);
    showStageAsInFile(screen);
    const Rect from = director_->stage().mapping().screen;
    // Births wait until the windows have landed.
    const std::vector<WindowStage::Flight> flights = director_->relocate(screen.frame);
    stageFlight().fly(flights, from, screen.frame, director_->stageRef(), [weak = QPointer<AppController>(this)] {
        if (weak && weak->director()) weak->director()->holding = false;
    });
    if (swarm_) swarm_->setScreen(screen.frame);
    // The glyph layer, the sound lab and the effect preview follow.
    stageMoved(screen);
    refitStyleScene();
    updateSpawnBounds();
}

void AppController::pickStageScreen() {
    if (!screenPicker_) return;
    // The stage keeps its screen while a take is set up, counted down or recorded.
    if (takeInPreparation() || takeCounting() || takeRecording()) return;
    const std::optional<ScreenInfo> current = AppScreen::current();
    const auto hover = [weak = QPointer<AppController>(this)](const ScreenInfo& screen) {
        if (weak) weak->flyStage(screen);
    };
    const auto done = [weak = QPointer<AppController>(this), current](std::optional<ScreenInfo> screen) {
        if (!weak) return;
        if (screen)
            weak->moveStage(*screen);
        else if (current)
            weak->flyStage(*current);
    };
    screenPicker_->pick(current, "Щёлкни — эффекты будут здесь", paused_, nullptr, hover, done);
}

void AppController::screenParametersChanged() {
    const std::optional<ScreenInfo> chosen = AppScreen::current();
    if (!chosen || !director_) return;
    const Rect old = director_->stage().mapping().screen;
    const std::vector<ScreenInfo> screens = Screens::shared().list();
    bool stillThere = false;
    for (const ScreenInfo& s : screens) stillThere = stillThere || s.frame == old;
    // A take never loses its screen to a rearrangement of other displays.
    if (stillThere && model_->recording()) return;
    if (chosen->frame == old) return;
    if (Log::enabled())
        Log::print("screen changed: " + described(old) + " → " + described(chosen->frame) + " (" +
                   chosen->name + ")");
    playStage(*chosen);

    const auto defaults = UserDefaults::standard();
    const auto remembered = defaults->getString(AppScreen::kStageDisplayKey);
    if (!remembered) return;
    for (const ScreenInfo& s : screens)
        if (AppScreen::id(s) == *remembered) return;
    // The remembered display stays remembered: the stage goes back when it returns.
    if (const auto name = defaults->getString(AppScreen::kStageDisplayNameKey))
        model_->setError("Монитор «" + *name + "» отключён — эффекты на «" + chosen->name +
                         "». Вернутся, когда он подключится.");
}

void AppController::watchScreenChanges() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &AppController::screenParametersChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, &AppController::screenParametersChanged);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    // Queued, so the screen list already shows the change.
    connect(
        app, &QGuiApplication::screenAdded, this,
        [this, watch](QScreen* screen) {
            watch(screen);
            screenParametersChanged();
        },
        Qt::QueuedConnection);
    connect(
        app, &QGuiApplication::screenRemoved, this, [this] { screenParametersChanged(); },
        Qt::QueuedConnection);
}

}  // namespace orvane
