/*
 * Checks the memory layout of pixel buffers, the images that view them and the pool that recycles
 * them. A buffer lives as long as something holds it, be it a shared pointer or a QImage from
 * view(), and the pool hands it out again only when the last of these is gone. The final test puts
 * that rule under load from several threads.
 */
#include "platform/pixels/pixel_buffer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QColorSpace>
#include <QPainter>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {
namespace {

// Rows take 4 bytes a pixel, rounded up to a multiple of 64: 17 pixels need 68 bytes and get 128,
// 100 pixels need 400 and get 448.
TEST(PixelBufferTest, RowsAreAlignedAndStartTransparent) {
    struct Case {
        int width;
        std::size_t stride;
        int height = 3;
    };
    // The last is large enough to be mapped rather than taken from the heap.
    for (const Case c : {Case{1, 64}, Case{16, 64}, Case{17, 128}, Case{100, 448}, Case{320, 1280},
                         Case{1920, 7680, 1080}}) {
        SCOPED_TRACE(c.width);
        auto b = PixelBuffer::create(c.width, c.height);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->bytesPerRow(), c.stride);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->data()) % 64, 0u);
        EXPECT_EQ(b->row(2) - b->data(), static_cast<std::ptrdiff_t>(2 * c.stride));
        b->row(c.height - 1)[c.stride - 1] = 0;  // the last byte is writable
        const std::vector<std::uint8_t> zeros(b->byteCount(), 0);
        EXPECT_EQ(std::memcmp(b->data(), zeros.data(), zeros.size()), 0);
    }
    for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-4, 4}, {PixelBuffer::kMaxSide + 1, 1}}) {
        EXPECT_EQ(PixelBuffer::create(w, h), nullptr) << w << "x" << h;
    }
}

TEST(PixelBufferTest, ColorSpaceNamesRoundTrip) {
    for (ColorSpace c : {ColorSpace::srgb, ColorSpace::displayP3, ColorSpace::linear})
        EXPECT_EQ(parseChoice<ColorSpace>(toString(c)), c);
    EXPECT_EQ(parseChoice<ColorSpace>("sRGB"), std::nullopt);
}

TEST(PixelBufferTest, ViewSharesThePixelsAndKeepsTheBufferAlive) {
    auto b = PixelBuffer::create(5, 4, ColorSpace::displayP3);
    // Five pixels fill 20 bytes of a 64-byte row, so the image has to take its line length from
    // the buffer.
    QImage image = b->view();
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.size(), QSize(5, 4));
    EXPECT_EQ(image.bytesPerLine(), static_cast<qsizetype>(b->bytesPerRow()));
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));

    // Painting on the view lands in the buffer, in BGRA byte order.
    {
        // A QImage that shares its data detaches into a copy when painted on, so this must happen
        // while image is the only one. The scope ends the painter before the pixels are read.
        QPainter p(&image);
        p.fillRect(QRect(1, 2, 1, 1), QColor(255, 0, 0));
    }
    EXPECT_EQ(image.constBits(), b->data());
    // Pixel (1, 2) starts 4 bytes into row 2; opaque red is 0, 0, 255, 255 as blue, green, red,
    // alpha.
    const std::uint8_t* px = b->row(2) + 4;
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0, 0, 255, 255}));

    // The image alone holds the buffer; its copies too.
    std::weak_ptr<PixelBuffer> watch = b;
    b.reset();
    QImage copy = image;
    image = QImage();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(copy.pixelColor(1, 2), QColor(255, 0, 0));
    copy = QImage();
    EXPECT_TRUE(watch.expired());
}

// a and b are buffers 1 and 2; c needs a third because alsoA still holds 1; d gets 1 back; e needs
// a fourth because the view holds 1; f gets 1 once more. That makes the four counted at the end.
TEST(PixelBufferPoolTest, ReusesABufferOnlyAfterItsLastHolderLetGo) {
    PixelBufferPool pool(8, 8);
    auto a = pool.take();
    auto b = pool.take();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->data(), b->data());
    const std::uint8_t* aPixels = a->data();

    // A second holder keeps it out of the pool.
    auto alsoA = a;
    a.reset();
    auto c = pool.take();
    EXPECT_NE(c->data(), aPixels);
    alsoA.reset();

    // So does an image viewing it.
    auto d = pool.take();
    EXPECT_EQ(d->data(), aPixels);
    d->setColorSpace(ColorSpace::linear);
    QImage view = d->view();
    d.reset();
    auto e = pool.take();
    EXPECT_NE(e->data(), aPixels);
    view = QImage();
    auto f = pool.take();
    EXPECT_EQ(f->data(), aPixels);
    EXPECT_EQ(f->colorSpace(), ColorSpace::srgb);  // the pool's tag, not the last holder's
    EXPECT_EQ(pool.bufferCount(), 4u);
}

TEST(PixelBufferPoolTest, CapTrimAndBuffersThatOutliveThePool) {
    auto pool = std::make_unique<PixelBufferPool>(4, 4, ColorSpace::srgb, 2);
    auto a = pool->take();
    auto b = pool->take();
    EXPECT_EQ(pool->take(), nullptr);
    b.reset();
    EXPECT_TRUE(pool->take());  // taken and dropped at once
    EXPECT_EQ(pool->idleCount(), 1u);
    pool->trim();
    EXPECT_EQ(pool->idleCount(), 0u);
    // Of the two buffers, trim() freed the idle one and left the one held by a, which makes room
    // under the cap of 2 for another take.
    EXPECT_EQ(pool->bufferCount(), 1u);
    EXPECT_TRUE(pool->take());

    EXPECT_EQ(PixelBufferPool(0, 4).take(), nullptr);

    pool.reset();
    a->data()[0] = 1;  // still valid memory
    a.reset();         // freed, not returned
}

// Eight threads compete for at most six buffers, so take() may return null and that round is
// skipped. Each thread fills its buffer with its own id, yields, and then looks for other values;
// ids start at 1 so that zeroed memory cannot pass for a thread's mark.
TEST(PixelBufferPoolTest, NeverHandsOneBufferToTwoHoldersAcrossThreads) {
    PixelBufferPool pool(16, 16, ColorSpace::srgb, 6);
    std::atomic<bool> clash{false};
    std::vector<std::thread> threads;
    for (std::uint8_t id = 1; id <= 8; ++id) {
        threads.emplace_back([&, id] {
            for (int i = 0; i < 2000; ++i) {
                auto b = pool.take();
                if (!b) continue;
                std::memset(b->data(), id, b->byteCount());
                std::this_thread::yield();
                const auto* p = b->data();
                // 61 shares no factor with the 64-byte rows, so the samples fall in different
                // columns as well as different rows.
                for (std::size_t k = 0; k < b->byteCount(); k += 61)
                    if (p[k] != id) clash = true;
                // Half the time an image holds it a little longer than the pointer does.
                if (i % 2) {
                    QImage view = b->view();
                    b.reset();
                    std::this_thread::yield();
                    if (view.constBits()[0] != id) clash = true;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(clash);
    EXPECT_LE(pool.bufferCount(), 6u);
}

}  // namespace
}  // namespace orvane
