/*
 * Turns one camera picture into a BGRA buffer of the same size. Both input kinds end in convert:
 * YUYV data goes there directly, after a length check, while MJPEG data is first copied into a
 * padded buffer and run through the libavcodec decoder. The frame, packet, scaler, padded buffer
 * and pool are kept between calls to save allocations, so each call changes shared state. Damaged
 * or short input yields null and leaves the decoder ready for the next picture.
 */
#include "platform/camera/camera_device_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "platform/log/media_log.h"

namespace orvane {

namespace {

// The JPEG ("J") formats are the plain ones at full range; the scaler wants the range told
// apart from the format.
AVPixelFormat withoutJpegRange(AVPixelFormat f, bool& fullRange) {
    // Sets fullRange for the J formats and otherwise leaves it alone, so a range the caller
    // already read from the frame survives.
    switch (f) {
        case AV_PIX_FMT_YUVJ420P:
            fullRange = true;
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            fullRange = true;
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            fullRange = true;
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            fullRange = true;
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            fullRange = true;
            return AV_PIX_FMT_YUV411P;
        default:
            return f;
    }
}

// Swaps whole 32-bit pixels, which keeps the byte order inside each one. Stopping at width leaves
// any padding at the end of a row out of the picture.
void mirrorRows(PixelBuffer& buffer) {
    for (int y = 0; y < buffer.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer.row(y));
        std::reverse(row, row + buffer.width());
    }
}

}  // namespace

// A non-null jpeg_ also promises that frame_ and packet_ exist, since jpeg_ is freed when either
// is missing. decode relies on this and tests jpeg_ alone.
CameraDeviceDecoder::CameraDeviceDecoder() {
    MediaLog::install();
    if (const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG)) {
        jpeg_ = avcodec_alloc_context3(codec);
        if (jpeg_ && avcodec_open2(jpeg_, codec, nullptr) < 0) avcodec_free_context(&jpeg_);
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) avcodec_free_context(&jpeg_);
}

CameraDeviceDecoder::~CameraDeviceDecoder() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&jpeg_);
}

PixelBufferRef CameraDeviceDecoder::decode(const CameraPicture& picture, bool mirrored) {
    const CameraStreamFormat& f = picture.format;
    if (!picture.data || f.width <= 0 || f.height <= 0) return nullptr;

    if (f.pixelFormat == CameraPixelFormat::yuyv) {
        const std::size_t rowBytes = static_cast<std::size_t>(f.width) * 2;
        // A missing or too small bytesPerLine falls back to the packed width. The last row needs
        // no padding after it: at 640x480 with a stride of 1312, the least accepted is 1312 * 479
        // + 1280 = 629728 bytes.
        const std::size_t stride =
            std::max<std::size_t>(static_cast<std::size_t>(std::max(f.bytesPerLine, 0)), rowBytes);
        // A picture cut short (a damaged transfer) is dropped, not read past its end.
        if (picture.bytesUsed < stride * static_cast<std::size_t>(f.height - 1) + rowBytes) return nullptr;
        const std::uint8_t* planes[4] = {picture.data, nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
        return convert(planes, strides, AV_PIX_FMT_YUYV422, f.width, f.height, false, mirrored);
    }

    if (!jpeg_ || picture.bytesUsed == 0) return nullptr;
    // The decoder may read a little past the data; the device's buffer promises nothing there.
    padded_.resize(picture.bytesUsed + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), picture.data, picture.bytesUsed);
    std::memset(padded_.data() + picture.bytesUsed, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(packet_);
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(std::min<std::size_t>(picture.bytesUsed, INT32_MAX));
    const int sent = avcodec_send_packet(jpeg_, packet_);
    // The packet merely borrowed padded_, which may move when it next grows, so the pointer is
    // dropped on success and failure alike.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return nullptr;
    if (avcodec_receive_frame(jpeg_, frame_) < 0) return nullptr;

    PixelBufferRef out;
    if (frame_->width > 0 && frame_->height > 0 && !(frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
        bool fullRange = frame_->color_range == AVCOL_RANGE_JPEG;
        const AVPixelFormat format = withoutJpegRange(static_cast<AVPixelFormat>(frame_->format), fullRange);
        // The planes are used in place, so the frame must stay referenced until convert has
        // returned.
        const std::uint8_t* planes[4] = {frame_->data[0], frame_->data[1], frame_->data[2], frame_->data[3]};
        const int strides[4] = {frame_->linesize[0], frame_->linesize[1], frame_->linesize[2],
                                frame_->linesize[3]};
        out = convert(planes, strides, format, frame_->width, frame_->height, fullRange, mirrored);
    }
    av_frame_unref(frame_);
    return out;
}

PixelBufferRef CameraDeviceDecoder::convert(const std::uint8_t* const planes[], const int strides[],
                                            int pixelFormat, int width, int height, bool fullRange,
                                            bool mirrored) {
    // The cached scaler is reused while size and source format stay the same.
    SwsContext* scaler =
        sws_getCachedContext(scaler_, width, height, static_cast<AVPixelFormat>(pixelFormat), width, height,
                             AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    if (scaler != scaler_) scalerRange_.reset();
    scaler_ = scaler;
    const int range = fullRange ? 1 : 0;
    // An empty scalerRange_ differs from both 0 and 1, so the first picture always sets the colour
    // details.
    if (scalerRange_ != range) {
        // Camera pictures are BT.601, limited range for YUYV and full range for JPEG.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        // The output is full range (the 1 after the second table). Brightness 0 and 1 << 16, which
        // is 1.0 in 16.16 fixed point, for contrast and saturation leave the picture unadjusted.
        sws_setColorspaceDetails(scaler_, coefficients, range, coefficients, 1, 0, 1 << 16, 1 << 16);
        scalerRange_ = range;
    }

    // A pool serves one picture size, so a change of resolution replaces it.
    if (!pool_ || pool_->width() != width || pool_->height() != height) {
        pool_ = std::make_unique<PixelBufferPool>(width, height);
    }
    PixelBufferRef buffer = pool_->take();
    if (!buffer) return nullptr;
    std::uint8_t* const dst[4] = {buffer->data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {static_cast<int>(buffer->bytesPerRow()), 0, 0, 0};
    // sws_scale returns the number of rows written; fewer than asked means an incomplete picture,
    // which is dropped.
    if (sws_scale(scaler_, planes, strides, 0, height, dst, dstStrides) != height) return nullptr;
    if (mirrored) mirrorRows(*buffer);
    return buffer;
}

}  // namespace orvane
