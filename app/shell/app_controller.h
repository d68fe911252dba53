#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/desktop/artwork/skin_scene.h"
#include "app/desktop/wallpaper_choice.h"
#include "app/effects/effect_engine.h"
#include "app/lab/swarm.h"
#include "app/model/app_model.h"
#include "app/model/optimization_settings.h"
#include "app/recording/recorder.h"
#include "app/shell/developer_runs.h"
#include "app/shell/frame_loop.h"
#include "app/shell/main_menu.h"
#include "app/shell/mode_runner.h"
#include "app/shell/options.h"
#include "app/shell/source_switch.h"
#include "app/shell/watchdog.h"
#include "app/sources/frame_delivery.h"
#include "app/sources/motion_pipeline.h"
#include "app/sources/part_finder.h"
#include "app/stage/window_director.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/status_menu_actions.h"
#include "app/ui/tour/onboarding_state.h"
#include "platform/capture/screen_frame_counter.h"
#include "platform/layers/layer_tree.h"
#include "platform/screens/screens.h"

namespace orvane {

class AboutWindow;
class AudioSystem;
class FolderWatch;
class VideoSound;
class WhoPlaysWindow;
class SoundPanelWindow;
class RecordProps;
class RunningLook;
class EffectPreview;
class GlyphLayer;
class ScreenLight;
class StageFlight;
class MenuKeys;
class SerialQueue;
class MicrophoneSource;
class SignalSource;
class StemSource;
class SystemSoundSource;
class SoundLabMode;
class StatusMenu;
class ControlBar;
class UiExports;
class TimeMachine;
class ScreenPicker;
class OnboardingWindow;
namespace panel {
class PanelWindow;
}
namespace hud {
class HUDWindow;
}
namespace settings {
class SettingsWindow;
struct SettingsActions;
}  // namespace settings

// The composition root: owns every engine and window for the life of the process, runs the
// launch, and keeps the engines in step with the model: the look, the mode, the window kind,
// pause and the desktop's appearance. Frames and ticks go to the frame loop, which hands
// them to the running mode's runner. Main thread only.
class AppController : public QObject {
public:
    // What the controller is built on; tests hand in an in-memory model and fake cameras.
    struct Environment {
        AppModel::Environment model;
        // The system's cameras when null.
        std::shared_ptr<CameraDeviceLayer> cameras;
        // Where clap recordings go; the application's "Recordings" folder when empty.
        std::filesystem::path clapFolder;
        // Where the built-in wallpapers are drawn; their cache folder when empty.
        std::filesystem::path wallpaperFolder;
        // What the tour hears about camera access; the devices' answer when unset.
        std::function<CameraAccess()> cameraAccess;
        // The sound server a video plays aloud through; the user's when null.
        std::shared_ptr<AudioSystem> videoSpeakers;
        // The tour's example clip; the one beside the program when unset.
        std::function<std::optional<std::filesystem::path>()> welcomeClip;

        static Environment standard();
    };

    // Builds everything that needs no screen; the rest is made by `launch`.
    explicit AppController(Options options);
    AppController(Options options, Environment environment);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // The launch sequence, once the event loop runs. Gives an exit status when the launch
    // ends the process instead (a preset that cannot be read, no screen).
    std::optional<int> launch();
    // The orderly end of a quit (also one a termination signal asked for). Exports still under
    // way end here, naming their missing pictures: gives their status then.
    std::optional<int> willTerminate();

    // Connects the engines to the model's changes; part of the launch.
    void wireModel();
    // Says once, where the user is, that settings cannot be saved.
    void wireSaveFailure();
    // Makes the preview window, the glyph layer and the sound lab on the stage screen; part of
    // the launch.
    void makeLabWindows(const ScreenInfo& stage);
    // The floating sound panel: made at launch over the listener, shown at launch and with the lab.
    void makeSoundPanel();
    void showSoundPanelAtLaunch();
    void toggleSoundPanel();
    bool soundPanelVisible() const;
    // Makes the control bar with its record and fits it to `--bar-screen-width`; part of the
    // launch.
    void makeControlBar();
    // Makes the performance display over the model's HUD data and keeps it in step with the
    // data; part of the launch.
    void makeHUD();
    // Fits, places and shows or hides the performance display; nothing before it is made.
    void refreshHUD();
    // The stage went to another screen: the preview, the glyph layer and the sound lab go along.
    void stageMoved(const ScreenInfo& stage);
    // Hands the look, as the running mode shows it, to the engines.
    void configure(const MotionSettings& look);
    void setPaused(bool paused);
    // The desktop's light or dark appearance.
    void applyTheme(bool dark);
    // The screen light (light_wiring.cpp): shown for the stage screen, as a ring, only while a
    // take is set up or counted down; `on` none means the stage screen.
    void applyLight(std::optional<ScreenInfo> on = std::nullopt);
    ScreenLight* screenLight() { return screenLight_.get(); }
    // Makes the screen light and keeps it in step with the model; part of the launch.
    void makeLight();
    static bool systemIsDark();

