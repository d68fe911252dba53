/*
 * Owns the running application's parts and keeps them in step with the model. Construction builds
 * the chain from the sources through the delivery to the frame loop, and the destructor takes it
 * down from the source end. Afterwards the model's signals, connected in wireModel, drive the
 * work: most changes end in configure, which derives the running look and hands it to the stage,
 * the effects, the tracking and the sound. Changes that make the windows on the stage unfit, such
 * as a new mode, fit or window kind, remove them first. Several parts appear later or not at all,
 * so their pointers are checked before use.
 */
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

// Fills in the model's part alone. The other members stay empty, and the constructor puts the real
// folders, cameras and access check in their place.
AppController::Environment AppController::Environment::standard() {
    Environment environment;
    environment.model = AppModel::Environment::standard();
    return environment;
}

AppController::AppController(Options options) : AppController(std::move(options), Environment::standard()) {}

// The tour's defaults and the time machine's clock are read from environment.model before model_
// moves it away. Members are initialised in the order the class declares them and not in the order
// of this list, so those two must stay declared before model_, and context_ after the model and
// the listener it refers to.
AppController::AppController(Options options, Environment environment)
    : options_(std::move(options)),
      tourDefaults_(environment.model.defaults ? environment.model.defaults : UserDefaults::standard()),
      timeMachine_(
          std::make_unique<TimeMachine>(environment.model.clock ? *environment.model.clock : systemClock())),
      model_(std::make_unique<AppModel>(std::move(environment.model))),
      partFinder_(std::make_shared<PartFinder>()),
      listener_(std::make_unique<SoundListener>()),
      context_(*model_, *listener_),
      developer_(options_) {
    const double shadersStart = mediaTime();
    // Collage: its effect lives in its own area and joins the engine's effects here.
    registerCollageEffect();
    if (options_.dumpFolder || options_.benchSeconds) {
        // Dumps and benchmarks count frames from the first: their effects are there from it.
        std::string reason;
        // Blocks until the engine is made or has failed; on failure the pointer stays null and the
        // program goes on without effects.
        renderer_ = EffectEngine::make(EffectSettings(), reason);
        if (!renderer_) effectsUnavailable(reason);
    } else {
        // The first picture does not wait for the kernels: they compile on the engine's worker,
        // which starts once the first picture is up (see `startEffects`).
        renderer_ = EffectEngine::startLater(
            EffectSettings(), [weak = QPointer<AppController>(this)](const std::string& failure) {
                // An empty message means that the preparation succeeded.
                if (failure.empty()) return;
                // The report may come from the engine's worker, so it moves to the main queue, and
                // the pointer is checked there because the controller may be gone by then.
                MainQueue::post([weak, failure] {
                    if (weak) weak->effectsUnavailable(failure);
                });
            });
    }
    // With the late start this measures only setting the engine up, not compiling its kernels.
    Launch::shared().addStep("shaders", mediaTime() - shadersStart);
    // The default look: the stored one reaches the pipeline through the first configuration. Its
    // GPU pass shares the engine's context, on the same processing queue, once that is ready.
    pipeline_ = std::make_shared<MotionPipeline>(
        MotionSettings().detector(),
        MotionPipeline::GpuSource{[engine = std::weak_ptr(renderer_)] { return EffectEngine::context(engine.lock()); }},
        partFinder_);
    // An empty path in the environment selects the standard folder; tests can name their own.
    clapFolder_ = environment.clapFolder.empty() ? Paths::shared().supportFolder() / "Recordings"
                                                 : environment.clapFolder;
    wallpaperFolder_ = environment.wallpaperFolder.empty() ? BuiltInWallpapers::defaultFolder()
                                                           : environment.wallpaperFolder;
    classifierQueue_ = std::make_unique<SerialQueue>("orvane.classifier");
    // The runner is fetched through a callback and not handed over once, because runner() replaces
    // it when the mode changes.
    frameLoop_ = std::make_unique<FrameLoop>(
        static_cast<double>(options_.fps), context_, [this]() -> ModeRunner& { return runner(); },
        developer_);
    // The frame loop handles the delivery before the effects begin to prepare, which is what keeps
    // the first picture from waiting. The check covers teardown, where the frame loop goes before
    // the delivery.
    delivery_ = std::make_unique<FrameDelivery>(
        pipeline_, renderer_, weakly(this, [](AppController& c, const FrameDelivery::Delivery& d) {
            if (c.frameLoop_) c.frameLoop_->handle(d);
            c.startEffects();
        }));
    frameLoop_->setDelivery(delivery_.get());
    frameLoop_->setMapSkipping([this] { return takePropWindows(); });
    screenFrames_ = std::make_unique<ScreenFrameCounter>();
    // The switch keeps feeding the delivery it is given here, so it is made after the delivery and
    // released before it.
    sources_ = std::make_unique<SourceSwitch>(
        *model_, environment.cameras ? environment.cameras : CameraDeviceLayer::system(), *delivery_,
        options_);
    sources_->setVideoSoundMaker([this] { return makeVideoSound(); });
    // A picture that cannot start leaves the stage dark: the error is shown where the source is
    // chosen. The tour shows its own state, and runs that end on their own open no windows.
    sources_->setOnFailure([this](const std::string&) {
        if (!onboardingActive_ && SingleInstance::claims(options_) &&
            qobject_cast<QApplication*>(QCoreApplication::instance()))
            settingsWindow().show(settings::SettingsPage::camera);
    });
    cameraAccess_ = environment.cameraAccess ? environment.cameraAccess : currentCameraAccess;
    welcomeClip_ = environment.welcomeClip ? environment.welcomeClip : welcomeClipBesideProgram;
    videoSpeakers_ = std::move(environment.videoSpeakers);
    // The tour needs widgets, so a run with only a core application skips it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) tour();
}

