#include "app/desktop/desktop_wallpaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"

namespace orvane {
namespace {

// A desktop whose settings answer only when the test lets them.
struct SlowDesktop {
    std::mutex mutex;
    std::condition_variable opened;
    bool answering = false;
    QColor colour = Qt::red;
    std::atomic<int> reads{0};

    DesktopWallpaper::Reader reader() {
        return [this](const ScreenInfo&) {
            return [this]() -> std::optional<Wallpaper::Picture> {
                std::unique_lock lock(mutex);
                opened.wait(lock, [this] { return answering; });
                reads += 1;
                QImage image(8, 8, QImage::Format_RGB32);
                image.fill(colour);
                return Wallpaper::Picture{image, {Wallpaper::Gravity::center, colour}};
            };
        };
    }
    void answer(bool on) {
        std::lock_guard lock(mutex);
        answering = on;
        opened.notify_all();
    }
};

class DesktopWallpaperTest : public ::testing::Test {
protected:
    void SetUp() override { before_ = MainQueue::setShared(&queue); }
    void TearDown() override { MainQueue::setShared(before_); }

    // Runs the main queue until `done`, or fails after a few seconds.
    template <class F>
    bool until(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            queue.drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    FakeClock clock;
    FakeMainQueue queue{clock};
    SlowDesktop desktop;
    ScreenInfo screen{};

private:
    MainQueue* before_ = nullptr;
};

// The main thread gets what is known at once, never waits for the settings, and hears when a
// read found a new picture; a change on the desktop shows at the next ask after the read.
TEST_F(DesktopWallpaperTest, TheMainThreadNeverWaitsAndTheWallpaperStaysCurrent) {
    DesktopWallpaper wallpaper(desktop.reader(), 0);
    int changes = 0;
    wallpaper.onChange = [&] { ++changes; };

    EXPECT_FALSE(wallpaper.picture(screen).has_value());
    EXPECT_EQ(wallpaper.layout(screen), Wallpaper::Layout{});
    EXPECT_FALSE(wallpaper.known(screen));
    desktop.answer(true);
    ASSERT_TRUE(until([&] { return wallpaper.known(screen); }));
    EXPECT_EQ(desktop.reads, 1) << "asking again while a read runs starts none";
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(wallpaper.picture(screen).has_value());
    EXPECT_EQ(wallpaper.layout(screen).fill, QColor(Qt::red));

    // The same picture read again is no change; a new one is.
    ASSERT_TRUE(until([&] {
        wallpaper.picture(screen);
        return desktop.reads >= 3;
    }));
    queue.drain();
    EXPECT_EQ(changes, 1);
    desktop.answer(false);
    {
        std::lock_guard lock(desktop.mutex);
        desktop.colour = Qt::blue;
    }
    desktop.answer(true);
    ASSERT_TRUE(until([&] {
        const auto picture = wallpaper.picture(screen);
        return picture && picture->layout.fill == QColor(Qt::blue);
    }));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(wallpaper.picture(screen)->image.pixelColor(0, 0), QColor(Qt::blue));
}

// A fresh read is not repeated: asks within the freshness read nothing more.
TEST_F(DesktopWallpaperTest, AFreshReadIsNotRepeated) {
    DesktopWallpaper wallpaper(desktop.reader(), 3600);
    desktop.answer(true);
    wallpaper.prefetch(screen);
    ASSERT_TRUE(until([&] { return wallpaper.known(screen); }));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(wallpaper.picture(screen).has_value());
    queue.drain();
    EXPECT_EQ(desktop.reads, 1);
}

}  // namespace
}  // namespace orvane
