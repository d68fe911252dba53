#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

// What the tour believes about camera access. There is no system prompt here: "asking" probes
// the devices again (see `cameraAccessDenied`).
enum class CameraAccess { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// The system's answer now: denied when every camera node refuses us, else authorized.
CameraAccess currentCameraAccess();

// The one record of the first-run tour, shared by its window, its views and the tour
// operations of the controller. Every setter stores an equal value silently and announces a
// different one through that field's own signal. Main thread only.
class OnboardingState : public QObject {
    Q_OBJECT
public:
    enum class Step { welcome = 0, camera = 1, look = 2, video = 3, controls = 4 };
    static constexpr std::array<Step, 5> allSteps = {Step::welcome, Step::camera, Step::look, Step::video,
                                                     Step::controls};
    // The step of raw value `raw`; nothing outside 0…4.
    static std::optional<Step> step(int raw);

    struct Look {
        std::string id;
        QString title;
        std::string effect;
        bool operator==(const Look&) const = default;
    };
    // The seven looks the tour offers; the first ("none") is in force whenever the tour opens.
    static const std::array<Look, 7>& looks();

    // `camera` is read from `access` now (the system's answer unless a test gives its own).
    explicit OnboardingState(std::function<CameraAccess()> access = currentCameraAccess,
                             QObject* parent = nullptr);

    Step step() const { return step_; }
    void setStep(Step value);
    CameraAccess camera() const { return camera_; }
    void setCamera(CameraAccess value);
    const Look& look() const { return look_; }
    void setLook(const Look& value);
    bool lookChosen() const { return lookChosen_; }
    void setLookChosen(bool value);
    bool triedPause() const { return triedPause_; }
    void setTriedPause(bool value);
    bool lessonPaused() const { return lessonPaused_; }
    void setLessonPaused(bool value);
    bool reshow() const { return reshow_; }
    void setReshow(bool value);
    bool backwards() const { return backwards_; }
    void setBackwards(bool value);
    bool demo() const { return demo_; }
    void setDemo(bool value);
    bool cameraOn() const { return cameraOn_; }
    void setCameraOn(bool value);
    // A camera is connected at all; without one the switch has nothing to turn on. Not one of the
    // tour's stored fields elsewhere: the controller keeps it with the camera list.
    bool cameraFound() const { return cameraFound_; }
    void setCameraFound(bool value);
    const std::optional<QString>& videoName() const { return videoName_; }
    void setVideoName(std::optional<QString> value);
    bool dropHover() const { return dropHover_; }
    void setDropHover(bool value);
    // How many dropped or chosen files were refused as not being video; never lowered.
    std::int64_t rejected() const { return rejected_; }
    void setRejected(std::int64_t value);

    // The system's answer, as `camera` was first read (the controller re-reads through it).
    CameraAccess readCameraAccess() const { return access_ ? access_() : CameraAccess::authorized; }

signals:
    void stepChanged();
    void cameraChanged();
    void lookChanged();
    void lookChosenChanged();
    void triedPauseChanged();
    void lessonPausedChanged();
    void reshowChanged();
    void backwardsChanged();
    void demoChanged();
    void cameraOnChanged();
    void cameraFoundChanged();
    void videoNameChanged();
    void dropHoverChanged();
    void rejectedChanged();

private:
    std::function<CameraAccess()> access_;
    Step step_ = Step::welcome;
    CameraAccess camera_ = CameraAccess::notDetermined;
    Look look_;
    bool lookChosen_ = false;
    bool triedPause_ = false;
    bool lessonPaused_ = false;
    bool reshow_ = false;
    bool backwards_ = false;
    bool demo_ = false;
    bool cameraOn_ = true;
    bool cameraFound_ = true;
    std::optional<QString> videoName_;
    bool dropHover_ = false;
    std::int64_t rejected_ = 0;
};

// The twelve callbacks through which the tour's views reach the controller; all are called on
// the main thread, synchronously.
struct OnboardingActions {
    // No privacy pane exists here; kept so the views' contract stays whole (the button is not shown).
    std::function<void()> openPrivacySettings;
    std::function<void()> askCamera;
    std::function<void(const OnboardingState::Look&)> choose;
    std::function<void()> next;
    std::function<void()> back;
    std::function<void()> escape;
    std::function<void()> restart;
    std::function<void(bool on)> setCamera;
    // True when the file was taken as the tour's video.
    std::function<bool(const std::string& path)> useVideo;
    std::function<void()> pickVideo;
    std::function<void(bool over)> dragging;
    std::function<void()> finish;
};

}  // namespace orvane
