#include "app/sources/half_frame_pool.h"

#include <opencv2/imgproc.hpp>

namespace orvane {

HalfFramePool::Size HalfFramePool::halfSize(int width, int height) {
    return {width < 4 ? 2 : width / 2, height < 4 ? 2 : height / 2};
}

PixelBufferRef HalfFramePool::take(int width, int height, ColorSpace colorSpace) {
    if (width < 1 || height < 1) return nullptr;
    const Size half = halfSize(width, height);
    if (!pool_ || pool_->width() != half.width || pool_->height() != half.height)
        pool_ = std::make_unique<PixelBufferPool>(half.width, half.height);
    PixelBufferRef buffer = pool_->take();
    if (buffer) buffer->setColorSpace(colorSpace);
    return buffer;
}

Frame HalfFramePool::halve(const Frame& frame) {
    if (!frame) return {};
    const PixelBuffer& source = *frame.pixelBuffer;
    PixelBufferRef half = take(source.width(), source.height(), source.colorSpace());
    if (!half) return {};
    // OpenCV only reads through the source header; the cast does not lead to a write.
    const cv::Mat from(source.height(), source.width(), CV_8UC4, const_cast<std::uint8_t*>(source.data()),
                       source.bytesPerRow());
    cv::Mat to(half->height(), half->width(), CV_8UC4, half->data(), half->bytesPerRow());
    cv::resize(from, to, to.size(), 0, 0, cv::INTER_LINEAR);
    // The destination header must still point at the pooled buffer, not at a new allocation.
    if (to.data != half->data()) return {};
    return Frame(std::move(half));
}

}  // namespace orvane
