#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/light_settings.h"
#include "app/model/model_config.h"
#include "app/model/record_settings.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/app/ui/desk_testing.h"

namespace orvane::testing {

// A laptop on the left and a wide display on its right (model points, y up).
inline ScreenInfo leftScreen() {
    return ScreenInfo{Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 850), 2, "uuid-left", "Built-in", "eDP-1"};
}
inline ScreenInfo rightScreen() {
    return ScreenInfo{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080), 1, "uuid-right", "Wide", "DP-1"};
}

// Two displays, in-memory settings that are never stored, and a scratch model; put back
// afterwards.
class PickerDeskTest : public DeskTest {
protected:
    PickerDeskTest() : DeskTest({leftScreen(), rightScreen()}) {}

    void TearDown() override {
        model.reset();
        DeskTest::TearDown();
    }

    // Puts the pointer in the middle of `screen`.
    void pointAt(const ScreenInfo& screen) { screens.pointerAt = screen.frame.center(); }
};

}  // namespace orvane::testing
