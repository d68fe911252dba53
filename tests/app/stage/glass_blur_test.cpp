/*
 * Checks the blur behind glass windows on three levels. Worker turns one frame into a blurred copy
 * an eighth of the size; GlassBlur feeds it camera frames, one at a time and within a rate, and
 * delivers results through the main queue; blurred() handles still pictures directly. A fake clock
 * drives the rate, but the worker takes real time, so tests call settle() before they look at a
 * result.
 */
#include "app/stage/glass_blur.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"
#include "platform/pixels/pixel_buffer.h"
#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {
namespace {

// Asks for each row's address separately, so any padding between rows does not matter.
PixelBufferRef filled(int w, int h, std::uint32_t argb) {
    auto b = PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(b->row(y));
        for (int x = 0; x < w; ++x) row[x] = argb;
    }
    return b;
}

TEST(GlassBlurWorker, EighthSizeOutputsAndTooSmallInputs) {
    GlassBlur::Worker worker;
    auto out = worker.blur(filled(1920, 1080, 0xff204080));
    ASSERT_TRUE(out);
    // 1920 / 8 = 240 and 1080 / 8 = 135.
    EXPECT_EQ(out->width(), 240);
    EXPECT_EQ(out->height(), 135);
    // A plain picture stays plain through the mean and the blur.
    const auto* px = reinterpret_cast<const std::uint32_t*>(out->row(60));
    EXPECT_EQ(px[100], 0xff204080u);
    // The pool holds buffers of the output size, not the input size.
    EXPECT_EQ(worker.pool->width(), 240);
    ASSERT_TRUE(worker.blur(filled(640, 480, 0xff000000)));
    EXPECT_EQ(worker.pool->width(), 80) << "a new size remakes the pool";
    // A side under 8 gives no whole output pixel (7 / 8 is 0), so the result is null, whichever
    // side is short.
    EXPECT_FALSE(worker.blur(filled(7, 100, 0xff000000)));
    EXPECT_FALSE(worker.blur(filled(100, 7, 0xff000000)));
    EXPECT_FALSE(worker.blur(nullptr));
    for (int i = 0; i < 5; ++i) worker.blur(filled(64, 64, 0xff000000));
    // The list of recent results is bounded: after all these blurs three remain.
    EXPECT_EQ(worker.recent.size(), 3u);
}

TEST(GlassBlurWorker, BlursEdges) {
    GlassBlur::Worker worker;
    auto in = filled(160, 80, 0xff000000);
    for (int y = 0; y < 80; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(in->row(y));
        // White from x = 80 puts the edge at column 80 / 8 = 10 of a 20 by 10 result.
        for (int x = 80; x < 160; ++x) row[x] = 0xffffffff;
    }
    auto out = worker.blur(in);
    ASSERT_TRUE(out);
    const auto* row = reinterpret_cast<const std::uint32_t*>(out->row(5));
    const int mid = row[9] & 0xff;  // the column left of the edge picks up some white
    EXPECT_GT(mid, 10);
    // On the black side of the edge less than half of the light may arrive. Column 0 is out of the
    // blur's reach and stays black.
    EXPECT_LT(mid, 128);
    EXPECT_EQ(row[0] & 0xff, 0u);
}

// Swaps the shared main queue and puts the previous one back. Declare it after the queue it
// installs, so that it is destroyed first and the shared pointer never outlives its target.
class QueueScope {
public:
    explicit QueueScope(MainQueue* q) : previous_(MainQueue::setShared(q)) {}
    ~QueueScope() { MainQueue::setShared(previous_); }

private:
    MainQueue* previous_;
};

// Waits for the worker's result to come back to the (fake) main queue.
void settle(FakeMainQueue& main, GlassBlur& blur) {
    // Gives up after about 5000 * 2 ms = 10 s without failing; the caller's checks then do. The
    // sleeping is real time and leaves the fake clock alone, so waiting does not use up the rate
    // interval.
    for (int i = 0; i < 5000 && blur.busy(); ++i) {
        main.drain();
        if (blur.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(GlassBlur, RateAndOneAtATime) {
    FakeClock clock(100);
    FakeMainQueue main(clock);
    QueueScope scope(&main);
    // Ten a second means at least 0.1 s between accepted frames.
    GlassBlur blur(clock, 10);
    int delivered = 0;
    blur.setOnCamera([&](const PixelBufferRef& p) {
        ++delivered;
        EXPECT_EQ(p->width(), 8);
    });
    const auto frame = filled(64, 48, 0xff808080);

    blur.blur(frame);
    EXPECT_TRUE(blur.busy());
    blur.blur(frame);  // dropped while busy
    settle(main, blur);
    EXPECT_EQ(delivered, 1);
    ASSERT_TRUE(blur.camera());

    clock.advance(0.05);
    blur.blur(frame);
    EXPECT_FALSE(blur.busy()) << "50 ms after the last accepted frame: dropped";
    // Now 0.1 s after the accepted frame. The one dropped halfway must not have restarted the
    // interval, or this frame would be refused too.
    clock.advance(0.05);
    blur.blur(frame);
    EXPECT_TRUE(blur.busy()) << "100 ms after: accepted";
    settle(main, blur);
    EXPECT_EQ(delivered, 2);

    // A failed blur keeps the previous picture and calls nobody.
    clock.advance(1);
    const auto before = blur.camera();
    // Too small for the worker, which returns null. The clock has moved a full second, so the rate
    // is not what stops it.
    blur.blur(filled(4, 4, 0xff000000));
    settle(main, blur);
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(blur.camera(), before);
}

TEST(GlassBlur, RateRules) {
    // A missing or unreadable value means 10.
    EXPECT_EQ(GlassBlur::rateFrom(nullptr), 10);
    EXPECT_EQ(GlassBlur::rateFrom("x"), 10);
    EXPECT_EQ(GlassBlur::rateFrom("4"), 4);

    FakeClock clock(100);
    FakeMainQueue main(clock);
    QueueScope scope(&main);
    GlassBlur never(clock, 0);
    never.blur(filled(64, 64, 0xff000000));
    EXPECT_FALSE(never.busy()) << "rate 0 never accepts";
    GlassBlur always(clock, -1);
    always.blur(filled(64, 64, 0xff000000));
    EXPECT_TRUE(always.busy());
    settle(main, always);
    // The clock has not moved since the first frame, so any positive rate would refuse this one.
    always.blur(filled(64, 64, 0xff000000));
    EXPECT_TRUE(always.busy()) << "a negative rate accepts whenever idle";
    // Lets the last result arrive before the blur and its queue go out of scope.
    settle(main, always);
}

TEST(GlassBlur, StillPictures) {
    QImage pic(400, 200, QImage::Format_ARGB32_Premultiplied);
    pic.fill(Qt::red);
    const QImage out = GlassBlur::blurred(pic, 6, 0.25);
    EXPECT_EQ(out.size(), QSize(100, 50));
    EXPECT_EQ(out.pixel(50, 25), QColor(Qt::red).rgb());
    EXPECT_TRUE(GlassBlur::blurred(QImage(), 6, 0.25).isNull());
    // 400 * 0.001 is less than one pixel, so there is nothing to draw and the result is a null
    // image.
    EXPECT_TRUE(GlassBlur::blurred(pic, 6, 0.001).isNull());
}

}  // namespace
}  // namespace orvane
