#include "platform/pixels/pixel_buffer.h"

#include <sys/mman.h>

#include <QColorSpace>
#include <cstring>
#include <new>

namespace orvane {

namespace {

QColorSpace qtColorSpace(ColorSpace c) {
    switch (c) {
        case ColorSpace::srgb:
            return QColorSpace(QColorSpace::SRgb);
        case ColorSpace::displayP3:
            return QColorSpace(QColorSpace::DisplayP3);
        case ColorSpace::linear:
            return QColorSpace(QColorSpace::SRgbLinear);
    }
    return QColorSpace(QColorSpace::SRgb);
}

void releaseView(void* info) { delete static_cast<std::shared_ptr<const PixelBuffer>*>(info); }

// Large pictures are mapped from the kernel and unmapped when freed. Through malloc, a freed
// one would stay with the process (glibc raises its mapping threshold after the first such
// free), so resident memory would keep the most pictures ever held at once.
constexpr std::size_t kMappedBytes = std::size_t{1} << 20;

bool mapped(std::size_t bytes) { return bytes >= kMappedBytes; }

}  // namespace

PixelBuffer::PixelBuffer(int width, int height, std::size_t bytesPerRow, ColorSpace colorSpace,
                         std::uint8_t* data)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), colorSpace_(colorSpace), data_(data) {}

PixelBuffer::~PixelBuffer() {
    if (mapped(byteCount()))
        munmap(data_, byteCount());
    else
        ::operator delete (data_, std::align_val_t{kRowAlignment});
}

PixelBuffer* PixelBuffer::allocate(int width, int height, ColorSpace colorSpace) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
    const std::size_t stride =
        (static_cast<std::size_t>(width) * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    std::uint8_t* data = nullptr;
    if (mapped(bytes)) {
        // Page aligned and zeroed by the kernel.
        void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return nullptr;
        // A fresh picture is written whole at once (a grab, a composed frame): in large pages
        // that costs a few faults instead of one for every 4 KiB, which under a busy machine
        // (and in virtual machines most) was a good part of a frame's time.
        ::madvise(pages, bytes, MADV_HUGEPAGE);
        data = static_cast<std::uint8_t*>(pages);
    } else {
        data =
            static_cast<std::uint8_t*>(::operator new (bytes, std::align_val_t{kRowAlignment}, std::nothrow));
        if (!data) return nullptr;
        std::memset(data, 0, bytes);
    }
    return new PixelBuffer(width, height, stride, colorSpace, data);
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, ColorSpace colorSpace) {
    return std::shared_ptr<PixelBuffer>(allocate(width, height, colorSpace));
}

QImage PixelBuffer::view() {
    QImage image(data_, width_, height_, static_cast<qsizetype>(bytesPerRow_),
                 QImage::Format_ARGB32_Premultiplied, releaseView,
                 new std::shared_ptr<const PixelBuffer>(shared_from_this()));
    image.setColorSpace(qtColorSpace(colorSpace_));
    return image;
}

QImage PixelBuffer::view() const {
    QImage image(static_cast<const uchar*>(data_), width_, height_, static_cast<qsizetype>(bytesPerRow_),
                 QImage::Format_ARGB32_Premultiplied, releaseView,
                 new std::shared_ptr<const PixelBuffer>(shared_from_this()));
    image.setColorSpace(qtColorSpace(colorSpace_));
    return image;
}

}  // namespace orvane
