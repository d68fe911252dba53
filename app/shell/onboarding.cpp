// The first-run tour's logic: it opens with a neutral look and the example clip, answers the
// tour's pages, probes the cameras, shows a video of the user's instead of the camera, and at
// its end gives the user's look back (unless a look was chosen), starts the live program in
// motion mode, shows the bar again and offers the era browser once.
#include <QApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <system_error>

#include "app/model/app_screen.h"
#include "app/model/video_picker.h"
#include "app/recording/take.h"
#include "app/shell/app_controller.h"
#include "app/shell/relaunch.h"
#include "app/stage/window_level.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/settings/settings_page.h"
#include "app/ui/settings/settings_window.h"
#include "app/ui/tour/mosaic_view.h"
#include "app/ui/tour/onboarding_window.h"
#include "core/base/numeric.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDoneKey = "onboardingDone";
constexpr std::string_view kOfferedKey = "timeMachineOffered";
// The tiles are rebuilt once the new picture has arrived.
constexpr double kRegatherAfterPicture = 0.35;
constexpr double kRegatherAfterVideo = 0.3;

// Runs `work` later on the main queue while the controller still exists.
template <class F>
void later(AppController* controller, double seconds, F work) {
    MainQueue::postAfter(seconds, [weak = QPointer<AppController>(controller), work = std::move(work)] {
        if (weak) work(*weak);
    });
}

// A video by its name's extension; sound-only files are no picture for the tour.
bool isVideoFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    static const QMimeDatabase types;
    for (const QMimeType& type : types.mimeTypesForFileName(QString::fromStdString(file.filename().string())))
        if (type.name().startsWith(QLatin1String("video/"))) return true;
    return false;
}

QRect toQRect(const Rect& r) {
    return QRect(saturatingRound<int>(r.minX()), saturatingRound<int>(r.minY()),
                 saturatingRound<int>(r.width()), saturatingRound<int>(r.height()));
}

}  // namespace

OnboardingWindow& AppController::tour() {
    if (!onboarding_) {
        onboarding_ = std::make_unique<OnboardingWindow>(tourDefaults_);
        // A camera plugged in or out while the tour runs lets its switch work, or says it is gone.
        connect(model_.get(), &AppModel::camerasChanged, this, [this] {
            if (onboardingActive_) onboarding_->state().setCameraFound(hasCamera());
        });
        // The controls screen's visible area; empty leaves the window to the primary screen.
        onboarding_->placement = [] {
            const std::optional<ScreenInfo> controls = AppScreen::controls();
            return controls ? toQRect(AppScreen::toQt(controls->visibleFrame)) : QRect();
        };
    }
    return *onboarding_;
}

const std::optional<SourceChoice>& AppController::demoSource() const { return sources_->demoSource(); }

std::optional<fs::path> AppController::welcomeClipBesideProgram() {
    if (!QCoreApplication::instance()) return std::nullopt;
    const fs::path program = QCoreApplication::applicationDirPath().toStdString();
    // Beside the program in the build folder; in the data folder of an installed program.
    for (const fs::path& file :
         {program / kWelcomeClipName, program / ".." / "share" / "orvane" / kWelcomeClipName}) {
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) return file.lexically_normal();
    }
    return std::nullopt;
}

bool AppController::tourAtLaunch(const Options& o, bool onboardingDone) {
    if (o.onboarding || o.snapshotOnboarding) return true;
    if (onboardingDone) return false;
    // Each of these asks for another run or another look than the one the tour introduces. The
    // tools that photograph the screen would photograph the tour's window too.
    return !o.benchSeconds && o.mode == AppModel::Mode::motion && !o.noPanel && !o.preset && !o.effect &&
           !o.defaults && !o.ink && !o.mix && !o.sourceGiven && !o.snapshotLayers && !o.calibrateLayers &&
           !o.fadeProbe;
}

bool AppController::cameraReady() const {
    if (model_->source().kind() != SourceChoice::Kind::camera) return true;
    return onboarding_ && onboarding_->state().camera() == CameraAccess::authorized;
}

void AppController::setEffect(const std::string& effect) {
    MotionSettings look = model_->motion();
    look.effects.effect = effect;
    model_->setMotion(std::move(look));
}

