#include <algorithm>

#include "app/shell/mode_runner.h"
#include "app/stage/window_director.h"
#include "platform/clock/clock.h"

namespace orvane {

namespace {

// The camera's motion as windows.
class MotionRunner final : public ModeRunner {
public:
    using ModeRunner::ModeRunner;

    void frame(const FrameDelivery::Delivery& d, const Frames& frames) override {
        // A picture that comes before the stage is made has no windows to go to.
        if (context_.director) context_.director->show(d.frame, d.motion, frames);
    }
    void tick(double) override {
        advanceWindows();
        if (listensForBlob()) context_.publishSound(context_.takeSound());
    }
    void shedLoad(double fps, double latencyMs) override { shedWindows(fps, latencyMs); }
    bool showsWindows() const override { return true; }
    bool listensForBlob() const override {
        const auto active = context_.model.motion().effects.active(false);
        return std::find(active.begin(), active.end(), EffectKind::blobScene) != active.end();
    }
};

}  // namespace

std::unique_ptr<ModeRunner> makeMotionRunner(ModeContext& context) {
    return std::make_unique<MotionRunner>(context);
}

}  // namespace orvane
