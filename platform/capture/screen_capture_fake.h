#pragma once

#include <mutex>

#include "platform/capture/screen_capture.h"

namespace orvane {

// A capture that hands out only the frames it is given, on the caller's thread.
class FakeScreenCapture final : public ScreenCapture {
public:
    // When set, `start` fails with this reason.
    std::optional<std::string> failure;

    std::optional<std::string> start(const Request& request, Output output) override;
    void stop() override;

    // Passes the frame to the output while started; false otherwise.
    bool deliver(const CaptureFrame& frame);
    bool running() const;
    // Ends the grabs as a lost display would: the `ended` handler runs with `reason` and no
    // output follows. False when not started.
    bool end(const std::string& reason);
    std::optional<Request> request() const;

private:
    mutable std::mutex mutex_;
    std::optional<Request> request_;
    Output output_;
};

}  // namespace orvane
