#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/camera_info.h"
#include "app/model/camera_resolution.h"
#include "platform/camera/camera_device.h"
#include "app/sources/frame_source.h"
#include "app/sources/stop_guard.h"
#include "core/base/result.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {

class CameraDeviceDecoder;

// Why a camera source could not be made or started.
enum class CameraError { accessDenied, noDevice, cannotAddInput, cannotAddOutput };

// The text the user sees.
std::string_view description(CameraError e);

// The live picture: one camera, its pictures turned into BGRA frames of the size the
// resolution setting asks for, mirrored on request and capped in rate when asked to. Frames,
// the stream's start and stop and mirroring changes all run on the serial queue
// "orvane.camera".
class CameraSource final : public FrameSource {
public:
    // One camera as the user sees it.
    using Info = CameraInfo;

    // A camera coming, going or failing, reduced to what the source control needs.
    struct Event {
        enum class Kind { connected, disconnected, failed };

        Kind kind = Kind::connected;
        const void* object = nullptr;         // the source whose stream failed
        std::optional<std::string> deviceID;  // the camera that came or went
        std::optional<std::string> message;   // why the stream failed

        bool operator==(const Event&) const = default;
    };
    using EventHandler = std::function<void(const Event&)>;

    // What a source runs on. The standard one has the system's cameras and clock and the cap
    // of `maximumFrameRate` with the optimisation item `camera30` as it stands now.
    struct Environment {
        std::shared_ptr<CameraDeviceLayer> devices;
        const Clock* clock = nullptr;
        std::optional<double> maximumFrameRate;
        // This source's camera unplugged (`disconnected`) or its stream failing (`failed`), on
        // the camera queue. The stream has ended when it is called.
        EventHandler onEvent;
    };
    static Environment standardEnvironment();

    // Chooses the camera with identifier `id`, else the first whose name contains `name`, else
    // the first camera; fails with `noDevice` when there is none. `automatic` resolution
    // becomes 720p on a weak machine and 1080p otherwise.
    [[nodiscard]] static Result<std::unique_ptr<CameraSource>, CameraError> make(std::optional<std::string> id,
                                                                   std::optional<std::string> name,
                                                                   bool mirrored,
                                                                   CameraResolution resolution);
    [[nodiscard]] static Result<std::unique_ptr<CameraSource>, CameraError> make(std::optional<std::string> id,
                                                                   std::optional<std::string> name,
                                                                   bool mirrored, CameraResolution resolution,
                                                                   Environment environment);

    ~CameraSource() override;
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    std::string name() const override;
    // Opens the camera (EACCES is `accessDenied`), sets its format and rate and starts the
    // stream, unless `stop` came first. Other failures of the device give its own description.
    Result<Unit, SourceError> start(OnFrame onFrame) override;
    // Returns at once; the stream ends on the camera queue after frames already under way.
    void stop() override;

    // Applies on the camera queue, from the next frame on.
    void setMirrored(bool mirrored);

    // True for an event about this source's stream, or about its camera.
    bool owns(const Event& event) const;

    const CameraDeviceInfo& device() const { return device_; }
    CameraResolution resolution() const { return resolution_; }

    // The cameras to choose from, in the device layer's order.
    static std::vector<Info> cameras();
    static std::vector<Info> cameras(CameraDeviceLayer& devices);
    static std::string icon(const CameraDeviceInfo& device);

    // Reports cameras plugged in and out on the device layer's thread until the watch is gone;
    // the handler must not destroy the watch itself.
    [[nodiscard]] static std::unique_ptr<CameraDeviceWatch> watchDevices(EventHandler handler);
    [[nodiscard]] static std::unique_ptr<CameraDeviceWatch> watchDevices(CameraDeviceLayer& devices, EventHandler handler);

    // The frame-rate cap: ORVANE_CAMERA_FPS when it reads as a number (none unless above 0),
    // else 30 when the optimisation item `camera30` is on (`camera30` is whether the switches
    // are enabled and the item is on), else none. An unreadable variable counts as unset.
    static std::optional<double> maximumFrameRate(bool camera30);
    static std::optional<double> maximumFrameRate(const char* variable, bool camera30);

    // Whether a device name contains `text`, ignoring case.
    static bool nameMatches(std::string_view name, std::string_view text);
    // The index in `devices` of the camera `make` would choose.
    static std::optional<std::size_t> chooseDevice(const std::vector<CameraDeviceInfo>& devices,
                                                   const std::optional<std::string>& id,
                                                   const std::optional<std::string>& name);
    static CameraResolution resolved(CameraResolution resolution, bool weakMachine);
    // The format for a resolution: 1280×720 for `hd720`; 1920×1080, else 1280×720 for
    // `hd1080`; else the largest size. MJPEG is preferred above 640×480 and YUYV up to it.
    static std::optional<CameraFormat> chooseFormat(const std::vector<CameraFormat>& formats,
                                                    CameraResolution resolution);

    // How a cap is met: on the device when a rate of the format holds the cap, else by
    // dropping frames; nothing when the format never runs faster than about the cap.
    struct FrameRatePlan {
        std::optional<int> deviceRate;  // whole frames a second to ask the device for
        bool dropFrames = false;
        double formatAllows = 0;  // the format's fastest rate

        bool operator==(const FrameRatePlan&) const = default;
    };
    static FrameRatePlan planFrameRate(std::optional<double> cap, const std::vector<FrameRateRange>& rates);

    // Lets frames through at no more than `maximumRate` a second on average, tolerating
    // frames that come a little early.
    class FrameGate {
    public:
        explicit FrameGate(double maximumRate);
        bool admit(double now);

    private:
        double interval_;
        std::optional<double> next_;
    };

private:
    CameraSource(CameraDeviceInfo device, bool mirrored, CameraResolution resolution,
                 Environment environment);

    // Steps on the camera queue.
    void readNext();
    void handle(const CameraPicture& picture);
    void streamEnded(const CameraDeviceError& error);
    void closeStream();

    // Before the stream starts: sets the device's rate or arms `gate_` (returned).
    std::optional<FrameGate> limitFrameRate(CameraDevice& camera, const CameraFormat& format) const;

    const CameraDeviceInfo device_;
    const CameraResolution resolution_;
    const Environment environment_;
    StopGuard stopGuard_;
    std::atomic<bool> started_{false};

    // Owned by the camera queue once the stream runs.
    bool mirrored_;
    OnFrame onFrame_;
    std::unique_ptr<CameraDevice> stream_;
    std::unique_ptr<CameraDeviceDecoder> decoder_;
    std::optional<FrameGate> gate_;

    SerialQueue queue_;  // last: stopped first, while everything its work touches still lives
};

}  // namespace orvane
