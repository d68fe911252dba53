// The era browser on the stage: the bar in its setup face with the era caption while it is
// open, each browsed era put on the stage without being stored, the chosen one stored, the
// hot keys while its grab holds the keyboard, and the developer switches that open it (and
// tour it) after the launch.
#include <QKeyEvent>
#include <QPointer>

#include "app/model/desk_style.h"
#include "app/shell/app_controller.h"
#include "app/shell/hot_keys.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/picker/time_machine.h"
#include "platform/dispatch/main_queue.h"

namespace orvane {

void AppController::openTimeMachine(bool first) {
    if (timeMachine_->isOpen() || model_->recordSetup() || takeRecording() || takeCounting()) return;
    const std::optional<ScreenInfo> screen = stageScreen();
    if (!screen) return;
    // What the browser shows is for looking; only the choice is stored, and only when styles
    // were stored when it opened.
    const bool persisted = DeskStyle::persists;
    timeMachine_->otherKey = [](const QKeyEvent& event) { return HotKeys::pressed(event); };
    const QPointer<AppController> weak(this);
    timeMachine_->open(
        *model_, *screen, model_->style(), first,
        [this, on = *screen] {
            if (controlBar_) controlBar_->beginSetup(on);
            model_->setEraLine(true);
            if (controlBar_) controlBar_->showEraCaption(true);
        },
        [weak] {
            if (!weak) return;
            if (weak->controlBar_) weak->controlBar_->showEraCaption(false);
            weak->model_->setEraLine(false);
            if (weak->controlBar_) weak->controlBar_->endSetup();
        },
        [weak, persisted](DeskStyle::ID id) {
            if (!weak) return;
            DeskStyle::persists = false;
            weak->model_->setStyle(id);
            DeskStyle::persists = persisted;
        },
        [persisted](std::optional<DeskStyle::ID> id) {
            if (id && persisted) DeskStyle::save(*id);
        });
}

void AppController::firstRunTourEnded() {
    MainQueue::postAfter(kTimeMachineAfterTour, [weak = QPointer<AppController>(this)] {
        if (weak) weak->openTimeMachine(true);
    });
}

void AppController::scheduleTimeMachine() {
    if (!options_.timeMachine) return;
    MainQueue::postAfter(kTimeMachineAt, [weak = QPointer<AppController>(this)] {
        if (!weak) return;
        weak->openTimeMachine(weak->options_.timeMachineFirst);
        if (weak->options_.timeMachineTour && weak->timeMachine_->isOpen())
            weak->timeMachine_->startTour(kTimeMachineTourStep);
    });
}

}  // namespace orvane
