// The take flow: the record command, the countdown, laying out the stage for the file, starting
// and stopping the recorder, and putting everything back afterwards.
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/desktop_wallpaper.h"
#include "app/desktop/wallpaper.h"
#include "app/lab/effect_preview.h"
#include "app/lab/glyph_layer.h"
#include "app/light/screen_light.h"
#include "app/model/app_screen.h"
#include "app/model/desk_style.h"
#include "app/recording/dock_hider.h"
#include "app/recording/frame_guide.h"
#include "app/recording/movie_writer.h"
#include "app/recording/take.h"
#include "app/recording/take_props.h"
#include "app/recording/window_map.h"
#include "app/shell/app_controller.h"
#include "app/shell/hot_keys.h"
#include "app/shell/take_countdown.h"
#include "app/shell/take_state.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/fragment_window.h"
#include "app/stage/window_level.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/status_menu.h"
#include "app/ui/kit/motion.h"
#include "app/ui/picker/screen_picker.h"
#include "app/ui/settings/recording_page.h"
#include "core/base/numeric.h"
#include "platform/capture/window_order.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

constexpr int kGuideLevel = 5;
// How long a timed take waits after the launch before it begins.
constexpr double kTimedTakeDelay = 2.0;
// The pause between hiding the controls and the first captured frame.
constexpr double kSettle = 0.25;
// Stored in the user defaults once the note on transparent takes has been shown, which keeps
// explainTransparency from showing it again.
constexpr std::string_view kTransparencyExplainedKey = "transparencyExplained";

void showProp(QWidget* window, int level) {
    WindowStacking::prepare(window);
    WindowStacking::showAtLevel(window, windowLevel(level));
}

// A null or already hidden window is passed over, so endTake can name props that this take did not
// show.
void orderOut(QWidget* window) {
    if (window && window->isVisible()) WindowStacking::hideWindow(window);
}

// Rounding could make a thin frame vanish: a width of 0.3 rounds to 0, so both sides are kept at 1
// or more. showGuide computes the same rectangle to compare with, so the two must round alike.
void placeOn(QWidget* window, const Rect& modelFrame) {
    const Rect q = AppScreen::toQt(modelFrame);
    window->setGeometry(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                        std::max(1, saturatingRound<int>(q.width())),
                        std::max(1, saturatingRound<int>(q.height())));
}

// The tray's window belongs to a private Qt class that cannot be named in a cast, so it is known
// by its class name. The match is by part of the name: a widget class with `Menu` anywhere in it
// counts too.
bool isMenu(const QWidget* window) {
    if (qobject_cast<const QMenu*>(window)) return true;
    const std::string name = window->metaObject()->className();
    // The tray item's own window carries the countdown and the recording pill through the take.
    return name.find("Menu") != std::string::npos || name.find("StatusBar") != std::string::npos ||
           name.find("SystemTray") != std::string::npos;
}

std::string yesNo(bool v) { return v ? "true" : "false"; }

