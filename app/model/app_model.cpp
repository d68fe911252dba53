#include "app/model/app_model.h"

#include <cstdlib>
#include <limits>
#include <utility>

namespace orvane {

namespace {

constexpr std::array<std::string_view, 7> kModeNames = {"motion",  "preview", "stress", "glyphs",
                                                        "collage", "sound",   "lab"};

template <class F, class... Args>
void call(const F& callback, Args&&... args) {
    if (callback) callback(std::forward<Args>(args)...);
}

}  // namespace

std::string_view toString(AppModel::Mode m) { return kModeNames[static_cast<std::size_t>(m)]; }

std::optional<AppModel::Mode> parseAppMode(std::string_view s) {
    for (std::size_t i = 0; i < kModeNames.size(); ++i)
        if (kModeNames[i] == s) return static_cast<AppModel::Mode>(i);
    return std::nullopt;
}

bool hearsSound(AppModel::Mode m) { return m == AppModel::Mode::sound || m == AppModel::Mode::lab; }

bool isWindows(AppModel::Mode m) {
    return m == AppModel::Mode::motion || m == AppModel::Mode::sound || m == AppModel::Mode::lab;
}

AppModel::Environment AppModel::Environment::standard() {
    Environment e;
    e.defaults = UserDefaults::standard();
    e.presetFolder = PresetStore::defaultFolder();
    if (const char* v = std::getenv("ORVANE_WINDOW_THEME")) e.windowThemeVariable = std::string(v);
    e.hudProbes = HUDData::Probes::system();
    return e;
}

AppModel::AppModel() : AppModel(Environment::standard()) {}

AppModel::AppModel(Environment env)
    : defaults_(std::move(env.defaults)),
      clock_(env.clock ? *env.clock : systemClock()),
      saver_(defaults_, env.queue ? *env.queue : MainQueue::shared()) {
    const UserDefaults& d = *defaults_;
    // Creation assigns directly, in declaration order: nothing is written back and no
    // callback runs.
    if (auto s = d.getString("pictureFit"))
        fit_ = parseCoverMappingFit(*s).value_or(CoverMapping::Fit::auto_);
    windowTheme_ =
        currentWindowTheme(env.windowThemeVariable ? env.windowThemeVariable->c_str() : nullptr, d);
    cameraResolution_ = loadCameraResolution(d);
    mirror_ = SourceChoice::loadMirror(d);
    soundInput_ = SoundInput::load(d);
    clapSwitch_ = ClapSwitch::load(d);
    videoSoundAudible_ = d.getBool("videoSoundAudible").value_or(true);
    if (auto s = d.getString("testSignal"))
        testSignal_ = parseTestSignalKind(*s).value_or(TestSignal::Kind::drums);
    testSignalBPM_ = d.getDouble("testSignalBPM").value_or(120);
    if (auto s = d.getString("soundClassifier"))
        soundClassifier_ = parseSoundClassifier(*s).value_or(SoundListener::Classifier::both);
    testSignalAudible_ = d.getBool("testSignalAudible").value_or(true);
    labScene_ = SoundLab::loadScene(d);
    light_ = LightSettings::load(d);
    if (auto s = d.getString("vibe")) style_ = parseDeskStyleID(*s).value_or(DeskStyle::ID::today);
    recordSettings_ = RecordSettings::load(d);
    motion_ = LookStore::load(*defaults_, env.log);
    presets_ = std::make_unique<PresetStore>(env.presetFolder, defaults_, env.log);
    hud_ = std::make_unique<HUDData>(defaults_, std::move(env.hudProbes));
}

AppModel::~AppModel() = default;

template <class T>
bool AppModel::assign(T& member, T value, Property property) {
    if (member == value) {
        member = std::move(value);
        return false;
    }
    member = std::move(value);
    emit changed(property);
    return true;
}

void AppModel::setSourceName(std::string v) { assign(sourceName_, std::move(v), Property::sourceName); }

void AppModel::setSource(SourceChoice v) {
    if (assign(source_, std::move(v), Property::source)) call(onSourceChange, source_);
}

void AppModel::setCameras(std::vector<CameraInfo> v) {
    assign(cameras_, std::move(v), Property::cameras);
}

void AppModel::setPaused(bool v) { assign(paused_, v, Property::paused); }

void AppModel::setFit(CoverMapping::Fit v) {
    if (!assign(fit_, v, Property::fit)) return;
    defaults_->set("pictureFit", toString(fit_));
    call(onFitChange, fit_);
}

void AppModel::setWindowTheme(WindowTheme v) {
    if (!assign(windowTheme_, v, Property::windowTheme)) return;
    setCurrentWindowTheme(windowTheme_, *defaults_);
    call(onWindowThemeChange);
}

void AppModel::setCameraResolution(CameraResolution v) {
    if (!assign(cameraResolution_, v, Property::cameraResolution)) return;
    saveCameraResolution(cameraResolution_, *defaults_);
    call(onCameraResolutionChange);
}

void AppModel::setMirror(bool v) {
    if (!assign(mirror_, v, Property::mirror)) return;
    defaults_->set("mirror", mirror_);
    call(onMirrorChange, mirror_);
}

void AppModel::setError(std::optional<std::string> v) { assign(error_, std::move(v), Property::error); }
void AppModel::setNotice(std::optional<std::string> v) { assign(notice_, std::move(v), Property::notice); }
void AppModel::setDarkTheme(bool v) { assign(darkTheme_, v, Property::darkTheme); }
void AppModel::setDisplayFps(double v) { assign(displayFps_, v, Property::displayFps); }
void AppModel::setCameraFps(double v) { assign(cameraFps_, v, Property::cameraFps); }
void AppModel::setAverageWorkMs(double v) { assign(averageWorkMs_, v, Property::averageWorkMs); }
void AppModel::setMaxWorkMs(double v) { assign(maxWorkMs_, v, Property::maxWorkMs); }
void AppModel::setHitches(std::int64_t v) { assign(hitches_, v, Property::hitches); }
void AppModel::setLiveWindows(std::int64_t v) { assign(liveWindows_, v, Property::liveWindows); }
void AppModel::setDetectMs(double v) { assign(detectMs_, v, Property::detectMs); }
void AppModel::setRegionsPerSecond(double v) { assign(regionsPerSecond_, v, Property::regionsPerSecond); }
void AppModel::setFaces(std::int64_t v) { assign(faces_, v, Property::faces); }
void AppModel::setFaceMs(double v) { assign(faceMs_, v, Property::faceMs); }
void AppModel::setFreezeMs(double v) { assign(freezeMs_, v, Property::freezeMs); }
void AppModel::setEffectMs(std::optional<double> v) { assign(effectMs_, v, Property::effectMs); }

void AppModel::setSoundInput(SoundInput v) {
    if (!assign(soundInput_, std::move(v), Property::soundInput)) return;
    soundInput_.save(*defaults_);
    call(onSoundInputChange);
}

void AppModel::setClapSwitch(ClapSwitch v) {
    if (!assign(clapSwitch_, std::move(v), Property::clapSwitch)) return;
    clapSwitch_.save(*defaults_);
    call(onClapSwitchChange);
}

void AppModel::setLastClap(std::optional<Time> v) { assign(lastClap_, v, Property::lastClap); }
void AppModel::setClapsHeard(std::int64_t v) { assign(clapsHeard_, v, Property::clapsHeard); }

void AppModel::setClapRecording(std::optional<ClapRecording> v) {
    clapRecording_ = v;
    emit changed(Property::clapRecording);
}

void AppModel::setClapRecordings(std::vector<std::filesystem::path> v) {
    assign(clapRecordings_, std::move(v), Property::clapRecordings);
}

void AppModel::setVideoSoundAudible(bool v) {
    if (!assign(videoSoundAudible_, v, Property::videoSoundAudible)) return;
    defaults_->set("videoSoundAudible", videoSoundAudible_);
    call(onVideoSoundAudibleChange, videoSoundAudible_);
}

void AppModel::setMicrophones(std::vector<MicrophoneSource::Info> v) {
    assign(microphones_, std::move(v), Property::microphones);
}

void AppModel::setTestSignal(TestSignal::Kind v) {
    if (!assign(testSignal_, v, Property::testSignal)) return;
    defaults_->set("testSignal", toString(testSignal_));
    call(onTestSignalChange);
}

void AppModel::setTestSignalBPM(double v) {
    if (!assign(testSignalBPM_, v, Property::testSignalBPM)) return;
    defaults_->set("testSignalBPM", testSignalBPM_);
    call(onTestSignalChange);
}

void AppModel::setSoundClassifier(SoundListener::Classifier v) {
    if (!assign(soundClassifier_, v, Property::soundClassifier)) return;
    defaults_->set("soundClassifier", toString(soundClassifier_));
    call(onSoundClassifierChange);
}

void AppModel::setSoundClassifierInUse(SoundListener::Classifier v) {
    assign(soundClassifierInUse_, v, Property::soundClassifierInUse);
}

void AppModel::setTestSignalAudible(bool v) {
    if (!assign(testSignalAudible_, v, Property::testSignalAudible)) return;
    defaults_->set("testSignalAudible", testSignalAudible_);
    call(onTestSignalChange);
}

void AppModel::setLabScene(SoundLab::Scene v) {
    if (!assign(labScene_, v, Property::labScene)) return;
    SoundLab::saveScene(labScene_, *defaults_);
    call(onLabSceneChange);
}

void AppModel::setSound(SoundReactor::State v) { assign(sound_, std::move(v), Property::sound); }

void AppModel::setSoundSourceName(std::string v) {
    assign(soundSourceName_, std::move(v), Property::soundSourceName);
}

void AppModel::setRecording(bool v) {
    if (assign(recording_, v, Property::recording)) call(onTakeShape);
}

void AppModel::setRecordSeconds(std::int64_t v) { assign(recordSeconds_, v, Property::recordSeconds); }

void AppModel::setCountdown(std::int64_t v) {
    const bool wasRunning = countdown_ > 0;
    if (!assign(countdown_, v, Property::countdown)) return;
    if (wasRunning != (countdown_ > 0)) call(onTakeShape);
}

void AppModel::setRecordSetup(bool v) {
    if (!assign(recordSetup_, v, Property::recordSetup)) return;
    call(onLightChange);
    call(onTakeShape);
}

void AppModel::setRecordSetupScreen(std::optional<SetupScreen> v) {
    recordSetupScreen_ = v;
    emit changed(Property::recordSetupScreen);
}

void AppModel::setEraLine(bool v) { assign(eraLine_, v, Property::eraLine); }
void AppModel::setEraBrowsed(DeskStyle::ID v) { assign(eraBrowsed_, v, Property::eraBrowsed); }
void AppModel::setEraCommitted(DeskStyle::ID v) { assign(eraCommitted_, v, Property::eraCommitted); }
void AppModel::setEraBranch(DeskStyle::Branch v) { assign(eraBranch_, v, Property::eraBranch); }
void AppModel::setEraGoingBack(bool v) { assign(eraGoingBack_, v, Property::eraGoingBack); }
void AppModel::setEraFirst(bool v) { assign(eraFirst_, v, Property::eraFirst); }

void AppModel::setLight(LightSettings v) {
    if (!assign(light_, std::move(v), Property::light)) return;
    light_.save(*defaults_);
    call(onLightChange);
}

void AppModel::setStyle(DeskStyle::ID v) {
    if (!assign(style_, v, Property::style)) return;
    if (DeskStyle::persists) DeskStyle::save(style_, *defaults_);
    call(onStyleChange);
}

void AppModel::setStyleApplying(std::optional<DeskStyle::ID> v) {
    assign(styleApplying_, v, Property::styleApplying);
}

void AppModel::setRecordSettings(RecordSettings v) {
    const RecordSettings old = recordSettings_;
    if (!assign(recordSettings_, std::move(v), Property::recordSettings)) return;
    const RecordSettings& now = recordSettings_;
    now.save(*defaults_);
    // The light follows the stage and whether the whole screen is recorded.
    const bool fullChanged =
        (old.frame == RecordSettings::Frame::full) != (now.frame == RecordSettings::Frame::full);
    if (recordSetup_ && (old.stage != now.stage || fullChanged)) call(onLightChange);
    const bool shapeChanged = old.frame != now.frame || old.area != now.area || old.stage != now.stage ||
                              old.showsDock != now.showsDock || old.background != now.background ||
                              old.backdrop != now.backdrop || old.imagePath != now.imagePath;
    if (shapeChanged) call(onTakeShape);
}

void AppModel::setStems(StemSet v) {
    if (assign(stems_, std::move(v), Property::stems)) call(onStemsChange);
}

void AppModel::setMode(Mode v) {
    if (assign(mode_, v, Property::mode)) call(onModeChange, mode_);
}

void AppModel::setMotion(MotionSettings v) { writeMotion(std::move(v), false); }

void AppModel::writeMotion(MotionSettings v, bool signalEqual) {
    const std::int64_t oldMaxWindows = motion_.maxWindows;
    if (!assign(motion_, std::move(v), Property::motion)) {
        if (signalEqual) emit changed(Property::motion);
        return;
    }
    // A new window limit replaces whatever cap load shedding had set.
    if (motion_.maxWindows != oldMaxWindows) setWindowCap(std::nullopt);
    if (persists_) scheduleSave();
    call(onMotionChange, motion_);
}

void AppModel::setWindowCap(std::optional<std::int64_t> v) {
    if (assign(windowCap_, v, Property::windowCap)) call(onMotionChange, motion_);
}

void AppModel::setSettings(SwarmSettings v) {
    if (assign(settings_, v, Property::settings)) call(onSettingsChange, settings_);
}

void AppModel::setPersists(bool v) {
    assign(persists_, v, Property::persists);
    presets_->setPersists(v);
}

void AppModel::scheduleSave() { saver_.schedule(motion_); }

void AppModel::saveLookNow() { saver_.saveNow(); }

void AppModel::clapped() {
    if (clapsHeard_ < std::numeric_limits<std::int64_t>::max()) setClapsHeard(clapsHeard_ + 1);
    setLastClap(clock_.wallTime());
    nextEffect();
}

void AppModel::nextEffect() {
    MotionSettings next = motion_;
    next.effects.effect = clapSwitch_.next(motion_.effects.effect);
    writeMotion(std::move(next), true);
}

}  // namespace orvane