    // Sound (sound_wiring.cpp). Brings the running sound input in line with what the mode,
    // the clap switch, the blob effects, pause and the chosen input want: at most one runs.
    void updateSound();
    // The user chose another sound input: every input starts over.
    void soundInputChanged();
    // Classification runs while the mode hears sound and the look asks for instruments.
    void updateClassifier();
    // Loads the chosen classifier off the main thread and shows the one that runs.
    void chooseClassifier();
    // Records the listener's input to a new WAV file, or finishes the recording under way.
    void recordClaps(bool on);
    bool listensForClaps() { return runner().listensForClaps(); }
    bool listensForBlob() { return runner().listensForBlob(); }
    SoundListener& soundListener() { return *listener_; }
    bool playsSignal() const { return signalSource_ != nullptr; }
    StemSource* stemSource() const { return stemSource_.get(); }

    // The main menu (menu_keys.cpp): built once at launch, its keys in every window.
    void installMenu();
    const MenuKeys* menuKeys() const { return menuKeys_.get(); }
    // The records the control bar, the status menu and the main menu are built with.
    ControlBarActions barActions();
    StatusMenuActions statusMenuActions();
    MainMenu::Actions menuActions();
    // The item in the tray and the control bar, made at launch; none before.
    StatusMenu* statusMenu() const { return statusMenu_.get(); }
    ControlBar* controlBar() const { return controlBar_.get(); }
    // The status menu's bar row: shows the bar (unless a take hides the chrome) or hides it.
    void setBarVisible(bool visible);
    // The bar was dropped on another screen: the stage flies after it, unless a take runs.
    void followBar(const ScreenInfo& screen);
    // The item's icon, tooltip and menu follow the pause and the bar.
    void refreshStatusMenu();
    // The fine-tuning panel (panel_wiring.cpp): `showPanel` makes its window, sized and placed
    // on the controls screen, and keeps it as the one panel window; `openFineTuning` makes it
    // when there is none, else brings the kept one over to the controls screen, and activates it.
    void showPanel();
    void openFineTuning();
    panel::PanelWindow* panelWindow() const { return panel_.get(); }
    // The who-plays panel (who_plays_wiring.cpp): made at launch, shown and hidden on the
    // model's who-plays request.
    void wireWhoPlays();
    WhoPlaysWindow* whoPlaysWindow() const { return whoPlays_.get(); }
    // The settings window (settings_wiring.cpp): made on first use and kept; `openSettings`
    // shows it on the page it showed last; `syncSettingsWindow` copies the stage's window kind
    // and timing into its state.
    settings::SettingsWindow& settingsWindow();
    settings::SettingsActions settingsActions();
    void openSettings();
    void syncSettingsWindow();
    // The settings' mirror of the bar, when the window's state exists.
    void setBarMirror(bool visible);