// The file manager shows the recordings folder; a shell is never involved.
void reveal(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace

void AppController::TakeStateDeleter::operator()(TakeState* state) const { delete state; }

Recorder& AppController::recorder() {
    if (!take_) take_.reset(new TakeState);
    if (!take_->recorder) {
        Recorder::Services services;
        services.windows = [weak = QPointer<AppController>(this)] {
            return weak ? weak->pictureWindows() : std::vector<QWidget*>{};
        };
        take_->recorder = std::make_unique<Recorder>(std::move(services));
        // A capture that ends without stopRecording takes the same way out as an ordered stop, so
        // the windows, the dock and the model are put back in both cases.
        take_->recorder->onStoppedByItself =
            weakly(this, [](AppController& c, std::optional<Recorder::Take> take) {
                if (Log::enabled()) Log::print("record: the capture stopped by itself");
                c.takeStopped(take);
            });
        take_->recorder->onProblem = weakly(this, [](AppController& c, const std::string& text) {
            if (Log::enabled()) Log::print("record error: " + text);
            c.model_->setError(text);
        });
    }
    return *take_->recorder;
}

std::vector<const QWidget*> AppController::takePropWindows() const {
    std::vector<const QWidget*> out;
    if (take_ && take_->props)
        for (QWidget* w : take_->props->stage()) out.push_back(w);
    return out;
}

RecordProps& AppController::recordProps() {
    if (!take_) take_.reset(new TakeState);
    if (!take_->props) {
        RecordProps::Hooks hooks;
        hooks.show = showProp;
        hooks.hide = [](QWidget* w) { WindowStacking::hideWindow(w); };
        hooks.reduceMotion = [] { return ReducedMotion::isOn(); };
        hooks.desktopPicture = [](const ScreenInfo& screen) -> std::optional<RecordProps::DesktopPicture> {
            const auto picture = DesktopWallpaper::shared().picture(screen);
            if (!picture) return std::nullopt;
            return RecordProps::DesktopPicture{picture->image, contentsGravity(picture->layout.gravity),
                                               picture->layout.fill};
        };
        take_->props = std::make_unique<RecordProps>(systemClock(), std::move(hooks));
    }
    return *take_->props;
}

// What a transparent take shows: the stage windows (layer-drawn on the overlays, or real) and
// the glyph and preview windows, bottom first as X stacks them. The era scene, the light, the
// take's own props and the controls are the desktop or the tools, never in the picture.
std::vector<QWidget*> AppController::pictureWindows() const {
    std::vector<QWidget*> candidates;
    if (glyphLayer_) candidates.push_back(glyphLayer_->window());
    if (preview_) candidates.push_back(preview_->window());
    if (const auto desk = EmulatedDesk::shared())
        for (const auto& overlay : desk->overlays()) candidates.push_back(&overlay->panel());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<FragmentWindow*>(w)) candidates.push_back(w);
    std::vector<std::uint32_t> ids;
    std::map<std::uint32_t, QWidget*> byId;
    for (QWidget* w : candidates) {
        // winId() creates the native window of a widget that has none, so widgets without one must
        // be left out before it is called.
        if (!w || !w->isVisible() || !w->testAttribute(Qt::WA_WState_Created)) continue;
        const auto id = static_cast<std::uint32_t>(w->winId());
        // emplace refuses an id it already holds, so a window reached twice among the candidates
        // enters the list once.
        if (byId.emplace(id, w).second) ids.push_back(id);
    }
    std::vector<QWidget*> out;
    for (std::uint32_t id : stackedBottomFirst(ids)) out.push_back(byId[id]);
    return out;
}

// The era scene's panels stay on the screen during a take: they are the desktop.
std::vector<QWidget*> AppController::sceneWindows() const {
    const SkinScene* scene = eraScene();
    return scene ? scene->panels() : std::vector<QWidget*>{};
}

// The era scene's backdrop colour (and picture), none without a scene.
std::optional<Recorder::Backdrop> AppController::sceneBackdrop() const {
    const SkinScene* scene = eraScene();
    if (!scene) return std::nullopt;
    // Three tries for a valid colour: the scene's root, its wallpaper, then a fixed teal of 0,
    // 128, 128. The picture may stay a null QImage.
    QColor color = scene->rootColor();
    if (!color.isValid()) color = scene->wallpaperColor();
    if (!color.isValid()) color = QColor::fromRgbF(0, 128 / 255.0, 128 / 255.0);
    QImage image;
    if (const auto& backdrop = scene->parts().backdrop; backdrop && backdrop->image) image = *backdrop->image;
    return Recorder::Backdrop{color, image};
}

