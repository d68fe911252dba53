#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/base/choice.h"

namespace orvane {

// What the pixel values mean; a tag only, nothing converts on its own.
enum class ColorSpace { srgb, displayP3, linear };

template <>
struct Choice<ColorSpace> {
    using C = ColorSpace;
    static constexpr std::array<ChoiceCase<C>, 3> cases{{
        {C::srgb, "srgb"},
        {C::displayP3, "displayP3"},
        {C::linear, "linear"},
    }};
};

// Pixels in BGRA byte order with premultiplied alpha (one little-endian 0xAARRGGBB word per
// pixel), rows `bytesPerRow` apart. Shared by `std::shared_ptr`; reading and writing the
// pixels is not synchronised: holders agree on who writes when.
class PixelBuffer : public std::enable_shared_from_this<PixelBuffer> {
public:
    static constexpr int kMaxSide = 16384;
    static constexpr std::size_t kRowAlignment = 64;

    // A zeroed (transparent black) buffer; null for sides outside 1...kMaxSide.
    [[nodiscard]] static std::shared_ptr<PixelBuffer> create(int width, int height,
                                               ColorSpace colorSpace = ColorSpace::srgb);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t byteCount() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }
    ColorSpace colorSpace() const { return colorSpace_; }
    void setColorSpace(ColorSpace c) { colorSpace_ = c; }

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::uint8_t* row(int y) { return data_ + bytesPerRow_ * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const { return data_ + bytesPerRow_ * static_cast<std::size_t>(y); }

    // The pixels as a Format_ARGB32_Premultiplied image without copying; the image keeps this
    // buffer alive until it and every copy of it are gone. Painting on the writable view draws
    // into the buffer. Requires the buffer to be owned by a shared_ptr.
    QImage view();
    QImage view() const;

private:
    friend class PixelBufferPool;
    PixelBuffer(int width, int height, std::size_t bytesPerRow, ColorSpace colorSpace, std::uint8_t* data);
    // The unowned buffer behind `create`; the pool wraps it with its own deleter.
    static PixelBuffer* allocate(int width, int height, ColorSpace colorSpace);

    int width_;
    int height_;
    std::size_t bytesPerRow_;
    ColorSpace colorSpace_;
    std::uint8_t* data_;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

}  // namespace orvane