    // The first-run tour (onboarding.cpp). It opens at launch, from the bar and from the
    // settings; while it runs, a neutral look and the example clip (or the live picture, or a
    // video of the user's) play in preview mode and the frames go to its mosaic; its end gives
    // back the user's look unless a look was chosen and starts the live program in motion mode.
    // Opening it while its window shows does nothing.
    void beginOnboarding();
    void endOnboarding();
    bool onboardingActive() const { return onboardingActive_; }
    OnboardingWindow& onboarding() { return tour(); }
    // There is no system prompt here: asking probes the cameras again.
    void askCamera();
    // The application became active: the user may have changed the cameras' permissions.
    void cameraAccessMayHaveChanged();
    // The tour's camera switch: off pauses and empties the mosaic.
    void setOnboardingCamera(bool on);
    // The model's own source replaces the substitute, in preview mode; with `regather` the
    // mosaic's tiles are rebuilt a moment later.
    void startOnboardingPicture(bool regather);
    // A dropped or chosen file shown instead of the camera; false (and a shake) when it is not
    // an existing video file.
    bool useWelcomeVideo(const std::string& path);
    void leaveWelcomeVideo();
    // The model's source needs no permission, or the camera is allowed.
    bool cameraReady() const;
    // Some camera is connected now.
    bool hasCamera() const;
    // What the shell starts instead of the model's source while the tour shows a substitute.
    const std::optional<SourceChoice>& demoSource() const;
    // Whether the launch opens the tour: asked for, or a first run with no switch that asks for
    // another run, mode, source or look.
    static bool tourAtLaunch(const Options& options, bool onboardingDone);
    // The example clip beside the program (or in its data folder when installed); none when it
    // is missing.
    static std::optional<std::filesystem::path> welcomeClipBesideProgram();
    static constexpr const char* kWelcomeClipName = "welcome.mov";
    // `--snapshot-onboarding`: the tour walked through its pages into nine pictures, then the
    // process ends (onboarding_export.cpp).
    void snapshotOnboarding(const std::string& folder);
    // The record the tour's views reach the controller through, as each opening hands it over.
    OnboardingActions onboardingActions();
    // The glyph look the tour offers, over the user's glyph settings.
    static GlyphSettings tourGlyphs(GlyphSettings glyphs);
    // Control+Alt+P: the tour's pause lesson while it runs, else pause or resume.
    void pauseHotKeyPressed();

    const Options& options() const { return options_; }
    AppModel& model() { return *model_; }
    SourceSwitch& sources() { return *sources_; }
    FrameLoop& frameLoop() { return *frameLoop_; }
    WindowDirector* director() { return director_.get(); }
    // Makes the window stage and its director on the screen, with the launch's window kind
    // (light windows when the optimisation asks for them); part of the launch.
    WindowKind makeStage(const ScreenInfo& screen);
    // The optimisation's changes reach the stage, the sources and the engines; part of the launch.
    void wireOptimization();
    // The layers hot key: real → layers (exact) → layers (like real) → real; under an era's
    // skin it only alternates the two timings.
    void toggleLayers();
    Swarm* swarm() { return swarm_.get(); }
    EffectPreview* preview() { return preview_.get(); }
    GlyphLayer* glyphLayer() { return glyphLayer_.get(); }
    SoundLabMode* soundLab() { return lab_.get(); }
    bool paused() const { return paused_; }
    const std::shared_ptr<PartFinder>& partFinder() const { return partFinder_; }
    SoundReactor::Settings reactorSettings() const;

