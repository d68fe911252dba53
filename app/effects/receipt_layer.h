#pragma once

#include <QImage>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/effects/texture_set.h"
#include "app/model/dither_settings.h"
#include "core/base/geometry.h"

namespace orvane {

// What the receipt prints besides the photo, drawn on the CPU: the ink mask (white where text
// or the QR code is printed) and the paper-only mask (0 inside the photo area, white
// elsewhere), both one byte per pixel at the picture's size. They are redrawn only when
// their key changes, which, because the printed time has seconds, is once a second.
class ReceiptLayer {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct Layout {
        Rect photo;
        std::vector<Rect> columns;
    };

    // The two masks as 8-bit grey images (rows top down).
    struct Bitmaps {
        QImage ink;
        QImage paperOnly;
    };

    // Processing queue (the engine's context current). The r8 textures of the masks, remade
    // when the key changes; none when a texture cannot be made.
    std::optional<std::pair<const Texture*, const Texture*>> masks(int width, int height,
                                                                   const ReceiptSettings& settings,
                                                                   TimePoint now);

    // Photo rectangle and text columns in pixels, origin top left; `unit` is the height / 1080.
    static Layout layout(ReceiptSettings::Layout choice, Size size, double unit);
    static std::vector<QString> headerLines(TimePoint date);
    static std::vector<QString> itemLines();
    static std::vector<QString> captionLines();
    // "dd.MM.yyyy   HH:mm:ss" in local time.
    static QString timeStamp(TimePoint date);
    // What the masks depend on, e.g. "1920x1080 receipt true false 01.02.2025   10:20:30".
    static std::string keyFor(int width, int height, const ReceiptSettings& settings, TimePoint now);

    // Both masks drawn for these inputs, without touching the GPU.
    Bitmaps draw(int width, int height, const ReceiptSettings& settings, TimePoint now);
    // White modules on black, one pixel per module; null when it cannot be made (tried again
    // next time).
    QImage qrCode();

    const std::string& key() const { return key_; }
    // How many times the masks were drawn and uploaded.
    int builds() const { return builds_; }

private:
    Texture ink_;
    Texture paperOnly_;
    std::string key_;
    QImage qr_;
    int builds_ = 0;
};

}  // namespace orvane