AppController::~AppController() {
    // An open picker lets go of the model and the bar before they go.
    screenPicker_.reset();
    // The application object may already be gone when the controller is destroyed late.
    if (qApp) qApp->removeEventFilter(this);
    stopSoundForQuit();
    // A classifier still loading finishes before the listener goes.
    classifierQueue_.reset();
    // The source first: its frames go to the delivery, which goes last.
    sources_.reset();
    frameLoop_.reset();
    delivery_.reset();
}

// Called after every delivery, not just the first, so beginPreparing has to accept repeated calls.
// There may be no engine at all.
void AppController::startEffects() {
    if (renderer_) renderer_->beginPreparing();
}

// Runs on the main thread, either straight from the constructor or through the main queue.
// Clearing the effect time stops the model from offering a figure for effects that do not run.
void AppController::effectsUnavailable(const std::string& reason) {
    effectsFailed_ = true;
    if (Log::enabled()) Log::print("effects unavailable: " + reason);
    // Before the launch has configured the model it does so itself.
    if (context_.director) model_->setEffectMs(std::nullopt);
}

// Made on first use, with a timeout taken from the launch options; changing the mode later does
// not alter it.
Watchdog& AppController::watchdog() {
    if (!watchdog_) {
        const bool stress = options_.mode == AppModel::Mode::stress;
        watchdog_ =
            std::make_unique<Watchdog>(Watchdog::timeoutFor(options_.benchSeconds.has_value(), stress));
    }
    return *watchdog_;
}

// Makes the runner anew when the mode has changed since the last call. The old one is destroyed
// then, so a reference from an earlier call must not be kept across a mode change.
ModeRunner& AppController::runner() {
    if (!runner_ || runnerMode_ != model_->mode()) {
        runnerMode_ = model_->mode();
        runner_ = makeModeRunner(runnerMode_, context_);
    }
    return *runner_;
}

// ---------------------------------------------------------------------------------------------
// Launch