    // Takes, the take state and the stage's place (take_flow.cpp, take_state.cpp,
    // stage_placement.cpp).
    struct BackdropLook {
        QColor color;
        QImage image;
        ContentsGravity gravity = ContentsGravity::resizeAspectFill;
    };
    void beginTake();
    void stopRecording();
    void endTake();
    std::optional<ScreenInfo> stageScreen() const;
    bool takeInPreparation() const;
    // A countdown runs; a take is being recorded.
    bool takeCounting() const;
    bool takeRecording() const;
    BackdropLook backdropLook(const RecordSettings& settings, const ScreenInfo& screen) const;
    void showStageAsInFile(std::optional<ScreenInfo> on = std::nullopt);
    void playStage(const ScreenInfo& screen);
    void applyWindowTheme();
    void updateSpawnBounds();
    // The era scene's windows and backdrop for a take; connected to the scene by the shell.
    std::vector<QWidget*> sceneWindows() const;
    std::vector<QWidget*> pictureWindows() const;
    std::optional<Recorder::Backdrop> sceneBackdrop() const;
    Recorder& recorder();
    RecordProps& recordProps();
    // The take props' windows that exist, without making them.
    std::vector<const QWidget*> takePropWindows() const;

private:
    struct TakeState;
    struct TakeStateDeleter {
        void operator()(TakeState* state) const;
    };
    void wireTakes();
    void showGuide(const RecordSettings& settings, const ScreenInfo& screen, bool onAir);
    void startRecording(const RecordSettings& settings, const ScreenInfo& screen);
    void takeStopped(const std::optional<Recorder::Take>& take);
    void explainTransparency();
    // A take that lost a noticeable share of its frames says so once it is finished.
    void explainDroppedFrames(const Recorder::Take& take);
    std::unique_ptr<TakeState, TakeStateDeleter> take_;

public:
    // Desk styles and the era scene (desk_style_wiring.cpp): the user's switch of style under a
    // dip to black, the era scene of the stage screen with its delayed refit, the style tour.
    void switchStyle(DeskStyle::ID id);
    void refitStyleScene();
    void showEraScene(const ScreenInfo& screen);
    Rect eraSceneRegion(const ScreenInfo& screen) const;
    std::optional<SkinScene::Parts> eraSceneParts(const ScreenInfo& screen) const;
    std::string eraSceneKey(const ScreenInfo& screen) const;
    SkinScene* eraScene() const;
    QWidget* styleDip() const;
    void startStyleTour();
    // The command line's scene, wallpaper and style, once at launch after the wiring: the
    // developer scene of `--scene`, else on today's desk (or with `--scene`/`--skin`) the
    // `--wallpaper` as the take's background picture, else the era of `--style` or the stored one.
    void applyLaunchStyle();

private:
    struct EraState;
    void styleUnderBlack(bool reduce);
    std::shared_ptr<EraState> era_;

public:
    // Wallpaper and backdrop commands (wallpaper_commands.cpp), stage screen moves
    // (stage_moves.cpp) and the record setup's commands (record_setup.cpp).
    void chooseBackgroundColor();
    void backgroundColorChanged(const QColor& color);
    void chooseBackgroundImage();
    void adoptBackgroundPicture();
    void setStyleWallpaper(const WallpaperChoice& choice);
    void chooseStyleWallpapers();
    void addStyleWallpapers(const std::vector<std::filesystem::path>& files);
    void removeOwnWallpaper(const QUuid& id);
    // The own-wallpaper id of the take's backdrop picture, when it is one of the copies.
    static std::optional<QUuid> ownBackdropId(const RecordSettings& settings,
                                              const std::filesystem::path& folder);
    void moveStage(const ScreenInfo& screen);
    void flyStage(const ScreenInfo& screen);
    void screenParametersChanged();
    void watchScreenChanges();
    // The take setup (record_setup.cpp): the screen picker in its record mode over every
    // display; a pick starts the countdown there, a cancel puts the stage back.
    void openRecordSetup();
    // The stage choice (stage_moves.cpp): the stage flies to the display under the pointer and
    // moves to the one chosen, or flies back on cancel.
    void pickStageScreen();
    // Makes the screen picker, kept for the life of the process, and connects the setup's card
    // requests to it; part of the launch.
    void makeScreenPicker();
    ScreenPicker* screenPicker() const { return screenPicker_.get(); }
    // The style card's desktop icons (desktop_icons_wiring.cpp): a folder chosen by the user, or
    // the era's own set again; the era scene is rebuilt either way.
    void chooseDesktopIcons();
    void resetDesktopIcons();
    void openRecordings();
    void chooseRecordingsFolder();

