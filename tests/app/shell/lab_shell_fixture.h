#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/shell/app_controller.h"
#include "platform/camera/camera_device_fake.h"
#include "platform/clock/fake_clock.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/dispatch/background_pool.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/screens/screens_fake.h"

namespace orvane::testing {

// A model that stores nothing outside the test and logs nowhere.
inline AppModel::Environment modelEnvironment(std::shared_ptr<InMemoryDefaults> defaults,
                                              FakeMainQueue& queue, FakeClock& clock) {
    AppModel::Environment e;
    e.defaults = std::move(defaults);
    e.presetFolder = std::filesystem::temp_directory_path() / "orvane-no-presets";
    e.queue = &queue;
    e.clock = &clock;
    e.log = [](std::string_view) {};
    return e;
}

// A controller on one fake 1440 × 900 stage screen (offscreen), its model wired and the lab's
// windows made, with a fake main queue and clock.
class LabShellFixture : public ::testing::Test {
protected:
    explicit LabShellFixture(double visibleHeight = 900) : visibleHeight_(visibleHeight) {}

    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "orvane_app_shell_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        before_ = MainQueue::setShared(&queue);
        defaultsBefore_ = UserDefaults::standard();
        UserDefaults::setStandard(defaults);
        stage.frame = Rect(0, 0, 1440, 900);
        stage.visibleFrame = Rect(0, 0, 1440, visibleHeight_);
        stage.name = "stage";
        screens.screens = {stage};
        screens.layout.primary = Rect(0, 0, 1440, 900);
        Screens::setShared(&screens);
        AppController::Environment environment;
        environment.model = modelEnvironment(defaults, queue, clock);
        environment.cameras = std::make_shared<FakeCameraLayer>();
        adjust(environment);
        controller = std::make_unique<AppController>(Options{}, std::move(environment));
        controller->wireModel();
        controller->makeLabWindows(stage);
    }
    void TearDown() override {
        controller.reset();
        // An era scene reads its picture and lays out its icons' captions on the background
        // pool; a read still running when the application goes would use its fonts after them.
        // The queue is served meanwhile, for a read may wait on the main thread's lookups.
        while (!backgroundPool().waitForDone(20)) queue.drain();
        queue.drain();
        // Windows closed with deleteLater go now: without an event loop they would outlive the
        // application.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Screens::setShared(nullptr);
        UserDefaults::setStandard(defaultsBefore_);
        MainQueue::setShared(before_);
        app.reset();
    }

    AppModel& model() { return controller->model(); }
    // A test's own changes to what the controller is built on.
    virtual void adjust(AppController::Environment&) {}

    std::unique_ptr<QApplication> app;
    FakeClock clock;
    FakeMainQueue queue{clock};
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    ScreenInfo stage;
    FakeScreens screens;
    std::unique_ptr<AppController> controller;

private:
    double visibleHeight_;
    MainQueue* before_ = nullptr;
    std::shared_ptr<UserDefaults> defaultsBefore_;
};

}  // namespace orvane::testing
