/*
 * Runs the mode that loads the program with a swarm of windows: delivered frames are shown on the
 * swarm and ticks move it. When load is to be shed, a governor may change the stored window count,
 * and the user is told.
 */
#include "app/lab/swarm.h"
#include "app/shell/mode_runner.h"
#include "app/shell/status_line.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {

// The swarm of test windows; load shedding makes it smaller.
class StressRunner final : public ModeRunner {
public:
    using ModeRunner::ModeRunner;

    void frame(const FrameDelivery::Delivery& d, const Frames&) override { context_.swarm->show(d.frame); }
    void tick(double dt) override { context_.swarm->step(dt); }
    void shedLoad(double fps, double) override {
        AppModel& m = context_.model;
        const std::int64_t old = m.settings().count;
        const auto now =
            context_.stressGovernor.check(fps, 0, saturatingNarrow<int>(old), std::nullopt, false);
        // No value means the governor leaves the count alone: no notice, no change of settings.
        if (!now) return;
        m.setNotice(LoadNotice::stress(fps, old, *now));
        auto s = m.settings();
        s.count = *now;
        m.setSettings(s);
    }
    bool showsWindows() const override { return false; }
};

}  // namespace

std::unique_ptr<ModeRunner> makeStressRunner(ModeContext& context) {
    return std::make_unique<StressRunner>(context);
}

}  // namespace orvane