void AppController::applyCommandLineLook() {
    const Options& o = options_;
    // A launch without any of these options leaves the stored look and its saving alone.
    if (!(o.effect || o.mix || o.ink || o.defaults || o.preset || o.triggers || o.analysis)) return;
    // Switched off before the first change, so nothing set below is written over the user's own
    // look.
    model_->setPersists(false);
    MotionSettings look = model_->motion();
    if (o.defaults) {
        look = MotionSettings();
        // The reset is for this run only: the user's stored choices stay as they are.
        DeskStyle::persists = false;
        SoundInput::persists = false;
        HUDData::persists = false;
        model_->setStyle(DeskStyle::ID::today);
        model_->setSoundInput(SoundInput::automatic());
        model_->hud().setLevel(HUDData::Level::off);
    }
    if (o.preset) {
        const auto preset = PresetStore::find(*o.preset);
        if (!preset) return;  // the launch ends with status 1
        look = preset->settings;
        model_->presets().setTemporary(preset);
        model_->presets().setSelectedName(preset->name);
    }
    // The order decides what wins: the defaults replace the stored look, a preset replaces that,
    // and the single options change just their own field. A preset together with an effect
    // therefore keeps everything of the preset but the effect.
    if (o.effect) look.effects.effect = *o.effect;
    if (o.mix) look.effects.mixEnabled = true;
    if (o.triggers) look.sound.triggers = *o.triggers;
    if (o.analysis) look.sound.analysis = *o.analysis;
    if (o.ink) {
        // A word that names no ink leaves the ink as it was.
        if (const auto ink = parseChoice<GlyphSettings::Ink>(*o.ink)) look.effects.glyphs.ink = *ink;
    }
    // The look is set once, when complete, so listeners do not see the steps in between.
    model_->setMotion(look);
}

// ---------------------------------------------------------------------------------------------
// Pause and windows

void AppController::setPaused(bool paused) {
    // Surfaces may repeat the present state; without this a second pause would unload the models
    // and a second resume would restart the source.
    if (paused == paused_) return;
    // Set before anything else, since the helpers below decide by it: applyGlyphLayer, reached
    // through configure, keeps the layer hidden as long as this is true.
    paused_ = paused;
    model_->setPaused(paused);
    model_->hud().showPaused(paused);
    sources_->setPaused(paused);
    if (paused) {
        // The analysis models are loaded again on the next frame that needs them.
        SceneReader::shared().unload();
        PersonMasker::shared().unload();
        DepthEstimator::shared().unload();
        removeAllWindows();
        if (glyphLayer_) {
            glyphLayer_->hide();
            glyphLayer_->clear();
        }
        if (preview_) {
            preview_->hide();
            // An empty frame replaces the last picture, so a stale one is not waiting when the
            // window shows again.
            preview_->setPicture(Frame());
        }
        if (lab_) lab_->hide();
        applyLight();
        frameLoop_->setPaused(true);
        updateSound();
        if (Log::enabled()) Log::print("paused");
        refreshStatusMenu();
        return;
    }
    if (Log::enabled()) Log::print("resumed");
    frameLoop_->setPaused(false);
    if (preview_ && wantsPreviewWindow()) preview_->show();
    if (lab_ && model_->mode() == AppModel::Mode::lab) lab_->show();
    applyLight();
    // Settings may have changed during the pause. They reach the pipeline and the effects before
    // the source starts, so the first new frames are handled with the present look.
    configure(model_->motion());
    // Fills the pool ahead of the first frames, but only for modes that put windows on the stage.
    if (runner().showsWindows()) warmUpPool();
    sources_->start(model_->source());
    updateSound();
    refreshStatusMenu();
}

void AppController::makeControlBar() {
    controlBar_ = std::make_unique<ControlBar>(*model_, barActions());
    controlBar_->setScreenWidth(options_.barScreenWidth);
    controlBar_->fit(false);
    wireStickerPicker();
}

void AppController::stageFollowsBarAtLaunch() {
    // The stage opens where the user left the bar, unless the command line named a screen.
    if (!controlBar_ || !director_ || !ControlBar::stageFollows() || AppScreen::commandLine() ||
        !controlBar_->isVisible())
        return;
    const auto on = controlBar_->screen();
    // Nothing to do if the bar has no known screen or the stage is already there.
    if (!on || on->frame == director_->stage().mapping().screen) return;
    if (Log::enabled()) Log::print("stage opens on the bar's screen, " + on->name);
    moveStage(*on);
}