void AppController::beginOnboarding() {
    OnboardingWindow& window = tour();
    if (window.isVisible()) return;
    OnboardingState& state = window.state();
    state.setStep(OnboardingState::Step::welcome);
    state.setBackwards(false);
    state.setTriedPause(false);
    state.setLessonPaused(false);
    // Without a camera the tour shows it as off from the start: nothing claims a live picture,
    // and the camera page says why.
    state.setCameraFound(hasCamera());
    state.setCameraOn(state.cameraFound());
    state.setVideoName(std::nullopt);
    sourceBeforeWelcomeVideo_.reset();
    window.mosaic().showOff(false);
    state.setCamera(cameraAccess_());
    window.mosaic().setFrozen(false);
    // A first run keeps a glyph look chosen in it; a later run gives the user's glyphs back.
    if (tourDefaults_->getBool(kDoneKey).value_or(false))
        glyphsBeforeWelcome_ = model_->motion().effects.glyphs;
    else
        glyphsBeforeWelcome_.reset();
    effectBeforeWelcome_ = model_->motion().effects.effect;
    const OnboardingState::Look& neutral = OnboardingState::looks().front();
    state.setLook(neutral);
    state.setLookChosen(false);
    setEffect(neutral.effect);

    onboardingActive_ = true;
    context_.tourMosaic = &window.mosaic();
    if (controlBar_) {
        if (QWidget* panel = controlBar_->panel()) WindowStacking::hideWindow(panel);
        setBarMirror(false);
    }
    setPaused(true);
    if (const auto clip = welcomeClip_()) {
        sources_->setDemoSource(SourceChoice::video(clip->string()));
        state.setDemo(true);
        model_->setMode(AppModel::Mode::preview);
        setPaused(false);
    } else {
        if (!state.cameraOn()) window.mosaic().showOff(true);
        if (Log::enabled()) Log::print("first-run tour: no example clip beside the program");
    }
    if (!state.cameraOn() && Log::enabled()) Log::print("first-run tour: no camera, shown as off");
    refreshStatusMenu();
    window.onClose = [weak = QPointer<AppController>(this)] {
        if (weak) weak->endOnboarding();
    };
    window.show(onboardingActions());
    if (Log::enabled()) Log::print("first-run tour opened");
}

OnboardingActions AppController::onboardingActions() {
    const QPointer<AppController> weak(this);
    const auto call = [weak](auto work) {
        return [weak, work](auto&&... args) {
            if (weak) work(*weak, std::forward<decltype(args)>(args)...);
        };
    };
    OnboardingActions a;
    // No system pane holds the cameras' permissions here: the tour's warning says what to do.
    a.openPrivacySettings = [] {
        if (Log::enabled()) Log::print("first-run tour: no privacy settings to open on this system");
    };
    a.askCamera = call([](AppController& c) { c.askCamera(); });
    a.choose = call([](AppController& c, const OnboardingState::Look& look) { c.chooseLook(look); });
    a.next = call([](AppController& c) { c.nextOnboardingStep(); });
    a.back = call([](AppController& c) { c.previousOnboardingStep(); });
    a.escape = call([](AppController& c) { c.leaveOnboarding(); });
    a.restart = [] { Relaunch::relaunch(); };
    a.setCamera = call([](AppController& c, bool on) { c.setOnboardingCamera(on); });
    a.useVideo = [weak](const std::string& path) { return weak && weak->useWelcomeVideo(path); };
    a.pickVideo = call([](AppController& c) { c.pickWelcomeVideo(); });
    a.dragging = call([](AppController& c, bool over) { c.tour().mosaic().spread(over); });
    a.finish = call([](AppController& c) { c.leaveOnboarding(); });
    return a;
}

void AppController::chooseLook(const OnboardingState::Look& look) {
    OnboardingState& state = tour().state();
    state.setLook(look);
    state.setLookChosen(true);
    if (look.effect == "glyphs") {
        MotionSettings settings = model_->motion();
        settings.effects.glyphs = tourGlyphs(settings.effects.glyphs);
        model_->setMotion(std::move(settings));
    }
    setEffect(look.effect);
}

