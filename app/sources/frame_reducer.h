#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/sources/frame.h"
#include "app/sources/half_frame_pool.h"
#include "platform/gpu/gpu_context.h"

namespace orvane {

// The luma grid on the GPU: one compute pass reduces the frame to width × height cells of
// 8-bit luma (the same cells and values as `CpuLumaReducer`) and, when asked, a second pass
// over the same uploaded texture makes the half-size copy for the part finder.
//
// Every call needs the context current on the calling thread; GL objects are deleted on
// destruction only where it is current (otherwise they go with the context).
class FrameReducer {
public:
    // False when ORVANE_CPU_REDUCE is "1" in this process's environment; settled on first use.
    static bool enabled();
    // The rule behind `enabled` for a variable's value (none when unset).
    static bool enabledBy(std::optional<std::string_view> cpuReduce);

    // Nothing unless `enabled()`, the context is current here and the kernels and the grid
    // buffer can be made. The context must outlive the reducer.
    [[nodiscard]] static std::unique_ptr<FrameReducer> create(const GpuContext& gpu, int width, int height);
    ~FrameReducer();
    FrameReducer(const FrameReducer&) = delete;
    FrameReducer& operator=(const FrameReducer&) = delete;

    struct Reduced {
        bool ok = false;
        // The half-size copy when one was asked for and could be made.
        Frame half;
    };

    // Writes width × height bytes into `luma` on success; blocks until the GPU is done.
    Reduced reduce(const Frame& frame, std::span<std::uint8_t> luma, bool half);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    FrameReducer(const GpuContext& gpu, int width, int height);
    bool upload(const PixelBuffer& source);
    bool makeHalf(const PixelBuffer& source, Frame& half);

    const GpuContext& gpu_;
    int width_;
    int height_;
    unsigned reduceProgram_ = 0;
    unsigned halveProgram_ = 0;
    unsigned lumaBuffer_ = 0;
    unsigned source_ = 0;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    unsigned half_ = 0;
    int halfWidth_ = 0;
    int halfHeight_ = 0;
    HalfFramePool halves_;
};

}  // namespace orvane
