#pragma once

#include <QImage>
#include <cstdint>

namespace orvane {

// Premultiplied 32-bit BGRA (QImage's ARGB32_Premultiplied; RGB32 counts as opaque) into
// the planes of a transparent take's codec: straight-colour, limited-range BT.709 Y, Cb,
// Cr and alpha of 10 bits, each plane 16-bit little endian, `strides` in bytes. One pass
// over the picture, without the straight-colour copy and the general scaler it replaces.
// The picture and the planes have the same size.
void toYuva444p10(const QImage& picture, std::uint8_t* const planes[4], const int strides[4]);

}  // namespace orvane
