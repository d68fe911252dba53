// A transparent take's colour conversion at 1920 x 1080: premultiplied BGRA into the planes of
// ProRes 4444 (10-bit Y, Cb, Cr, alpha), our one pass beside FFmpeg's general scaler (after
// un-premultiplying, as the writer did before). Pictures are mostly clear with opaque windows
// and soft edges, as a transparent take's are. The CPU time per frame is the figure (the
// wall time follows what else the machine runs).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

#include "app/recording/alpha_pixels.h"

namespace orvane {
namespace {

QImage stagePicture() {
    QImage picture(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    for (int n = 0; n < 6; ++n) {
        const QRect place(100 + (n % 3) * 600, 120 + (n / 3) * 450, 480, 320);
        for (int grow = 12; grow > 0; grow -= 3)
            p.fillRect(place.adjusted(-grow, -grow, grow, grow), QColor(0, 0, 0, 12));
        for (int y = 0; y < place.height(); y += 8)
            p.fillRect(place.x(), place.y() + y, place.width(), 8,
                       QColor::fromHsv((y + n * 40) % 360, 200, 220));
    }
    return picture;
}

struct Planes {
    std::vector<std::uint16_t> data[4];
    std::uint8_t* pointers[4];
    int strides[4];
    Planes() {
        for (int i = 0; i < 4; ++i) {
            data[i].assign(std::size_t{1920} * 1080, 0);
            pointers[i] = reinterpret_cast<std::uint8_t*>(data[i].data());
            strides[i] = 1920 * 2;
        }
    }
};

void BM_ConvertAlpha(benchmark::State& state) {
    const QImage picture = stagePicture();
    Planes planes;
    for (auto _ : state) {
        toYuva444p10(picture, planes.pointers, planes.strides);
        benchmark::DoNotOptimize(planes.data[0].data());
    }
}

void BM_ConvertAlphaSwscale(benchmark::State& state) {
    const QImage picture = stagePicture();
    Planes planes;
    SwsContext* sws = sws_getContext(1920, 1080, AV_PIX_FMT_BGRA, 1920, 1080, AV_PIX_FMT_YUVA444P10LE,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
    for (auto _ : state) {
        const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
        const std::uint8_t* src[4] = {straight.constBits(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {static_cast<int>(straight.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, 1080, planes.pointers, planes.strides);
        benchmark::DoNotOptimize(planes.data[0].data());
    }
    sws_freeContext(sws);
}

BENCHMARK(BM_ConvertAlpha)->Name("BM_Convert/yuva444p10/1920x1080")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAlphaSwscale)
    ->Name("BM_Convert/yuva444p10_swscale/1920x1080")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
