/*
 * Holds the drawing paths of the layer canvas to the pixels of a reference. The first test gives
 * the same random rows to the row kernels and to a QPainter and demands equal images. The second
 * fills an emulated desk with overlapping windows, adds hand-made layers to the root of its
 * overlay, and compares one whole draw of that tree with a draw split into bands, on one thread
 * and on four. The random input comes from set seeds, so a failing run can be repeated.
 */
#include "platform/layers/layer_canvas.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <random>

#include "app/stage/emulated_desk.h"
#include "app/stage/emulated_window.h"
#include "platform/layers/layer_tree.h"
#include "platform/pixels/pixel_buffer.h"
#include "stage_window_fakes.h"

namespace orvane {
namespace {

// Premultiplied pixels with every kind of alpha: none, full and in between.
QImage randomPixels(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int kind = static_cast<int>(rng() % 4);
            // About a quarter of the pixels are clear and a quarter opaque; the rest take an alpha
            // from 0 to 255, so both extremes and the general blend come up in each image.
            const std::uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256;
            // A premultiplied channel may not exceed its alpha: with alpha 100 the remainder by
            // 101 gives 0 to 100.
            auto channel = [&] { return a == 0 ? 0u : static_cast<std::uint32_t>(rng() % (a + 1)); };
            row[x] = (a << 24) | (channel() << 16) | (channel() << 8) | channel();
        }
    }
    return img;
}

TEST(LayerCanvas, RowKernelsMatchTheRasterEngine) {
    // The width of 67 leaves three pixels over after groups of 4, 8 or 16, so the tail of a row is
    // compared too.
    const QImage src = randomPixels(67, 9, 1), dst = randomPixels(67, 9, 2);

    QImage byPainter = dst.copy();
    {
        QPainter p(&byPainter);
        p.drawImage(0, 0, src);
    }
    QImage byRows = dst.copy();
    for (int y = 0; y < dst.height(); ++y)
        pixelRows::blend(reinterpret_cast<std::uint32_t*>(byRows.scanLine(y)),
                         reinterpret_cast<const std::uint32_t*>(src.constScanLine(y)), dst.width());
    EXPECT_EQ(byRows, byPainter);

    for (const QColor& c : {QColor(255, 255, 255, 38), QColor(20, 200, 90, 200), QColor(1, 2, 3, 1),
                            QColor(250, 10, 128, 254)}) {
        QImage painted = dst.copy();
        {
            QPainter p(&painted);
            p.fillRect(QRect(0, 0, dst.width(), dst.height()), c);
        }
        QImage rows = dst.copy();
        // The kernel gets a premultiplied colour, worked out at 16 bits a channel and narrowed to
        // 8 at the end. For (1, 2, 3) at alpha 1 the three colour channels come to 0 and just the
        // alpha is left.
        const std::uint32_t colour = qPremultiply(c.rgba64()).toArgb32();
        for (int y = 0; y < dst.height(); ++y)
            pixelRows::blendColour(reinterpret_cast<std::uint32_t*>(rows.scanLine(y)), colour, dst.width());
        EXPECT_EQ(rows, painted) << c.name(QColor::HexArgb).toStdString();
    }
}

PixelBufferRef gradientFrame(int w, int h) {
    PixelBufferRef b = PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(b->row(y));
        // Neighbouring pixels differ, so a picture sampled one pixel off shows up. Values wrap at
        // 256: the pixel at (300, 10) gets red 44, green 10 and blue 2130 & 255 = 82.
        for (int x = 0; x < w; ++x)
            row[x] = 0xff000000u | (std::uint32_t(x & 255) << 16) | (std::uint32_t(y & 255) << 8) |
                     std::uint32_t((x * 7 + y * 3) & 255);
    }
    return b;
}