    // The flight of the stage's windows, made on first use with the desktop's wish for less
    // motion (stage_flight_wiring.cpp).
    StageFlight& stageFlight();

private:
    // `ORVANE_FLIGHT_TEST`: 4 s after the launch the stage flies away and back.
    void scheduleFlightTest();
    std::shared_ptr<class StageFlight> flight_;
    std::unique_ptr<ScreenPicker> screenPicker_;
    // `--open-setup` and `--morph-loop`, scheduled at launch.
    void scheduleSetupRuns();

public:
    // The era browser (time_machine_run.cpp), opened on the stage screen by the style card, the
    // status menu, the end of the first-run tour (`first`, the first-run offer) and
    // `--time-machine`. Nothing while it is open, while a take is set up, counted down or
    // recorded, or without a stage screen. Eras shown while browsing are not stored; the chosen
    // one is, when styles were stored at opening.
    void openTimeMachine(bool first);
    // The first-run tour ended: the browser opens as the first-run offer 1.5 s later.
    void firstRunTourEnded();
    static constexpr double kTimeMachineAfterTour = 1.5;
    TimeMachine& timeMachine() { return *timeMachine_; }

private:
    // `--time-machine`, `--time-machine-first` and `--time-machine-tour`, 2 s after the launch.
    void scheduleTimeMachine();
    static constexpr double kTimeMachineAt = 2.0;
    static constexpr double kTimeMachineTourStep = 1.6;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The runner of the model's mode, made anew when the mode changed.
    ModeRunner& runner();
    Watchdog& watchdog();
    // Starts compiling the effect kernels, at the first picture or at the latest
    // `kEffectsStartAtLatest` seconds after the launch; later calls do nothing.
    void startEffects();
    static constexpr double kEffectsStartAtLatest = 2.0;
    // Says so in the log and shows no effect time.
    void effectsUnavailable(const std::string& reason);
    void applyCommandLineLook();
    void applyCommandLineLight();
    // Desktop icons (desktop_icons_wiring.cpp): `--desktop-icons` and `--desktop-icons-raw`, for
    // this run only, before the skin of the command line.
    void applyLaunchDesktopIcons();
    // After the bar is shown at launch: the stage opens on its screen.
    void stageFollowsBarAtLaunch();
    // `--open-card` 2.5 s after the launch, then the hooks of the environment.
    void scheduleOpenCard();
    static constexpr double kOpenCardAfter = 2.5;
    static constexpr double kCardThenAfter = 5.0;
    static constexpr double kThenModeAfter = 8.0;
    // Desk styles (desk_style_wiring.cpp). The art of era skins and the `--skin` of the command
    // line, early at launch; the `--style`, `--scene` and `--style-tour` of the command line or
    // the stored era, once after wiring; the style's skin, window kind and era scene on the
    // stage, after every change of style.
    void applyLaunchSkin();
    void applyLaunchWallpaper();
    void applyStyle();
    // Sticker packs (sticker_wiring.cpp): queues every `--telegram-pack` link at launch.
    void queueTelegramPacks();
    // The bar's stickers control opens the sticker picker.
    void wireStickerPicker();
    void switchMode(AppModel::Mode mode);
    void applyOptimization(const OptimizationSettings::Snapshot& old,
                           const OptimizationSettings::Snapshot& now);
    // The look as the running mode shows it.
    RunningLook runningLook(const MotionSettings& look);
    MotionSettings running(const MotionSettings& look);
    WindowKind chosenKind();
    // Whether the desk style draws the windows in an era's skin (on layer windows).
    bool styleHasSkin() const;
    void setWindowKind(WindowKind kind);
    // Puts the stage on `kind` without making it the user's choice.
    void showWindowKind(WindowKind kind);
    void toggleLayerTiming();
    void toggleRecord();
    void showAbout();
    void removeAllWindows();
    void warmUpPool();
    bool wantsPreviewWindow() const;
    // Shows the glyph layer when the mode draws on it and hides it otherwise.
    void applyGlyphLayer();
    // A new look, a new cap or a new kind: the engines follow and the pool is refilled.
    void refresh();
    // The look's reactor settings and custom band go to the listener.
    void configureSound(const MotionSettings& running, bool blobScene);
    void startMicrophone();
    void startStems(const std::string& folder);
    // The folder's tracks are decoded: the source begins, or the failure is shown.
    void stemsLoaded(std::shared_ptr<StemSource> source, const std::optional<std::string>& failure);
    // Ends the stems source, running or loading, and empties the model's stems.
    void endStems();
    // The mode hears sound and the input is left to the program: a video plays its own sound.
    bool wantsVideoSound() const;
    std::shared_ptr<VideoFileSource::Sound> makeVideoSound();
    void startSystemSound();
    void startSignal();
    void endSignal();
    // At quit: the inputs end and a clap recording is finished.
    void stopSoundForQuit();

