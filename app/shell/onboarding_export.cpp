// `--snapshot-onboarding FOLDER`: the open tour walked through its pages and states on a fixed
// time line, each picture taken from the tour's window as it shows on screen. Every step is
// queued at the start; the time between a change and its picture lets the views and the live
// picture catch up.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/shell/app_controller.h"
#include "app/shell/ui_exports.h"
#include "app/ui/kit/snapshot_writer.h"
#include "app/ui/tour/mosaic_view.h"
#include "app/ui/tour/onboarding_window.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// The tour's page without the window's frame, at one pixel a point.
QImage tourPicture(QWidget& window) {
    QImage image(window.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// The export's example video, relative to the current folder.
constexpr const char* kExampleVideo = "video/text_1.MOV";

}  // namespace

void AppController::snapshotOnboarding(const std::string& folder) {
    // Nothing the export changes in the look is stored (the launch already stopped it before
    // the tour opened).
    model_->setPersists(false);
    auto writer = std::make_shared<SnapshotWriter>(UiExports::folderOf(folder));
    using Step = OnboardingState::Step;
    using Action = std::function<void(AppController&)>;
    const auto capture = [writer](const char* name) -> Action {
        writer->promise(name);
        return [writer, name](AppController& c) {
            if (QWidget* window = c.tour().window()) writer->write(name, tourPicture(*window));
        };
    };
    const std::vector<std::pair<double, Action>> steps = {
        {1.5, capture("1-welcome")},
        {2.0,
         [](AppController& c) {
             c.tour().state().setStep(Step::camera);
             c.tour().state().setCamera(CameraAccess::notDetermined);
         }},
        {2.6, capture("2-camera-ask")},
        {3.0,
         [](AppController& c) {
             // The pages as a user with a camera sees them: the test picture is the camera's.
             c.tour().state().setCamera(CameraAccess::authorized);
             c.tour().state().setCameraFound(true);
             c.startOnboardingPicture(true);
         }},
        {5.5, capture("3-camera-live")},
        {6.0,
         [](AppController& c) {
             OnboardingState& state = c.tour().state();
             state.setStep(Step::look);
             for (const OnboardingState::Look& look : OnboardingState::looks())
                 if (look.id == "glyphs") state.setLook(look);
             MotionSettings settings = c.model_->motion();
             settings.effects.glyphs = tourGlyphs(settings.effects.glyphs);
             c.model_->setMotion(settings);
             c.setEffect(state.look().effect);
         }},
        {8.5, capture("4-look")},
        {9.0,
         [](AppController& c) {
             OnboardingState& state = c.tour().state();
             state.setStep(Step::controls);
             state.setTriedPause(true);
             state.setLessonPaused(true);
             c.tour().mosaic().setFrozen(true);
         }},
        {9.6, capture("5-controls")},
        {9.8,
         [](AppController& c) {
             OnboardingState& state = c.tour().state();
             c.tour().mosaic().setFrozen(false);
             state.setLessonPaused(false);
             state.setStep(Step::camera);
             c.setOnboardingCamera(false);
         }},
        {10.4, capture("6-camera-off")},
        {10.8,
         [](AppController& c) {
             c.setOnboardingCamera(true);
             c.tour().state().setStep(Step::video);
         }},
        {12.0, capture("7-video-drop")},
        {12.2,
         [](AppController& c) {
             c.tour().mosaic().spread(true);
             c.tour().state().setDropHover(true);
         }},
        {12.8, capture("7b-video-hover")},
        {13.0,
         [](AppController& c) {
             c.tour().state().setDropHover(false);
             c.useWelcomeVideo(UiExports::folderOf(kExampleVideo).string());
         }},
        {15.5, capture("8-video-set")},
        {16.0,
         [writer](AppController& c) {
             if (Log::enabled()) Log::print("onboarding snapshots in " + writer->folder().string());
             const int status = writer->finish();
             if (c.exports_) c.exports_->endProcess(status);
             Shutdown::shared().prepareAndExit(status);
         }},
    };
    for (const auto& [seconds, action] : steps)
        MainQueue::postAfter(seconds, [weak = QPointer<AppController>(this), action] {
            if (weak) action(*weak);
        });
}

}  // namespace orvane
