#include "app/recording/grab_copy.h"

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/capture/screen_capture.h"
#include "platform/layers/band_workers.h"

namespace orvane {

namespace {

constexpr std::uint32_t kOpaque = 0xff000000u;
constexpr std::uint32_t kLanes = 0x00ff00ffu;

// The mean of four pixels, channel by channel, rounded; two channels at a time in 16-bit lanes.
inline std::uint32_t mean(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    const std::uint32_t even = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + 0x00020002u;
    const std::uint32_t odd =
        ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) + ((d >> 8) & kLanes) + 0x00020002u;
    return ((even >> 2) & kLanes) | (((odd >> 2) & kLanes) << 8) | kOpaque;
}

// The copy's threads: a 4K grab is 33 MB to read, more than one core's share of the memory's
// speed moves in a slot. Kept for the process, as the capture's takes come and go.
BandWorkers& copiers() {
    static BandWorkers* workers = new BandWorkers();  // never destroyed: threads may outlive main
    return *workers;
}

// Runs `band(first, end)` over `rows` rows in bands, on this thread and the copiers.
template <typename Band>
void inBands(int rows, const Band& band) {
    constexpr int kBandRows = 32;
    const int bands = (rows + kBandRows - 1) / kBandRows;
    const int helpers = std::min(BandWorkers::usableThreads(4), bands) - 1;
    if (helpers <= 0) {
        band(0, rows);
        return;
    }
    std::atomic<int> next{0};
    copiers().run(helpers, [&] {
        for (int b = next++; b < bands; b = next++) band(b * kBandRows, std::min(rows, (b + 1) * kBandRows));
    });
}

}  // namespace

PixelBufferRef copyGrab(const CaptureFrame& frame, PixelBufferPool& pool) {
    PixelBufferRef out = pool.take();
    if (!out) return nullptr;
    PixelBuffer& to = *out;
    // The asked area is the grab and the part of it off the screen.
    const bool halved =
        frame.offsetX + frame.width == 2 * to.width() && frame.offsetY + frame.height == 2 * to.height();
    const int scale = halved ? 2 : 1;
    // The buffer's pixels whose whole block lies on the grab.
    const int x0 = (frame.offsetX + scale - 1) / scale;
    const int y0 = (frame.offsetY + scale - 1) / scale;
    const int x1 = std::min(to.width(), (frame.offsetX + frame.width) / scale);
    const int y1 = std::min(to.height(), (frame.offsetY + frame.height) / scale);
    // Part of the area lies off the screen: that part is black.
    if (x0 > 0 || y0 > 0 || x1 < to.width() || y1 < to.height()) to.view().fill(Qt::black);
    if (x1 <= x0 || y1 <= y0) return out;
    const auto source = [&](int y) {
        return reinterpret_cast<const std::uint32_t*>(frame.pixels +
                                                      std::size_t(y) * std::size_t(frame.bytesPerRow));
    };
    inBands(y1 - y0, [&](int first, int end) {
        for (int y = y0 + first; y < y0 + end; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(to.row(y));
            const int dx = frame.offsetX;
            if (!halved) {
                const std::uint32_t* from = source(y - frame.offsetY);
                for (int x = x0; x < x1; ++x) row[x] = from[x - dx] | kOpaque;
                continue;
            }
            const std::uint32_t* top = source(2 * y - frame.offsetY);
            const std::uint32_t* bottom = source(2 * y + 1 - frame.offsetY);
            for (int x = x0; x < x1; ++x) {
                const int at = 2 * x - dx;
                row[x] = mean(top[at], top[at + 1], bottom[at], bottom[at + 1]);
            }
        }
    });
    return out;
}

}  // namespace orvane