// Must run before a take can begin: it makes take_, which toggleRecord tests and which beginTake
// and the quit handler use unchecked. The last part, below the check of the options, applies to
// command-line runs alone.
void AppController::wireTakes() {
    if (!take_) take_.reset(new TakeState);
    recorder();
    recordProps();

    // A take the process did not live to finish may have left a hidden file without a picture.
    {
        std::vector<std::filesystem::path> folders = {RecordSettings::folder(),
                                                      model_->recordSettings().folderURL()};
        if (folders[0] == folders[1]) folders.pop_back();
        for (const auto& folder : folders)
            if (const int removed = MovieWriter::removeLeftovers(folder); removed > 0 && Log::enabled())
                Log::print("record: removed " + std::to_string(removed) + " unfinished take file(s) in " +
                           folder.string());
    }

    // Both quit paths come through here: the take's movie is finished before the process ends.
    Shutdown::shared().finishTake = weakly(this, [](AppController& c, double timeout) {
        TakeState& t = *c.take_;
        // During the countdown nothing has been recorded yet, so there is no file to finish: the
        // countdown is dropped and Escape given back.
        if (t.countdown && t.countdown->running()) {
            t.countdown.reset();
            EscapeHotKey::release();
        }
        if (t.recordTimer) t.recordTimer->stop();
        if (t.recorder && t.recorder->running()) {
            if (Log::enabled()) Log::print("record: quitting during a take, finishing the file");
            // Past the time-out the recorder goes on finishing the file in the background. While
            // it writes, the main thread answers the watchdog itself: no posted beat runs now.
            const auto take = t.recorder->stopAndWait(timeout, [&c] {
                if (c.watchdog_) c.watchdog_->beat();
            });
            if (Log::enabled() && !take) Log::print("record: the take could not be finished");
        }
        // Outside the conditions above: beginTake may hide the dock before the countdown, so a
        // quit in either phase has to bring it back.
        DockHider::restore();
    });

    // The desktop's wallpaper is read in the background: the take's props and the era scene
    // take it up when a read finds something new. A run that records on it reads it at once.
    DesktopWallpaper::shared().onChange = weakly(this, [](AppController& c) {
        if (!c.take_) return;
        TakeState& t = *c.take_;
        // A take on the wallpaper that began before the read ended shows it from now on.
        if (const auto& on = t.wallpaperBackdrop; on && t.recorder && t.recorder->running()) {
            // The look is built from the settings and screen the take began with; the model's may
            // have changed since.
            const BackdropLook look = c.backdropLook(on->settings, on->screen);
            c.recordProps().showBackdrop(look.color, look.image, look.gravity, on->screen);
            return;
        }
        if (!c.takeInPreparation()) return;
        t.stageShownKey.reset();
        c.showStageAsInFile();
        c.refitStyleScene();
    });
    const auto readWallpaperEarly = [this](const RecordSettings& r) {
        // Two settings put the wallpaper into the take: the tidy stage, and a backdrop with the
        // wallpaper as background. Other choices start no read.
        const bool onWallpaper =
            r.stage == RecordSettings::Stage::tidy || (r.stage == RecordSettings::Stage::backdrop &&
                                                       r.background == RecordSettings::Background::wallpaper);
        if (const auto screen = stageScreen(); screen && onWallpaper)
            DesktopWallpaper::shared().prefetch(*screen);
    };
    readWallpaperEarly(model_->recordSettings());
    connect(model_.get(), &AppModel::recordSettingsChanged, this, readWallpaperEarly);

    connect(model_.get(), &AppModel::takeShapeChanged, this, [this] {
        refitStyleScene();
        updateSpawnBounds();
        MainQueue::post(weakly(this, [](AppController& c) { c.showStageAsInFile(); }));
    });

    if (!options_.recordSeconds && !options_.openSetup && !options_.morphLoop) return;
    // A run of the command line records with its own settings and keeps the stored ones.
    RecordSettings::persists = false;
    // The stored settings are the base: an option that is absent, or a word parseChoice does not
    // know, leaves its field as it was. `persists` has to be cleared before setRecordSettings
    // below, or the run's choices would be stored.
    RecordSettings s = model_->recordSettings();
    const Options& o = options_;
    if (o.recordStage)
        if (const auto v = parseChoice<RecordSettings::Stage>(*o.recordStage)) s.stage = *v;
    if (o.recordBackground)
        if (const auto v = parseChoice<RecordSettings::Background>(*o.recordBackground)) s.background = *v;
    // A colour brings its background kind along, and so does an image below. Both override
    // recordBackground, and with both given the image wins because it comes later.
    if (o.recordColor) {
        s.backdrop = *o.recordColor;
        s.background = RecordSettings::Background::color;
    }
    if (o.recordImage) {
        s.imagePath = *o.recordImage;
        s.background = RecordSettings::Background::image;
    }
    if (o.recordDock) s.showsDock = *o.recordDock != "off";
    // A rate below one frame a second would leave the capture without an interval.
    if (o.recordFps && *o.recordFps >= 1) s.fps = *o.recordFps;
    if (o.recordQuality)
        if (const auto v = parseChoice<RecordSettings::Quality>(*o.recordQuality)) s.quality = *v;
    if (o.recordFrame)
        if (const auto v = parseChoice<RecordSettings::Frame>(*o.recordFrame)) s.setFrame(*v);
    if (o.recordSound)
        if (const auto v = parseChoice<RecordSettings::Sound>(*o.recordSound)) s.sound = *v;
    model_->setRecordSettings(s);
    if (o.recordSeconds)
        MainQueue::postAfter(kTimedTakeDelay, weakly(this, [](AppController& c) { c.toggleRecord(); }));
}

