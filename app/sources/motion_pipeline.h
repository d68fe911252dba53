#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "app/sources/cpu_luma_reducer.h"
#include "app/sources/frame.h"
#include "app/sources/frame_reducer.h"
#include "app/sources/half_frame_pool.h"
#include "app/sources/part_finding.h"
#include "core/base/geometry.h"
#include "core/window/motion_detector.h"
#include "core/window/window_lifecycle.h"
#include "platform/clock/clock.h"
#include "platform/gpu/gpu_context.h"

namespace orvane {

// Turns each frame into what drives the windows: the motion boxes of a 160 × 90 luma grid,
// optional interest-point boxes, and the part finder's newest faces and parts, with timings.
//
// The grid comes from a GL compute pass when a GPU context is given, ORVANE_CPU_REDUCE is not
// "1" and, where asked, the renderer is not one the CPU beats; otherwise, and for any frame
// whose GPU pass fails, from the CPU, to the same values. Which way runs is logged once.
// `process` and `reset` run on one thread only (the processing queue), which is where the
// pipeline makes the GPU context current: it must not be current on another thread then.
// `settings` and `targets` may be written from any thread.
class MotionPipeline {
public:
    static constexpr int kGridWidth = 160;
    static constexpr int kGridHeight = 90;
    static constexpr int kPointCount = 60;
    static constexpr double kPointBoxSize = 0.035;

    // What the shell wants found. The pipeline itself reads only `points`; the shell passes
    // `faces` and `parts` to the part finder in the same step.
    struct Targets {
        bool faces = true;
        std::set<WindowLifecycle::Kind> parts;
        bool points = false;
        bool operator==(const Targets&) const = default;
    };

    struct Result {
        // Unit rectangles, origin top-left.
        std::vector<Rect> boxes;
        std::vector<Rect> faces;
        std::map<WindowLifecycle::Kind, std::vector<Rect>> parts;
        std::vector<Rect> points;
        // Analysis time of this frame.
        double milliseconds = 0;
        // Part detection time spent since the previous frame's analysis.
        double faceMilliseconds = 0;
        bool operator==(const Result&) const = default;
    };

    // Where the GPU pass gets its context: asked on the processing queue at each frame until
    // it gives one (the CPU reduces meanwhile), then kept.
    struct GpuSource {
        std::function<std::shared_ptr<GpuContext>()> context;
        // Whether a renderer on which the CPU way was measured faster takes the CPU way.
        bool byRenderer = true;
    };

    // `gpu`: the shared GL context, or none for the CPU path alone; it takes the GPU pass on
    // any renderer. `parts`: the part finder, or none (no faces or parts then). The clock times
    // the analysis and must outlive the pipeline.
    MotionPipeline(MotionDetector::Settings settings, std::shared_ptr<GpuContext> gpu = nullptr,
                   std::shared_ptr<PartFinding> parts = nullptr, const Clock& clock = systemClock());
    MotionPipeline(MotionDetector::Settings settings, GpuSource gpu, std::shared_ptr<PartFinding> parts,
                   const Clock& clock = systemClock());

    // Whether the luma grid of a frame from `renderer` is made faster on the CPU.
    static bool cpuFasterOn(std::string_view renderer);
    // The line that says which way reduces the grid, for a context's renderer (empty: none).
    enum class Way { gpu, cpuByVariable, cpuByRenderer, cpuGpuFailed };
    static std::string wayLine(Way way, std::string_view renderer);
    MotionPipeline(const MotionPipeline&) = delete;
    MotionPipeline& operator=(const MotionPipeline&) = delete;

    // Never fails: a frame that cannot be reduced gives no boxes and no points.
    Result process(const Frame& frame);

    // Forgets the previous grid (the next frame gives no motion boxes) and the part finder's
    // results and smoothing.
    void reset();

    MotionDetector::Settings settings() const;
    void setSettings(const MotionDetector::Settings& settings);
    Targets targets() const;
    void setTargets(const Targets& targets);

    PartFinding* parts() const { return parts_.get(); }
    // Whether the GPU pass has been set up (known after the first frame with a context).
    bool usesGpu() const { return reducer_ != nullptr; }
    // The way chosen, once a context was there to choose with.
    std::optional<Way> way() const { return way_; }
    // The grid of the last analysed frame, row by row from the top.
    std::span<const std::uint8_t> luma() const { return luma_; }

private:
    // The reducer with its context current on this thread, or null for the CPU path.
    FrameReducer* gpuReducer();

    const Clock& clock_;
    mutable std::mutex settingsMutex_;
    MotionDetector::Settings settings_;
    mutable std::mutex targetsMutex_;
    Targets targets_;
    std::shared_ptr<PartFinding> parts_;
    GpuSource source_;
    std::shared_ptr<GpuContext> gpu_;
    bool gpuTried_ = false;
    std::optional<Way> way_;
    std::unique_ptr<FrameReducer> reducer_;
    CpuLumaReducer cpu_;
    HalfFramePool halves_;
    MotionDetector detector_;
    std::array<std::uint8_t, static_cast<std::size_t>(kGridWidth) * kGridHeight> luma_{};
};

}  // namespace orvane