void AppController::scheduleOpenCard() {
    if (!options_.openCard) return;
    // The name is copied into the closure, because it is used only after the delay.
    MainQueue::postAfter(kOpenCardAfter, weakly(this, [name = *options_.openCard](AppController& c) {
                             if (c.controlBar_) c.controlBar_->openCard(name);
                         }));
    // The hooks of the card's pictures: what changes under the open card, for this run only.
    const auto& then = options_.cardThen;
    if (!then) return;
    if (*then == "colour") {
        // Changing the light is allowed only while its saving is off; otherwise a picture run
        // would overwrite the user's stored choice.
        if (!LightSettings::persists)
            MainQueue::postAfter(kCardThenAfter, weakly(this, [](AppController& c) {
                                     LightSettings light = c.model_->light();
                                     light.colour = !light.colour;
                                     c.model_->setLight(light);
                                 }));
        return;
    }
    const auto style = parseChoice<DeskStyle::ID>(*then);
    // The same condition for the style: an unknown word or a style that would be saved ends here,
    // and the mode change below is then left out too.
    if (!style || DeskStyle::persists) return;
    MainQueue::postAfter(kCardThenAfter,
                         weakly(this, [id = *style](AppController& c) { c.model_->setStyle(id); }));
    // The mode is looked at only after a valid style, so it has no effect on its own or together
    // with "colour".
    if (!options_.thenMode) return;
    if (const auto mode = parseChoice<AppModel::Mode>(*options_.thenMode))
        MainQueue::postAfter(kThenModeAfter,
                             weakly(this, [m = *mode](AppController& c) { c.model_->setMode(m); }));
}

void AppController::refreshStatusMenu() {
    if (statusMenu_) statusMenu_->refresh();
}

// The context receives plain pointers to windows this class owns. Whoever replaces one of the
// windows must renew its pointer in the context in the same step.
void AppController::makeLabWindows(const ScreenInfo& stage) {
    preview_ = std::make_unique<EffectPreview>(stage);
    context_.preview = preview_.get();
    // Closing the preview by hand counts as a pause: with its window gone, that mode has nothing
    // to show.
    preview_->onClose = weakly(this, [](AppController& c) {
        c.setPaused(true);
        c.refreshStatusMenu();
    });
    glyphLayer_ = std::make_unique<GlyphLayer>(stage);
    context_.glyphLayer = glyphLayer_.get();
    lab_ = std::make_unique<SoundLabMode>(stage.visibleFrame);
    context_.lab = lab_.get();
    makeSoundPanel();
}

// Moves the helper windows to the new screen; those not made yet are skipped and get their screen
// when they are made. The lab gets the visible frame, the others the whole screen record.
void AppController::stageMoved(const ScreenInfo& stage) {
    if (preview_) preview_->setScreen(stage);
    if (glyphLayer_) glyphLayer_->setScreen(stage);
    if (lab_) lab_->setScreen(stage.visibleFrame);
    applyLight(stage);
}

// The tour holds the preview back even if the mode already asks for it.
bool AppController::wantsPreviewWindow() const {
    return model_->mode() == AppModel::Mode::preview && !onboardingActive_;
}

void AppController::applyGlyphLayer() {
    if (!glyphLayer_) return;
    const AppModel::Mode mode = model_->mode();
    // Glyphs use this layer only in the screen layout; with another layout the mode leaves it
    // hidden.
    const bool onScreen = mode == AppModel::Mode::glyphs &&
                          model_->motion().effects.glyphs.layout == GlyphSettings::Layout::screen;
    // The collage's cutout waits for the end of the tour.
    const bool collage = mode == AppModel::Mode::collage && !onboardingActive_;
    const bool wanted = !paused_ && (onScreen || collage);
    // Acts only when the wanted state differs from the present one. Every configure comes through
    // here, and without the check each change of a slider would remove all windows again.
    if (wanted && !glyphLayer_->isVisible()) {
        removeAllWindows();
        glyphLayer_->show();
    } else if (!wanted && glyphLayer_->isVisible()) {
        glyphLayer_->hide();
        glyphLayer_->clear();
    }
}

// The lifecycle forgets the windows first and returns their ids, which the stage then uses to
// remove the windows themselves. Doing only one half would leave the two lists disagreeing.
void AppController::removeAllWindows() {
    if (!director_) return;
    const auto ids = director_->lifecycle.removeAll();
    director_->stage().remove(ids);
}

