#include "app/shell/app_controller.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/model/preset_store.h"
#include "app/recording/window_map.h"
#include "app/shell/about_window.h"
#include "app/model/app_screen.h"
#include "app/shell/hot_keys.h"
#include "app/shell/missing_tools.h"
#include "app/sources/latest_frame_worker.h"
#include "app/shell/relaunch.h"
#include "platform/dispatch/shutdown.h"
#include "app/shell/status_line.h"
#include "app/sound/sound_pulse.h"
#include "app/sources/camera_source.h"
#include "app/sources/frame_dump.h"
#include "app/sources/person_masker.h"
#include "app/sources/scene_reader.h"
#include "app/sources/test_pattern_source.h"
#include "app/sources/video_file_source.h"
#include "app/stage/emulated_desk.h"
#include "app/lab/layer_calibration.h"
#include "app/lab/layer_snapshot.h"
#include "app/model/window_theme.h"
#include "core/base/numeric.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/launch.h"
#include "platform/log/log.h"
#include "platform/log/machine.h"
#include "platform/paths/paths.h"

namespace orvane {

namespace {

AppModel::Mode modeOf(Options::Mode m) {
    // The two enumerations list the same modes in the same order.
    return kAllAppModes[static_cast<std::size_t>(m)];
}

bool isOn(const OptimizationSettings::Snapshot& s, OptimizationSettings::Item item) {
    return s.inEffect(item);
}

// Runs `work` on the controller while it still exists.
template <class F>
auto weakly(AppController* controller, F work) {
    return [weak = QPointer<AppController>(controller), work = std::move(work)](auto&&... args) {
        if (weak) work(*weak, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace

AppController::Environment AppController::Environment::standard() {
    Environment environment;
    environment.model = AppModel::Environment::standard();
    return environment;
}

AppController::AppController(Options options) : AppController(std::move(options), Environment::standard()) {}

AppController::AppController(Options options, Environment environment)
    : options_(std::move(options)),
      cameraDevices_(environment.cameras ? environment.cameras : CameraDeviceLayer::system()),
      model_(std::make_unique<AppModel>(std::move(environment.model))),
      partFinder_(std::make_shared<PartFinder>()),
      stats_(1.0 / DisplayLink::rate(static_cast<double>(options_.fps))) {
    // The default look: the stored one reaches the pipeline through the first configuration.
    pipeline_ = std::make_shared<MotionPipeline>(MotionSettings().detector(), nullptr, partFinder_);
    const double shadersStart = mediaTime();
    std::string reason;
    renderer_ = EffectEngine::make(EffectSettings(), reason);
    Launch::shared().addStep("shaders", mediaTime() - shadersStart);
    if (!renderer_ && Log::enabled()) Log::print("effects unavailable: " + reason);
    telemetry_ = Telemetry(mediaTime());
    delivery_ = std::make_unique<FrameDelivery>(
        pipeline_, renderer_,
        weakly(this, [](AppController& c, const FrameDelivery::Delivery& d) { c.handle(d); }));
}

AppController::~AppController() {
    if (qApp) qApp->removeEventFilter(this);
    cameraWatch_.reset();
    // The source first: its frames go to the delivery, which goes next.
    if (source_) source_->stop();
    source_.reset();
    displayLink_.reset();
    delivery_.reset();
}

Watchdog& AppController::watchdog() {
    if (!watchdog_) {
        const bool stress = options_.mode == Options::Mode::stress;
        watchdog_ =
            std::make_unique<Watchdog>(Watchdog::timeoutFor(options_.benchSeconds.has_value(), stress));
    }
    return *watchdog_;
}

// ---------------------------------------------------------------------------------------------
// Launch

std::optional<int> AppController::launch() {
    Launch& launch = Launch::shared();

    // Developer runs whose tools this build lacks never start (process entry says which).
    if (!MissingTools::of(options_).refused.empty()) {
        Shutdown::shared().prepare();
        return 1;
    }

    if (options_.screen) AppScreen::setChoice(*options_.screen);
    AppScreen::settleFirstLaunch();
    Shutdown::shared().stopSources = weakly(this, [](AppController& c) { c.stopSourcesForQuit(); });
    Shutdown::shared().closeWorkers = [](double timeout) { return LatestFrameWorker::closeAll(timeout); };

    const std::optional<ScreenInfo> screen = AppScreen::current();
    if (!screen) {
        std::fprintf(stderr, "no screen\n");
        return 1;
    }

    launch.checkpoint("toMenu");

    QuitHotKey::install();
    watchdog().start();

    if (options_.performance) EmulatedDesk::shared()->setPerformance(*options_.performance);
    if (Log::enabled())
        Log::print(std::string("light windows: ") + (EmulatedDesk::shared()->performance()
                                                         ? "more performance (costly details off)"
                                                         : "full quality"));

    swarm_ = std::make_unique<Swarm>(screen->frame);

    auto& optimization = OptimizationSettings::shared();
    optimization.applyCommandLine(options_.optimize, options_.defaults);
    optimization.onChange =
        weakly(this, [](AppController& c, const OptimizationSettings::Snapshot& old,
                        const OptimizationSettings::Snapshot& now) { c.applyOptimization(old, now); });

    const auto snapshot = OptimizationSettings::current();
    const WindowKind kind =
        snapshot.inEffect(OptimizationSettings::Item::lightWindows) && !options_.windowKindGiven
            ? WindowKind::layers
            : options_.windowKind;
    auto services = WindowStage::Services::standard();
    services.optimization = [](std::string_view item) {
        const auto parsed = parseOptimizationItem(item);
        return parsed && OptimizationSettings::current().inEffect(*parsed);
    };
    director_ =
        std::make_unique<WindowDirector>(std::make_shared<WindowStage>(screen->frame, kind, services));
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
    model_->setMode(bench ? AppModel::Mode::stress : modeOf(options_.mode));

    applyCommandLineLook();
    if (model_->persists() == false && options_.preset && !model_->presets().temporary()) {
        if (Log::enabled()) Log::print("preset not found or unreadable: " + *options_.preset);
        Shutdown::shared().prepare();
        return 1;
    }

    configure(model_->motion());
    launch.checkpoint("configure");
    if (!renderer_) model_->setEffectMs(std::nullopt);

    if (const auto seconds = Watchdog::takeLastExit()) {
        model_->setNotice(Watchdog::lastExitNotice(*seconds));
        if (Log::enabled()) Log::print(Watchdog::lastExitLogLine(*seconds));
    }

    swarm_->setSettings(model_->settings());
    director_->stage().mapping.fit = model_->fit();
    if (showsWindows()) launch.measure("warmUp", [&] { warmUpPool(); });

    observeCameras();
    launch.checkpoint("cameras");

    model_->setSource(initialSource());
    launch.checkpoint("source0");
    wireModel();
    if (qApp) qApp->installEventFilter(this);
    themeChanged();
    if (options_.soundInput) {
        // The command line's input is for this run; the stored choice stays.
        SoundInput::persists = false;
        model_->setSoundInput(*options_.soundInput);
    }
    launch.checkpoint("wiring");

    launch.checkpoint("bar");
    // Takes come with the recording subsystem; the key is held so the order of keys stays.
    RecordHotKey::install(weakly(this, [](AppController& c) { c.toggleRecord(); }));
    launch.checkpoint("hud");

    LayersHotKey::install(weakly(this, [](AppController& c) { c.toggleLayers(); }));
    LayerTimingHotKey::install(weakly(this, [](AppController& c) { c.toggleLayerTiming(); }));
    if (options_.layerTiming) director_->stage().setTiming(*options_.layerTiming);
    // The HUD window follows the model's level once it exists.
    HUDHotKey::install(weakly(this, [](AppController& c) { c.model_->hud().toggle(); }));
    launch.checkpoint("statusMenu");
    launch.checkpoint("barShow");

    // During the tour the key drives the tour's own lesson, which comes with the tour.
    PauseHotKey::install(weakly(this, [](AppController& c) {
        if (c.onboardingActive_) return;
        c.setPaused(!c.paused_);
        c.refreshStatusMenu();
    }));

    if (const auto end = startDeveloperRuns(*screen)) return end;

    if (!demoSource_) startSource(model_->source());
    launch.checkpoint("source");

    if (options_.pauseAfter) {
        const double pauseAfter = std::max(0.0, *options_.pauseAfter);
        MainQueue::postAfter(pauseAfter, weakly(this, [](AppController& c) {
                                 c.setPaused(true);
                                 c.refreshStatusMenu();
                             }));
        if (options_.resumeAfter)
            MainQueue::postAfter(pauseAfter + std::max(0.0, *options_.resumeAfter),
                                 weakly(this, [](AppController& c) {
                                     c.setPaused(false);
                                     c.refreshStatusMenu();
                                 }));
    }

    if (options_.benchSeconds && !options_.benchCounts.empty()) {
        bench_.emplace(options_.benchCounts, *options_.benchSeconds);
        auto s = model_->settings();
        s.count = bench_->currentCount();
        model_->setSettings(s);
    }

    startDisplayLink();
    launch.markReady();
    return std::nullopt;
}

void AppController::applyCommandLineLook() {
    const Options& o = options_;
    if (!(o.effect || o.mix || o.ink || o.defaults || o.preset || o.triggers || o.analysis)) return;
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
    if (o.effect) look.effects.effect = *o.effect;
    if (o.mix) look.effects.mixEnabled = true;
    if (o.triggers) look.sound.triggers = *o.triggers;
    if (o.analysis) look.sound.analysis = *o.analysis;
    if (o.ink) {
        if (const auto ink = parseChoice<GlyphSettings::Ink>(*o.ink)) look.effects.glyphs.ink = *ink;
    }
    model_->setMotion(look);
}

// ---------------------------------------------------------------------------------------------
// Per-frame handling

void AppController::handle(const FrameDelivery::Delivery& delivery) {
    Launch::shared().noteFirstFrame();
    static const std::map<EffectKind, Frame> kNone;
    const auto& frames = delivery.effects ? delivery.effects->frames : kNone;
    const auto& wide = delivery.effects ? delivery.effects->wide : kNone;
    if (director_) director_->stage().setWide(wide);
    telemetry_.record(delivery, mediaTime());
    framesSinceStart_ += 1;

    if (options_.annotateFolder && framesSinceStart_ % std::max<std::int64_t>(1, options_.annotateEvery) == 0)
        DetectionDump::write(delivery.frame, delivery.motion, framesSinceStart_, *options_.annotateFolder);
    if (options_.dumpFolder) {
        if (!options_.dumpEvery) {
            if (!didDump_ && framesSinceStart_ == options_.dumpFrame) {
                didDump_ = true;
                FrameDump::write(delivery.frame, frames, *options_.dumpFolder);
            }
        } else if (framesSinceStart_ % std::max<std::int64_t>(1, *options_.dumpEvery) == 0) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05lld", static_cast<long long>(framesSinceStart_));
            FrameDump::write(delivery.frame, frames,
                             (std::filesystem::path(*options_.dumpFolder) / name).string());
        }
    }

    switch (model_->mode()) {
        case AppModel::Mode::motion:
            director_->show(delivery.frame, delivery.motion, frames);
            break;
        case AppModel::Mode::preview:
            // The preview window comes with the lab tools; nothing to show it in yet.
            break;
        case AppModel::Mode::stress:
            swarm_->show(delivery.frame);
            break;
        case AppModel::Mode::glyphs:
            // Without windows the glyph panel shows the frame; it comes with the lab tools.
            if (showsWindows()) director_->show(delivery.frame, delivery.motion, frames);
            break;
        case AppModel::Mode::collage:
            break;
        case AppModel::Mode::sound:
        case AppModel::Mode::lab: {
            const SoundReactor::State state = takeSoundReading(mediaTime());
            publishSound(state);
            if (model_->mode() == AppModel::Mode::lab && model_->labScene() == SoundLab::Scene::sensors)
                director_->plan(state);
            else
                // The lab's mannequin comes with the lab tools; the dummy scene tracks the camera meanwhile.
                director_->show(delivery.frame, delivery.motion, frames, state);
            soundHits_ += state.onsets;
            const double now = mediaTime();
            if (now - lastSoundShown_ > 1.0 / 15.0) {
                lastSoundShown_ = now;
                model_->setSound(state);
            }
            break;
        }
    }
}

SoundReactor::State AppController::takeSoundReading(double) {
    std::lock_guard lock(soundMutex_);
    return soundReactor_.take();
}

void AppController::publishSound(const SoundReactor::State& state) {
    double heardAt = 0;
    {
        std::lock_guard lock(soundMutex_);
        heardAt = lastFed_.value_or(0);
    }
    SoundPulse::shared().publish(state, heardAt);
}

// ---------------------------------------------------------------------------------------------
// Tick and report

void AppController::startDisplayLink() {
    displayLink_ = std::make_unique<DisplayLink>(
        static_cast<double>(options_.fps), weakly(this, [](AppController& c, double now) { c.tick(now); }));
    displayLink_->setPaused(paused_);
    displayLink_->start();
    lastTimestamp_.reset();
}

void AppController::tick(double now) {
    double dt = 0;
    if (lastTimestamp_) {
        if (model_->hud().level() != HUDData::Level::off)
            model_->hud().recordFrame((now - *lastTimestamp_) * 1000);
        dt = std::min(now - *lastTimestamp_, 0.1);
    }
    lastTimestamp_ = now;
    const double start = mediaTime();

    const auto advanceDirector = [this] {
        const auto removed = director_->lifecycle.advance(mediaTime());
        director_->stage().remove(removed);
        director_->stage().refresh(director_->lifecycle.windows());
    };
    switch (model_->mode()) {
        case AppModel::Mode::motion:
            advanceDirector();
            if (listensForBlob()) publishSound(takeSoundReading(mediaTime()));
            break;
        case AppModel::Mode::preview:
            if (listensForClaps() || listensForBlob()) {
                const auto state = takeSoundReading(mediaTime());
                if (listensForBlob()) publishSound(state);
                if (listensForClaps() && state.claps >= 1) {
                    model_->clapped();
                    if (Log::enabled()) Log::print("clap: " + model_->motion().effects.effect);
                }
            }
            break;
        case AppModel::Mode::stress:
            swarm_->step(dt);
            break;
        case AppModel::Mode::glyphs:
            if (showsWindows()) advanceDirector();
            break;
        case AppModel::Mode::collage:
            break;
        case AppModel::Mode::sound:
        case AppModel::Mode::lab:
            advanceDirector();
            break;
    }
    const double work = mediaTime() - start;
    if (WindowMap::shared().active()) WindowMap::shared().publish();
    if (const auto summary = stats_.record(now, work, 1.0)) report(*summary);
}

void AppController::report(const IntervalStats::Summary& summary) {
    const Telemetry::Second second = telemetry_.take(mediaTime());
    AppModel& m = *model_;
    m.setCameraFps(second.fps);
    m.setRegionsPerSecond(second.regionsPerSecond);
    m.setDetectMs(second.detectMs);
    m.setFaceMs(second.faceMs);
    m.setFaces(second.faces);
    const std::int64_t dropped = delivery_->takeDropped();
    if (m.effectMs()) m.setEffectMs(second.effectMs);
    WindowStage& stage = director_->stage();
    // The stage only adds up; the report takes what was added since the last one.
    m.setFreezeMs((stage.freezeSeconds() - freezeSecondsSeen_) * 1000 / second.seconds);
    freezeSecondsSeen_ = stage.freezeSeconds();
    const auto births = director_->takeBirths();
    const auto count = [&](WindowLifecycle::Kind k) {
        const auto it = births.find(k);
        return it == births.end() ? 0 : it->second;
    };
    m.setDisplayFps(summary.ticksPerSecond);
    m.setAverageWorkMs(summary.averageWorkMs);
    m.setMaxWorkMs(summary.maxWorkMs);
    m.setHitches(summary.hitches);
    const auto shown = static_cast<std::int64_t>(stage.shown().size());
    m.setLiveWindows(shown);
    const std::int64_t windows = showsWindows() ? shown : m.settings().count;

    if (m.hud().level() != HUDData::Level::off) {
        HUDData::Reading r;
        r.displayFps = summary.ticksPerSecond;
        r.cameraFps = second.fps;
        r.windows = windows;
        r.latencyMs = second.latencyMs;
        r.dropped = dropped;
        r.averageWorkMs = summary.averageWorkMs;
        r.maxWorkMs = summary.maxWorkMs;
        r.hitches = summary.hitches;
        r.faces = second.faces;
        r.faceMs = second.faceMs;
        r.regionsPerSecond = second.regionsPerSecond;
        r.detectMs = second.detectMs;
        r.freezeMs = m.freezeMs();
        r.effectMs = m.effectMs();
        r.windowCap = m.windowCap();
        r.paused = paused_;
        r.layers = stage.kind() == WindowKind::layers;
        r.layersLikeReal = stage.timing() == LayerTiming::likeReal;
        m.hud().update(r);
    }

    const auto widths = director_->widths();
    std::string sound;
    if (hearsSound(m.mode()))
        sound = StatusLine::soundText(m.sound().level, m.sound().open, soundHits_, m.sound().floor);
    soundHits_ = 0;

    if (Log::enabled()) {
        StatusLine line;
        line.mode = std::string(toString(m.mode()));
        line.windows = windows;
        line.displayFps = summary.ticksPerSecond;
        line.averageWorkMs = summary.averageWorkMs;
        line.maxWorkMs = summary.maxWorkMs;
        line.hitches = summary.hitches;
        line.cameraFps = m.cameraFps();
        line.regionsPerSecond = m.regionsPerSecond();
        line.detectMs = m.detectMs();
        line.faces = m.faces();
        line.faceMs = m.faceMs();
        line.freezeMs = m.freezeMs();
        line.effectMs = m.effectMs();
        line.latencyMs = second.latencyMs;
        line.dropped = dropped;
        line.width = widths.median;
        line.width90 = widths.wide;
        line.birthsPerSecond = count(WindowLifecycle::Kind::motion) / second.seconds;
        line.faceBirthsPerSecond = count(WindowLifecycle::Kind::face) / second.seconds;
        line.parts = StatusLine::partsText(births);
        line.life = director_->adaptiveLifetime.multiplier();
        line.coverage = director_->coverage();
        line.echoMB = static_cast<double>(stage.birthBytes()) / 1048576.0;
        // No effect textures until the effect engine exists.
        line.gpuMB = 0;
        line.sound = sound;
        Log::print(line.text());
    }

    if (!bench_) {
        shedLoad(summary.ticksPerSecond, second.latencyMs);
        return;
    }
    const Benchmark::Step step = bench_->record(summary);
    switch (step.kind) {
        case Benchmark::Step::Kind::count: {
            auto s = m.settings();
            s.count = step.count;
            m.setSettings(s);
            break;
        }
        case Benchmark::Step::Kind::measuring:
            break;
        case Benchmark::Step::Kind::done:
            if (Log::enabled()) Log::print(bench_->report());
            bench_.reset();
            QApplication::quit();
            break;
    }
}

void AppController::shedLoad(double fps, double latencyMs) {
    AppModel& m = *model_;
    const auto before = m.notice();
    switch (m.mode()) {
        case AppModel::Mode::motion:
        case AppModel::Mode::glyphs:
        case AppModel::Mode::sound:
        case AppModel::Mode::lab: {
            if (!showsWindows()) return;
            // No thermal state is read on this platform: never hot.
            const bool hot = false;
            const int limit = saturatingNarrow<int>(m.motion().maxWindows);
            const int count =
                m.windowCap() && *m.windowCap() < limit ? saturatingNarrow<int>(*m.windowCap()) : limit;
            const int live = static_cast<int>(director_->stage().shown().size());
            if (const auto cap = motionGovernor_.check(fps, latencyMs, count, live, hot)) {
                m.setNotice(hot && fps >= 40 ? LoadNotice::hot(*cap)
                                             : LoadNotice::slow(fps, latencyMs, *cap));
                m.setWindowCap(*cap);
            } else if (m.windowCap()) {
                const auto raised = motionGovernor_.recover(
                    fps, latencyMs, saturatingNarrow<int>(*m.windowCap()), limit, hot);
                if (!raised) return;
                if (*raised < limit) {
                    m.setWindowCap(*raised);
                    m.setNotice(LoadNotice::eased(*raised));
                } else {
                    m.setWindowCap(std::nullopt);
                    m.setNotice(LoadNotice::lifted());
                }
            } else {
                return;
            }
            break;
        }
        case AppModel::Mode::preview:
        case AppModel::Mode::collage:
            return;
        case AppModel::Mode::stress: {
            const std::int64_t old = m.settings().count;
            const auto now = stressGovernor_.check(fps, 0, saturatingNarrow<int>(old), std::nullopt, false);
            if (!now) return;
            m.setNotice(LoadNotice::stress(fps, old, *now));
            auto s = m.settings();
            s.count = *now;
            m.setSettings(s);
            break;
        }
    }
    if (m.notice() != before) logNotice();
}

void AppController::logNotice() {
    if (Log::enabled() && model_->notice()) Log::print(*model_->notice());
}

// ---------------------------------------------------------------------------------------------
// Sources and pause

SourceChoice AppController::initialSource() {
    if (options_.sourceGiven) {
        switch (options_.source.kind) {
            case Options::Source::Kind::test:
            case Options::Source::Kind::sync:
                return SourceChoice::test();
            case Options::Source::Kind::video:
                return SourceChoice::video(options_.source.path);
            case Options::Source::Kind::camera: {
                const auto cameras = listCameras();
                if (options_.cameraName)
                    for (const auto& camera : cameras)
                        if (CameraSource::nameMatches(camera.name, *options_.cameraName))
                            return SourceChoice::camera(camera.id);
                return cameras.empty() ? SourceChoice::camera("") : SourceChoice::camera(cameras.front().id);
            }
        }
    }
    if (const auto saved = SourceChoice::load()) return *saved;
    const auto cameras = listCameras();
    return cameras.empty() ? SourceChoice::camera("") : SourceChoice::camera(cameras.front().id);
}

void AppController::startSource(const SourceChoice& wanted) {
    if (paused_) return;
    const SourceChoice choice = demoSource_.value_or(wanted);
    if (source_) source_->stop();
    source_.reset();
    const std::int64_t generation = delivery_->beginGeneration();
    ++sourceSerial_;
    lostCameraID_.reset();
    model_->setError(std::nullopt);

    std::unique_ptr<FrameSource> source;
    switch (choice.kind()) {
        case SourceChoice::Kind::camera: {
            CameraResolution resolution =
                CameraSource::resolved(model_->cameraResolution(), Machine::shared().isWeak);
            CameraSource::Environment environment = CameraSource::standardEnvironment();
            environment.devices = cameraDevices_;
            // A lost or failing stream is told on the camera queue; a source replaced since is
            // no longer asked about.
            environment.onEvent = [weak = QPointer<AppController>(this),
                                   serial = sourceSerial_](const CameraSource::Event& e) {
                MainQueue::post([weak, serial, e] {
                    if (!weak || weak->sourceSerial_ != serial) return;
                    if (e.kind == CameraSource::Event::Kind::disconnected)
                        weak->cameraDisconnected(e);
                    else if (e.kind == CameraSource::Event::Kind::failed)
                        weak->cameraFailed(e);
                });
            };
            auto made =
                CameraSource::make(choice.text().empty() ? std::nullopt : std::optional(choice.text()),
                                   options_.cameraName, model_->mirror(), resolution, std::move(environment));
            if (!made) {
                const std::string text(description(made.error()));
                model_->setError(text);
                if (Log::enabled()) Log::print("source error: " + text);
                return;
            }
            source = std::move(made).value();
            break;
        }
        case SourceChoice::Kind::video:
            // The video's sound comes with the sound inputs.
            source = std::make_unique<VideoFileSource>(choice.text());
            break;
        case SourceChoice::Kind::test:
            source = std::make_unique<TestPatternSource>(options_.source.kind == Options::Source::Kind::sync);
            break;
    }
    source_ = std::move(source);
    model_->setSourceName(source_->name());
    if (Log::enabled()) Log::print("source: " + source_->name());

    FrameSource* started = source_.get();
    FrameDelivery* delivery = delivery_.get();
    MainQueue::post(weakly(this, [started, delivery, generation](AppController& c) {
        if (c.source_.get() != started) return;  // replaced before it began
        auto onFrame = [delivery, generation](Frame frame) {
            delivery->submit(std::move(frame), generation);
        };
        if (auto* video = dynamic_cast<VideoFileSource*>(started)) {
            // A file may take long to open (or be a FIFO): the source opens it on its own
            // thread and a failure comes back here.
            video->begin(std::move(onFrame), [weak = QPointer<AppController>(&c), serial = c.sourceSerial_](
                                                 const Result<Unit, VideoFileSource::VideoError>& opened) {
                if (opened) return;
                MainQueue::post([weak, serial, text = opened.error().description()] {
                    if (!weak || weak->sourceSerial_ != serial) return;
                    weak->model_->setError(text);
                    if (Log::enabled()) Log::print("source error: " + text);
                });
            });
            return;
        }
        auto result = started->start(std::move(onFrame));
        if (!result) {
            c.model_->setError(result.error().description);
            if (Log::enabled()) Log::print("source error: " + result.error().description);
        }
    }));
}

void AppController::stopSourcesForQuit() {
    model_->saveLookNow();
    if (source_) source_->stop();
}

void AppController::removeAllWindows() {
    if (!director_) return;
    const auto ids = director_->lifecycle.removeAll();
    director_->stage().remove(ids);
}

void AppController::warmUpPool() {
    if (director_) director_->stage().warmUp(saturatingNarrow<int>(director_->limit()));
}

void AppController::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    model_->setPaused(paused);
    model_->hud().showPaused(paused);
    if (paused) {
        if (source_) source_->stop();
        source_.reset();
        ++sourceSerial_;
        delivery_->beginGeneration();
        delivery_->release();
        // The analysis models are loaded again on the next frame that needs them.
        SceneReader::shared().unload();
        PersonMasker::shared().unload();
        removeAllWindows();
        if (displayLink_) displayLink_->setPaused(true);
        updateSound();
        if (Log::enabled()) Log::print("paused");
        return;
    }
    if (Log::enabled()) Log::print("resumed");
    lastTimestamp_.reset();
    if (displayLink_) displayLink_->setPaused(false);
    configure(model_->motion());
    if (showsWindows()) warmUpPool();
    startSource(model_->source());
    updateSound();
}

// ---------------------------------------------------------------------------------------------
// Modes and configuration

bool AppController::showsWindows() const {
    switch (model_->mode()) {
        case AppModel::Mode::motion:
        case AppModel::Mode::sound:
        case AppModel::Mode::lab:
            return true;
        case AppModel::Mode::glyphs:
            return model_->motion().effects.glyphs.layout == GlyphSettings::Layout::windows;
        default:
            return false;
    }
}

bool AppController::wantsPreviewWindow() const {
    return model_->mode() == AppModel::Mode::preview && !onboardingActive_;
}

bool AppController::showsCutout() const {
    return model_->mode() == AppModel::Mode::collage && !onboardingActive_;
}

bool AppController::listensForBlob() const {
    const auto& effects = model_->motion().effects;
    switch (model_->mode()) {
        case AppModel::Mode::motion: {
            const auto active = effects.active(false);
            return std::find(active.begin(), active.end(), EffectKind::blobScene) != active.end();
        }
        case AppModel::Mode::preview:
            return (effects.effect == toString(EffectKind::blob) && effects.blob.sound) ||
                   effects.effect == toString(EffectKind::blobScene);
        default:
            return false;
    }
}

bool AppController::listensForClaps() const {
    return model_->mode() == AppModel::Mode::preview && model_->clapSwitch().enabled && !listensForBlob();
}

MotionSettings AppController::running(const MotionSettings& look) const {
    MotionSettings r = look;
    const AppModel::Mode mode = model_->mode();
    const bool hears = hearsSound(mode);
    if (r.effects.glyphs.ink == GlyphSettings::Ink::automatic)
        r.effects.glyphs.ink = model_->darkTheme() ? GlyphSettings::Ink::light : GlyphSettings::Ink::dark;
    if (!options_.signal && model_->soundInput().kind() == SoundInput::Kind::stems && hears)
        r.sound.triggers = {"roles"};
    if (hears && r.sound.triggers.contains("roles")) {
        r.effects.effect = "none";
        r.effects.mixEnabled = false;
    }
    if (mode == AppModel::Mode::collage) {
        r.effects.effect = "collage";
        r.effects.mixEnabled = false;
    }
    if (mode == AppModel::Mode::glyphs) {
        r.effects.effect = "glyphs";
        r.effects.mixEnabled = false;
    }
    r.effects.collage.backdrop = mode == AppModel::Mode::collage ? CollageSettings::Backdrop::desktop
                                                                 : CollageSettings::Backdrop::camera;
    return r;
}

std::set<EffectKind> AppController::roleLooks(const MotionSettings& look) const {
    std::set<EffectKind> kinds;
    if (!hearsSound(model_->mode()) || !look.sound.triggers.contains("roles")) return kinds;
    for (const auto& [role, name] : look.sound.roles.effects)
        if (const auto kind = parseEffectKind(name)) kinds.insert(*kind);
    return kinds;
}

std::int64_t AppController::windowLimit() const {
    const std::int64_t limit = model_->motion().maxWindows;
    const auto& cap = model_->windowCap();
    return cap && *cap < limit ? *cap : limit;
}

void AppController::configure(const MotionSettings& look) {
    const MotionSettings r = running(look);
    const AppModel::Mode mode = model_->mode();
    if (director_) director_->apply(r, windowLimit(), mode == AppModel::Mode::glyphs);
    const bool previewing = mode == AppModel::Mode::preview || mode == AppModel::Mode::collage ||
                            (mode == AppModel::Mode::glyphs && !showsWindows());
    if (renderer_) {
        renderer_->setSettings(r.effects, previewing, roleLooks(r));
        const bool stretchWanted = r.stretchEffects && r.stretch > 0 &&
                                   r.stretchStyle == WindowGeometry::StretchStyle::wide &&
                                   !r.stretchKinds().empty();
        const char* fx = std::getenv("ORVANE_STRETCH_FX");
        const bool noWide = OptimizationSettings::current().inEffect(OptimizationSettings::Item::noWidePass);
        const double factor = stretchWanted && !(fx && std::string_view(fx) == "off") && !noWide
                                  ? std::min(r.stretch, 1.0) * 2 + 1
                                  : 1.0;
        renderer_->setWideFactor(std::max(factor, 1.0));
    }

    MotionPipeline::Targets targets;
    targets.faces = r.face;
    targets.parts = r.partKinds();
    const auto active = r.effects.active(previewing);
    const auto has = [&](EffectKind k) { return std::find(active.begin(), active.end(), k) != active.end(); };
    targets.points = has(EffectKind::blob) || has(EffectKind::blobScene);
    using K = WindowLifecycle::Kind;
    const bool soundCamera = mode == AppModel::Mode::sound ||
                             (mode == AppModel::Mode::lab && model_->labScene() == SoundLab::Scene::camera);
    if (soundCamera) {
        if (r.sound.rest == SoundSettings::Rest::eyesMouth) targets.parts.insert({K::eye, K::mouth});
        if (r.sound.voiceToMouth) targets.parts.insert(K::mouth);
        if (r.sound.rest == SoundSettings::Rest::face) targets.faces = true;
        const auto windowsActive = r.effects.active(false);
        if (std::find(windowsActive.begin(), windowsActive.end(), EffectKind::blobScene) !=
            windowsActive.end()) {
            targets.parts.insert({K::eye, K::mouth, K::brow, K::hand});
            targets.faces = true;
        }
    } else if (mode == AppModel::Mode::lab || mode == AppModel::Mode::stress) {
        // The lab's other scenes and the stress swarm show no faces or parts: the part finder rests.
        targets.faces = false;
        targets.parts.clear();
    } else if (listensForBlob() && mode == AppModel::Mode::preview) {
        targets.parts.insert({K::eye, K::mouth, K::brow, K::hand});
        targets.faces = true;
    }
    if (listensForBlob() != wasListeningForBlob_) {
        wasListeningForBlob_ = listensForBlob();
        updateSound();
    }

    SoundReactor::Settings reactor = r.sound.reactor();
    reactor.clapSensitivity = model_->clapSwitch().sensitivity;
    if (has(EffectKind::blobScene)) reactor.version = std::max(reactor.version, 2);
    {
        // The reactor's settings carry the analyzer's custom band (`SoundSettings::customBand`).
        std::lock_guard lock(soundMutex_);
        if (reactor != reactorSettings_) {
            reactorSettings_ = reactor;
            soundReactor_ = SoundReactor(reactor);
        }
    }
    updateClassifier();
    // The sound panel's scope takes the threshold and the custom band once the panel exists.

    pipeline_->setSettings(r.detector());
    pipeline_->setTargets(targets);
    partFinder_->setTargets(targets.faces, targets.parts);
    const char* smooth = std::getenv("ORVANE_SMOOTH");
    partFinder_->setSmoothing(r.smoothParts && !(smooth && std::string_view(smooth) == "off"));
    // The glyph panel follows the mode once it exists.
}

void AppController::switchMode(AppModel::Mode mode) {
    model_->setNotice(std::nullopt);
    removeAllWindows();
    configure(model_->motion());
    // The preview window, the video's sound and the sound lab follow the mode once they exist.
    updateSound();
    auto s = model_->settings();
    if (mode == AppModel::Mode::stress) {
        if (s.count == 0) {
            s.count = 50;
            model_->setSettings(s);
        }
        return;
    }
    s.count = 0;
    model_->setSettings(s);
    if (showsWindows()) warmUpPool();
}

void AppController::applyOptimization(const OptimizationSettings::Snapshot& old,
                                      const OptimizationSettings::Snapshot& now) {
    using Item = OptimizationSettings::Item;
    const auto changed = [&](Item item) { return isOn(old, item) != isOn(now, item); };
    if (changed(Item::lightWindows))
        setWindowKind(isOn(now, Item::lightWindows) ? WindowKind::layers : chosenKind());
    if (changed(Item::camera30) && model_->source().kind() == SourceChoice::Kind::camera && !paused_)
        startSource(model_->source());
    if (changed(Item::noGroupOpacity)) EmulatedDesk::shared()->applyGroupOpacity();
    if (changed(Item::noWidePass)) configure(model_->motion());
    if (changed(Item::pool60) && showsWindows()) warmUpPool();
    if (Log::enabled()) Log::print(OptimizationSettings::logLine(now));
}

WindowKind AppController::chosenKind() {
    if (!chosenKind_) chosenKind_ = options_.windowKind;
    return *chosenKind_;
}

void AppController::setWindowKind(WindowKind kind) {
    chosenKind_ = kind;
    if (!director_ || kind == director_->stage().kind()) return;
    // Desktop styles with their own skin keep layer windows; they come with the styles.
    removeAllWindows();
    director_->stage().setKind(kind);
    auto s = model_->settings();
    s.windowKind = kind;
    model_->setSettings(s);
    if (showsWindows()) warmUpPool();
}

void AppController::toggleLayers() {
    if (!director_) return;
    WindowStage& stage = director_->stage();
    if (stage.kind() == WindowKind::layers && stage.timing() == LayerTiming::exact) {
        stage.setTiming(LayerTiming::likeReal);
        if (Log::enabled()) Log::print("layers: on (emulated windows), like real");
        return;
    }
    const WindowKind next = stage.kind() == WindowKind::layers ? WindowKind::real : WindowKind::layers;
    chosenKind_ = next;
    removeAllWindows();
    stage.setKind(next);
    stage.setTiming(LayerTiming::exact);
    auto s = model_->settings();
    s.windowKind = next;
    model_->setSettings(s);
    if (showsWindows()) warmUpPool();
    if (Log::enabled())
        Log::print(next == WindowKind::real ? "layers: off (real windows)"
                                            : "layers: on (emulated windows), exact");
}

void AppController::toggleLayerTiming() {
    if (!director_) return;
    WindowStage& stage = director_->stage();
    stage.setTiming(stage.timing() == LayerTiming::exact ? LayerTiming::likeReal : LayerTiming::exact);
    if (Log::enabled())
        Log::print(stage.timing() == LayerTiming::exact ? "layer timing: exact"
                                                        : "layer timing: like real windows");
}

// ---------------------------------------------------------------------------------------------
// Cameras and appearance

std::vector<CameraSource::Info> AppController::listCameras() {
    return CameraSource::cameras(*cameraDevices_);
}

void AppController::observeCameras() {
    model_->setCameras(listCameras());
    if (cameraWatch_) return;
    // Hot-plug news arrives on the device layer's thread.
    cameraWatch_ = CameraSource::watchDevices(
        *cameraDevices_, [weak = QPointer<AppController>(this)](const CameraSource::Event& e) {
            MainQueue::post([weak, e] {
                if (!weak) return;
                if (e.kind == CameraSource::Event::Kind::connected)
                    weak->cameraConnected(e);
                else if (e.kind == CameraSource::Event::Kind::disconnected)
                    weak->cameraDisconnected(e);
            });
        });
}

void AppController::cameraDisconnected(const CameraSource::Event& event) {
    model_->setCameras(listCameras());
    const auto* camera = dynamic_cast<const CameraSource*>(source_.get());
    if (!camera || !camera->owns(event)) return;
    // The stream's end and the hot-plug watch both tell of one unplugging.
    if (lostCameraID_ == camera->device().id) return;
    lostCameraID_ = camera->device().id;
    const std::string& name = camera->device().name;
    model_->setError("Камера «" + name + "» отключилась. Жду, пока она вернётся…");
    if (Log::enabled()) Log::print("camera lost: " + name);
}

void AppController::cameraConnected(const CameraSource::Event& event) {
    model_->setCameras(listCameras());
    if (!lostCameraID_ || !event.deviceID || *event.deviceID != *lostCameraID_) return;
    lostCameraID_.reset();
    if (Log::enabled()) Log::print("camera back");
    startSource(model_->source());
}

void AppController::cameraFailed(const CameraSource::Event& event) {
    const auto* camera = dynamic_cast<const CameraSource*>(source_.get());
    if (!camera || !camera->owns(event)) return;
    const bool described = event.message && !event.message->empty();
    if (Log::enabled()) Log::print("camera error: " + (described ? *event.message : std::string("unknown")));
    model_->setError("Ошибка камеры, перезапускаю: " +
                     (described ? *event.message : std::string("неизвестно")));
    // A switch of source or an unplugging meanwhile cancels the restart.
    const SourceChoice choice = model_->source();
    const std::int64_t serial = sourceSerial_;
    MainQueue::postAfter(1.0, weakly(this, [choice, serial](AppController& c) {
                             if (c.sourceSerial_ == serial && c.source_ && !c.lostCameraID_)
                                 c.startSource(choice);
                         }));
}

bool AppController::systemIsDark() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
    if (scheme != Qt::ColorScheme::Unknown) return scheme == Qt::ColorScheme::Dark;
#endif
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void AppController::themeChanged() { applyTheme(systemIsDark()); }

void AppController::applyTheme(bool dark) {
    if (dark == model_->darkTheme()) return;
    model_->setDarkTheme(dark);
    if (model_->windowTheme() == WindowTheme::system) applyWindowTheme();
    // The glyph ink on auto follows the appearance.
    configure(model_->motion());
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        MainQueue::post(weakly(this, [](AppController& c) { c.themeChanged(); }));
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Application events

void AppController::willTerminate() {
    if (swarm_) swarm_->teardown();
    if (director_) director_->stage().teardown();
    Shutdown::shared().prepare();
}

// Nothing asks to reopen on this desktop yet; the status item will.
void AppController::reopen() { openSettings(); }

// Hook: the settings window, on the page it last showed.
void AppController::openSettings() {}

// Hook: the fine-tuning panel.
void AppController::openFineTuning() {}

void AppController::showAbout() {
    if (!about_) about_ = std::make_unique<AboutWindow>();
    about_->show();
}

MainMenu::Actions AppController::menuActions() {
    MainMenu::Actions a;
    a.showAbout = [this] { showAbout(); };
    a.openSettings = [this] { openSettings(); };
    a.quit = [] { QCoreApplication::quit(); };
    return a;
}

// Hook: the settings window's copy of the stage's window kind and layer timing.
void AppController::syncSettingsWindow() {}

void AppController::relaunch() { Relaunch::relaunch(); }

// ---------------------------------------------------------------------------------------------
// Wiring

void AppController::wireModel() {
    AppModel& m = *model_;
    m.onSettingsChange = weakly(this, [](AppController& c, const Swarm::Settings& s) {
        if (c.swarm_) c.swarm_->setSettings(s);
    });
    m.onMotionChange = weakly(this, [](AppController& c, const MotionSettings& look) {
        c.configure(look);
        if (c.showsWindows()) c.warmUpPool();
    });
    m.onModeChange = weakly(this, [](AppController& c, AppModel::Mode mode) { c.switchMode(mode); });
    m.onWindowThemeChange = weakly(this, [](AppController& c) { c.applyWindowTheme(); });
    m.onFitChange = weakly(this, [](AppController& c, CoverMapping::Fit fit) {
        c.removeAllWindows();
        if (c.director_) c.director_->stage().mapping.fit = fit;
    });
    m.onSourceChange = weakly(this, [](AppController& c, const SourceChoice& s) {
        s.save();
        if (s.kind() == SourceChoice::Kind::video) SourceChoice::rememberVideo(s.text());
        c.startSource(s);
    });
    m.onMirrorChange = weakly(this, [](AppController& c, bool mirrored) {
        if (auto* camera = dynamic_cast<CameraSource*>(c.source_.get())) camera->setMirrored(mirrored);
    });
    m.onCameraResolutionChange = weakly(this, [](AppController& c) {
        if (dynamic_cast<CameraSource*>(c.source_.get())) c.startSource(c.model_->source());
    });
    m.onSoundInputChange = weakly(this, [](AppController& c) { c.soundInputChanged(); });
    // The sound panel, the who-plays panel, stems sources and video sound come with the sound
    // inputs; until then nothing of theirs is shown or runs.
    m.onToggleSoundPanel = [] {};
    m.onToggleWhoPlays = [] {};
    m.onStemsChange = [] {};
    m.onVideoSoundAudibleChange = [](bool) {};
    m.onSoundClassifierChange = weakly(this, [](AppController& c) {
        if (c.classifierChosen_) c.chooseClassifier();
    });
    m.onClapRecording = weakly(this, [](AppController& c, bool on) { c.recordClaps(on); });
    m.onClapSwitchChange = weakly(this, [](AppController& c) {
        c.configure(c.model_->motion());
        c.updateSound();
    });
    m.onTestSignalChange = weakly(this, [](AppController& c) {
        if (c.options_.signal || c.model_->soundInput().kind() == SoundInput::Kind::signal) c.updateSound();
    });
    m.onLabSceneChange = weakly(this, [](AppController& c) {
        c.removeAllWindows();
        c.configure(c.model_->motion());
    });
    m.onLightChange = weakly(this, [](AppController& c) { c.applyLight(); });
    m.onStyleChange = weakly(this, [](AppController& c) { c.applyStyle(); });
    m.onTakeShape = weakly(this, [](AppController& c) {
        c.refitStyleScene();
        c.updateSpawnBounds();
        MainQueue::post(weakly(&c, [](AppController& d) { d.applyLight(); }));
    });
    m.onToggleRecord = weakly(this, [](AppController& c) { c.toggleRecord(); });
}

ControlBarActions AppController::barActions() {
    ControlBarActions a;
    a.isPaused = [this] { return paused_; };
    a.setPaused = [this](bool p) {
        setPaused(p);
        refreshStatusMenu();
    };
    a.openSettings = [this] { openSettings(); };
    a.openFineTuning = [this] { openFineTuning(); };
    a.closed = [this] { refreshStatusMenu(); };
    a.toggleRecord = [this] { toggleRecord(); };
    a.showAbout = [this] { showAbout(); };
    // The HUD window, the tour, the sound panel, the recorder's folder and the stage's
    // screen, background and desktop styles come with their own windows; until then their
    // entries do nothing and nothing is shown or recorded.
    a.hudChanged = [] {};
    a.showWelcome = [] {};
    a.isSoundPanelVisible = [] { return false; };
    a.toggleSoundPanel = [] {};
    a.openRecordings = [] {};
    a.chooseRecordingsFolder = [] {};
    a.chooseBackgroundColor = [] {};
    a.chooseStageScreen = [](const ScreenInfo&) {};
    a.followBar = [](const ScreenInfo&) {};
    a.pickStageScreen = [] {};
    a.isRecording = [] { return false; };
    a.chooseBackgroundImage = [] {};
    a.style.choose = [](DeskStyle::ID) {};
    a.style.setWallpaper = [](const std::string&) {};
    a.style.addWallpapers = [](const std::vector<std::filesystem::path>&) {};
    a.style.chooseWallpapers = [] {};
    a.style.removeWallpaper = [](const std::string&) {};
    a.style.chooseIcons = [] {};
    a.style.resetIcons = [] {};
    a.style.openTimeMachine = [] {};
    return a;
}

StatusMenuActions AppController::statusMenuActions() {
    StatusMenuActions a;
    a.isPaused = [this] { return paused_; };
    a.setPaused = [this](bool p) { setPaused(p); };
    a.openSettings = [this] { openSettings(); };
    // No recorder and no bar yet: nothing records, counts down or is placed.
    a.isBarVisible = [] { return false; };
    a.setBarVisible = [](bool) {};
    a.stopRecording = [] {};
    a.cancelCountdown = [] {};
    a.openTimeMachine = [] {};
    a.resetBarPlace = [] {};
    return a;
}

// Members of subsystems still to come: the window theme and light (desktop styles), the
// sound inputs and classifier, the recorder and the status menu.
void AppController::applyWindowTheme() {}
void AppController::soundInputChanged() {}
void AppController::updateSound() {}
void AppController::updateClassifier() {}
void AppController::chooseClassifier() {}
void AppController::recordClaps(bool) {}
void AppController::applyLight() {}
void AppController::applyStyle() {}
void AppController::refitStyleScene() {}
void AppController::updateSpawnBounds() {}
void AppController::refreshStatusMenu() {}

void AppController::toggleRecord() {
    if (Log::enabled()) Log::print("recording is not available in this build");
}

// ---------------------------------------------------------------------------------------------
// Developer runs

void AppController::quitRun() { QCoreApplication::exit(0); }

void AppController::quitAfter(double seconds) {
    MainQueue::postAfter(seconds, weakly(this, [](AppController& c) { c.quitRun(); }));
}

std::optional<int> AppController::startDeveloperRuns(const ScreenInfo& screen) {
    const Options& o = options_;
    const DeskScreen desk{screen.frame, screen.scale, screen.name, std::nullopt};
    // The runs whose tools come with later subsystems were refused at the start of the launch.
    if (o.snapshotLayers) LayerSnapshot::run(desk, *o.snapshotLayers);
    if (o.calibrateLayers) LayerCalibration::run(desk, *o.calibrateLayers);
    return std::nullopt;
}

}  // namespace orvane