// One command whose effect depends on the phase, and the first match wins: recording stops, a
// countdown is cancelled, a stopping take ignores it, a starting one notes it, an open setup is
// confirmed. When none applies it opens the setup or begins a take.
void AppController::toggleRecord() {
    if (!take_) return;
    TakeState& t = *take_;
    const bool recording = t.recorder && t.recorder->running();
    const bool counting = t.countdown && t.countdown->running();
    if (Log::enabled())
        Log::print("record: toggle (recording " + yesNo(recording) + ", counting " + yesNo(counting) + ")");
    if (recording) {
        stopRecording();
        return;
    }
    if (counting) {
        // Destroying the countdown cancels it: its destructor clears the flag that steps already
        // scheduled check. The rest undoes what beginTake and the shown numbers put up.
        t.countdown.reset();
        model_->setCountdown(0);
        recordProps().hideCountdown();
        recordProps().hideGuide();
        if (screenLight_) screenLight_->settle();
        EscapeHotKey::release();
        // A take begun from the setup faded the bar out.
        if (controlBar_) controlBar_->unconceal();
        if (Log::enabled()) Log::print("record: countdown cancelled");
        if (statusMenu_) statusMenu_->show(std::nullopt);
        DockHider::restore();
        return;
    }
    if (t.stopping) {
        if (Log::enabled()) Log::print("record: the take is already stopping");
        return;
    }
    // True from startRecording until the recorder has answered, which spans the kSettle wait. The
    // request is flipped, so a second press in that time takes the stop back.
    if (t.starting) {
        // A stop asked for while the recorder starts is kept, not dropped.
        t.stopOnceStarted = !t.stopOnceStarted;
        if (Log::enabled())
            Log::print(t.stopOnceStarted ? "record: the take stops as soon as it has started"
                                         : "record: the take goes on after all");
        return;
    }
    // The setup is open: the take starts on the screen the picker highlights.
    if (model_->recordSetup()) {
        if (screenPicker_ && screenPicker_->isOpen()) screenPicker_->finish(screenPicker_->activeScreen());
        return;
    }
    // A timed run skips the picker, which would wait for a click, and goes straight to the take.
    if (model_->recordSettings().asksScreen && !options_.recordSeconds && screenPicker_ &&
        !screenPicker_->isOpen()) {
        openRecordSetup();
        return;
    }
    // beginTake prefers the setup's screen, so what an earlier setup left behind is cleared and
    // the take uses the stage's screen.
    t.takeFromSetup = false;
    t.setupScreen.reset();
    beginTake();
}

// Chooses the screen, fixes the settings, and puts up the guide, the Escape key and the countdown;
// startRecording follows from the countdown's completion. toggleRecord rules out a running take or
// countdown first, which this method does not check.
void AppController::beginTake() {
    TakeState& t = *take_;
    // The setup's screen comes first, then the stage's, then the first one listed. With none at
    // all a timed run ends with exit code 1, and others just return.
    std::optional<ScreenInfo> screen = t.takeFromSetup && t.setupScreen ? t.setupScreen : stageScreen();
    if (!screen) {
        const auto screens = Screens::shared().list();
        if (!screens.empty()) screen = screens.front();
    }
    if (!screen) {
        if (Log::enabled()) Log::print("record error: no screen to record");
        if (options_.recordSeconds) Shutdown::shared().prepareAndExit(1);
        return;
    }
    // Changes made during the countdown do not reach this take.
    const RecordSettings settings = model_->recordSettings();

    if (settings.folderPath && settings.folderURL() == RecordSettings::folder()) {
        const std::string name = std::filesystem::path(*settings.folderPath).filename().string();
        model_->setError("Папки «" + name + "» нет или в неё нельзя писать — запись ляжет в Видео › Orvane.");
    }

    // Off air for now. startRecording calls showGuide again for the same region, finds this guide
    // still fitting and turns it on air.
    if (settings.frame != RecordSettings::Frame::full) showGuide(settings, *screen, false);

    const Rect& f = screen->frame;
    const Rect& v = screen->visibleFrame;
    // A margin of more than 1 at the bottom, left or right counts as a dock: with the frame
    // starting at 0 and the visible frame at 60, 60 > 0 + 1. The top is not tested, so a bar there
    // does not count.
    const bool dockTakesRoom = v.minY() > f.minY() + 1 || v.minX() > f.minX() + 1 || v.maxX() < f.maxX() - 1;
    const bool era = DeskStyle::named(model_->style()).skin.has_value();
    if ((windowsOnly(settings.stage) || !settings.showsDock || era) && dockTakesRoom) DockHider::hide();

    EscapeHotKey::hold(weakly(this, [](AppController& c) {
        // Escape may arrive when the countdown is already over; without the check toggleRecord
        // would then act on a different phase, such as stopping the take.
        if (!c.take_->countdown || !c.take_->countdown->running()) return;
        const bool fromSetup = c.take_->takeFromSetup;
        c.toggleRecord();
        // A countdown begun in the setup goes back to it.
        if (fromSetup) c.openRecordSetup();
    }));

    const ScreenInfo on = *screen;
    const auto schedule = [](double at, std::function<void()> work) {
        // `at` is an instant of the media clock and postAfter takes a delay: at 100 with the clock
        // at 99.4 gives 0.6. The start instant below comes from the same clock.
        MainQueue::postAfter(at - mediaTime(), std::move(work));
    };
    const auto show = [this, settings, on](int n) {
        model_->setCountdown(n);
        // For a partial frame the countdown is told the recorded region, and the light stays
        // still; for a full frame the region is empty and the light breathes with the numbers. The
        // 1 is marked out as the last beat.
        std::optional<Rect> region;
        if (settings.frame != RecordSettings::Frame::full)
            region = settings.region(on.frame.size, on.scale).rect;
        recordProps().showCountdown(n, on, region);
        recordProps().beat(n == 1);
        if (!region && screenLight_) screenLight_->breathe(n == 1);
        if (statusMenu_) statusMenu_->show(StatusMenu::Take::countdown(n));
    };
    const auto done = [this, settings, on] {
        recordProps().go();
        if (screenLight_) screenLight_->settle();
        model_->setCountdown(0);
        recordProps().hideCountdown();
        EscapeHotKey::release();
        // This destroys the countdown that is calling right now. It can, because
        // TakeCountdown::step calls a copy of this function, which keeps `settings` and `on` alive
        // for the next line.
        take_->countdown.reset();
        startRecording(settings, on);
    };
    t.countdown = std::make_unique<TakeCountdown>(settings.countdown, mediaTime(), schedule, show, done);
    t.countdown->start();
}

void AppController::showGuide(const RecordSettings& settings, const ScreenInfo& screen, bool onAir) {
    RecordProps& props = recordProps();
    const Rect region = settings.region(screen.frame.size, screen.scale).rect;
    std::optional<LightSettings> light;
    if (model_->light().on) light = model_->light();
    const Rect q = AppScreen::toQt(screen.frame);
    // The same rounding as placeOn, so that geometry() of an unchanged guide compares equal and
    // the guide is reused instead of built anew.
    const QRect wanted(saturatingRound<int>(q.minX()), saturatingRound<int>(q.minY()),
                       std::max(1, saturatingRound<int>(q.width())),
                       std::max(1, saturatingRound<int>(q.height())));
    if (FrameGuide* guide = props.guide(); guide && guide->isVisible() && guide->look().region == region &&
                                           guide->look().size == screen.frame.size &&
                                           guide->geometry() == wanted) {
        if (onAir) guide->onAir();
        return;
    }
    FrameGuide::Look look;
    look.size = screen.frame.size;
    look.region = region;
    look.scale = screen.scale;
    look.vertical = settings.frame == RecordSettings::Frame::vertical;
    look.light = light;
    look.reduceMotion = ReducedMotion::isOn();
    auto guide = std::make_unique<FrameGuide>(systemClock(), look);
    if (onAir) guide->onAir();
    placeOn(guide.get(), screen.frame);
    // Without a compositing manager the window would be opaque: the region is cut out of it, so
    // the recorded part of the screen is never covered.
    QRegion mask(guide->rect());
    // The region counts down from the screen's top, as widget coordinates do, so it needs no flip.
    // On a guide of 1920 × 1080 a region of 600 × 1080 at x 660 leaves two side strips of 660.
    mask -= QRect(saturatingRound<int>(region.minX()), saturatingRound<int>(region.minY()),
                  saturatingRound<int>(region.width()), saturatingRound<int>(region.height()));
    guide->setMask(mask);
    FrameGuide* shown = guide.get();
    props.setGuide(std::move(guide));
    showProp(shown, kGuideLevel);
}

