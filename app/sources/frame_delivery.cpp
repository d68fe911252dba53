/*
 * Takes frames from source threads through analysis and rendering on one serial queue, then hands
 * results to the main thread. A submitted frame fills a one-item slot and starts a chain of drain
 * steps if none is running; a step takes the frame, analyses it, and either renders it or
 * publishes it directly. Publishing fills a second one-item slot and posts a single delivery to
 * the main thread. The mutex guards the slots, flags and generation number, while the render
 * bookkeeping belongs to the processing queue alone.
 */
#include "app/sources/frame_delivery.h"

#include <cassert>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {

namespace {

// Lets the motion pipeline serve as the loop's analysis. A null pipeline is allowed: frames then
// pass through with an empty result.
class PipelineAnalysis final : public FrameAnalysis {
public:
    explicit PipelineAnalysis(std::shared_ptr<MotionPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
    MotionPipeline::Result process(const Frame& frame) override {
        return pipeline_ ? pipeline_->process(frame) : MotionPipeline::Result{};
    }
    void reset() override {
        if (pipeline_) pipeline_->reset();
    }

private:
    std::shared_ptr<MotionPipeline> pipeline_;
};

}  // namespace

// State shared by the queue steps, the main-thread posts and the render completions. Queued steps
// hold it strongly, so it can outlive the `FrameDelivery` for a moment; posts and completions hold
// it weakly and do nothing once it is gone.
struct FrameDelivery::Core : std::enable_shared_from_this<Core> {
    Core(std::shared_ptr<FrameAnalysis> analysis, std::shared_ptr<EffectRenderer> renderer,
         OnDelivery onDelivery, const Clock& clock)
        : analysis(std::move(analysis)),
          renderer(std::move(renderer)),
          onDelivery(std::move(onDelivery)),
          clock(clock),
          queue("orvane.processing", SerialQueue::AtQuit::close) {}

    struct Pending {
        Frame frame;
        std::int64_t generation;
        double arrived;
    };
    struct Stored {
        Delivery delivery;
        std::int64_t generation;
    };
    // One render handed to the engine; touched only on the processing queue.
    struct RenderCall {
        bool returned = false;
        bool completed = false;
    };

    const std::shared_ptr<FrameAnalysis> analysis;
    const std::shared_ptr<EffectRenderer> renderer;
    const OnDelivery onDelivery;
    // Held by reference, so the clock must outlive this object.
    const Clock& clock;

    // Shared between threads, behind `mutex`; the lock is never held while work runs.
    mutable std::mutex mutex;
    std::int64_t generation = 0;
    std::optional<Pending> pending;
    // True from the submit that starts a chain until a drain finds nothing pending, including
    // while the chain is paused for a render. This keeps it to one chain at a time.
    bool isProcessing = false;
    std::optional<Stored> result;
    bool isResultScheduled = false;
    std::int64_t dropped = 0;

    // Processing queue only.
    std::int64_t processedGeneration = 0;
    // Counts renders whose engine call has returned but whose completion has not run yet.
    int rendersInFlight = 0;
    bool waitsForRender = false;  // the drain chain paused for a render slot

    SerialQueue queue;  // last: stops before the fields its work uses go

    void queueDrain() {
        queue.async([self = shared_from_this()] { self->drain(); });
    }

    void resetAnalysis() {
        if (analysis) analysis->reset();
        if (renderer) renderer->resetEffects();
    }

    void drain() {
        assert(queue.isCurrent());
        // Checked before the pending frame is taken, so a newer frame can still replace it during
        // the wait.
        if (rendersInFlight >= kMaxRendersInFlight) {
            // The newest frame stays pending; the next finished render resumes the chain.
            waitsForRender = true;
            return;
        }
        Pending taken;
        {
            std::lock_guard lock(mutex);
            if (!pending) {
                // Cleared under the same lock that found the slot empty. Otherwise a submit in
                // between would still see a running chain and leave its frame with nobody to take
                // it.
                isProcessing = false;
                return;
            }
            taken = std::move(*pending);
            pending.reset();
        }
        // The first frame of a new generation must not be compared with the old source's frames,
        // so the reset comes before its analysis.
        if (taken.generation != processedGeneration) {
            processedGeneration = taken.generation;
            resetAnalysis();
        }
        MotionPipeline::Result motion = analysis ? analysis->process(taken.frame) : MotionPipeline::Result{};
        if (!renderer) {
            publish(Delivery{std::move(taken.frame), std::move(motion), std::nullopt, taken.arrived},
                    taken.generation);
            // A new job instead of a loop, so that completions and resets waiting on the queue get
            // their turn between frames.
            queueDrain();
            return;
        }
        render(std::move(taken), std::move(motion));
        queueDrain();
    }

