#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/camera_device.h"

namespace orvane {

// Cameras that exist only in memory, for tests: cameras are plugged in and out by hand and
// are fed the pictures a test makes. Safe from any thread.
class FakeCameraLayer final : public CameraDeviceLayer {
public:
    struct Camera {
        CameraDeviceInfo info;
        std::vector<CameraFormat> formats;
        std::optional<CameraDeviceError> openError;
        std::optional<CameraDeviceError> formatError;
        std::optional<CameraDeviceError> frameRateError;
        std::optional<double> takenFrameRate;  // what the device runs at when asked; none: as asked
        std::optional<CameraDeviceError> streamError;
    };

    // What happened to one camera so far.
    struct Record {
        int opens = 0;
        int openDevices = 0;  // opened and not yet closed
        int streamStarts = 0;
        bool streaming = false;
        std::optional<CameraStreamFormat> format;
        std::optional<int> frameRateAsked;
        int picturesRead = 0;  // handed to the reader, damaged ones included
    };

    FakeCameraLayer();
    ~FakeCameraLayer() override;

    std::vector<CameraDeviceInfo> devices() override;
    [[nodiscard]] Result<std::unique_ptr<CameraDevice>, CameraDeviceError> open(const CameraDeviceInfo& device) override;
    // Handlers run on the thread that plugs or unplugs.
    [[nodiscard]] std::unique_ptr<CameraDeviceWatch> watch(HotplugHandler handler) override;

    // Plugs a camera in (listed last) and tells the watchers.
    void add(Camera camera);
    // Unplugs it: watchers are told, and an opened device fails its next read as gone.
    void remove(const std::string& id);

    // Feeds one picture of the format the device was set to (or `format` when given).
    void push(const std::string& id, std::vector<std::uint8_t> bytes,
              std::optional<CameraStreamFormat> format = std::nullopt);
    // While held, every open waits, as a slow camera keeps its opener waiting.
    void holdOpens(bool held);
    // The next read of the camera fails with `error`.
    void failNext(const std::string& id, CameraDeviceError error);

    Record record(const std::string& id) const;
    // Waits until `count` pictures of the camera were read, or about `seconds` passed.
    bool waitForReads(const std::string& id, int count, double seconds = 5.0) const;
    // Waits until the camera has no opened device left.
    bool waitForClose(const std::string& id, double seconds = 5.0) const;

private:
    struct State;
    class Device;
    class Watch;

    std::shared_ptr<State> state_;
};

}  // namespace orvane
