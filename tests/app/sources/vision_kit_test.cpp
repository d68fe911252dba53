#include "app/sources/vision_kit.h"

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/sources/half_frame_pool.h"
#include "app/sources/part_detector.h"
#include "app/sources/vision_net.h"
#include "platform/log/log.h"
#include "tests/app/sources/tiny_onnx.h"
#include "tests/support/app_process.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using tiny_onnx::ScratchFolder;

constexpr const char* kChildVariable = "ORVANE_VISION_KIT_CHILD";
constexpr const char* kModuleFolderVariable = "ORVANE_VISION_KIT_FOLDER";

// A module that is not there, is no library, or is another library each fail with a line that
// names the module and where it was looked for.
TEST(VisionKit, AModuleThatCannotBeOpenedIsNamedWithItsFolder) {
    ScratchFolder missing, garbage, foreign;
    tiny_onnx::write(garbage.path() / VisionKit::moduleName, "not a library");
    fs::copy_file(fs::path(ORVANE_BINARY_DIR) / "orvane_network.so", foreign.path() / VisionKit::moduleName);
    const std::string prefix = "vision unavailable: ";

    const auto none = VisionKit::openIn(missing.path());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), prefix + "orvane_vision.so is not beside the program in " + missing.path().string());

    const auto broken = VisionKit::openIn(garbage.path());
    ASSERT_FALSE(broken);
    const std::string brokenStart =
        prefix + "cannot load " + (garbage.path() / VisionKit::moduleName).string() + ": ";
    EXPECT_EQ(broken.error().rfind(brokenStart, 0), 0u) << broken.error();

    const auto other = VisionKit::openIn(foreign.path());
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(),
              prefix + (foreign.path() / VisionKit::moduleName).string() + " has no orvane_vision_kit");
}

TEST(VisionKit, TheBuiltModuleResizesAsOpenCVDoes) {
    const auto kit = VisionKit::openIn(ORVANE_BINARY_DIR);
    ASSERT_TRUE(kit) << kit.error();
    cv::Mat from(7, 9, CV_8UC4);
    cv::randu(from, 0, 256);
    for (const auto& [how, interpolation] :
         {std::pair{VisionResize::linear, cv::INTER_LINEAR}, std::pair{VisionResize::area, cv::INTER_AREA}}) {
        cv::Mat want, got(3, 4, CV_8UC4);
        cv::resize(from, want, got.size(), 0, 0, interpolation);
        ASSERT_TRUE((*kit)->resize({from.data, from.cols, from.rows, from.step[0]},
                                   {got.data, got.cols, got.rows, got.step[0]}, 4, how));
        EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0);
    }
}

// The first use of the module is from whichever threads come first, all at once; each run is a
// fresh process of this binary, where these are the first uses.
TEST(VisionKit, FirstUsesFromManyThreadsOpenOneModuleAndBoundItsThreads) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    const auto [status, output] = testing::runTestChild("VisionKitChild.ManyThreadsOpenAtOnce", kChildVariable);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// A frame halved while the module is still to be opened goes without its copy instead of
// waiting; the copies come once the opening it started is done.
TEST(VisionKit, HalvingStartsTheOpeningAndWaitsForNone) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    const auto [status, output] = testing::runTestChild("VisionKitChild.HalvingBeforeTheOpening", kChildVariable);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(VisionKitChild, HalvingBeforeTheOpening) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the child of VisionKit";
    const auto picture = PixelBuffer::create(64, 48);
    ASSERT_TRUE(picture);
    HalfFramePool halves;
    EXPECT_FALSE(halves.halve(Frame(picture)));
    EXPECT_TRUE(testing::eventually([&] { return static_cast<bool>(halves.halve(Frame(picture))); },
                                    std::chrono::seconds(60)));
}

TEST(VisionKitChild, ManyThreadsOpenAtOnce) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the child of VisionKit";
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::vector<VisionKit*> kits(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            if (const auto kit = VisionKit::open()) kits[static_cast<std::size_t>(i)] = *kit;
        });
    for (auto& t : threads) t.join();
    ASSERT_NE(kits[0], nullptr);
    for (VisionKit* kit : kits) EXPECT_EQ(kit, kits[0]);
    EXPECT_EQ(cv::getNumThreads(), kVisionThreads);
}

// Without the module the features that need it find nothing, the module's absence is said once
// with its folder, and each model says why it is unavailable.
TEST(VisionKit, WithoutTheModuleTheFeaturesFindNothingAndSayWhy) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the scenario itself runs in the child";
    ScratchFolder empty;
    ::setenv(kModuleFolderVariable, empty.path().c_str(), 1);
    const auto [status, output] = testing::runTestChild("VisionKitChild.WithoutTheModule", kChildVariable);
    ::unsetenv(kModuleFolderVariable);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    const std::string missing =
        "vision unavailable: orvane_vision.so is not beside the program in " + empty.path().string();
    // Once on standard error and once in the log, however often it was wanted.
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), missing), 2) << output;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "pose model unavailable: " + missing), 1) << output;
}

TEST(VisionKitChild, WithoutTheModule) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the child of VisionKit";
    VisionKit::lookAsIfIn(fs::path(std::getenv(kModuleFolderVariable)));
    Log::enable();
    ScratchFolder folder;
    tiny_onnx::write(folder.path() / "pose.onnx", tiny_onnx::channelMeanModel(4, 4));
    LazyVisionNet pose(VisionModel::pose, [&](VisionModel) {
        return std::optional<VisionModelFiles>(VisionModelFiles{folder.path() / "pose.onnx", {}});
    });
    EXPECT_EQ(pose.get(), nullptr);
    EXPECT_TRUE(pose.failed());

    const auto picture = PixelBuffer::create(64, 48);
    ASSERT_TRUE(picture);
    PartDetector::Settings settings = PartDetector::defaultSettings();
    settings.models = [](VisionModel) { return std::optional<VisionModelFiles>(); };
    PartDetector detector(settings);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(detector.detect(*picture, true, {WindowLifecycle::Kind::eye}), PartDetector::Found{});
    HalfFramePool halves;
    EXPECT_FALSE(halves.halve(Frame(picture)));
}

}  // namespace
}  // namespace orvane
