/*
 * Reduces each frame to a small luma grid, looks for motion and interest points in it, and adds
 * the part finder's latest results. A frame goes to the GPU reducer first and to the CPU reducer
 * when there is none or its pass fails; both write the same grid, which the detector then reads.
 * The part finder is handed a half-size picture when it wants one, and what it has finished is
 * collected in the same call. Settings and targets sit behind separate locks, while the choice
 * between GPU and CPU is made once and kept.
 */
#include "app/sources/motion_pipeline.h"

#include "core/window/interest_points.h"
#include "platform/log/log.h"

namespace orvane {

// A given context is wrapped in a source that returns it at every ask, with the renderer test off.
// A null one becomes a source without a function, which gpuReducer answers with null at each
// frame.
MotionPipeline::MotionPipeline(MotionDetector::Settings settings, std::shared_ptr<GpuContext> gpu,
                               std::shared_ptr<PartFinding> parts, const Clock& clock)
    : MotionPipeline(settings,
                     gpu ? GpuSource{[gpu] { return gpu; }, false} : GpuSource{},
                     std::move(parts), clock) {}

MotionPipeline::MotionPipeline(MotionDetector::Settings settings, GpuSource gpu,
                               std::shared_ptr<PartFinding> parts, const Clock& clock)
    : clock_(clock),
      settings_(settings),
      parts_(std::move(parts)),
      source_(std::move(gpu)),
      detector_(kGridWidth, kGridHeight, settings) {}

// On a software renderer the compute pass runs on the processor too, after an upload of the
// whole frame and a wait for the pass: the CPU's own reduction is several times faster there
// (the motion pipeline benchmark).
bool MotionPipeline::cpuFasterOn(std::string_view renderer) { return GpuContext::softwareRenderer(renderer); }

std::string MotionPipeline::wayLine(Way way, std::string_view renderer) {
    const std::string r(renderer);
    switch (way) {
        case Way::gpu:
            return "motion: luma grid on the GPU (" + r + ")";
        case Way::cpuByVariable:
            return "motion: luma grid on the CPU (ORVANE_CPU_REDUCE=1)";
        case Way::cpuByRenderer:
            return "motion: luma grid on the CPU, faster than the renderer " + r;
        case Way::cpuGpuFailed:
            return "motion: luma grid on the CPU, the GPU pass could not be set up on " + r;
    }
    return {};
}

// Returns a copy made under the lock, so the caller holds no reference that another thread could
// be writing.
MotionDetector::Settings MotionPipeline::settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

void MotionPipeline::setSettings(const MotionDetector::Settings& settings) {
    std::lock_guard lock(settingsMutex_);
    settings_ = settings;
}

MotionPipeline::Targets MotionPipeline::targets() const {
    std::lock_guard lock(targetsMutex_);
    return targets_;
}

void MotionPipeline::setTargets(const Targets& targets) {
    std::lock_guard lock(targetsMutex_);
    targets_ = targets;
}

FrameReducer* MotionPipeline::gpuReducer() {
    // Once the CPU way is chosen or the reducer could not be made, this ends the matter for the
    // pipeline's life; reset does not reopen it.
    if (gpuTried_ && !reducer_) return nullptr;
    if (!gpu_) {
        if (!source_.context) return nullptr;
        gpu_ = source_.context();
        if (!gpu_) return nullptr;
    }
    // Both reasons for the CPU way are settled before the context is made current, so a pipeline
    // that reduces on the CPU never takes it from another thread.
    if (!gpuTried_) {
        const auto decide = [&](Way way) {
            gpuTried_ = true;
            way_ = way;
            if (Log::enabled()) Log::print(wayLine(way, gpu_->renderer()));
        };
        if (!FrameReducer::enabled()) {
            decide(Way::cpuByVariable);
            return nullptr;
        }
        if (source_.byRenderer && cpuFasterOn(gpu_->renderer())) {
            decide(Way::cpuByRenderer);
            return nullptr;
        }
    }
    // The context follows the processing thread; a context held by another thread right now
    // only sends this frame to the CPU.
    if (!gpu_->isCurrent() && !gpu_->makeCurrent()) return nullptr;
    // Reached only with the context current. When making it current failed above, gpuTried_ is
    // still false and the next frame tries again; a failed create is not repeated.
    if (!gpuTried_) {
        gpuTried_ = true;
        reducer_ = FrameReducer::create(*gpu_, kGridWidth, kGridHeight);
        way_ = reducer_ ? Way::gpu : Way::cpuGpuFailed;
        if (Log::enabled()) Log::print(wayLine(*way_, gpu_->renderer()));
    }
    return reducer_.get();
}

MotionPipeline::Result MotionPipeline::process(const Frame& frame) {
    const double t0 = clock_.mediaTime();
    // Copied once per frame, so a change made during the analysis takes effect at the next frame.
    detector_.settings = settings();

    Result result;
    bool analysed = false;
    bool onGpu = false;
    Frame half;
    if (FrameReducer* reducer = gpuReducer()) {
        const bool wants = parts_ && parts_->wantsFrame();
        FrameReducer::Reduced reduced = reducer->reduce(frame, luma_, wants);
        if (reduced.ok) {
            analysed = true;
            onGpu = true;
            half = std::move(reduced.half);
        }
    }
    // The frame is tested before its pixel buffer is dereferenced; an empty one leaves analysed
    // false and the result without boxes.
    if (!analysed && frame) analysed = cpu_.reduce(*frame.pixelBuffer, luma_, kGridWidth, kGridHeight);

    double t1 = 0;
    if (analysed) {
        result.boxes = detector_.detect(luma_);
        if (targets().points)
            result.points = InterestPoints::find(luma_, kGridWidth, kGridHeight, kPointCount, kPointBoxSize);
        t1 = clock_.mediaTime();
        // Asked again: the finder may have started on a frame from elsewhere meanwhile.
        if (parts_ && parts_->wantsFrame()) {
            // After a GPU pass the half picture exists only if the finder wanted it before the
            // pass. If it began wanting one since, half is empty, nothing is submitted and a later
            // frame serves it.
            if (!onGpu) half = halves_.halve(frame);
            if (half) parts_->submit(std::move(half));
        }
    } else {
        t1 = clock_.mediaTime();
    }

    // Collected even when this frame could not be analysed, since the results may belong to a
    // picture submitted earlier.
    if (parts_) {
        PartFinding::Latest latest = parts_->takeLatest();
        result.faces = std::move(latest.faces);
        result.parts = std::move(latest.parts);
        result.faceMilliseconds = latest.seconds * 1000;
    }
    // t1 was read before the CPU halving and the submission, so neither counts here.
    result.milliseconds = (t1 - t0) * 1000;
    return result;
}

void MotionPipeline::reset() {
    detector_.reset();
    if (parts_) parts_->reset();
}

}  // namespace orvane
