#include "app/sources/half_frame_pool.h"

#include "app/sources/vision_kit.h"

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
    // The first frames come while the program is starting: they go without a half copy rather
    // than wait for the vision module there.
    VisionKit* kit = VisionKit::openedInBackground();
    if (!kit) return {};
    // Only read through: the cast does not lead to a write.
    const VisionKit::Picture from{const_cast<std::uint8_t*>(source.data()), source.width(), source.height(),
                                  source.bytesPerRow()};
    const VisionKit::Picture to{half->data(), half->width(), half->height(), half->bytesPerRow()};
    if (!kit->resize(from, to, 4, VisionResize::linear)) return {};
    return Frame(std::move(half));
}

}  // namespace orvane
