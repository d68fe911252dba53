#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"
#include "core/base/result.h"

namespace orvane {

// The pixel formats the camera source can turn into BGRA; devices offering neither are not used.
enum class CameraPixelFormat { mjpeg, yuyv };

template <>
struct Choice<CameraPixelFormat> {
    using F = CameraPixelFormat;
    static constexpr std::array<ChoiceCase<F>, 2> cases{{{F::mjpeg, "mjpeg"}, {F::yuyv, "yuyv"}}};
};

// Frames a second the device can deliver in one format: a single rate has minimum == maximum.
struct FrameRateRange {
    double minimum = 0;
    double maximum = 0;

    bool operator==(const FrameRateRange&) const = default;
};

struct CameraFormat {
    CameraPixelFormat pixelFormat = CameraPixelFormat::yuyv;
    int width = 0;
    int height = 0;
    std::vector<FrameRateRange> frameRates;  // in the device's order; empty when it does not say

    bool operator==(const CameraFormat&) const = default;
};

// One camera node as the device layer finds it.
struct CameraDeviceInfo {
    std::string id;    // stays the same across replugging and renumbering of the device nodes
    std::string name;  // what the device calls itself
    std::string path;  // what `open` opens
    bool builtIn = false;

    bool operator==(const CameraDeviceInfo&) const = default;
};

enum class CameraDeviceErrorKind {
    accessDenied,  // no permission to open the node
    gone,          // the device was unplugged
    unsupported,   // the device refused a format or a setting
    failed,        // anything else
};

struct CameraDeviceError {
    CameraDeviceErrorKind kind = CameraDeviceErrorKind::failed;
    std::string message;  // the system's own description, for the user and the log

    bool operator==(const CameraDeviceError&) const = default;
};

// The format the device actually took, which may differ in size from the one asked for.
struct CameraStreamFormat {
    CameraPixelFormat pixelFormat = CameraPixelFormat::yuyv;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;

    bool operator==(const CameraStreamFormat&) const = default;
};

// One captured picture, valid only while the reader's callback runs.
struct CameraPicture {
    CameraStreamFormat format;
    const std::uint8_t* data = nullptr;
    std::size_t bytesUsed = 0;  // how much of the buffer this picture filled
};

// One opened camera node. Used from one thread at a time.
class CameraDevice {
public:
    using PictureHandler = std::function<void(const CameraPicture&)>;

    virtual ~CameraDevice() = default;

    // The MJPEG and YUYV formats the device offers, each size with its frame rates.
    virtual Result<std::vector<CameraFormat>, CameraDeviceError> formats() = 0;
    virtual Result<CameraStreamFormat, CameraDeviceError> setFormat(CameraPixelFormat pixelFormat, int width,
                                                                    int height) = 0;
    // Asks for at most `framesPerSecond` (a whole number) and gives the rate the device took.
    virtual Result<double, CameraDeviceError> setFrameRate(int framesPerSecond) = 0;
    virtual Result<Unit, CameraDeviceError> startStreaming() = 0;
    // Waits up to `timeoutSeconds` for the next picture and hands it to `handler` before the
    // buffer goes back to the device. True when a picture was handed over; false on a time-out
    // or a picture the device marked as damaged.
    virtual Result<bool, CameraDeviceError> readFrame(double timeoutSeconds,
                                                      const PictureHandler& handler) = 0;
    virtual void stopStreaming() = 0;
};

struct CameraHotplug {
    enum class Kind { added, removed };

    Kind kind = Kind::added;
    CameraDeviceInfo device;

    bool operator==(const CameraHotplug&) const = default;
};

// A running watch for cameras coming and going; destroying it ends the watch.
class CameraDeviceWatch {
public:
    virtual ~CameraDeviceWatch() = default;
};

// Where cameras come from: the system's video devices, or a fake in tests.
class CameraDeviceLayer {
public:
    using HotplugHandler = std::function<void(const CameraHotplug&)>;

    virtual ~CameraDeviceLayer() = default;

    // The capture-capable cameras now present, in a stable order.
    virtual std::vector<CameraDeviceInfo> devices() = 0;
    [[nodiscard]] virtual Result<std::unique_ptr<CameraDevice>, CameraDeviceError> open(const CameraDeviceInfo& device) = 0;
    // Calls `handler` on the layer's own thread for each camera added or removed from now on.
    [[nodiscard]] virtual std::unique_ptr<CameraDeviceWatch> watch(HotplugHandler handler) = 0;

    // The system's cameras (V4L2 with udev); lives for the whole process.
    static std::shared_ptr<CameraDeviceLayer> system();
};

}  // namespace orvane
