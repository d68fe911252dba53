#pragma once

#include <QObject>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app_mode.h"
#include "app/model/camera_info.h"
#include "app/model/camera_resolution.h"
#include "app/model/clap_switch.h"
#include "app/model/desk_style.h"
#include "app/model/hud_data.h"
#include "app/model/light_settings.h"
#include "app/model/look_store.h"
#include "app/model/microphone_info.h"
#include "app/model/motion_settings.h"
#include "app/model/preset_store.h"
#include "app/model/record_settings.h"
#include "app/model/sound_classifier_choice.h"
#include "app/model/sound_input.h"
#include "app/model/sound_lab.h"
#include "app/model/source_choice.h"
#include "app/model/swarm_settings.h"
#include "app/model/window_theme.h"
#include "core/base/geometry.h"
#include "core/sound/sound_reactor.h"
#include "core/sound/stem_set.h"
#include "core/sound/test_signal.h"
#include "core/window/cover_mapping.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

// The application's single observable state: what every view shows and edits, and what the
// shell measures and reports. Main thread only.
//
// The change rule of every property: a write of an equal value is stored silently; a write
// of a different value stores it, saves it where the property is persisted, and then emits
// the property's `xChanged` signal with the new value, all before the write returns.
// `clapRecording` and `recordSetupScreen` have no equality: every write of them signals.
// `nextEffect` reports the look also when the effect stays, so the clap is seen.
class AppModel : public QObject {
    Q_OBJECT

public:
    using MotionSettings = orvane::MotionSettings;
    using Time = std::chrono::system_clock::time_point;

    // The working mode; not stored.
    using Mode = AppMode;

    // A clap recording under way: when it began and the claps heard until then.
    struct ClapRecording {
        Time since;
        std::int64_t claps = 0;
    };

    // The screen a take is set up on: its frame size in points and backing scale.
    struct SetupScreen {
        Size size;
        double scale = 1;
    };

    // Where the model reads and writes; `standard()` is the process's own. Snapshot runs and
    // tests hand in an in-memory store, a temporary preset folder and a fake queue and clock.
    struct Environment {
        std::shared_ptr<UserDefaults> defaults;
        std::filesystem::path presetFolder;
        // The queue of the delayed save of the look; the main queue when null.
        MainQueue* queue = nullptr;
        // The clock of `lastClap`; the system clock when null.
        const Clock* clock = nullptr;
        // The value of ORVANE_WINDOW_THEME, when set.
        std::optional<std::string> windowThemeVariable;
        // Diagnostic lines; `Log::print` when unset.
        std::function<void(std::string_view)> log;
        HUDData::Probes hudProbes;

        static Environment standard();
    };

    // Reads the stored state (nothing is written back, nothing is signalled).
    AppModel();
    explicit AppModel(Environment environment);
    ~AppModel() override;

    // --- Properties, in declaration order ---

    const std::string& sourceName() const { return sourceName_; }
    void setSourceName(std::string v);
    const SourceChoice& source() const { return source_; }
    // Not stored by the model; whoever handles `sourceChanged` decides.
    void setSource(SourceChoice v);
    const std::vector<CameraInfo>& cameras() const { return cameras_; }
    void setCameras(std::vector<CameraInfo> v);
    bool paused() const { return paused_; }
    void setPaused(bool v);
    CoverMapping::Fit fit() const { return fit_; }
    void setFit(CoverMapping::Fit v);
    WindowTheme windowTheme() const { return windowTheme_; }
    void setWindowTheme(WindowTheme v);
    CameraResolution cameraResolution() const { return cameraResolution_; }
    void setCameraResolution(CameraResolution v);
    bool mirror() const { return mirror_; }
    void setMirror(bool v);
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> v);
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> v);
    // The notice of a store that cannot write its settings, for the system's description of why.
    static std::string saveFailureNotice(const std::string& reason);
    // That notice, kept for the run once the store failed (a mode switch clears only the notice).
    const std::optional<std::string>& saveFailure() const { return saveFailure_; }
    bool darkTheme() const { return darkTheme_; }
    void setDarkTheme(bool v);

    // Gauges, written by the shell once per report period.
    double displayFps() const { return displayFps_; }
    void setDisplayFps(double v);
    double cameraFps() const { return cameraFps_; }
    void setCameraFps(double v);
    double averageWorkMs() const { return averageWorkMs_; }
    void setAverageWorkMs(double v);
    double maxWorkMs() const { return maxWorkMs_; }
    void setMaxWorkMs(double v);
    std::int64_t hitches() const { return hitches_; }
    void setHitches(std::int64_t v);
    std::int64_t liveWindows() const { return liveWindows_; }
    void setLiveWindows(std::int64_t v);
    double detectMs() const { return detectMs_; }
    void setDetectMs(double v);
    double regionsPerSecond() const { return regionsPerSecond_; }
    void setRegionsPerSecond(double v);
    std::int64_t faces() const { return faces_; }
    void setFaces(std::int64_t v);
    double faceMs() const { return faceMs_; }
    void setFaceMs(double v);
    double freezeMs() const { return freezeMs_; }
    void setFreezeMs(double v);
    // Absent when there is no effect engine.
    const std::optional<double>& effectMs() const { return effectMs_; }
    void setEffectMs(std::optional<double> v);

    const SoundInput& soundInput() const { return soundInput_; }
    void setSoundInput(SoundInput v);
    const ClapSwitch& clapSwitch() const { return clapSwitch_; }
    void setClapSwitch(ClapSwitch v);
    const std::optional<Time>& lastClap() const { return lastClap_; }
    void setLastClap(std::optional<Time> v);
    std::int64_t clapsHeard() const { return clapsHeard_; }
    void setClapsHeard(std::int64_t v);
    const std::optional<ClapRecording>& clapRecording() const { return clapRecording_; }
    void setClapRecording(std::optional<ClapRecording> v);
    const std::vector<std::filesystem::path>& clapRecordings() const { return clapRecordings_; }
    void setClapRecordings(std::vector<std::filesystem::path> v);
    bool videoSoundAudible() const { return videoSoundAudible_; }
    void setVideoSoundAudible(bool v);
    const std::vector<MicrophoneInfo>& microphones() const { return microphones_; }
    void setMicrophones(std::vector<MicrophoneInfo> v);
    TestSignal::Kind testSignal() const { return testSignal_; }
    void setTestSignal(TestSignal::Kind v);
    double testSignalBPM() const { return testSignalBPM_; }
    void setTestSignalBPM(double v);
    SoundClassifierChoice soundClassifier() const { return soundClassifier_; }
    void setSoundClassifier(SoundClassifierChoice v);
    SoundClassifierChoice soundClassifierInUse() const { return soundClassifierInUse_; }
    void setSoundClassifierInUse(SoundClassifierChoice v);
    bool testSignalAudible() const { return testSignalAudible_; }
    void setTestSignalAudible(bool v);
    SoundLab::Scene labScene() const { return labScene_; }
    void setLabScene(SoundLab::Scene v);
    const SoundReactor::State& sound() const { return sound_; }
    void setSound(SoundReactor::State v);
    const std::string& soundSourceName() const { return soundSourceName_; }
    void setSoundSourceName(std::string v);

    // The take.
    bool recording() const { return recording_; }
    void setRecording(bool v);
    std::int64_t recordSeconds() const { return recordSeconds_; }
    void setRecordSeconds(std::int64_t v);
    std::int64_t countdown() const { return countdown_; }
    // Reports the take's shape only when the countdown crosses zero.
    void setCountdown(std::int64_t v);
    bool recordSetup() const { return recordSetup_; }
    void setRecordSetup(bool v);
    const std::optional<SetupScreen>& recordSetupScreen() const { return recordSetupScreen_; }
    void setRecordSetupScreen(std::optional<SetupScreen> v);

    // The era browser, while it is open.
    bool eraLine() const { return eraLine_; }
    void setEraLine(bool v);
    DeskStyle::ID eraBrowsed() const { return eraBrowsed_; }
    void setEraBrowsed(DeskStyle::ID v);
    DeskStyle::ID eraCommitted() const { return eraCommitted_; }
    void setEraCommitted(DeskStyle::ID v);
    DeskStyle::Branch eraBranch() const { return eraBranch_; }
    void setEraBranch(DeskStyle::Branch v);
    bool eraGoingBack() const { return eraGoingBack_; }
    void setEraGoingBack(bool v);
    bool eraFirst() const { return eraFirst_; }
    void setEraFirst(bool v);

    const LightSettings& light() const { return light_; }
    void setLight(LightSettings v);
    DeskStyle::ID style() const { return style_; }
    // Stored under "vibe" only while `DeskStyle::persists` is on.
    void setStyle(DeskStyle::ID v);
    const std::optional<DeskStyle::ID>& styleApplying() const { return styleApplying_; }
    void setStyleApplying(std::optional<DeskStyle::ID> v);
    const RecordSettings& recordSettings() const { return recordSettings_; }
    void setRecordSettings(RecordSettings v);
    const StemSet& stems() const { return stems_; }
    void setStems(StemSet v);
    Mode mode() const { return mode_; }
    void setMode(Mode v);

    // The whole look. A change clears the window cap when `maxWindows` changed, schedules
    // the save while persisting, and then reports the new look.
    const MotionSettings& motion() const { return motion_; }
    void setMotion(MotionSettings v);
    // A temporary cap on live windows set by load shedding.
    const std::optional<std::int64_t>& windowCap() const { return windowCap_; }
    void setWindowCap(std::optional<std::int64_t> v);
    const SwarmSettings& settings() const { return settings_; }
    void setSettings(SwarmSettings v);
    // Whether changes of the look are saved; every write is copied into the preset store.
    bool persists() const { return persists_; }
    void setPersists(bool v);

    PresetStore& presets() { return *presets_; }
    const PresetStore& presets() const { return *presets_; }
    HUDData& hud() { return *hud_; }
    const HUDData& hud() const { return *hud_; }

    // --- Operations ---

    // Counts a clap now and steps to the next effect of the clap round.
    void clapped();
    // Steps to the next effect of the clap round; the look's observers are told also when
    // the effect stays.
    void nextEffect();
    // At quit: a save of the look still waiting is performed at once, then cleared.
    void saveLookNow();
    bool isSavePending() const { return saver_.isPending(); }

signals:
    // One signal per property, with the new value, sent only when the value changed.
    void sourceNameChanged(const std::string& value);
    void sourceChanged(const orvane::SourceChoice& value);
    void camerasChanged(const std::vector<orvane::CameraInfo>& value);
    void pausedChanged(bool value);
    void fitChanged(orvane::CoverMapping::Fit value);
    void windowThemeChanged(orvane::WindowTheme value);
    void cameraResolutionChanged(orvane::CameraResolution value);
    void mirrorChanged(bool value);
    void errorChanged(const std::optional<std::string>& value);
    void noticeChanged(const std::optional<std::string>& value);
    void saveFailureChanged(const std::optional<std::string>& value);
    void darkThemeChanged(bool value);
    void displayFpsChanged(double value);
    void cameraFpsChanged(double value);
    void averageWorkMsChanged(double value);
    void maxWorkMsChanged(double value);
    void hitchesChanged(std::int64_t value);
    void liveWindowsChanged(std::int64_t value);
    void detectMsChanged(double value);
    void regionsPerSecondChanged(double value);
    void facesChanged(std::int64_t value);
    void faceMsChanged(double value);
    void freezeMsChanged(double value);
    void effectMsChanged(const std::optional<double>& value);
    void soundInputChanged(const orvane::SoundInput& value);
    void clapSwitchChanged(const orvane::ClapSwitch& value);
    void lastClapChanged(const std::optional<orvane::AppModel::Time>& value);
    void clapsHeardChanged(std::int64_t value);
    void clapRecordingChanged(const std::optional<orvane::AppModel::ClapRecording>& value);
    void clapRecordingsChanged(const std::vector<std::filesystem::path>& value);
    void videoSoundAudibleChanged(bool value);
    void microphonesChanged(const std::vector<orvane::MicrophoneInfo>& value);
    void testSignalChanged(orvane::TestSignal::Kind value);
    void testSignalBPMChanged(double value);
    void soundClassifierChanged(orvane::SoundClassifierChoice value);
    void soundClassifierInUseChanged(orvane::SoundClassifierChoice value);
    void testSignalAudibleChanged(bool value);
    void labSceneChanged(orvane::SoundLab::Scene value);
    void soundChanged(const orvane::SoundReactor::State& value);
    void soundSourceNameChanged(const std::string& value);
    void recordingChanged(bool value);
    void recordSecondsChanged(std::int64_t value);
    void countdownChanged(std::int64_t value);
    void recordSetupChanged(bool value);
    void recordSetupScreenChanged(const std::optional<orvane::AppModel::SetupScreen>& value);
    void eraLineChanged(bool value);
    void eraBrowsedChanged(orvane::DeskStyle::ID value);
    void eraCommittedChanged(orvane::DeskStyle::ID value);
    void eraBranchChanged(orvane::DeskStyle::Branch value);
    void eraGoingBackChanged(bool value);
    void eraFirstChanged(bool value);
    void lightChanged(const orvane::LightSettings& value);
    void styleChanged(orvane::DeskStyle::ID value);
    void styleApplyingChanged(const std::optional<orvane::DeskStyle::ID>& value);
    void recordSettingsChanged(const orvane::RecordSettings& value);
    void stemsChanged(const orvane::StemSet& value);
    void modeChanged(orvane::AppModel::Mode value);
    void motionChanged(const orvane::MotionSettings& value);
    void windowCapChanged(const std::optional<std::int64_t>& value);
    void settingsChanged(const orvane::SwarmSettings& value);
    void persistsChanged(bool value);

    // Derived values. The light in force follows the light, the setup and the stage, and
    // whether the whole screen is recorded.
    void lightInForceChanged();
    // The take's shape: recording, the countdown crossing zero, the setup, and the frame,
    // area, stage, dock, background, backdrop and image of the record settings.
    void takeShapeChanged();
    // A style's stored wallpaper ("eraWallpapers") was set; the store tells whoever sets it.
    void eraWallpapersChanged();

    // Requests of the views, answered by whoever connects them; nothing happens while none is
    // connected. Start or stop a clap recording:
    void onClapRecording(bool start);
    // Start the take from its setup, or leave the setup.
    void onSetupStart();
    void onSetupCancel();
    // The era browser: show an era, keep the browsed one, go back to the committed one.
    void onEraBrowse(orvane::DeskStyle::ID id);
    void onEraChoose();
    void onEraCancel();
    // The recordings folder: open it, choose another.
    void onOpenRecordings();
    void onChooseRecordFolder();
    // Show or hide the sound panel, the who-plays window.
    void onToggleSoundPanel();
    void onToggleWhoPlays();
    // Start or stop a take; the shell's record action.
    void onToggleRecord();

private:
    // Stores `value`; true when it differed.
    template <class T>
    static bool assign(T& member, T value);
    void writeMotion(MotionSettings v, bool signalEqual);
    void scheduleSave();

    std::shared_ptr<UserDefaults> defaults_;
    const Clock& clock_;

    std::string sourceName_ = "—";
    SourceChoice source_ = SourceChoice::test();
    std::vector<CameraInfo> cameras_;
    bool paused_ = false;
    CoverMapping::Fit fit_ = CoverMapping::Fit::auto_;
    WindowTheme windowTheme_ = WindowTheme::system;
    CameraResolution cameraResolution_ = CameraResolution::automatic;
    bool mirror_ = true;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    bool darkTheme_ = true;
    double displayFps_ = 0;
    double cameraFps_ = 0;
    double averageWorkMs_ = 0;
    double maxWorkMs_ = 0;
    std::int64_t hitches_ = 0;
    std::int64_t liveWindows_ = 0;
    double detectMs_ = 0;
    double regionsPerSecond_ = 0;
    std::int64_t faces_ = 0;
    double faceMs_ = 0;
    double freezeMs_ = 0;
    std::optional<double> effectMs_ = 0.0;
    SoundInput soundInput_;
    ClapSwitch clapSwitch_;
    std::optional<Time> lastClap_;
    std::int64_t clapsHeard_ = 0;
    std::optional<ClapRecording> clapRecording_;
    std::vector<std::filesystem::path> clapRecordings_;
    bool videoSoundAudible_ = true;
    std::vector<MicrophoneInfo> microphones_;
    TestSignal::Kind testSignal_ = TestSignal::Kind::drums;
    double testSignalBPM_ = 120;
    SoundClassifierChoice soundClassifier_ = SoundClassifierChoice::both;
    SoundClassifierChoice soundClassifierInUse_ = SoundClassifierChoice::macos;
    bool testSignalAudible_ = true;
    SoundLab::Scene labScene_ = SoundLab::Scene::sensors;
    SoundReactor::State sound_;
    std::string soundSourceName_ = "—";
    bool recording_ = false;
    std::int64_t recordSeconds_ = 0;
    std::int64_t countdown_ = 0;
    bool recordSetup_ = false;
    std::optional<SetupScreen> recordSetupScreen_;
    bool eraLine_ = false;
    DeskStyle::ID eraBrowsed_ = DeskStyle::ID::today;
    DeskStyle::ID eraCommitted_ = DeskStyle::ID::today;
    DeskStyle::Branch eraBranch_ = DeskStyle::Branch::taskbar;
    bool eraGoingBack_ = false;
    bool eraFirst_ = false;
    LightSettings light_;
    DeskStyle::ID style_ = DeskStyle::ID::today;
    std::optional<DeskStyle::ID> styleApplying_;
    RecordSettings recordSettings_;
    StemSet stems_;
    Mode mode_ = Mode::motion;
    MotionSettings motion_;
    std::optional<std::int64_t> windowCap_;
    SwarmSettings settings_;
    bool persists_ = true;
    LookSaver saver_;
    std::unique_ptr<PresetStore> presets_;
    std::unique_ptr<HUDData> hud_;
    // Whether this run said that settings cannot be saved; said once.
    bool saveFailureShown_ = false;
    std::optional<std::string> saveFailure_;
    // Lives as long as the model, for the store's failures that arrive from its writer thread.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// The mode listens to sound.
bool hearsSound(AppModel::Mode m);
// The mode shows emulated windows.
bool isWindows(AppModel::Mode m);

}  // namespace orvane
