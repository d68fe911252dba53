/*
 * Keeps the application's observable state: stored settings are loaded once at construction, and
 * later writes go through setters that compare, store, save and signal. The comparison sits in
 * assign(), whose result decides whether a setter goes on to save and emit. Persisted settings are
 * handed to the defaults store inside the setter, while the look passes through writeMotion() to a
 * delayed saver that saveLookNow() flushes at quit. Some setters also emit derived signals, for
 * the light in force and the take's shape, after their own. A clap enters at clapped() and reaches
 * the same writeMotion(). Write failures of the store come back through a callback that hops onto
 * a queue before touching the model.
 */
#include "app/model/app_model.h"

#include <limits>
#include <utility>

#include "app/model/model_config.h"

namespace orvane {

bool hearsSound(AppModel::Mode m) { return m == AppModel::Mode::sound || m == AppModel::Mode::lab; }

// The modes that hear sound are all window modes too; motion is the one that shows windows without
// listening.
bool isWindows(AppModel::Mode m) {
    return m == AppModel::Mode::motion || m == AppModel::Mode::sound || m == AppModel::Mode::lab;
}

// Leaves queue and clock null, so the constructor falls back to the main queue and the system
// clock.
AppModel::Environment AppModel::Environment::standard() {
    Environment e;
    e.defaults = UserDefaults::standard();
    e.presetFolder = PresetStore::defaultFolder();
    e.windowThemeVariable = ModelConfig::current().windowTheme;
    e.hudProbes = HUDData::Probes::system();
    return e;
}

AppModel::AppModel() : AppModel(Environment::standard()) {}

// The store must not be null, since it is dereferenced at once. It is moved out of env here, so
// the code below has to use defaults_ and not env.defaults; saver_ can already take it because
// defaults_ is declared earlier. The clock is held by reference and must outlive the model.
AppModel::AppModel(Environment env)
    : defaults_(std::move(env.defaults)),
      clock_(env.clock ? *env.clock : systemClock()),
      saver_(defaults_, env.queue ? *env.queue : MainQueue::shared()) {
    const UserDefaults& d = *defaults_;
    // Creation assigns directly, in declaration order: nothing is written back and nothing
    // is signalled.
    if (auto s = d.getString("pictureFit"))
        fit_ = choiceOrFallback<CoverMapping::Fit>(*s);
    // A null pointer stands for an unset variable, which keeps it distinct from one set to an
    // empty text.
    windowTheme_ =
        currentWindowTheme(env.windowThemeVariable ? env.windowThemeVariable->c_str() : nullptr, d);
    cameraResolution_ = loadCameraResolution(d);
    mirror_ = SourceChoice::loadMirror(d);
    soundInput_ = SoundInput::load(d);
    clapSwitch_ = ClapSwitch::load(d);
    // A missing key means audible; value_or repeats the member's initial value, so the two should
    // change together.
    videoSoundAudible_ = d.getBool("videoSoundAudible").value_or(true);
    if (auto s = d.getString("testSignal"))
        testSignal_ = choiceOrFallback<TestSignal::Kind>(*s);
    testSignalBPM_ = d.getDouble("testSignalBPM").value_or(120);
    if (auto s = d.getString("soundClassifier"))
        soundClassifier_ = choiceOrFallback<SoundClassifierChoice>(*s);
    testSignalAudible_ = d.getBool("testSignalAudible").value_or(true);
    labScene_ = SoundLab::loadScene(d);
    light_ = LightSettings::load(d);
    if (auto s = d.getString("vibe")) style_ = choiceOrFallback<DeskStyle::ID>(*s);
    recordSettings_ = RecordSettings::load(d);
    motion_ = LookStore::load(*defaults_, env.log);
    presets_ = std::make_unique<PresetStore>(env.presetFolder, defaults_, env.log);
    hud_ = std::make_unique<HUDData>(defaults_, std::move(env.hudProbes));
    // A store that cannot write (a full disk) keeps its file as it was; the user is told once a
    // run, since the changes that follow will not survive it.
    MainQueue* queue = env.queue ? env.queue : &MainQueue::shared();
    // A failure can be reported on the store's writer thread, so the callback only queues a block
    // and leaves the model alone. The block may run after the model is gone: it holds a weak
    // pointer to alive_ and tests that before it follows the raw model pointer. This works because
    // the block and the destructor run on the same thread.
    defaults_->setSaveFailure(
        [queue, alive = std::weak_ptr<const bool>(alive_), model = this](const std::string& reason) {
            queue->async([alive, model, reason] {
                if (!alive.lock() || model->saveFailureShown_) return;
                // Set before the notice goes out, so later failures in this run return early,
                // whatever their reason.
                model->saveFailureShown_ = true;
                model->saveFailure_ = saveFailureNotice(reason);
                model->setNotice(model->saveFailure_);
                emit model->saveFailureChanged(model->saveFailure_);
            });
        });
}

// Stops new reports to a store that may outlive the model; blocks already queued are stopped by
// the expired alive_ pointer instead.
AppModel::~AppModel() { defaults_->setSaveFailure(nullptr); }

std::string AppModel::saveFailureNotice(const std::string& reason) {
    // The text puts its own full stop after the reason, so a reason that ends in one would show
    // two.
    return "Настройки не сохраняются: " + reason + ". Изменения действуют до выхода из программы.";
}

template <class T>
bool AppModel::assign(T& member, T value) {
    // Equal values are still moved in, because equality need not mean identical: 0.0 and -0.0
    // compare equal. A NaN equals nothing, itself included, so writing NaN twice counts as a
    // change both times.
    if (member == value) {
        member = std::move(value);
        return false;
    }
    member = std::move(value);
    return true;
}

// The properties that are neither stored nor derived from: a change only signals.
#define ORVANE_PLAIN_SETTER(Type, name, Name)                          \
    void AppModel::set##Name(Type v) {                                 \
        if (assign(name##_, std::move(v))) emit name##Changed(name##_); \
    }

// Where a signal takes a reference, it refers to the member itself: a directly connected slot that
// sets the same property again changes what the slots after it receive.
ORVANE_PLAIN_SETTER(std::string, sourceName, SourceName)
ORVANE_PLAIN_SETTER(SourceChoice, source, Source)
ORVANE_PLAIN_SETTER(std::vector<CameraInfo>, cameras, Cameras)
ORVANE_PLAIN_SETTER(bool, paused, Paused)
ORVANE_PLAIN_SETTER(std::optional<std::string>, error, Error)
ORVANE_PLAIN_SETTER(std::optional<std::string>, notice, Notice)
ORVANE_PLAIN_SETTER(bool, darkTheme, DarkTheme)
ORVANE_PLAIN_SETTER(double, displayFps, DisplayFps)
ORVANE_PLAIN_SETTER(double, cameraFps, CameraFps)
ORVANE_PLAIN_SETTER(double, averageWorkMs, AverageWorkMs)
ORVANE_PLAIN_SETTER(double, maxWorkMs, MaxWorkMs)
ORVANE_PLAIN_SETTER(std::int64_t, hitches, Hitches)
ORVANE_PLAIN_SETTER(std::int64_t, liveWindows, LiveWindows)
ORVANE_PLAIN_SETTER(double, detectMs, DetectMs)
ORVANE_PLAIN_SETTER(double, regionsPerSecond, RegionsPerSecond)
ORVANE_PLAIN_SETTER(std::int64_t, faces, Faces)
ORVANE_PLAIN_SETTER(double, faceMs, FaceMs)
ORVANE_PLAIN_SETTER(double, freezeMs, FreezeMs)
ORVANE_PLAIN_SETTER(std::optional<double>, effectMs, EffectMs)
ORVANE_PLAIN_SETTER(std::optional<Time>, lastClap, LastClap)
ORVANE_PLAIN_SETTER(std::int64_t, clapsHeard, ClapsHeard)
ORVANE_PLAIN_SETTER(std::vector<std::filesystem::path>, clapRecordings, ClapRecordings)
ORVANE_PLAIN_SETTER(std::vector<MicrophoneInfo>, microphones, Microphones)
ORVANE_PLAIN_SETTER(SoundClassifierChoice, soundClassifierInUse, SoundClassifierInUse)
ORVANE_PLAIN_SETTER(SoundReactor::State, sound, Sound)
ORVANE_PLAIN_SETTER(std::string, soundSourceName, SoundSourceName)
ORVANE_PLAIN_SETTER(std::int64_t, recordSeconds, RecordSeconds)
ORVANE_PLAIN_SETTER(bool, eraLine, EraLine)
ORVANE_PLAIN_SETTER(DeskStyle::ID, eraBrowsed, EraBrowsed)
ORVANE_PLAIN_SETTER(DeskStyle::ID, eraCommitted, EraCommitted)
ORVANE_PLAIN_SETTER(DeskStyle::Branch, eraBranch, EraBranch)
ORVANE_PLAIN_SETTER(bool, eraGoingBack, EraGoingBack)
ORVANE_PLAIN_SETTER(bool, eraFirst, EraFirst)
ORVANE_PLAIN_SETTER(std::optional<DeskStyle::ID>, styleApplying, StyleApplying)
ORVANE_PLAIN_SETTER(StemSet, stems, Stems)
ORVANE_PLAIN_SETTER(Mode, mode, Mode)
ORVANE_PLAIN_SETTER(std::optional<std::int64_t>, windowCap, WindowCap)
ORVANE_PLAIN_SETTER(SwarmSettings, settings, Settings)

#undef ORVANE_PLAIN_SETTER

void AppModel::setFit(CoverMapping::Fit v) {
    if (!assign(fit_, v)) return;
    // The constructor reads this key back through choiceOrFallback, so the key and the texts of
    // the cases must stay in step with what users have stored.
    defaults_->set("pictureFit", toString(fit_));
    emit fitChanged(fit_);
}

void AppModel::setWindowTheme(WindowTheme v) {
    if (!assign(windowTheme_, v)) return;
    setCurrentWindowTheme(windowTheme_, *defaults_);
    emit windowThemeChanged(windowTheme_);
}

void AppModel::setCameraResolution(CameraResolution v) {
    if (!assign(cameraResolution_, v)) return;
    saveCameraResolution(cameraResolution_, *defaults_);
    emit cameraResolutionChanged(cameraResolution_);
}

void AppModel::setMirror(bool v) {
    if (!assign(mirror_, v)) return;
    defaults_->set("mirror", mirror_);
    emit mirrorChanged(mirror_);
}

void AppModel::setSoundInput(SoundInput v) {
    if (!assign(soundInput_, std::move(v))) return;
    soundInput_.save(*defaults_);
    emit soundInputChanged(soundInput_);
}

void AppModel::setClapSwitch(ClapSwitch v) {
    if (!assign(clapSwitch_, std::move(v))) return;
    clapSwitch_.save(*defaults_);
    emit clapSwitchChanged(clapSwitch_);
}

void AppModel::setClapRecording(std::optional<ClapRecording> v) {
    // No comparison here: clearing a recording that is already absent signals too.
    clapRecording_ = v;
    emit clapRecordingChanged(clapRecording_);
}

void AppModel::setVideoSoundAudible(bool v) {
    if (!assign(videoSoundAudible_, v)) return;
    defaults_->set("videoSoundAudible", videoSoundAudible_);
    emit videoSoundAudibleChanged(videoSoundAudible_);
}

void AppModel::setTestSignal(TestSignal::Kind v) {
    if (!assign(testSignal_, v)) return;
    defaults_->set("testSignal", toString(testSignal_));
    emit testSignalChanged(testSignal_);
}

void AppModel::setTestSignalBPM(double v) {
    if (!assign(testSignalBPM_, v)) return;
    defaults_->set("testSignalBPM", testSignalBPM_);
    emit testSignalBPMChanged(testSignalBPM_);
}

void AppModel::setSoundClassifier(SoundClassifierChoice v) {
    if (!assign(soundClassifier_, v)) return;
    defaults_->set("soundClassifier", toString(soundClassifier_));
    emit soundClassifierChanged(soundClassifier_);
}

void AppModel::setTestSignalAudible(bool v) {
    if (!assign(testSignalAudible_, v)) return;
    defaults_->set("testSignalAudible", testSignalAudible_);
    emit testSignalAudibleChanged(testSignalAudible_);
}

void AppModel::setLabScene(SoundLab::Scene v) {
    if (!assign(labScene_, v)) return;
    SoundLab::saveScene(labScene_, *defaults_);
    emit labSceneChanged(labScene_);
}

void AppModel::setRecording(bool v) {
    if (!assign(recording_, v)) return;
    emit recordingChanged(recording_);
    emit takeShapeChanged();
}

void AppModel::setCountdown(std::int64_t v) {
    // Read before assign overwrites it. Going 0 to 3 or 1 to 0 also reports the take's shape; 3 to
    // 2 reports just the countdown. A negative value counts as not running.
    const bool wasRunning = countdown_ > 0;
    if (!assign(countdown_, v)) return;
    emit countdownChanged(countdown_);
    if (wasRunning != (countdown_ > 0)) emit takeShapeChanged();
}

void AppModel::setRecordSetup(bool v) {
    if (!assign(recordSetup_, v)) return;
    emit recordSetupChanged(recordSetup_);
    // The setup feeds both derived values. The member is already new here, so a listener that
    // recomputes sees the setup as it now is.
    emit lightInForceChanged();
    emit takeShapeChanged();
}

void AppModel::setRecordSetupScreen(std::optional<SetupScreen> v) {
    recordSetupScreen_ = v;
    emit recordSetupScreenChanged(recordSetupScreen_);
}

void AppModel::setLight(LightSettings v) {
    if (!assign(light_, std::move(v))) return;
    light_.save(*defaults_);
    emit lightChanged(light_);
    emit lightInForceChanged();
}

void AppModel::setStyle(DeskStyle::ID v) {
    if (!assign(style_, v)) return;
    // The constructor reads "vibe" whether or not persists is on, so with it off a run starts from
    // the stored style and its changes last only in memory.
    if (DeskStyle::persists) DeskStyle::save(style_, *defaults_);
    emit styleChanged(style_);
}

void AppModel::setRecordSettings(RecordSettings v) {
    // A copy, since assign replaces the settings and the signals below depend on which fields
    // differ.
    const RecordSettings old = recordSettings_;
    if (!assign(recordSettings_, std::move(v))) return;
    const RecordSettings& now = recordSettings_;
    now.save(*defaults_);
    emit recordSettingsChanged(now);
    // Only entering or leaving the full frame matters to the light; a change between two other
    // frames leaves this false.
    const bool fullChanged =
        (old.frame == RecordSettings::Frame::full) != (now.frame == RecordSettings::Frame::full);
    // Outside the setup these settings do not signal the light; opening the setup later does so
    // through setRecordSetup.
    if (recordSetup_ && (old.stage != now.stage || fullChanged)) emit lightInForceChanged();
    // A new field that affects the take's shape has to be added to this list, or its change is
    // reported by recordSettingsChanged alone.
    const bool shapeChanged = old.frame != now.frame || old.area != now.area || old.stage != now.stage ||
                              old.showsDock != now.showsDock || old.background != now.background ||
                              old.backdrop != now.backdrop || old.imagePath != now.imagePath;
    if (shapeChanged) emit takeShapeChanged();
}

void AppModel::setMotion(MotionSettings v) { writeMotion(std::move(v), false); }

// The one path by which the look changes after construction. With signalEqual an unchanged look is
// still reported, but it neither schedules a save nor touches the window cap.
void AppModel::writeMotion(MotionSettings v, bool signalEqual) {
    const std::int64_t oldMaxWindows = motion_.maxWindows;
    if (!assign(motion_, std::move(v))) {
        if (signalEqual) emit motionChanged(motion_);
        return;
    }
    // A new window limit replaces whatever cap load shedding had set.
    if (motion_.maxWindows != oldMaxWindows) setWindowCap(std::nullopt);
    // The cap is cleared above before motionChanged, yet motion_ is already new, so listeners to
    // either signal read a matching pair.
    if (persists_) scheduleSave();
    emit motionChanged(motion_);
}

void AppModel::setPersists(bool v) {
    if (assign(persists_, v)) emit persistsChanged(persists_);
    // Outside the comparison, so the preset store gets the flag even when the model already had
    // it, as with a first write of true. Listeners to persistsChanged run before the preset store
    // is told.
    presets_->setPersists(v);
}

void AppModel::scheduleSave() { saver_.schedule(motion_); }

void AppModel::saveLookNow() { saver_.saveNow(); }

void AppModel::clapped() {
    // The count stops at the largest value, since signed overflow is undefined; the time and the
    // effect still advance. Both are set before the effect steps, so a listener to motionChanged
    // reads this clap's count and time.
    if (clapsHeard_ < std::numeric_limits<std::int64_t>::max()) setClapsHeard(clapsHeard_ + 1);
    setLastClap(clock_.wallTime());
    nextEffect();
}

void AppModel::nextEffect() {
    MotionSettings next = motion_;
    next.effects.effect = clapSwitch_.next(motion_.effects.effect);
    // When the round gives back the same effect the look is equal, and true makes motionChanged go
    // out anyway. The window limit is copied unchanged, so a cap from load shedding survives the
    // step.
    writeMotion(std::move(next), true);
}

}  // namespace orvane
