#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/capture/screen_capture.h"
#include "platform/screens/screens.h"

namespace orvane {

// Counts the frames a screen really shows: the X server's changes to it, at most one a check
// and up to 240 checks a second, without copying a pixel. A still screen counts nothing.
class ScreenFrameCounter {
public:
    using MakeCapture = std::function<std::unique_ptr<ScreenCapture>()>;

    explicit ScreenFrameCounter(MakeCapture makeCapture = &ScreenCapture::x11);
    ~ScreenFrameCounter();

    ScreenFrameCounter(const ScreenFrameCounter&) = delete;
    ScreenFrameCounter& operator=(const ScreenFrameCounter&) = delete;

    // Starts counting on `screen` (laid out by `space`) and logs how that went. A screen
    // without area is left alone without a word. There is no stop: a started count runs as long
    // as the counter lives.
    void start(const ScreenInfo& screen, const ScreenSpace& space);
    // The frames since the last take.
    std::int64_t take();

    // The screen's whole area in root-window pixels; none when it has no area.
    static std::optional<CaptureArea> pixelArea(const ScreenInfo& screen, const ScreenSpace& space);

private:
    MakeCapture makeCapture_;
    std::mutex mutex_;
    std::int64_t count_ = 0;
    std::unique_ptr<ScreenCapture> capture_;
};

}  // namespace orvane
