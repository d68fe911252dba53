#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// Hands out buffers of one size, reusing a buffer only once every holder of it (its
// shared_ptrs and the images viewing it) has let go. A reused buffer keeps its old pixels.
// Safe to use from several threads; buffers may outlive the pool.
class PixelBufferPool {
public:
    // `maxBuffers`: at most this many buffers exist at once (held and idle); none means no cap.
    PixelBufferPool(int width, int height, ColorSpace colorSpace = ColorSpace::srgb,
                    std::optional<std::size_t> maxBuffers = std::nullopt);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // An idle buffer, else a new one; null when the cap is reached or the size is invalid.
    PixelBufferRef take();

    // Frees idle buffers until at most `keepIdle` remain.
    void trim(std::size_t keepIdle = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t idleCount() const;
    // Buffers in existence that came from this pool, held or idle.
    std::size_t bufferCount() const;

private:
    struct Shared;
    struct ReturnToPool;
    int width_;
    int height_;
    ColorSpace colorSpace_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace orvane
