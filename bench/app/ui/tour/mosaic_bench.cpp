// One frame of the tour's live mosaic: the newest 1280×720 picture handed over and the 42 tiles
// painted from it at one pixel per point (target under 3 ms). Beside it, its peer: the same picture
// drawn once, scaled, over the whole band.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "app/sources/frame.h"
#include "app/ui/kit/motion.h"
#include "app/ui/tour/mosaic_view.h"
#include "platform/screens/offscreen_application.h"

namespace orvane {
namespace {

Frame picture() {
    PixelBufferRef b = PixelBuffer::create(1280, 720);
    for (int y = 0; y < 720; ++y) {
        auto* row = reinterpret_cast<quint32*>(b->row(y));
        for (int x = 0; x < 1280; ++x)
            row[x] = 0xff000000u | (x * 255 / 1280) << 16 | (y * 255 / 720) << 8 | 150;
    }
    return Frame(std::move(b));
}

void BM_MosaicFrame(benchmark::State& state) {
    offscreenApplication();
    ReducedMotion::setForTesting(true);
    MosaicView mosaic;
    mosaic.resize(720, 330);
    mosaic.QWidget::show();
    // Let the first tiles finish appearing so every one is drawn in full.
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    const Frame frame = picture();
    QImage band(720, 330, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        mosaic.show(frame);
        band.fill(Qt::black);
        mosaic.render(&band);
        benchmark::DoNotOptimize(band.constBits());
    }
    state.counters["tiles"] = static_cast<double>(mosaic.tilesShown().size());
    ReducedMotion::setForTesting(std::nullopt);
}

void BM_WholePictureOnce(benchmark::State& state) {
    offscreenApplication();
    const Frame frame = picture();
    const QImage view = std::as_const(*frame.pixelBuffer).view();
    QImage band(720, 330, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        band.fill(Qt::black);
        QPainter p(&band);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 720, 330), view, QRectF(0, 66, 1280, 587));
        p.end();
        benchmark::DoNotOptimize(band.constBits());
    }
}

BENCHMARK(BM_MosaicFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholePictureOnce)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvane
