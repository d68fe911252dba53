// The launch sequence: the steps from an empty process to the running stage, in their order.
#include "app/shell/app_controller.h"
#include "app/ui/settings/settings_page.h"
#include "app/ui/settings/settings_window.h"
#include "app/ui/sound/sound_panel_window.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStyleHints>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/collage/collage_effect.h"
#include "app/desktop/built_in_wallpaper.h"
#include "app/desktop/desktop_icons.h"
#include "app/effects/depth_estimator.h"
#include "app/lab/effect_preview.h"
#include "app/lab/glyph_layer.h"
#include "app/lab/sound_lab.h"
#include "app/light/screen_light.h"
#include "app/model/app_screen.h"
#include "app/model/preset_store.h"
#include "app/model/thermal_watch.h"
#include "app/model/window_theme.h"
#include "app/recording/dock_hider.h"
#include "app/shell/about_window.h"
#include "app/shell/hot_keys.h"
#include "app/shell/menu_keys.h"
#include "app/shell/running_look.h"
#include "app/shell/single_instance.h"
#include "app/shell/ui_exports.h"
#include "app/sound/stems_source.h"
#include "app/sound/video_sound.h"
#include "app/sources/latest_frame_worker.h"
#include "app/sources/person_masker.h"
#include "app/sources/scene_reader.h"
#include "app/sources/sources_config.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/window_level.h"
#include "app/stage/stage_config.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/status_menu.h"
#include "app/ui/hud/hud_window.h"
#include "app/ui/kit/snapshot_writer.h"
#include "app/ui/panel/panel_window.h"
#include "app/ui/picker/screen_picker.h"
#include "app/ui/picker/time_machine.h"
#include "app/ui/sound/who_plays_window.h"
#include "app/ui/tour/onboarding_window.h"
#include "core/base/numeric.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/background_pool.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/launch.h"
#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace orvane {

std::optional<int> AppController::launch() {
    Launch& launch = Launch::shared();

    queueTelegramPacks();
    // The heat is read once a second from now on, for the HUD, the settings and the governor.
    ThermalWatch::shared().start();
    if (options_.screen) AppScreen::setChoice(*options_.screen);
    AppScreen::settleFirstLaunch();
    // A take that never ended may have left the dock switched to hiding.
    DockHider::restore();
    Shutdown::shared().stopSources = weakly(this, [](AppController& c) {
        // A quit during the tour stores the user's look, not the tour's neutral one.
        if (c.onboardingActive_) c.putLookBack();
        c.model_->saveLookNow();
        c.sources_->stopForQuit();
        c.stopSoundForQuit();
    });
    Shutdown::shared().closeWorkers = [](double timeout) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        // The analysis workers take no more frames; then every queue that paints, renders effects
        // or decodes pictures closes, and all are waited for together.
        LatestFrameWorker::closeAll(0);
        // A stems load in progress stops before its next file; one stuck in a file is left behind.
        StemSource::abandonLoading(std::chrono::milliseconds(0));
        bool ended = SerialQueue::closeAllAtQuit(timeout);
        // A desktop icons read waiting for the main thread's theme lookups goes without them.
        DesktopIcons::abandonThemeLookups();
        // Imports of own wallpapers and the era pictures paint on the background pool.
        QThreadPool& pool = backgroundPool();
        pool.clear();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return pool.waitForDone(static_cast<int>(std::max<std::int64_t>(0, left.count()))) && ended;
    };

    const std::optional<ScreenInfo> screen = AppScreen::current();
    if (!screen) {
        std::fprintf(stderr, "no screen\n");
        return 1;
    }

    installMenu();
    WindowStacking::keepDialogsAbove();
    launch.checkpoint("toMenu");

    QuitHotKey::install();
    watchdog().start();
    if (options_.screenFps) {
        // Counts on the stage screen of launch, wherever the stage goes later.
        screenFrames_->start(*screen, Screens::shared().space());
        frameLoop_->setScreenFrames(screenFrames_.get());
    }

    if (options_.performance) EmulatedDesk::shared()->setPerformance(*options_.performance);
    applyLaunchDesktopIcons();
    if (Log::enabled())
        Log::print(std::string("light windows: ") + (EmulatedDesk::shared()->performance()
                                                         ? "more performance (costly details off)"
                                                         : "full quality"));
    applyLaunchSkin();

    swarm_ = std::make_unique<Swarm>(screen->frame);
    context_.swarm = swarm_.get();
    makeLabWindows(*screen);
    makeLight();

    OptimizationSettings::shared().applyCommandLine(options_.optimize, options_.defaults);
    wireOptimization();

    const WindowKind kind = makeStage(*screen);
    launch.checkpoint("objects");

    const bool bench = options_.benchSeconds.has_value();
    Swarm::Settings swarmSettings = model_->settings();
    swarmSettings.count = bench || options_.mode == Options::Mode::stress ? options_.count : 0;
    swarmSettings.move = options_.move;
    swarmSettings.shadows = options_.shadows;
    swarmSettings.windowKind = kind;
    if (options_.churn) swarmSettings.churnPerSecond = *options_.churn;
    if (options_.still) {
        swarmSettings.move = false;
        swarmSettings.churnPerSecond = 0;
    }
    model_->setSettings(swarmSettings);
    model_->setMode(bench ? AppModel::Mode::stress : options_.mode);

    applyCommandLineLook();
    if (model_->persists() == false && options_.preset && !model_->presets().temporary()) {
        if (Log::enabled()) Log::print("preset not found or unreadable: " + *options_.preset);
        Shutdown::shared().prepare();
        return 1;
    }
    // The first launch's stage screen is stored by runs that store settings.
    if (!options_.defaults && !options_.endsOnItsOwn()) AppScreen::keepFirstLaunch();

    configure(model_->motion());
    launch.checkpoint("configure");
    if (!renderer_ || effectsFailed_) model_->setEffectMs(std::nullopt);

    if (const auto seconds = Watchdog::takeLastExit()) {
        model_->setNotice(Watchdog::lastExitNotice(*seconds));
        if (Log::enabled()) Log::print(Watchdog::lastExitLogLine(*seconds));
    }

    swarm_->setSettings(model_->settings());
    WindowStage::Settings stageSettings = director_->stage().settings();
    stageSettings.fit = model_->fit();
    director_->stage().setSettings(std::move(stageSettings));
    if (runner().showsWindows()) launch.measure("warmUp", [&] { warmUpPool(); });

    sources_->observeCameras();
    launch.checkpoint("cameras");

    model_->setSource(sources_->initialSource());
    sources_->prepare(model_->source());
    launch.checkpoint("source0");
    wireModel();
    wireSaveFailure();
    wireWhoPlays();
    if (qApp) qApp->installEventFilter(this);
    applyTheme(systemIsDark());
    if (options_.soundInput) {
        // The command line's input is for this run; the stored choice stays.
        SoundInput::persists = false;
        model_->setSoundInput(*options_.soundInput);
    }
    launch.checkpoint("wiring");

    // The lab's windows before the bar, which then stands above them.
    if (lab_ && model_->mode() == AppModel::Mode::lab) lab_->show();
    showSoundPanelAtLaunch();
    if (preview_ && wantsPreviewWindow()) preview_->show();
    makeControlBar();
    launch.checkpoint("bar");
    makeScreenPicker();
    // The key is held so the order of keys stays.
    RecordHotKey::install(weakly(this, [](AppController& c) { c.toggleRecord(); }));
    wireTakes();
    // The stage follows display changes; a backdrop picture from outside joins the own wallpapers.
    watchScreenChanges();
    adoptBackgroundPicture();
    makeHUD();
    launch.checkpoint("hud");

    LayersHotKey::install(weakly(this, [](AppController& c) { c.toggleLayers(); }));
    LayerTimingHotKey::install(weakly(this, [](AppController& c) { c.toggleLayerTiming(); }));
    if (options_.layerTiming) director_->stage().setTiming(*options_.layerTiming);
    HUDHotKey::install(weakly(this, [](AppController& c) {
        c.model_->hud().toggle();
        c.refreshHUD();
    }));
    statusMenu_ = std::make_unique<StatusMenu>(statusMenuActions());
    launch.checkpoint("statusMenu");
    if (!options_.noPanel) controlBar_->show();
    launch.checkpoint("barShow");
    if (options_.settings) openSettings();
    stageFollowsBarAtLaunch();

    PauseHotKey::install(weakly(this, [](AppController& c) { c.pauseHotKeyPressed(); }));
    // Back from wherever the user changed the cameras' permissions.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) cameraAccessMayHaveChanged();
        });

    applyLaunchStyle();
    if (const auto end = developer_.start(*screen)) return end;
    applyCommandLineLight();
    // After the style and the light of the command line: its hooks see whether they persist.
    scheduleOpenCard();
    scheduleTimeMachine();
    scheduleSetupRuns();
    scheduleFlightTest();

    if (options_.snapshotOnboarding) {
        // Nothing the export shows is stored, not even the neutral look of the tour's opening.
        model_->setPersists(false);
    }
    if (tourAtLaunch(options_, tourDefaults_->getBool("onboardingDone").value_or(false))) beginOnboarding();
    if (options_.snapshotOnboarding) snapshotOnboarding(*options_.snapshotOnboarding);
    // The tour's example clip already plays.
    if (!demoSource()) sources_->start(model_->source());
    updateSound();
    launch.checkpoint("source");

    // The layer tools photograph windows of their own: the stage's windows, layer-drawn on the
    // same overlay above the tools' backdrop, would be born into the photographs.
    if (options_.snapshotLayers || options_.calibrateLayers)
        MainQueue::post(weakly(this, [](AppController& c) { c.setPaused(true); }));
    if (options_.pauseAfter) {
        const double pauseAfter = std::max(0.0, *options_.pauseAfter);
        MainQueue::postAfter(pauseAfter, weakly(this, [](AppController& c) { c.setPaused(true); }));
        if (options_.resumeAfter)
            MainQueue::postAfter(pauseAfter + std::max(0.0, *options_.resumeAfter),
                                 weakly(this, [](AppController& c) { c.setPaused(false); }));
    }

    if (options_.benchSeconds && !options_.benchCounts.empty())
        frameLoop_->startBenchmark(options_.benchCounts, *options_.benchSeconds);

    frameLoop_->start();
    // The picture exports come last; each ends the process when its pictures are written.
    exports_ = std::make_unique<UiExports>(options_, *model_, controlBar_.get());
    exports_->setHUDWindow(hudWindow_.get());
    exports_->setSoundPanel(soundPanel_.get());
    exports_->setSettingsWindow([this]() -> settings::SettingsWindow& { return settingsWindow(); });
    exports_->start();
    // A source that shows no picture soon does not keep the effects waiting.
    MainQueue::postAfter(kEffectsStartAtLatest, weakly(this, [](AppController& c) { c.startEffects(); }));
    launch.markReady();
    return std::nullopt;
}

}  // namespace orvane
