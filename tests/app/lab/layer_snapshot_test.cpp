/*
 * Checks the geometry, the test picture and a whole run of LayerSnapshot. The plan tests work out
 * frames, JSON and screen rectangles from fixed screens. The run test gives the snapshot an
 * emulated desk and a capture callback that notes each request, then pumps Qt events until the
 * finish callback has stored a status. The notes are compared only afterwards, so both the order
 * of the photographs and the tiles on the desk at each one are checked.
 */
#include "app/lab/layer_snapshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/base/json.h"
#include "tests/app/stage/stage_window_fakes.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(LayerSnapshotPlan, FramesRegionAndFiles) {
    const auto plan = LayerSnapshot::plan(Rect(0, 0, 1920, 1080), LayerSnapshot::sizes(false));
    ASSERT_EQ(plan.frames.size(), 2u);
    EXPECT_EQ(plan.frames[0], Rect(240, 558, 300, 232));
    EXPECT_EQ(plan.frames[1], Rect(320, 328, 160, 120));
    // The region is the union of both frames with 70 points added on each side: x is 240 - 70 =
    // 170, y is 328 - 70 = 258, the width is 300 + 140 = 440 and the height is 790 + 70 - 258 =
    // 602.
    EXPECT_EQ(plan.region, Rect(170, 258, 440, 602));
    EXPECT_EQ(LayerSnapshot::sizes(true).size(), 3u);
    EXPECT_EQ(LayerSnapshot::sizes(true).back(), (Size{120, 56}));

    const Json j = LayerSnapshot::framesJson(plan.frames, plan.region, 2, 28);
    // Frames are written relative to the region with y counted from its top at 860: window0 ends
    // at 790, which gives 70, and window1 at 448, which gives 412. They stay in points; the scale
    // is only listed beside them.
    EXPECT_EQ(j.at("window0"), Json::array({70, 70, 300, 232}));
    EXPECT_EQ(j.at("window1"), Json::array({150, 412, 160, 120}));
    EXPECT_EQ(j.at("scale"), Json::array({2}));
    EXPECT_EQ(j.at("titleBar"), Json::array({28}));
    EXPECT_EQ(j.size(), 4u);

    // Model points count from the main screen's bottom-left corner, wherever that screen lies
    // on the X screen; on a screen right of it the capture's y still counts from its top.
    EXPECT_EQ(LayerSnapshot::captureRect(Rect(2000.7, 258, 440.9, 602), ScreenSpace{Rect(0, 0, 1920, 1200)}),
              QRect(2000, 340, 440, 602));
    // Here x is 1280 + 170 = 1450, and y is the screen's own top 200 plus 1080 - 860 = 220, which
    // gives 420.
    EXPECT_EQ(LayerSnapshot::captureRect(Rect(170, 258, 440, 602), ScreenSpace{Rect(1280, 200, 1920, 1080)}),
              QRect(1450, 420, 440, 602));
    EXPECT_EQ(LayerSnapshot::imageRect(Rect(240, 558, 300, 232), Rect(0, 0, 1920, 1080)),
              Rect(240.0 / 1920, (1080 - 790) / 1080.0, 300.0 / 1920, 232.0 / 1080));
    EXPECT_EQ(parseChoice<LayerSnapshot::Background>("wallpaper"), LayerSnapshot::Background::wallpaper);
    EXPECT_FALSE(parseChoice<LayerSnapshot::Background>("Light"));
}

TEST(LayerSnapshotPlan, TestPicture) {
    testing::stageApplication();
    const QImage pic = LayerSnapshot::makePicture();
    ASSERT_EQ(pic.size(), QSize(1920, 1080));
    const QColor bottomLeft = pic.pixelColor(30, 1050), topRight = pic.pixelColor(1890, 30);
    EXPECT_GT(bottomLeft.red(), topRight.red()) << "warm at the bottom-left";
    EXPECT_GT(topRight.blue(), bottomLeft.blue());
    EXPECT_GT(pic.pixelColor(60, 500).green(), pic.pixelColor(90, 500).green()) << "a grid line";
}

TEST(LayerSnapshotRun, PhotographsEveryBackdropAndKind) {
    testing::stageApplication();
    std::random_device rd;
    // The random suffix keeps runs at the same time apart. The folder is not created here, so the
    // run must do it for frames.json to be readable below.
    const fs::path folder = fs::temp_directory_path() / ("orvane-snap-" + std::to_string(rd()));
    EmulatedDesk::Environment env;
    env.screens = [] { return std::vector<DeskScreen>{{Rect(0, 0, 1920, 1080), 1, "A", std::nullopt}}; };
    env.lookSources = [] { return LayerLook::Sources{}; };
    LayerSnapshot::Services services;
    services.desk = std::make_shared<EmulatedDesk>(env);
    services.space = ScreenSpace{Rect(0, 0, 1920, 1080)};
    services.delay = 0;
    std::vector<std::string> shots;
    std::vector<std::size_t> tilesShown;
    std::vector<QRect> rects;
    auto desk = services.desk;
    services.capture = [&](const QRect& r, double, const std::string& path) {
        rects.push_back(r);
        shots.push_back(fs::path(path).filename().string());
        // Tiles are counted at the moment of each photograph, because the desk is empty again by
        // the end of the run.
        tilesShown.push_back(desk->tiles().size());
        std::ofstream(path) << "png";
        return true;
    };
    bool finished = false;
    int status = -1;
    services.finish = [&](int code) {
        finished = true;
        status = code;
    };
    // Work may still be pending when run returns, so the loop below keeps processing events. The
    // deadline turns a finish that never comes into a failed assertion instead of a hang.
    LayerSnapshot::run({Rect(0, 0, 1920, 1080), 1, "A", std::nullopt}, folder.string(), services);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(status, 0);
    const std::vector<std::string> expected = {
        "light-real.png", "light-tile.png",     "gray-real.png",      "gray-tile.png",    "blue-real.png",
        "blue-tile.png",  "wallpaper-real.png", "wallpaper-tile.png", "picture-real.png", "picture-tile.png"};
    EXPECT_EQ(shots, expected);
    EXPECT_EQ(tilesShown, (std::vector<std::size_t>{0, 2, 0, 2, 0, 2, 0, 2, 0, 2})) << "one kind at a time";
    EXPECT_TRUE(desk->tiles().empty());
    ASSERT_FALSE(rects.empty());
    for (const QRect& r : rects) EXPECT_EQ(r, rects.front()) << "every photograph covers the same region";
    EXPECT_NEAR(rects.front().width(), 440, 8);
    std::ifstream frames(folder / "frames.json");
    std::stringstream text;
    text << frames.rdbuf();
    auto json = parseJson(text.str());
    ASSERT_TRUE(json.ok());
    EXPECT_TRUE(json.value().contains("window1"));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace orvane
