/*
 * Holds one request and output under a mutex, and calls the output or `ended` from copies after
 * unlocking, so a callback may call back into the capture without deadlock.
 */
#include "platform/capture/screen_capture_fake.h"

namespace orvane {

std::optional<std::string> FakeScreenCapture::start(const Request& request, Output output) {
    // A failed start leaves an earlier request and output as they were.
    if (failure) return failure;
    std::lock_guard lock(mutex_);
    request_ = request;
    output_ = std::move(output);
    return std::nullopt;
}

void FakeScreenCapture::stop() {
    std::lock_guard lock(mutex_);
    // The request stays, so `request()` still answers after a stop.
    output_ = nullptr;
}

bool FakeScreenCapture::deliver(const CaptureFrame& frame) {
    Output output;
    {
        std::lock_guard lock(mutex_);
        output = output_;
    }
    if (!output) return false;
    output(frame);
    return true;
}

bool FakeScreenCapture::end(const std::string& reason) {
    std::function<void(const std::string&)> ended;
    {
        std::lock_guard lock(mutex_);
        if (!output_) return false;
        // Cleared before `ended` runs: the handler sees `running()` false, and a second `end`
        // returns false.
        output_ = nullptr;
        if (request_) ended = request_->ended;
    }
    if (ended) ended(reason);
    return true;
}

bool FakeScreenCapture::running() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(output_);
}

std::optional<ScreenCapture::Request> FakeScreenCapture::request() const {
    std::lock_guard lock(mutex_);
    return request_;
}

}  // namespace orvane
