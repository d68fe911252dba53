#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/sources/effect_renderer.h"
#include "app/sources/frame.h"
#include "app/sources/motion_pipeline.h"
#include "platform/clock/clock.h"

namespace orvane {

// The analysis run on every delivered frame: the motion pipeline in the application, fakes in
// tests. Called only on the processing queue.
class FrameAnalysis {
public:
    virtual ~FrameAnalysis() = default;
    virtual MotionPipeline::Result process(const Frame& frame) = 0;
    // Forgets what earlier frames left behind (a new source, a pause).
    virtual void reset() = 0;
};

// The spine of the frame loop. Sources hand frames in from their own threads; the newest
// waiting frame is analysed and rendered on the serial queue "orvane.processing", and the
// newest finished result is handed to the main thread. At every hop an item nobody took yet is
// replaced by the newer one and counted as dropped; items of an older source generation are
// discarded without counting. At most two renders are on the GPU at once; a newer frame waits.
class FrameDelivery {
public:
    struct Delivery {
        Frame frame;
        MotionPipeline::Result motion;
        // None when there is no renderer.
        std::optional<EffectOutput> effects;
        // Media-clock seconds at `submit`.
        double arrived = 0;

        bool operator==(const Delivery&) const = default;
    };
    using OnDelivery = std::function<void(const Delivery&)>;

    static constexpr int kMaxRendersInFlight = 2;

    // `renderer` may be null: the loop then runs without effects. `onDelivery` is called on the
    // main thread (`MainQueue`). Starts nothing.
    FrameDelivery(std::shared_ptr<FrameAnalysis> analysis, std::shared_ptr<EffectRenderer> renderer,
                  OnDelivery onDelivery, const Clock& clock = systemClock());
    FrameDelivery(std::shared_ptr<MotionPipeline> pipeline, std::shared_ptr<EffectRenderer> renderer,
                  OnDelivery onDelivery, const Clock& clock = systemClock());
    // Stops the processing queue (the running step finishes); nothing is delivered afterwards.
    ~FrameDelivery();
    FrameDelivery(const FrameDelivery&) = delete;
    FrameDelivery& operator=(const FrameDelivery&) = delete;

    // Any thread; never waits beyond the state lock. A frame of another generation than the
    // current one is ignored.
    void submit(Frame frame, std::int64_t generation);

    // Main thread, when a source starts and when the loop pauses: the waiting frame and the
    // untaken result are dropped (uncounted) and the new generation is returned for the new
    // source's frames.
    std::int64_t beginGeneration();

    // Main thread, on pause: queues a reset of the analysis and of the effect instances.
    void release();

    // Frames and results replaced before anyone took them since the previous call.
    std::int64_t takeDropped();

    // Returns once no processing step is running or queued (renders on the GPU may still be
    // out). For tests and orderly shutdown; frames must not keep arriving meanwhile.
    void waitForProcessing() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace orvane
