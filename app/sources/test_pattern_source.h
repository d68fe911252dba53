#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

#include "app/sources/frame_source.h"
#include "app/sources/stop_guard.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/timer_source.h"
#include "platform/pixels/pixel_buffer.h"

namespace orvane {

// A generated moving picture, so that the whole frame path runs without a camera: a gradient
// with a labelled 120-pixel grid and a disc on a Lissajous path carrying the frame number.
// With `frameNumbersInCells` every cell also shows the number, so a recording or a window can
// be matched to the exact source frame.
class TestPatternSource final : public FrameSource {
public:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;
    static constexpr double kInterval = 0.033;

    explicit TestPatternSource(bool frameNumbersInCells = false);
    ~TestPatternSource() override;
    TestPatternSource(const TestPatternSource&) = delete;
    TestPatternSource& operator=(const TestPatternSource&) = delete;

    std::string name() const override;
    // Never fails; the first picture follows at once, then one every 33 ms on
    // "orvane.test-pattern".
    Result<Unit, SourceError> start(OnFrame onFrame) override;
    void stop() override;

    bool frameNumbersInCells() const { return frameNumbersInCells_; }

    // Draws the picture numbered `frameIndex` into `buffer`, which must be 1920×1080; false
    // for any other size. Text needs the process's QGuiApplication; without one the picture is
    // drawn without its texts.
    static bool draw(PixelBuffer& buffer, std::int64_t frameIndex, bool frameNumbersInCells);
    // Draws pictures the same way one after another, the still part of the picture made once.
    class Drawer {
    public:
        explicit Drawer(bool frameNumbersInCells);
        bool draw(PixelBuffer& buffer, std::int64_t frameIndex);

    private:
        bool frameNumbersInCells_;
        QImage base_;
    };

    // Where the disc's centre is in the picture numbered `frameIndex`.
    static double discX(std::int64_t frameIndex);
    static double discY(std::int64_t frameIndex);

private:
    struct State;

    const bool frameNumbersInCells_;
    std::shared_ptr<State> state_;
    SerialQueue queue_;
    StopGuard stopGuard_;
    std::unique_ptr<TimerSource> timer_;
};

}  // namespace orvane