void AppController::warmUpPool() {
    // The limit is a wider integer; narrowing it with saturation keeps a huge value from wrapping
    // round to a small or negative one.
    if (director_) director_->stage().warmUp(saturatingNarrow<int>(director_->limit()));
}

void AppController::refresh() {
    configure(model_->motion());
    if (runner().showsWindows()) warmUpPool();
}

// ---------------------------------------------------------------------------------------------
// Modes and configuration

RunningLook AppController::runningLook(const MotionSettings& look) {
    // Derives what is really in force from a look, the model's state and the current runner, so
    // the answer can change with the mode while the look stays the same.
    return RunningLook(look, RunningLook::Context::of(*model_, options_.signal.has_value(),
                                                      runner().listensForBlob(), runner().showsWindows()));
}

MotionSettings AppController::running(const MotionSettings& look) { return runningLook(look).settings(); }

// The one place where a look reaches the working parts. It can be called at any time: the stage
// and the effects are skipped while they do not exist, and calling it again with the same look
// repeats the same settings. Callers change the model first, because the mode, the window cap and
// the runner are read from there.
void AppController::configure(const MotionSettings& look) {
    const RunningLook running = runningLook(look);
    const MotionSettings& r = running.settings();
    const std::int64_t limit = RunningLook::windowLimit(model_->motion().maxWindows, model_->windowCap());
    if (director_) director_->apply(r, limit, model_->mode() == AppModel::Mode::glyphs);
    if (renderer_) {
        // The effects take the running settings and not the look as given, which may ask for
        // things the present mode does not show.
        renderer_->setSettings(r.effects, running.previewing(), running.roleLooks());
        renderer_->setWideFactor(running.wideFactor(
            StageConfig::current().stretchEffects,
            OptimizationSettings::current().inEffect(OptimizationSettings::Item::noWidePass)));
    }
    // Taken once and given to both the pipeline and the part finder, so that the two search for
    // the same things.
    const MotionPipeline::Targets targets = running.targets();
    pipeline_->setSettings(r.detector());
    pipeline_->setTargets(targets);
    partFinder_->setTargets(targets.faces, targets.parts);
    // Smoothing needs the look and the sources' configuration to agree; either one can turn it
    // off.
    partFinder_->setSmoothing(r.smoothParts && SourcesConfig::current().smoothParts);

    const bool blob = runner().listensForBlob();
    // The sound is set up again only when the need to listen changes, not at every configure. The
    // new value is stored before the call, so a configure reached from within it would not start
    // another round.
    if (blob != wasListeningForBlob_) {
        wasListeningForBlob_ = blob;
        updateSound();
    }
    configureSound(r, running.shows(EffectKind::blobScene));
    // Comes last and also when only the layout of the glyphs has changed, since the layer depends
    // on the look as well as on the mode.
    applyGlyphLayer();
}

void AppController::switchMode(AppModel::Mode mode) {
    model_->setNotice(std::nullopt);
    // The windows of the previous mode go before the new runner is set up, so it starts with an
    // empty stage.
    removeAllWindows();
    configure(model_->motion());
    // A video plays its own sound only in the modes that hear it.
    if (model_->source().kind() == SourceChoice::Kind::video &&
        sources_->hasVideoSound() != wantsVideoSound())
        sources_->start(model_->source());
    // Follows the source, so the sound is chosen with the source that now runs.
    updateSound();
    if (preview_) {
        if (wantsPreviewWindow()) {
            preview_->show();
        } else {
            preview_->hide();
            preview_->setPicture(Frame());
        }
    }
    if (lab_) {
        if (mode == AppModel::Mode::lab && !paused_) {
            lab_->show();
            if (soundPanel_) soundPanel_->show();
        } else {
            lab_->hide();
        }
    }
    if (soundPanel_ && mode != AppModel::Mode::lab) soundPanel_->scope().clearPlans();
    auto s = model_->settings();
    // Stress mode needs a number of windows: zero becomes 50, while a number already set, say 200,
    // is kept. It returns before the pool is warmed up.
    if (mode == AppModel::Mode::stress) {
        if (s.count == 0) {
            s.count = 50;
            model_->setSettings(s);
        }
        return;
    }
    // Leaving stress mode puts the number back to zero, so entering it again starts from 50.
    s.count = 0;
    model_->setSettings(s);
    if (runner().showsWindows()) warmUpPool();
}

