/*
 * Walks a chain of scheduled steps, where a step shows one number and schedules its successor,
 * until the step past the last number calls the completion. Scheduled work is not withdrawn on
 * cancelling, so it carries its own share of the flag and reads that before touching the object,
 * which may be gone.
 */
#include "app/shell/take_countdown.h"

#include <algorithm>

#include "core/base/numeric.h"

namespace orvane {

TakeCountdown::TakeCountdown(std::int64_t from, double t0, Schedule schedule, std::function<void(int n)> show,
                             std::function<void()> done)
    : from_(std::max<std::int64_t>(from, 0)),
      t0_(t0),
      schedule_(std::move(schedule)),
      show_(std::move(show)),
      done_(std::move(done)) {}

TakeCountdown::~TakeCountdown() { cancel(); }

void TakeCountdown::start() {
    if (*alive_) return;
    *alive_ = true;
    schedule_(t0_, [this, alive = alive_] {
        if (*alive) step(1);
    });
}

void TakeCountdown::cancel() { *alive_ = false; }

// With from_ = 3 and t0_ = 10, steps 1 to 3 run at 10, 11 and 12 and show 3, 2 and 1; step 4 at 13
// ends the countdown.
void TakeCountdown::step(std::int64_t k) {
    if (k > from_) {
        *alive_ = false;
        // A copy: `done` may destroy this countdown, and with it the member.
        const auto done = done_;
        if (done) done();
        return;
    }
    if (show_) show_(saturatingNarrow<int>(from_ - k + 1));
    if (!*alive_) return;
    schedule_(t0_ + static_cast<double>(k), [this, k, alive = alive_] {
        if (*alive) step(k + 1);
    });
}

}  // namespace orvane