    void render(Pending taken, MotionPipeline::Result motion) {
        auto call = std::make_shared<RenderCall>();
        std::vector<Rect> regions = motion.boxes;
        regions.insert(regions.end(), motion.faces.begin(), motion.faces.end());
        const Frame frame = taken.frame;
        const std::int64_t frameGeneration = taken.generation;
        const double arrived = taken.arrived;
        // Holds the delivery without holding the delivery's core: an engine that keeps a
        // completion must not keep the core (and so itself) alive.
        auto finish = [call, frame, motion, frameGeneration, arrived](Core& self,
                                                                      EffectOutput output) mutable {
            if (call->completed) return;
            call->completed = true;
            // A completion that runs inside the engine call finds `returned` false and leaves the
            // count alone, since it was not raised yet; `render` then sees `completed` and does
            // not raise it.
            if (call->returned) --self.rendersInFlight;
            self.publish(Delivery{std::move(frame), std::move(motion), std::move(output), arrived},
                         frameGeneration);
            if (self.waitsForRender && self.rendersInFlight < kMaxRendersInFlight) {
                self.waitsForRender = false;
                self.queueDrain();
            }
        };
        // The engine promises its queue; a completion from elsewhere is moved there, so the
        // render bookkeeping stays on one thread.
        std::weak_ptr<Core> weak = weak_from_this();
        // Shared because copies of the completion must all see the same captured state.
        auto once = std::make_shared<decltype(finish)>(std::move(finish));  // a second call is ignored
        renderer->render(frame, regions, motion.points, motion.faces, motion.parts, motion.boxes, queue,
                         [weak, once](EffectOutput output) {
                             const std::shared_ptr<Core> self = weak.lock();
                             if (!self) return;
                             if (self->queue.isCurrent()) {
                                 (*once)(*self, std::move(output));
                                 return;
                             }
                             self->queue.async([self, once, output = std::move(output)]() mutable {
                                 (*once)(*self, std::move(output));
                             });
                         });
        // This step occupies the serial queue, so no completion can run between the engine call's
        // return and the count below.
        call->returned = true;
        if (!call->completed) ++rendersInFlight;
    }

    void publish(Delivery delivery, std::int64_t frameGeneration) {
        // Declared before the lock, so a replaced result releases its frames after the mutex is
        // free.
        std::optional<Stored> replaced;
        {
            std::lock_guard lock(mutex);
            if (frameGeneration != generation) return;
            if (result) ++dropped;
            replaced = std::exchange(result, Stored{std::move(delivery), frameGeneration});
            // The delivery already posted will pick up the newer result.
            if (isResultScheduled) return;
            isResultScheduled = true;
        }
        std::weak_ptr<Core> weak = weak_from_this();
        const bool posted = MainQueue::post([weak] {
            if (const std::shared_ptr<Core> self = weak.lock()) self->deliver();
        });
        if (!posted) {
            // No main loop took it: let the next result try again.
            std::lock_guard lock(mutex);
            isResultScheduled = false;
        }
    }

    void deliver() {
        assert(MainQueue::isMainThread());
        std::optional<Stored> taken;
        {
            std::lock_guard lock(mutex);
            // Cleared together with taking the result, so anything published from here on posts
            // its own delivery.
            isResultScheduled = false;
            taken = std::exchange(result, std::nullopt);
            if (taken && taken->generation != generation) taken.reset();
        }
        // Called without the lock, so the callback may submit frames or begin a generation without
        // deadlock.
        if (taken && onDelivery) onDelivery(taken->delivery);
    }
};

FrameDelivery::FrameDelivery(std::shared_ptr<FrameAnalysis> analysis,
                             std::shared_ptr<EffectRenderer> renderer, OnDelivery onDelivery,
                             const Clock& clock)
    : core_(std::make_shared<Core>(std::move(analysis), std::move(renderer), std::move(onDelivery), clock)) {}

FrameDelivery::FrameDelivery(std::shared_ptr<MotionPipeline> pipeline,
                             std::shared_ptr<EffectRenderer> renderer, OnDelivery onDelivery,
                             const Clock& clock)
    : FrameDelivery(std::make_shared<PipelineAnalysis>(std::move(pipeline)), std::move(renderer),
                    std::move(onDelivery), clock) {}

FrameDelivery::~FrameDelivery() { core_->queue.stop(SerialQueue::StopMode::drop); }

void FrameDelivery::submit(Frame frame, std::int64_t generation) {
    const double arrived = core_->clock.mediaTime();
    std::optional<Core::Pending> replaced;
    {
        std::lock_guard lock(core_->mutex);
        if (generation != core_->generation) return;
        if (core_->pending) ++core_->dropped;
        replaced = std::exchange(core_->pending, Core::Pending{std::move(frame), generation, arrived});
        // The running chain will find the frame, or a finished render will resume a paused chain.
        if (core_->isProcessing) return;
        core_->isProcessing = true;
    }
    core_->queueDrain();
}

// A frame already in analysis or rendering is not interrupted; `publish` discards its result
// because the generation no longer matches.
std::int64_t FrameDelivery::beginGeneration() {
    std::optional<Core::Pending> pending;
    std::optional<Core::Stored> result;
    std::lock_guard lock(core_->mutex);
    ++core_->generation;
    // Moved out so the frames are released after the lock (see the declaration order).
    pending = std::exchange(core_->pending, std::nullopt);
    result = std::exchange(core_->result, std::nullopt);
    return core_->generation;
}

void FrameDelivery::release() {
    // Runs on the processing queue, because analysis and effect state may not change in the middle
    // of a step.
    core_->queue.async([core = core_] { core->resetAnalysis(); });
}

std::int64_t FrameDelivery::takeDropped() {
    std::lock_guard lock(core_->mutex);
    return std::exchange(core_->dropped, 0);
}

void FrameDelivery::waitForProcessing() const {
    for (;;) {
        bool busy = true;
        // `waitsForRender` belongs to the processing queue and is therefore read there. A paused
        // chain counts as idle, as it is only waiting for the GPU.
        const bool ran = core_->queue.sync([&] {
            std::lock_guard lock(core_->mutex);
            busy = core_->isProcessing && !core_->waitsForRender;
        });
        if (!ran || !busy) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace orvane
