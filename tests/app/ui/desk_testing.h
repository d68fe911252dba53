#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/model_config.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"

namespace orvane::testing {

// A desk of fake displays (the first one primary), in-memory settings that are never stored,
// and a scratch model; the displays and settings are put back afterwards.
class DeskTest : public ::testing::Test {
protected:
    explicit DeskTest(std::vector<ScreenInfo> desk) : desk_(std::move(desk)) {}

    void SetUp() override {
        widgetApplication();
        ModelConfig::install({});
        screens.screens = desk_;
        screens.layout.primary = desk_.front().frame;
        Screens::setShared(&screens);
        defaults = std::make_shared<InMemoryDefaults>();
        UserDefaults::setStandard(defaults);
        AppScreen::reset();
        model = scratchModel(folder, defaults);
    }
    void TearDown() override {
        Screens::setShared(nullptr);
        AppScreen::reset();
        UserDefaults::setStandard(nullptr);
        ModelConfig::install({});
    }

    QTemporaryDir folder;
    FakeScreens screens;
    std::shared_ptr<InMemoryDefaults> defaults;
    std::unique_ptr<AppModel> model;

private:
    std::vector<ScreenInfo> desk_;
};

}  // namespace orvane::testing
