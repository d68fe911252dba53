#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/camera/camera_device.h"
#include "platform/pixels/pixel_buffer.h"
#include "platform/pixels/pixel_buffer_pool.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace orvane {

// Turns a camera's MJPEG or YUYV pictures into opaque BGRA buffers from a pool, mirrored on
// request. Used from one thread at a time.
class CameraDeviceDecoder {
public:
    CameraDeviceDecoder();
    ~CameraDeviceDecoder();
    CameraDeviceDecoder(const CameraDeviceDecoder&) = delete;
    CameraDeviceDecoder& operator=(const CameraDeviceDecoder&) = delete;

    // False when the JPEG decoder cannot be had; YUYV needs none.
    bool canDecodeJpeg() const { return jpeg_ != nullptr; }

    // A new picture, or null when the data is damaged or too short for its size.
    PixelBufferRef decode(const CameraPicture& picture, bool mirrored);

private:
    PixelBufferRef convert(const std::uint8_t* const planes[], const int strides[], int pixelFormat,
                           int width, int height, bool fullRange, bool mirrored);

    AVCodecContext* jpeg_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::optional<int> scalerRange_;
    std::vector<std::uint8_t> padded_;
    std::unique_ptr<PixelBufferPool> pool_;
};

}  // namespace orvane
