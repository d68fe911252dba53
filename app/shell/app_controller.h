#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/effects/effect_engine.h"
#include "app/lab/swarm.h"
#include "app/model/app_model.h"
#include "app/shell/benchmark.h"
#include "app/shell/display_link.h"
#include "app/shell/main_menu.h"
#include "app/model/optimization_settings.h"
#include "app/shell/options.h"
#include "app/shell/telemetry.h"
#include "app/shell/watchdog.h"
#include "app/sources/camera_source.h"
#include "app/sources/frame_delivery.h"
#include "app/sources/frame_source.h"
#include "app/sources/motion_pipeline.h"
#include "app/sources/part_finder.h"
#include "app/stage/window_director.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/status_menu_actions.h"
#include "core/sound/sound_reactor.h"
#include "core/window/interval_stats.h"
#include "core/window/load_governor.h"

namespace orvane {

class AboutWindow;

// The composition root: owns every engine and window for the life of the process, runs the
// launch, handles every delivered frame and every display tick, and switches sources, modes
// and window kinds. Main thread only.
class AppController : public QObject {
public:
    // What the controller is built on; tests hand in an in-memory model and fake cameras.
    struct Environment {
        AppModel::Environment model;
        // The system's cameras when null.
        std::shared_ptr<CameraDeviceLayer> cameras;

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

    // Frame loop.
    void handle(const FrameDelivery::Delivery& delivery);
    void tick(double now);
    void report(const IntervalStats::Summary& summary);
    void shedLoad(double fps, double latencyMs);
    void startDisplayLink();

    // Sources and pause.
    SourceChoice initialSource();
    void startSource(const SourceChoice& choice);
    void stopSourcesForQuit();
    void setPaused(bool paused);

    // Cameras coming, going and failing; the handlers run on the main thread.
    void observeCameras();
    void cameraDisconnected(const CameraSource::Event& event);
    void cameraConnected(const CameraSource::Event& event);
    void cameraFailed(const CameraSource::Event& event);
    const std::optional<std::string>& lostCameraID() const { return lostCameraID_; }

    // The desktop's light or dark appearance.
    void themeChanged();
    void applyTheme(bool dark);
    static bool systemIsDark();

    // Application events.
    void willTerminate();
    void reopen();
    void openSettings();
    void openFineTuning();
    void showAbout();
    // What the main menu's own items do, for the menu's host.
    MainMenu::Actions menuActions();
    void syncSettingsWindow();
    void relaunch();

    // The records the control bar and the status menu are built with.
    ControlBarActions barActions();
    StatusMenuActions statusMenuActions();
    void wireModel();

    // Modes and configuration.
    void configure(const MotionSettings& look);
    void switchMode(AppModel::Mode mode);
    void applyOptimization(const OptimizationSettings::Snapshot& old,
                           const OptimizationSettings::Snapshot& now);
    bool showsWindows() const;
    bool wantsPreviewWindow() const;
    MotionSettings running(const MotionSettings& look) const;
    std::set<EffectKind> roleLooks(const MotionSettings& look) const;
    bool showsCutout() const;
    bool listensForBlob() const;
    bool listensForClaps() const;
    WindowKind chosenKind();
    void setWindowKind(WindowKind kind);
    void toggleLayers();
    void toggleLayerTiming();

    Watchdog& watchdog();

    // Members of subsystems still to come; the wiring already reaches them.
    void applyWindowTheme();
    void soundInputChanged();
    void updateSound();
    void updateClassifier();
    void chooseClassifier();
    void recordClaps(bool on);
    void applyLight();
    void applyStyle();
    void refitStyleScene();
    void updateSpawnBounds();
    void toggleRecord();
    void refreshStatusMenu();

    const Options& options() const { return options_; }
    AppModel& model() { return *model_; }
    WindowDirector* director() { return director_.get(); }
    Swarm* swarm() { return swarm_.get(); }
    bool paused() const { return paused_; }
    std::int64_t framesSinceStart() const { return framesSinceStart_; }
    const std::optional<Benchmark>& bench() const { return bench_; }
    FrameSource* source() const { return source_.get(); }
    const std::shared_ptr<PartFinder>& partFinder() const { return partFinder_; }
    const SoundReactor::Settings& reactorSettings() const { return reactorSettings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The developer runs started inside the launch; an exit status when one ends it at once.
    std::optional<int> startDeveloperRuns(const ScreenInfo& screen);
    // The orderly end of a developer run: the event loop ends and the process exits with 0.
    void quitRun();
    void quitAfter(double seconds);
    std::vector<CameraSource::Info> listCameras();
    // The window limit in force: the look's maximum, or the temporary cap when smaller.
    std::int64_t windowLimit() const;
    void removeAllWindows();
    void warmUpPool();
    void applyCommandLineLook();
    SoundReactor::State takeSoundReading(double now);
    void publishSound(const SoundReactor::State& state);
    void logNotice();

    Options options_;
    std::shared_ptr<CameraDeviceLayer> cameraDevices_;
    std::unique_ptr<AppModel> model_;
    std::shared_ptr<PartFinder> partFinder_;
    std::unique_ptr<CameraDeviceWatch> cameraWatch_;
    std::unique_ptr<AboutWindow> about_;
    SoundReactor::Settings reactorSettings_;
    std::unique_ptr<Swarm> swarm_;
    std::unique_ptr<WindowDirector> director_;
    std::shared_ptr<MotionPipeline> pipeline_;
    std::shared_ptr<EffectEngine> renderer_;
    Telemetry telemetry_;
    // The sound listener's reading until the sound inputs exist: a reactor that hears silence.
    std::mutex soundMutex_;
    SoundReactor soundReactor_;
    std::optional<double> lastFed_;
    std::int64_t soundHits_ = 0;
    double lastSoundShown_ = 0;
    bool didDump_ = false;
    double freezeSecondsSeen_ = 0;
    std::int64_t framesSinceStart_ = 0;
    std::unique_ptr<FrameSource> source_;
    std::optional<std::string> lostCameraID_;
    // Counts every start and pause, so a delayed restart knows whether its source still runs.
    std::int64_t sourceSerial_ = 0;
    bool classifierChosen_ = false;
    bool onboardingActive_ = false;
    std::optional<SourceChoice> demoSource_;
    bool paused_ = false;
    std::unique_ptr<DisplayLink> displayLink_;
    std::optional<double> lastTimestamp_;
    IntervalStats stats_;
    std::optional<Benchmark> bench_;
    std::unique_ptr<Watchdog> watchdog_;
    LoadGovernor stressGovernor_{40, 150, {0, 50, 100, 150, 300}};
    LoadGovernor motionGovernor_{40, 150, {25, 50, 100, 150, 200, 300, 400, 500, 750, 1000}};
    std::optional<WindowKind> chosenKind_;
    bool wasListeningForBlob_ = false;
    // Last: frames handed over after this goes are dropped.
    std::unique_ptr<FrameDelivery> delivery_;
};

}  // namespace orvane
