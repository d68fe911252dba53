#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <optional>

#include "platform/pixels/pixel_buffer.h"

namespace orvane {

class Clock;
class SerialQueue;
class PixelBufferPool;

// Blurs in place with a Gaussian of `sigma` pixels, edges extended (premultiplied ARGB32).
void gaussianBlur(QImage& image, double sigma);

// The blurred pictures behind glass-era layer windows: a throttled, one-at-a-time blur of
// the camera picture at one eighth of its size on the queue "orvane.glass-blur", and a
// one-shot blur of a still backdrop. Offering frames and receiving results is main-thread
// work; the blur itself never runs there.
class GlassBlur {
public:
    // Off only when ORVANE_GLASS_BLUR is exactly "0"; read once.
    static bool enabled();
    // Frames a second accepted: ORVANE_GLASS_BLUR_RATE as a number, else 10; read once.
    static double rate();
    // The rate rule for a variable's value (null when absent).
    static double rateFrom(const char* value);

    GlassBlur();
    // `clock` and `rate` for tests; `clock` must outlive the blur.
    GlassBlur(const Clock& clock, double rate);
    ~GlassBlur();
    GlassBlur(const GlassBlur&) = delete;
    GlassBlur& operator=(const GlassBlur&) = delete;

    // Offers the current camera picture; dropped while a blur runs or sooner than 1 / rate
    // after the last accepted one. Returns at once.
    void blur(const PixelBufferRef& surface);

    // The newest blurred camera picture.
    const PixelBufferRef& camera() const;
    // Called on the main thread with each new blurred picture.
    void setOnCamera(std::function<void(const PixelBufferRef&)> action);
    bool hasOnCamera() const;
    bool busy() const;

    // The blur of the worker: `surface` scaled by 1/8 (none below 1 pixel), Gaussian sigma 3,
    // into a buffer of `pool`, which is remade for a new size. Usable on any one thread.
    struct Worker {
        std::unique_ptr<PixelBufferPool> pool;
        std::vector<PixelBufferRef> recent;  // newest last, at most 3
        Worker();
        ~Worker();
        PixelBufferRef blur(const PixelBufferRef& surface);
    };

    // A one-shot blur of a still picture: scaled by `scale`, Gaussian of `radius` (sigma),
    // cropped to the scaled size; null when nothing can be made.
    static QImage blurred(const QImage& picture, double radius, double scale);

private:
    struct State;
    const Clock& clock_;
    double rate_;
    double last_ = 0;
    std::shared_ptr<State> state_;
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace orvane
