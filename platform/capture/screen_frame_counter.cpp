/*
 * Turns the complete frames of a capture without pixels into a number that `take` reads and
 * resets. The screen's frame is first converted to root-window pixels, which become the capture's
 * area. Frames are added on the capture's queue, so the mutex guards the count as well as the
 * owned capture.
 */
#include "platform/capture/screen_frame_counter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/log/log.h"

namespace orvane {

ScreenFrameCounter::ScreenFrameCounter(MakeCapture makeCapture) : makeCapture_(std::move(makeCapture)) {}

ScreenFrameCounter::~ScreenFrameCounter() {
    std::unique_ptr<ScreenCapture> capture;
    {
        std::lock_guard lock(mutex_);
        capture = std::move(capture_);
    }
    // Stopped outside the lock: a frame being counted needs it to finish.
    if (capture) capture->stop();
}

std::optional<CaptureArea> ScreenFrameCounter::pixelArea(const ScreenInfo& screen, const ScreenSpace& space) {
    // A zero, negative or non-finite scale counts as 1.
    const double scale = screen.scale > 0 && std::isfinite(screen.scale) ? screen.scale : 1;
    const Rect q = space.toQt(screen.frame);
    const auto pixels = [scale](double v) {
        const double p = std::round(v * scale);
        if (!std::isfinite(p)) return 0;
        // Half of the int range, so that a position plus a size, each at the limit, still fits an
        // int. A width of 1536 at scale 1.25 gives 1920.
        constexpr double kMost = std::numeric_limits<int>::max() / 2;
        return static_cast<int>(std::clamp(p, -kMost, kMost));
    };
    const CaptureArea area{pixels(q.minX()), pixels(q.minY()), pixels(q.width()), pixels(q.height())};
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return area;
}

void ScreenFrameCounter::start(const ScreenInfo& screen, const ScreenSpace& space) {
    const auto area = pixelArea(screen, space);
    if (!area) return;
    std::unique_ptr<ScreenCapture> capture = makeCapture_ ? makeCapture_() : nullptr;
    if (!capture) {
        if (Log::enabled()) Log::print("screen fps: could not start (no screen capture)");
        return;
    }
    ScreenCapture::Request request;
    request.area = *area;
    request.interval = 1.0 / 240;
    request.queue = "orvane.screen-fps";
    request.pixels = false;
    const auto failure = capture->start(request, [this](const CaptureFrame& frame) {
        // Ticks that found no change arrive as idle frames and add nothing.
        if (frame.status != CaptureFrame::Status::complete) return;
        std::lock_guard lock(mutex_);
        count_ += 1;
    });
    if (failure) {
        if (Log::enabled()) Log::print("screen fps: could not start (" + *failure + ")");
        return;
    }
    std::unique_ptr<ScreenCapture> before;
    {
        std::lock_guard lock(mutex_);
        // Swapped only after the new capture has started, so a failed start leaves the earlier one
        // counting.
        before = std::exchange(capture_, std::move(capture));
    }
    if (before) before->stop();
    if (Log::enabled()) Log::print("screen fps: counting on " + screen.name);
}

std::int64_t ScreenFrameCounter::take() {
    std::lock_guard lock(mutex_);
    // Read and zeroed under one lock, so no frame is lost or counted twice between takes.
    return std::exchange(count_, 0);
}

}  // namespace orvane
