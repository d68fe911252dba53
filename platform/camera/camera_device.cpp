/*
 * Binds the abstract camera layer to its V4L2 implementation, built on first use and then shared.
 */
#include "platform/camera/camera_device.h"

#include "platform/camera/camera_device_v4l2.h"

namespace orvane {

std::shared_ptr<CameraDeviceLayer> CameraDeviceLayer::system() {
    static const std::shared_ptr<CameraDeviceLayer> layer = std::make_shared<V4l2CameraLayer>();
    return layer;
}

}  // namespace orvane