void AppController::applyOptimization(const OptimizationSettings::Snapshot& old,
                                      const OptimizationSettings::Snapshot& now) {
    using Item = OptimizationSettings::Item;
    // Compares what is in effect and not the raw switches, so flipping a switch that changes
    // nothing in practice restarts nothing.
    const auto changed = [&](Item item) { return old.inEffect(item) != now.inEffect(item); };
    // The optimisation's layer windows are no choice of the user's: they leave the chosen kind alone.
    if (changed(Item::lightWindows))
        showWindowKind(now.inEffect(Item::lightWindows) ? WindowKind::layers : chosenKind());
    // The camera takes its new rate by starting again. While paused this is left out, because
    // resuming starts the source anyway.
    if (changed(Item::camera30) && model_->source().kind() == SourceChoice::Kind::camera && !paused_)
        sources_->start(model_->source());
    if (changed(Item::noGroupOpacity)) EmulatedDesk::shared()->applyGroupOpacity();
    // The wide factor is worked out inside configure, so running that is enough to apply the
    // change.
    if (changed(Item::noWidePass)) configure(model_->motion());
    if (changed(Item::pool60) && runner().showsWindows()) warmUpPool();
    refreshHUD();
    if (Log::enabled()) Log::print(OptimizationSettings::logLine(now));
}

void AppController::wireOptimization() {
    OptimizationSettings::shared().onChange =
        weakly(this, [](AppController& c, const OptimizationSettings::Snapshot& old,
                        const OptimizationSettings::Snapshot& now) { c.applyOptimization(old, now); });
}

WindowKind AppController::makeStage(const ScreenInfo& screen) {
    const auto snapshot = OptimizationSettings::current();
    // A window kind given on the command line wins over the optimisation. Without one, light
    // windows turn the stage to layers.
    const WindowKind kind =
        snapshot.inEffect(OptimizationSettings::Item::lightWindows) && !options_.windowKindGiven
            ? WindowKind::layers
            : options_.windowKind;
    auto services = WindowStage::Services::standard();
    // The stage asks by name, and each question reads the current settings, so a later change
    // needs no new stage. A name that is not known counts as not in effect.
    services.optimization = [](std::string_view item) {
        const auto parsed = parseChoice<OptimizationSettings::Item>(item);
        return parsed && OptimizationSettings::current().inEffect(*parsed);
    };
    director_ = std::make_unique<WindowDirector>(std::make_shared<WindowStage>(screen.frame, kind, services));
    // The context holds a plain pointer, so it has to be renewed whenever the director is
    // replaced.
    context_.director = director_.get();
    return kind;
}

bool AppController::styleHasSkin() const { return DeskStyle::named(model_->style()).windowSkin().has_value(); }

// Starts from the launch option and then remembers the user's choice, which may differ from what
// the stage shows while an optimisation or a style asks for layers.
WindowKind AppController::chosenKind() {
    if (!chosenKind_) chosenKind_ = options_.windowKind;
    return *chosenKind_;
}

// The choice is recorded even when showWindowKind cannot apply it yet.
void AppController::setWindowKind(WindowKind kind) {
    chosenKind_ = kind;
    showWindowKind(kind);
}

void AppController::showWindowKind(WindowKind kind) {
    // An era's skin is drawn on layer windows: the choice waits until a style without one.
    if (director_ && kind != director_->stage().kind() && !styleHasSkin()) {
        // Windows of the old kind are removed before the switch, and the pool is warmed up again
        // for the new kind.
        removeAllWindows();
        director_->stage().setKind(kind);
        auto s = model_->settings();
        s.windowKind = kind;
        model_->setSettings(s);
        if (runner().showsWindows()) warmUpPool();
        refreshHUD();
    }
    // Runs even if nothing changed, so a control the user has just moved shows the state that
    // really holds.
    syncSettingsWindow();
}

