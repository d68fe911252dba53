#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/camera/camera_device.h"

namespace orvane {

// The system's cameras: video4linux capture nodes found and watched through udev, opened
// with memory-mapped streaming.
class V4l2CameraLayer final : public CameraDeviceLayer {
public:
    std::vector<CameraDeviceInfo> devices() override;
    [[nodiscard]] Result<std::unique_ptr<CameraDevice>, CameraDeviceError> open(const CameraDeviceInfo& device) override;
    [[nodiscard]] std::unique_ptr<CameraDeviceWatch> watch(HotplugHandler handler) override;

    // What may name one node, best first; empty texts are missing.
    struct IdCandidates {
        std::string byId;     // the /dev/v4l/by-id link: the same on any port, but shared by twins
        std::string byPath;   // the /dev/v4l/by-path link: the same on the same port
        std::string busInfo;  // the driver's bus address with the node's index
        std::string node;     // /dev/videoN, which changes with plugging order
    };
    // One identifier per node: the by-id link unless another node claims the same one (two
    // cameras of one model without serial numbers), else the by-path link, the bus address or
    // the node.
    static std::vector<std::string> stableIds(const std::vector<IdCandidates>& nodes);

    // The sizes worth offering from a stepwise or continuous size range: the preset sizes and
    // 640×480 where they fit the range and its steps, and the largest size.
    struct SizeRange {
        int minWidth = 0, maxWidth = 0, stepWidth = 1;
        int minHeight = 0, maxHeight = 0, stepHeight = 1;
    };
    static std::vector<std::pair<int, int>> sizesIn(const SizeRange& range);
};

}  // namespace orvane
