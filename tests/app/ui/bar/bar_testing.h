#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/model/model_config.h"
#include "app/recording/take.h"
#include "app/ui/bar/bar_state.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/log/log.h"
#include "platform/screens/screens.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/app/ui/desk_testing.h"

namespace orvane::testing {

// A laptop's screen with a top panel, and a wide one to its right.
inline ScreenInfo laptopScreen() {
    return ScreenInfo{Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 850), 2, "uuid-laptop", "Built-in", "eDP-1"};
}
inline ScreenInfo wideScreen() {
    return ScreenInfo{Rect(1440, 0, 2560, 1440), Rect(1440, 0, 2560, 1440), 1, "uuid-wide", "Wide", "DP-1"};
}

// Sets the bar's title step, the rest of its metrics kept.
inline void setStep(ControlBarState& state, int step) {
    auto m = state.size();
    m.step = step;
    state.setSize(m);
}

// The world of a bar on a desk: the laptop and the wide screen, in-memory defaults, a scratch
// model, logging on; all of it put back afterwards.
class BarDeskTest : public DeskTest {
protected:
    BarDeskTest() : DeskTest({laptopScreen(), wideScreen()}) {}

    void SetUp() override {
        DeskTest::SetUp();
        Log::enable();
    }
    void TearDown() override {
        Take::hidesChrome = false;
        DeskTest::TearDown();
    }
};

}  // namespace orvane::testing