// Works in two halves: the stage is laid out and other windows are hidden now, and the recorder
// starts in the posted part after kSettle. Between them `starting` tells toggleRecord that a take
// is under way though the recorder does not run yet.
void AppController::startRecording(const RecordSettings& settings, const ScreenInfo& screen) {
    TakeState& t = *take_;
    t.wallpaperBackdrop.reset();
    RecordProps& props = recordProps();
    t.starting = true;
    RecordSettings take = settings;
    const RecordSettings::Stage stage = take.stage;
    const bool full = take.frame == RecordSettings::Frame::full;
    // Every transparent take is made from the windows' own pictures: they hold their real
    // transparency, so no keying backdrop covers the screen and nothing is guessed back out of
    // a captured colour.
    const bool exactAlpha = stage == RecordSettings::Stage::alpha;

    bool keepLight = false;
    const LightSettings& light = model_->light();
    // The light stays for the take just with a full frame on a stage that is not windowsOnly.
    // Otherwise its windows are missing from `stays` below and are hidden with the rest.
    if (light.on && full && !windowsOnly(stage) && screenLight_) {
        screenLight_->apply(light, screen, LightSettings::Shape::ring);
        keepLight = true;
    }

    const std::optional<Recorder::Backdrop> scene = sceneBackdrop();
    std::optional<Recorder::Backdrop> backdrop;
    switch (stage) {
        case RecordSettings::Stage::backdrop:
            // A scene is itself the backdrop on the screen, so its colour and picture go to the
            // recorder and no backdrop prop is put up.
            if (scene) {
                backdrop = scene;
            } else {
                const BackdropLook look = backdropLook(take, screen);
                props.showBackdrop(look.color, look.image, look.gravity, screen);
                backdrop = Recorder::Backdrop{look.color, props.backdropImage()};
                // Kept so that a wallpaper read ending during the take can refresh the backdrop
                // through DesktopWallpaper's onChange.
                if (take.background == RecordSettings::Background::wallpaper)
                    t.wallpaperBackdrop = TakeState::WallpaperBackdrop{take, screen};
            }
            break;
        case RecordSettings::Stage::alpha:
            break;
        case RecordSettings::Stage::tidy:
            if (!scene && !props.showTidyCover(screen) && Log::enabled())
                Log::print("record: the wallpaper has no picture to cover the desktop with");
            if (scene) backdrop = Recorder::Backdrop{scene->color, QImage()};
            break;
        case RecordSettings::Stage::desktop:
            if (scene) backdrop = Recorder::Backdrop{scene->color, QImage()};
            break;
    }
    // takeStopped asks this, not the model, whose settings may have changed during the take.
    t.lastTakeStage = stage;

    if (!full) showGuide(take, screen, true);

    // The windows that must stay on the screen. A new kind of stage window has to be listed here,
    // or be a FragmentWindow or a menu, or the loop below hides it.
    std::vector<const QWidget*> stays;
    if (glyphLayer_) stays.push_back(glyphLayer_->window());
    if (preview_) stays.push_back(preview_->window());
    for (QWidget* w : props.stage()) stays.push_back(w);
    if (keepLight && screenLight_)
        for (QWidget* w : screenLight_->windows()) stays.push_back(w);
    for (const auto& overlay : EmulatedDesk::shared()->overlays()) stays.push_back(&overlay->panel());
    for (QWidget* w : sceneWindows()) stays.push_back(w);

    t.hiddenForTake.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || dynamic_cast<FragmentWindow*>(w) || isMenu(w)) continue;
        if (std::find(stays.begin(), stays.end(), w) != stays.end()) continue;
        // The level goes into the list with the window, because endTake needs it to put the window
        // back where it was stacked.
        t.hiddenForTake.push_back({w, WindowStacking::levelOf(w)});
    }
    Take::hidesChrome = true;
    for (const auto& hidden : t.hiddenForTake) hidden.window->hide();
    // The bar comes back at full strength after the take, faded for it or not.
    if (controlBar_) controlBar_->unconceal();

    if (Log::enabled())
        Log::print("record: starting " + std::string(toString(stage)) + " " +
                   std::string(toString(take.frame)) + ", " + std::to_string(t.hiddenForTake.size()) +
                   " windows off the screen");

    // The windows go off the screen before the first frame is taken.
    MainQueue::postAfter(
        kSettle, weakly(this, [take, screen, exactAlpha, backdrop,
                               fillsMenuBar = scene.has_value()](AppController& c) {
            TakeState& t = *c.take_;
            std::vector<QWidget*> chrome;
            for (const auto& hidden : t.hiddenForTake)
                if (hidden.window) chrome.push_back(hidden.window);
            auto started = c.recorder().start(take, screen, chrome, exactAlpha, backdrop, fillsMenuBar,
                                              c.options_.recordSeconds);
            // Both flags are settled before the result is looked at, so a failed start leaves
            // neither a take stuck in starting nor a stop meant for this take to hit the next.
            t.starting = false;
            const bool stopAtOnce = std::exchange(t.stopOnceStarted, false);
            if (!started) {
                // endTake runs here too, since the windows were hidden before the start was tried;
                // the error is set after it.
                c.endTake();
                c.model_->setError(started.error());
                if (Log::enabled()) Log::print("record error: " + started.error());
                if (c.options_.recordSeconds) Shutdown::shared().prepareAndExit(1);
                return;
            }
            c.model_->setRecording(true);
            c.model_->setRecordSeconds(0);
            if (c.statusMenu_) c.statusMenu_->show(StatusMenu::Take::recording(0));
            if (const auto seconds = c.options_.recordSeconds)
                MainQueue::postAfter(*seconds, weakly(&c, [](AppController& c2) { c2.stopRecording(); }));
            // Made and connected once, then reused by later takes: connecting again would run the
            // handler twice a tick.
            if (!t.recordTimer) {
                t.recordTimer = std::make_unique<QTimer>();
                t.recordTimer->setInterval(500);
                QObject::connect(t.recordTimer.get(), &QTimer::timeout, &c, [&c] {
                    // The time is measured from the recorder's start rather than by counting
                    // ticks, so a late tick loses nothing: at 2.4 s and 2.9 s it shows 2, at 3.4 s
                    // 3. The clock is the system's and may be set back, hence the floor of 0
                    // below.
                    const auto since = c.take_->recorder->startedAt();
                    std::int64_t seconds = 0;
                    if (since)
                        seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now() - *since)
                                      .count();
                    c.model_->setRecordSeconds(std::max<std::int64_t>(seconds, 0));
                    if (c.statusMenu_)
                        c.statusMenu_->show(
                            StatusMenu::Take::recording(saturatingCast<int>(c.model_->recordSeconds())));
                });
            }
            t.recordTimer->start();
            if (stopAtOnce) c.stopRecording();
        }));
}