// The flattened drawing in bands gives exactly the pixels of the painter drawing the tree at
// once: overlapping windows with shadows and titles at fractional places, faded and clear
// windows, and layers only a painter can draw (scaled, masked, a gradient, a nine-slice). A
// turned picture may differ at a pixel or two of its edges, where the last bit of the band's
// shift tips which picture pixel is sampled.
TEST(LayerCanvas, BandedStageMatchesOneDraw) {
    testing::stageApplication();
    EmulatedDesk::Environment env;
    env.screens = [] { return std::vector<DeskScreen>{{Rect(0, 0, 640, 400), 1, "A", std::nullopt}}; };
    env.lookSources = [] { return LayerLook::Sources{}; };
    EmulatedDesk desk(env);
    const PixelBufferRef frame = gradientFrame(640, 400);

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::shared_ptr<EmulatedWindow>> windows;
    for (int i = 0; i < 40; ++i) {
        auto w = desk.makeEmulatedWindow();
        const double ww = 40 + u(rng) * 120, hh = 40 + u(rng) * 90;
        // The origin is drawn from what the size leaves free, so each window lies wholly on the
        // 640 by 400 screen.
        const Rect f(u(rng) * (640 - ww), u(rng) * (400 - hh), ww, hh);
        w->setTitle("motion#" + std::to_string(i + 1));
        WindowChrome chrome;
        chrome.titleBar = i % 5 != 1;
        // The remainders by 5, 9 and 7 mix the variants: window 31 has no title bar, is clear and
        // is faded, all at once.
        chrome.clear = i % 9 == 4;
        w->apply(chrome);
        w->setFrame(f, false);
        w->showOnTop();
        w->setImageContents(frame);
        const Rect c = w->contentRect(f);
        // The shown part is given in fractions of the frame, with y counted from the opposite
        // edge. A content rectangle at x 160 to 320 and y 100 to 200 becomes (0.25, 0.5, 0.25,
        // 0.25).
        w->showImageRect(Rect(c.minX() / 640, (400 - c.maxY()) / 400, c.width() / 640, c.height() / 400));
        if (i % 7 == 3) w->setOpacity(0.55);
        windows.push_back(w);
    }

    const LayerRef root = desk.overlays().front()->root();
    auto turned = Layer::make();
    turned->setFrame(Rect(300.5, 120.25, 90, 60));
    turned->setContents(randomPixels(30, 20, 3));
    turned->setTransform(QTransform::fromScale(1.5, 0.75));
    turned->setBorderWidth(2);
    turned->setBorderColor(QColor(0, 0, 255, 180));
    root->addSublayer(turned);
    auto masked = Layer::make();
    masked->setFrame(Rect(40.3, 30.7, 120, 80));
    masked->setBackgroundColor(QColor(200, 30, 30, 220));
    auto mask = Layer::make();
    mask->setFrame(Rect(10, 10, 60, 50));
    // Just the alpha of a mask counts, so opaque black lets the layer through as white would.
    mask->setBackgroundColor(Qt::black);
    mask->setCornerRadius(20);
    masked->setMask(mask);
    root->addSublayer(masked);
    auto shaded = Layer::make();
    shaded->setFrame(Rect(420, 250, 150, 100));
    shaded->setGradient(LayerGradient{
        LayerGradient::Type::radial, {0.5, 0.5}, {1, 1}, {QColor(255, 255, 0, 200), QColor(0, 0, 0, 0)}, {}});
    shaded->setCornerRadius(14);
    shaded->setMasksToBounds(true);
    root->addSublayer(shaded);
    auto sliced = Layer::make();
    sliced->setFrame(Rect(100.6, 250.2, 170, 90));
    sliced->setContents(randomPixels(24, 24, 4));
    sliced->setContentsCenter(Rect(0.25, 0.25, 0.5, 0.5));
    sliced->setOpacity(0.8);
    root->addSublayer(sliced);

    // Draws both ways afresh on each call, so a change made to the tree between calls is in both
    // images.
    auto differing = [&](int threads) {
        const QImage once = LayerRenderer::renderImage(*root, 640, 400);
        // Starting from noise makes any pixel that the bands skip, or blend over what was there,
        // count as a difference.
        QImage banded = randomPixels(640, 400, 5);
        LayerRenderer::renderBanded(banded, *root, 1, 0, threads, true);
        int n = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) n += banded.pixel(x, y) != once.pixel(x, y);
        return n;
    };
    for (int threads : {1, 4}) EXPECT_EQ(differing(threads), 0) << threads << " threads";
    turned->setTransform(QTransform().rotate(17));
    EXPECT_LE(differing(4), 3);
    for (auto& w : windows) w->hideWindow();
}

}  // namespace
}  // namespace orvane
