// `--light-check fill` run as a user would: the program lights its stage screen warm white at
// 1.5 s and quits by itself at 5.5 s.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/app_process.h"
#include "tests/support/display_server.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The whole X screen as a picture; null when it cannot be read.
QImage screenshot(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    QImage out;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        auto* image = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
            nullptr);
        if (image && xcb_get_image_data_length(image) >= s->width_in_pixels * s->height_in_pixels * 4)
            out = QImage(xcb_get_image_data(image), s->width_in_pixels, s->height_in_pixels, QImage::Format_RGB32)
                      .copy();
        free(image);
    }
    if (c) xcb_disconnect(c);
    return out;
}

TEST(LightCheckRunTest, FillLightsTheStageScreenWarmWhiteAndQuits) {
    if (!fs::exists(testing::orvaneBinary())) GTEST_SKIP() << "build the orvane target first";
    testing::XvfbServer display(1280, 720);
    ASSERT_TRUE(display.ok()) << display.error();
    testing::ScratchFolder scratch;
    const fs::path output = scratch.dir / "out.log";
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = testing::spawnOrvane(scratch, {"--light-check", "fill", "--source", "test"}, output);
    ASSERT_GT(pid, 0);

    // The check starts 1.5 s after the launch, which itself takes a few seconds here; look until
    // the program ends.
    const QColor warm(255, 201, 157);
    QImage shot;
    std::optional<int> status;
    while (!(status = testing::exitStatus(pid)) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
        shot = screenshot(display.display());
        if (!shot.isNull() && shot.pixelColor(8, 8) == warm) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_FALSE(status.has_value()) << "ended before the light showed";
    ASSERT_FALSE(shot.isNull());
    if (const char* keep = std::getenv("ORVANE_KEEP_SHOTS")) shot.save(QString(keep) + "/light-check-fill.png");
    // Warm white of 3800 K at full brightness, where nothing else of the program stands.
    for (const auto& [x, y] : {std::pair{8, 8}, {1271, 8}, {8, 711}, {1271, 711}})
        EXPECT_EQ(shot.pixelColor(x, y), warm) << x << "," << y;

    while (!status && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = testing::exitStatus(pid);
    }
    if (!status) ::kill(pid, SIGKILL);
    ASSERT_TRUE(status.has_value()) << "still runs";
    EXPECT_EQ(*status, 0);
    // It quits on its own schedule, not at once.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace orvane