    Options options_;
    // Where the tour reads and writes "onboardingDone" and "timeMachineOffered": the model's store.
    std::shared_ptr<UserDefaults> tourDefaults_;
    // Made on the environment's clock before the model takes the environment over.
    std::unique_ptr<TimeMachine> timeMachine_;
    std::unique_ptr<AppModel> model_;
    std::shared_ptr<PartFinder> partFinder_;
    // Before the mode context, which refers to it.
    std::unique_ptr<SoundListener> listener_;
    ModeContext context_;
    std::unique_ptr<ModeRunner> runner_;
    AppModel::Mode runnerMode_ = AppModel::Mode::motion;
    DeveloperRuns developer_;
    std::unique_ptr<UiExports> exports_;
    // Before the status menu, whose rows reach the bar: the menu goes first at the end.
    std::unique_ptr<ControlBar> controlBar_;
    std::unique_ptr<hud::HUDWindow> hudWindow_;
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<AboutWindow> about_;
    std::unique_ptr<MenuKeys> menuKeys_;
    std::unique_ptr<panel::PanelWindow> panel_;
    std::unique_ptr<WhoPlaysWindow> whoPlays_;
    std::unique_ptr<settings::SettingsWindow> settings_;
    std::unique_ptr<Swarm> swarm_;
    std::unique_ptr<EffectPreview> preview_;
    std::unique_ptr<GlyphLayer> glyphLayer_;
    std::unique_ptr<SoundLabMode> lab_;
    std::unique_ptr<SoundPanelWindow> soundPanel_;
    std::unique_ptr<ScreenLight> screenLight_;
    std::unique_ptr<WindowDirector> director_;
    std::shared_ptr<MotionPipeline> pipeline_;
    std::shared_ptr<EffectEngine> renderer_;
    // The engine's kernels could not be made: the run goes on without effects.
    bool effectsFailed_ = false;
    std::unique_ptr<FrameLoop> frameLoop_;
    std::unique_ptr<Watchdog> watchdog_;
    // Counts the stage screen's frames; started only with `--screen-fps`.
    std::unique_ptr<ScreenFrameCounter> screenFrames_;
    std::optional<WindowKind> chosenKind_;
    bool paused_ = false;
    std::shared_ptr<SignalSource> signalSource_;
    // The running microphone and system's sound; after the listener, which they feed.
    std::shared_ptr<MicrophoneSource> microphone_;
    std::shared_ptr<SystemSoundSource> systemSound_;
    // The stems source playing, and the one being decoded for the folder chosen last.
    std::shared_ptr<StemSource> stemSource_;
    std::shared_ptr<StemSource> stemsLoading_;
    // Whether the chosen stems folder is there; made with the first sound update, a child.
    FolderWatch* stemsFolder_ = nullptr;
    std::filesystem::path clapFolder_;
    std::filesystem::path wallpaperFolder_;
    // The file kept for the clap recording under way.
    std::optional<std::filesystem::path> clapFile_;
    bool classifierChosen_ = false;
    bool wasListeningForBlob_ = false;
    // Loads classifiers; after the listener, so it finishes before the listener goes.
    std::unique_ptr<SerialQueue> classifierQueue_;
    // The first-run tour's window, state and mosaic, made with the controller; what the tour
    // put aside to give back at its end.
    void chooseLook(const OnboardingState::Look& look);
    void nextOnboardingStep();
    void previousOnboardingStep();
    // Escape and the last page's button: stored as done, then the window fades and the tour ends.
    void leaveOnboarding();
    void pickWelcomeVideo();
    void setEffect(const std::string& effect);
    // The effect of before the tour unless a look was chosen, and the glyphs when they were kept.
    void putLookBack();
    // Made with the controller when the application exists (tests without one make it on use).
    OnboardingWindow& tour();
    std::unique_ptr<OnboardingWindow> onboarding_;
    bool onboardingActive_ = false;
    std::optional<GlyphSettings> glyphsBeforeWelcome_;
    std::optional<std::string> effectBeforeWelcome_;
    std::optional<SourceChoice> sourceBeforeWelcomeVideo_;
    std::function<CameraAccess()> cameraAccess_;
    std::function<std::optional<std::filesystem::path>()> welcomeClip_;
    std::shared_ptr<AudioSystem> videoSpeakers_;
    // The sound of the playing video, which the room hears or not as the user says meanwhile.
    std::weak_ptr<VideoSound> videoSound_;
    // The frame delivery and the source go first, in that order: frames handed over after
    // the delivery is gone are dropped.
    std::unique_ptr<FrameDelivery> delivery_;
    std::unique_ptr<SourceSwitch> sources_;
};

// Wraps `work` for a callback that may outlive the controller: it runs on the controller only
// while the controller still exists.
template <class F>
auto weakly(AppController* controller, F work) {
    return [weak = QPointer<AppController>(controller), work = std::move(work)](auto&&... args) {
        if (weak) work(*weak, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace orvane
