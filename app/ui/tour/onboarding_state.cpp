/*
 * Holds the tour's record and tells listeners when it changes. The setters share one helper, which
 * drops an equal value and otherwise stores the new one before emitting, so a slot reads the new
 * state. Camera access comes through a replaceable function, called once on construction; a later
 * answer reaches the record only through setCamera.
 */
#include "app/ui/tour/onboarding_state.h"

#include "app/ui/kit/ui_text.h"
#include "platform/camera/camera_access.h"

namespace orvane {

// Gives two of the four values; notDetermined and restricted never come from here.
CameraAccess currentCameraAccess() {
    return cameraAccessDenied() ? CameraAccess::denied : CameraAccess::authorized;
}

std::optional<OnboardingState::Step> OnboardingState::step(int raw) {
    // 0 to 4 pass, -1 and 5 give nothing. The sign is tested before the cast, where a negative
    // number would wrap to a huge index.
    if (raw < 0 || raw >= static_cast<int>(allSteps.size())) return std::nullopt;
    return allSteps[static_cast<std::size_t>(raw)];
}

// Filled on the first call, so the titles stay as looked up then. The first entry is the starting
// look.
const std::array<OnboardingState::Look, 7>& OnboardingState::looks() {
    // "ASCII" and "CCTV" are names, not words: they are never looked up.
    static const std::array<Look, 7> table = {
        Look{"none", uiText("Без эффекта"), "none"},
        Look{"nightVision", uiText("Ночь"), "nightVision"},
        Look{"crt", uiText("Кинескоп"), "crt"},
        Look{"glyphs", QStringLiteral("ASCII"), "glyphs"},
        Look{"datamosh2", uiText("Датамош"), "datamosh2"},
        Look{"cctv", QStringLiteral("CCTV"), "cctv"},
        Look{"dither", uiText("1 бит"), "dither"},
    };
    return table;
}

OnboardingState::OnboardingState(std::function<CameraAccess()> access, QObject* parent)
    : QObject(parent), access_(std::move(access)), look_(looks().front()) {
    // Stored directly: no one can be connected to cameraChanged yet.
    camera_ = readCameraAccess();
}

namespace {

template <class T, class Signal>
void assign(OnboardingState* self, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    emit(self->*signal)();
}

}  // namespace

void OnboardingState::setStep(Step value) { assign(this, step_, value, &OnboardingState::stepChanged); }
void OnboardingState::setCamera(CameraAccess value) {
    assign(this, camera_, value, &OnboardingState::cameraChanged);
}
void OnboardingState::setLook(const Look& value) {
    assign(this, look_, value, &OnboardingState::lookChanged);
}
void OnboardingState::setLookChosen(bool value) {
    assign(this, lookChosen_, value, &OnboardingState::lookChosenChanged);
}
void OnboardingState::setTriedPause(bool value) {
    assign(this, triedPause_, value, &OnboardingState::triedPauseChanged);
}
void OnboardingState::setLessonPaused(bool value) {
    assign(this, lessonPaused_, value, &OnboardingState::lessonPausedChanged);
}
void OnboardingState::setReshow(bool value) { assign(this, reshow_, value, &OnboardingState::reshowChanged); }
void OnboardingState::setBackwards(bool value) {
    assign(this, backwards_, value, &OnboardingState::backwardsChanged);
}
void OnboardingState::setDemo(bool value) { assign(this, demo_, value, &OnboardingState::demoChanged); }
void OnboardingState::setCameraOn(bool value) {
    assign(this, cameraOn_, value, &OnboardingState::cameraOnChanged);
}
void OnboardingState::setCameraFound(bool value) {
    assign(this, cameraFound_, value, &OnboardingState::cameraFoundChanged);
}
void OnboardingState::setVideoName(std::optional<QString> value) {
    assign(this, videoName_, std::move(value), &OnboardingState::videoNameChanged);
}
void OnboardingState::setDropHover(bool value) {
    assign(this, dropHover_, value, &OnboardingState::dropHoverChanged);
}
// Takes the new total, not a step: going from 3 to 5 emits once.
void OnboardingState::setRejected(std::int64_t value) {
    assign(this, rejected_, value, &OnboardingState::rejectedChanged);
}

}  // namespace orvane
