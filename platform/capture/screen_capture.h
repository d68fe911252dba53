#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// A part of the screen in root-window pixels, origin top-left.
struct CaptureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CaptureArea&) const = default;
};

// One frame of a capture. A complete frame lends its pixels for the length of the output call
// only: 32-bit blue, green, red, x, rows top first.
struct CaptureFrame {
    enum class Status { idle, complete };

    Status status = Status::idle;
    // Media-clock seconds of the grab: when it was due on the capture's fixed rate, so a grab
    // that started late keeps its place among the others.
    double time = 0;
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    // Where the image's top-left pixel lies in the asked area: the part of the area off the
    // screen is cut away.
    int offsetX = 0;
    int offsetY = 0;
};

// A stream of grabs of one screen area, on a serial queue of its own. A frame is idle when
// nothing was drawn in the area since the last grab.
class ScreenCapture {
public:
    using Output = std::function<void(const CaptureFrame&)>;

    struct Request {
        CaptureArea area;
        // The X screen whose root is grabbed, by its place in the display's list; none for the
        // display's default one.
        std::optional<int> xScreen;
        // Seconds between grabs.
        double interval = 1.0 / 240;
        // The name of the capture's queue.
        std::string queue = "orvane.capture";
        // False for a capture that only counts changes: a complete frame then carries no
        // pixels and nothing is copied from the screen.
        bool pixels = true;
        // Runs once, on the capture's queue, when the grabs end by themselves (the display
        // went away); no output follows.
        std::function<void(const std::string& reason)> ended;
    };

    virtual ~ScreenCapture() = default;

    // Starts the grabs; `output` runs on the capture's queue. The reason when it cannot start.
    virtual std::optional<std::string> start(const Request& request, Output output) = 0;
    // After it returns `output` is not running and never runs again.
    virtual void stop() = 0;
    // True after a start that failed because the screen's pixels are of a kind that cannot be
    // read: the reason then speaks to the user as it is.
    virtual bool unreadableScreen() const { return false; }

    // Grabs of the X screen through shared memory, told of changes by the damage extension.
    // Screens of 16 and 30 bits a pixel are converted to the frame's 32 bits; a screen of
    // colour maps (8 bits) is refused at the start.
    static std::unique_ptr<ScreenCapture> x11();
};

}  // namespace orvane