void AppController::toggleLayers() {
    if (!director_) return;
    WindowStage& stage = director_->stage();
    // The key walks through three states: exact layers, layers timed like real windows, real
    // windows, and back to exact layers. This is the first step, and it needs no new windows
    // because only the timing changes.
    if (stage.kind() == WindowKind::layers && stage.timing() == LayerTiming::exact) {
        stage.setTiming(LayerTiming::likeReal);
        if (Log::enabled()) Log::print("layers: on (emulated windows), like real");
        refreshHUD();
        syncSettingsWindow();
        return;
    }
    // Exact layers have returned above, so the timing here is the one like real windows.
    if (stage.kind() == WindowKind::layers && styleHasSkin()) {
        // The era keeps its layer windows: the key only alternates their timing.
        stage.setTiming(LayerTiming::exact);
        if (Log::enabled()) Log::print("layers: on (emulated windows), exact (the style keeps light windows)");
        refreshHUD();
        syncSettingsWindow();
        return;
    }
    const WindowKind next = stage.kind() == WindowKind::layers ? WindowKind::real : WindowKind::layers;
    // Recorded as the user's choice, so turning the light-window optimisation off later comes back
    // to this kind.
    chosenKind_ = next;
    removeAllWindows();
    stage.setKind(next);
    // Layers reached from real windows begin with exact timing, which makes the next press the
    // first step again.
    stage.setTiming(LayerTiming::exact);
    auto s = model_->settings();
    s.windowKind = next;
    model_->setSettings(s);
    if (runner().showsWindows()) warmUpPool();
    if (Log::enabled())
        Log::print(next == WindowKind::real ? "layers: off (real windows)"
                                            : "layers: on (emulated windows), exact");
    refreshHUD();
    syncSettingsWindow();
}

// Changes the timing alone and keeps the windows on the stage, whatever kind they are.
void AppController::toggleLayerTiming() {
    if (!director_) return;
    WindowStage& stage = director_->stage();
    stage.setTiming(stage.timing() == LayerTiming::exact ? LayerTiming::likeReal : LayerTiming::exact);
    if (Log::enabled())
        Log::print(stage.timing() == LayerTiming::exact ? "layer timing: exact"
                                                        : "layer timing: like real windows");
    refreshHUD();
    syncSettingsWindow();
}

// ---------------------------------------------------------------------------------------------
// Appearance

bool AppController::systemIsDark() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
    // An unknown scheme falls through to the palette.
    if (scheme != Qt::ColorScheme::Unknown) return scheme == Qt::ColorScheme::Dark;
#endif
    // Without a GUI application there is no palette to ask, and dark is assumed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    // Lightness runs from 0 to 255, so a window colour of 32 counts as dark and one of 240 as
    // light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void AppController::applyTheme(bool dark) {
    // Palette events also arrive for changes that leave light and dark as they were; those end
    // here.
    if (dark == model_->darkTheme()) return;
    model_->setDarkTheme(dark);
    // The glyph ink on auto follows the appearance.
    configure(model_->motion());
    // Windows that follow the system take its new look.
    if (currentWindowTheme() == WindowTheme::system) applyWindowTheme();
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
    // Only events sent to the application object itself count, not the copies widgets receive. The
    // work is posted, so the appearance is read after Qt has finished with the event.
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        MainQueue::post(weakly(this, [](AppController& c) { c.applyTheme(systemIsDark()); }));
    // A key that is taken here goes no further: returning true keeps the event from the watched
    // object.
    if (HotKeys::takesWindowKey(event)) return true;
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Application events and wiring

std::optional<int> AppController::willTerminate() {
    // Unfinished exports come first, and their result is what the caller receives once the rest
    // has been shut down.
    const std::optional<int> exports = SnapshotWriter::finishUnfinished();
    // A take ends before the windows go, so its last frames show the stage, not its teardown.
    if (const auto& finishTake = Shutdown::shared().finishTake) finishTake(Shutdown::takeWait);
    // The swarm is torn down before the stage, and the general shutdown follows when neither is
    // working any more.
    if (swarm_) swarm_->teardown();
    if (director_) director_->stage().teardown();
    Shutdown::shared().prepare();
    return exports;
}

