// The stage's flight as the program flies it: with the desktop's wish for less motion, and the
// developer's flight test of the environment, away and back on the stage screen.
#include <QPointer>
#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/app_controller.h"
#include "app/stage/stage_flight.h"
#include "app/ui/kit/motion.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"
#include "platform/screens/screens.h"

namespace orvane {

namespace {

// Seconds from scheduleFlightTest to the departure, counted by MainQueue::postAfter.
constexpr double kFlightTestAt = 4.0;
// A share of the screen's width, not a length: on a screen 1920 wide the target lies 1920 × 0.45 =
// 864 to the right, so it still overlaps the start.
constexpr double kFlightTestShift = 0.45;
// Seconds from the departure to the order to return; a flight test with flightTurn set takes the
// shorter.
constexpr double kQuickTurn = 0.3;
constexpr double kSlowTurn = 1.6;

std::string frameText(const Rect& r) {
    char text[128];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f, %.1f)", r.minX(), r.minY(), r.width(), r.height());
    return text;
}

}  // namespace

// The flight is made on first use and kept in flight_, so the flight test and flyStage share one
// object. The wish for less motion is handed over as a function, so its answer is not fixed at
// this moment.
StageFlight& AppController::stageFlight() {
    if (!flight_) {
        StageFlight::Services services = StageFlight::Services::standard();
        services.reduceMotion = [] { return ReducedMotion::isOn(); };
        flight_ = std::make_shared<StageFlight>(std::move(services));
    }
    return *flight_;
}

void AppController::scheduleFlightTest() {
    const std::optional<std::string>& test = options_.flightTest;
    if (!test || (*test != "1" && *test != "screen")) return;
    const bool otherScreen = *test == "screen";
    const double turn = options_.flightTurn ? kQuickTurn : kSlowTurn;
    MainQueue::postAfter(kFlightTestAt, weakly(this, [otherScreen, turn](AppController& c) {
                             if (!c.director_) return;
                             const Rect start = c.director_->stage().mapping().screen;
                             Rect target = start.offsetBy(start.width() * kFlightTestShift, 0);
                             // The first screen whose frame differs from the start wins. With a
                             // single screen the loop finds none and the shifted rectangle above
                             // stays the target.
                             if (otherScreen)
                                 for (const ScreenInfo& s : Screens::shared().list())
                                     if (s.frame != start) {
                                         target = s.frame;
                                         break;
                                     }
                             const std::vector<WindowStage::Flight> away = c.director_->relocate(target);
                             if (Log::enabled())
                                 Log::print("flight test: away to " + frameText(target) + ", " +
                                            std::to_string(away.size()) + " windows");
                             // The empty completion leaves `holding` as it is after the way out;
                             // the completion of the way back is what clears it.
                             c.stageFlight().fly(away, start, target, c.director_->stageRef(), [] {});
                             // The wait runs from the departure and does not depend on the
                             // landing. `start` and `target` are carried along, because the
                             // stage's mapping has changed by then.
                             MainQueue::postAfter(turn, weakly(&c, [start, target](AppController& c) {
                                                      if (!c.director_) return;
                                                      if (Log::enabled()) Log::print("flight test: back");
                                                      c.stageFlight().fly(
                                                          c.director_->relocate(start), target, start,
                                                          c.director_->stageRef(),
                                                          [weak = QPointer<AppController>(&c)] {
                                                              if (weak && weak->director())
                                                                  weak->director()->holding = false;
                                                          });
                                                  }));
                         }));
}

}  // namespace orvane