bool AppController::takeCounting() const { return take_ && take_->countdown && take_->countdown->running(); }

bool AppController::takeRecording() const { return take_ && take_->recorder && take_->recorder->running(); }

// Asks for the stop; the rest happens in takeStopped when the recorder reports back. Until then
// `stopping` turns further calls away, such as the timed run's stop after one by hand.
void AppController::stopRecording() {
    if (!take_) return;
    TakeState& t = *take_;
    if (t.recordTimer) t.recordTimer->stop();
    if (!t.recorder || !t.recorder->running() || t.stopping) return;
    t.stopping = true;
    t.recorder->stop(
        weakly(this, [](AppController& c, std::optional<Recorder::Take> take) { c.takeStopped(take); }));
}

// Reached by an ordered stop and by a capture that stopped itself. Without a take the folder is
// not opened and no notes are shown, but the screen is still put back.
void AppController::takeStopped(const std::optional<Recorder::Take>& take) {
    if (take_) take_->wallpaperBackdrop.reset();
    TakeState& t = *take_;
    t.stopping = false;
    if (t.recordTimer) t.recordTimer->stop();
    endTake();
    model_->setRecording(false);
    model_->setRecordSeconds(0);
    if (take) {
        if (!options_.background) reveal(take->url);
        if (t.lastTakeStage == RecordSettings::Stage::alpha) explainTransparency();
        explainDroppedFrames(*take);
    }
    // A timed take is the whole run; without a file, or with one cut short, it failed.
    if (options_.recordSeconds) Shutdown::shared().prepareAndExit(take && !take->cutShort ? 0 : 1);
}

// Undoes startRecording, after a take and after a start that failed. It does not ask which props
// were used: orderOut passes over null and hidden ones.
void AppController::endTake() {
    TakeState& t = *take_;
    if (statusMenu_) statusMenu_->show(std::nullopt);
    RecordProps& props = recordProps();
    WindowMap::shared().setActive(false);
    WindowMap::shared().clear();
    orderOut(props.backdrop());
    props.clearBackdropImage();
    orderOut(props.tidyCover());
    props.hideGuide();
    t.stageShownKey.reset();
    Take::hidesChrome = false;
    for (const auto& hidden : t.hiddenForTake) {
        if (!hidden.window) continue;
        // Windows at another level than normal go back through showAtLevel with the level noted at
        // hiding; plain show() takes no level.
        if (hidden.level != levelNumber(WindowLevel::normal))
            WindowStacking::showAtLevel(hidden.window, windowLevel(hidden.level));
        else
            hidden.window->show();
    }
    t.hiddenForTake.clear();
    DockHider::restore();
    applyLight();
}

void AppController::explainDroppedFrames(const Recorder::Take& take) {
    // A run that shows no finished take shows no note about it either; its log line counts them.
    if (options_.background || options_.recordSeconds) return;
    std::unique_ptr<QMessageBox> alert = settings::droppedFramesAlert(take.frames, take.dropped);
    if (!alert) return;
    if (Log::enabled())
        Log::print("record: told the user of " + std::to_string(take.dropped) + " dropped frames");
    // Not modal: the file manager with the take opens beside it.
    QMessageBox* shown = alert.release();
    // release() gave up ownership, and open() returns at once, so the dialog has to delete itself
    // on closing.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->open();
}

void AppController::explainTransparency() {
    UserDefaults& defaults = *UserDefaults::standard();
    if (defaults.getBool(kTransparencyExplainedKey).value_or(false) || options_.recordSeconds) return;
    // Set before exec(), which runs an event loop of its own until the note is closed, so a take
    // ending meanwhile does not open a second one. explainDroppedFrames waits for it too, as
    // takeStopped calls it afterwards.
    defaults.set(kTransparencyExplainedKey, true);
    const auto alert = settings::transparencyAlert();
    alert->activateWindow();
    alert->exec();
}

}  // namespace orvane