// The bar's frame is passed only while the bar is visible; otherwise the window is centred in the
// whole visible frame.
void AppController::showAbout() {
    if (!about_) about_ = std::make_unique<AboutWindow>();
    about_->show(controlBar_ && controlBar_->isVisible() ? std::optional(controlBar_->panelFrame())
                                                         : std::nullopt);
}

// Each connection names this object as its context, so Qt drops them all when the controller is
// destroyed and the captured pointers are not used after that.
void AppController::wireModel() {
    AppModel* m = model_.get();
    connect(m, &AppModel::settingsChanged, this, [this](const SwarmSettings& s) {
        if (swarm_) swarm_->setSettings(s);
    });
    connect(m, &AppModel::motionChanged, this, [this] { refresh(); });
    connect(m, &AppModel::windowCapChanged, this, [this] { refresh(); });
    connect(m, &AppModel::modeChanged, this, [this](AppModel::Mode mode) { switchMode(mode); });
    connect(m, &AppModel::styleChanged, this, [this] { applyStyle(); });
    connect(m, &AppModel::fitChanged, this, [this](CoverMapping::Fit fit) {
        // The windows on the stage were placed with the old fit, so they go before the new one is
        // set.
        removeAllWindows();
        if (director_) {
            WindowStage::Settings s = director_->stage().settings();
            s.fit = fit;
            director_->stage().setSettings(std::move(s));
        }
    });
    connect(m, &AppModel::sourceChanged, this, [this](const SourceChoice& s) {
        // The choice is saved before the start, so it is kept even if the source then fails.
        // Videos also enter the list of remembered ones.
        s.save();
        if (s.kind() == SourceChoice::Kind::video) SourceChoice::rememberVideo(s.text());
        sources_->start(s);
        updateSound();
    });
    connect(m, &AppModel::videoSoundAudibleChanged, this, [this](bool audible) {
        // The sound is held weakly, and without a playing video there is nothing to change. Muting
        // on the command line wins over the switch in the model.
        if (const auto sound = videoSound_.lock()) sound->setAudible(audible && !options_.mute);
    });
    connect(m, &AppModel::windowThemeChanged, this, [this] { applyWindowTheme(); });
    connect(m, &AppModel::mirrorChanged, this, [this](bool mirrored) {
        // Mirroring is changed on the running camera without a restart; other sources have no
        // camera here.
        if (auto* camera = sources_->camera()) camera->setMirrored(mirrored);
    });
    connect(m, &AppModel::cameraResolutionChanged, this, [this] {
        // A new resolution needs the camera opened again, while other sources go on undisturbed.
        if (sources_->camera()) sources_->start(model_->source());
    });
    connect(m, &AppModel::clapSwitchChanged, this, [this] {
        configure(model_->motion());
        updateSound();
    });
    connect(m, &AppModel::onClapRecording, this, [this](bool start) { recordClaps(start); });
    connect(m, &AppModel::soundInputChanged, this, [this] { soundInputChanged(); });
    connect(m, &AppModel::stemsChanged, this, [this](const StemSet& set) {
        // Roles edited by the user; the source's own set comes back unchanged.
        if (stemSource_ && stemSource_->set() != set) stemSource_->apply(set);
    });
    connect(m, &AppModel::soundClassifierChanged, this, [this] {
        // Until a classifier has been chosen for the first time, a change of the setting alone
        // does not load one.
        if (classifierChosen_) chooseClassifier();
    });
    const auto signalChanged = [this] {
        // The test signal's settings matter only while it is the input, either from the command
        // line or by the user's choice.
        if (!options_.signal && model_->soundInput().kind() != SoundInput::Kind::signal) return;
        // The running signal is ended first, so updateSound starts a fresh one with the new
        // values.
        endSignal();
        updateSound();
    };
    connect(m, &AppModel::testSignalChanged, this, signalChanged);
    connect(m, &AppModel::testSignalBPMChanged, this, signalChanged);
    connect(m, &AppModel::testSignalAudibleChanged, this, signalChanged);
    connect(m, &AppModel::labSceneChanged, this, [this] {
        // The windows of the old scene go before the look is applied to the new one.
        removeAllWindows();
        configure(model_->motion());
    });
}

}  // namespace orvane