GlyphSettings AppController::tourGlyphs(GlyphSettings glyphs) {
    // Big light letters in the camera's colours: readable on every page of the tour.
    glyphs.show = GlyphSettings::Show::everything;
    glyphs.characters = GlyphSettings::Characters::letters;
    glyphs.cellSize = 26;
    glyphs.contrast = 1.4;
    glyphs.shuffle = 0.4;
    glyphs.colour = GlyphSettings::Colour::camera;
    glyphs.ink = GlyphSettings::Ink::light;
    glyphs.lift = 0.9;
    glyphs.saturation = 2.2;
    return glyphs;
}

void AppController::nextOnboardingStep() {
    OnboardingState& state = tour().state();
    const auto next = OnboardingState::step(static_cast<int>(state.step()) + 1);
    if (!next) return;
    if (state.step() == OnboardingState::Step::video) leaveWelcomeVideo();
    if (!state.cameraOn() && state.cameraFound()) setOnboardingCamera(true);
    state.setBackwards(false);
    state.setStep(*next);
    // The camera page shows the live picture as soon as it is allowed; without a camera the
    // example clip plays on.
    if (*next == OnboardingState::Step::camera && state.cameraOn() && cameraReady() && (demoSource() || paused_))
        startOnboardingPicture(true);
}

void AppController::previousOnboardingStep() {
    OnboardingState& state = tour().state();
    const auto previous = OnboardingState::step(static_cast<int>(state.step()) - 1);
    if (!previous) return;
    if (state.step() == OnboardingState::Step::video) leaveWelcomeVideo();
    state.setBackwards(true);
    state.setStep(*previous);
}

void AppController::askCamera() {
    OnboardingState& state = tour().state();
    if (model_->source().kind() != SourceChoice::Kind::camera) {
        // A video or the test picture needs no permission.
        state.setCamera(CameraAccess::authorized);
        startOnboardingPicture(true);
        return;
    }
    // No prompt exists: the answer is what the cameras say when probed again, given on the main
    // queue as a system's answer would be.
    MainQueue::post([weak = QPointer<AppController>(this)] {
        if (!weak) return;
        OnboardingState& s = weak->tour().state();
        s.setCamera(weak->cameraAccess_());
        if (s.camera() == CameraAccess::authorized) weak->startOnboardingPicture(true);
    });
}

void AppController::cameraAccessMayHaveChanged() {
    if (!onboardingActive_) return;
    OnboardingState& state = tour().state();
    const CameraAccess now = cameraAccess_();
    if (now == state.camera()) return;
    state.setCamera(now);
    if (now == CameraAccess::authorized && state.step() == OnboardingState::Step::camera)
        startOnboardingPicture(true);
}

void AppController::startOnboardingPicture(bool regather) {
    sources_->clearDemoSource();
    tour().state().setDemo(false);
    model_->setMode(AppModel::Mode::preview);
    if (paused_)
        setPaused(false);
    else
        sources_->start(model_->source());
    if (regather) later(this, kRegatherAfterPicture, [](AppController& c) { c.tour().mosaic().regather(); });
}

bool AppController::hasCamera() const { return !model_->cameras().empty(); }

void AppController::setOnboardingCamera(bool on) {
    OnboardingState& state = tour().state();
    if (on == state.cameraOn()) return;
    if (on && !state.cameraFound()) {
        // The switch stays off: there is nothing to switch on.
        if (Log::enabled()) Log::print("first-run tour: no camera to switch on");
        return;
    }
    state.setCameraOn(on);
    if (on) {
        tour().mosaic().showOff(false);
        startOnboardingPicture(false);
    } else {
        setPaused(true);
        tour().mosaic().showOff(true);
    }
    refreshStatusMenu();
}

bool AppController::useWelcomeVideo(const std::string& path) {
    OnboardingState& state = tour().state();
    MosaicView& mosaic = tour().mosaic();
    const fs::path file(path);
    if (!isVideoFile(file)) {
        state.setRejected(state.rejected() + 1);
        mosaic.spread(false);
        if (Log::enabled()) Log::print("first-run tour: not a video, " + file.filename().string());
        return false;
    }
    if (model_->persists()) SourceChoice::rememberVideo(path);
    // The substitute before the first video comes back when the video page is left.
    if (!state.videoName()) sourceBeforeWelcomeVideo_ = demoSource();
    state.setVideoName(QString::fromStdString(file.filename().string()));
    state.setDemo(false);
    const SourceChoice video = SourceChoice::video(path);
    // Without the camera the video is what the program plays after the tour too.
    if (state.camera() == CameraAccess::denied || state.camera() == CameraAccess::restricted)
        model_->setSource(video);
    sources_->setDemoSource(video);
    mosaic.spread(false);
    mosaic.showOff(false);
    if (paused_)
        setPaused(false);
    else
        sources_->start(model_->source());
    later(this, kRegatherAfterVideo, [](AppController& c) { c.tour().mosaic().regather(); });
    return true;
}

void AppController::pickWelcomeVideo() {
    const std::optional<SourceChoice> picked = pickVideo();
    if (!picked || picked->kind() != SourceChoice::Kind::video) return;
    useWelcomeVideo(picked->text());
}

void AppController::leaveWelcomeVideo() {
    OnboardingState& state = tour().state();
    if (!state.videoName()) return;
    state.setVideoName(std::nullopt);
    sources_->setDemoSource(sourceBeforeWelcomeVideo_);
    sourceBeforeWelcomeVideo_.reset();
    state.setDemo(demoSource().has_value());
    // Without a camera the example clip that played before the video plays again.
    if (state.cameraOn() || demoSource()) {
        if (paused_)
            setPaused(false);
        else
            sources_->start(model_->source());
    } else {
        setPaused(true);
        tour().mosaic().showOff(true);
    }
}

void AppController::leaveOnboarding() {
    tourDefaults_->set(kDoneKey, true);
    tourDefaults_->synchronize();
    tour().close([weak = QPointer<AppController>(this)] {
        if (weak) weak->endOnboarding();
    });
}

void AppController::endOnboarding() {
    if (!onboardingActive_) return;
    OnboardingWindow& window = tour();
    OnboardingState& state = window.state();
    onboardingActive_ = false;
    context_.tourMosaic = nullptr;
    window.mosaic().show(Frame());

    putLookBack();

    const bool substituted = demoSource().has_value();
    sources_->clearDemoSource();
    state.setVideoName(std::nullopt);
    sourceBeforeWelcomeVideo_.reset();
    state.setDemo(false);
    model_->setMode(AppModel::Mode::motion);

    state.setCamera(cameraAccess_());
    window.mosaic().setFrozen(false);
    state.setCameraOn(true);
    window.mosaic().showOff(false);

    const bool ready = cameraReady();
    if (ready || state.camera() == CameraAccess::notDetermined) {
        if (paused_)
            setPaused(false);
        else if (substituted)
            sources_->start(model_->source());
    } else {
        setPaused(true);
        model_->setError(uiText("Камера выключена для Orvane. Включи её: дай своей учётной записи доступ к "
                                "камере (обычно через группу video), потом перезапусти приложение.")
                             .toStdString());
        settingsWindow().show(settings::SettingsPage::camera);
    }
    refreshStatusMenu();

    if (controlBar_ && !options_.noPanel && !Take::hidesChrome) {
        controlBar_->show();
        setBarMirror(true);
    }
    if (ready && !tourDefaults_->getBool(kOfferedKey).value_or(false) && !options_.snapshotOnboarding) {
        tourDefaults_->set(kOfferedKey, true);
        firstRunTourEnded();
    }
    if (Log::enabled()) Log::print("first-run tour ended");
}

void AppController::putLookBack() {
    if (effectBeforeWelcome_ && !tour().state().lookChosen()) setEffect(*effectBeforeWelcome_);
    effectBeforeWelcome_.reset();
    if (glyphsBeforeWelcome_) {
        MotionSettings look = model_->motion();
        look.effects.glyphs = *glyphsBeforeWelcome_;
        model_->setMotion(std::move(look));
        glyphsBeforeWelcome_.reset();
    }
}

void AppController::pauseHotKeyPressed() {
    if (onboardingActive_) {
        // The pause lesson: the tour's picture holds still, the program itself is not paused.
        OnboardingState& state = tour().state();
        state.setTriedPause(true);
        state.setLessonPaused(!state.lessonPaused());
        tour().mosaic().setFrozen(state.lessonPaused());
        return;
    }
    setPaused(!paused_);
    refreshStatusMenu();
}

}  // namespace orvane
