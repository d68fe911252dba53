/*
 * Checks the path from a model file to decoded results: loading, running on a picture, loading on
 * demand, and turning raw key point output into boxes and points. Model files are written into a
 * scratch folder as each test needs them. The load-on-demand tests watch how often the locator is
 * asked, which tells a fresh attempt from a remembered answer. Decoding is tested on hand-made
 * matrices and needs no model.
 */
#include "app/sources/vision_net.h"
#include "app/vision/vision_net.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "tests/app/sources/tiny_onnx.h"

namespace orvane {
namespace {

using tiny_onnx::ScratchFolder;

// Counts how often a model was asked for and answers with `files`.
struct CountingLocator {
    int asked = 0;
    std::optional<VisionModelFiles> files;
    VisionModelLocator locator() {
        // The lambda holds a pointer to this struct, so the struct must outlive the net that uses
        // it. In return, a later change to `files` is seen at the next call.
        return [this](VisionModel) {
            ++asked;
            return files;
        };
    }
};

TEST(VisionNet, UnreadableModelFilesGiveAnErrorText) {
    ScratchFolder folder;
    const auto empty = folder.path() / "empty.onnx";
    const auto garbage = folder.path() / "garbage.onnx";
    const auto cut = folder.path() / "cut.onnx";
    tiny_onnx::write(empty, "");
    tiny_onnx::write(garbage, std::string("\x0a\xff\xff\xff\xff\x0fnot a model", 17));
    const std::string model = tiny_onnx::channelMeanModel(8, 8);
    // Half of a sound model, so the file starts correctly but ends too early.
    tiny_onnx::write(cut, model.substr(0, model.size() / 2));

    // The last entry pairs a bad model with a missing second file; the others leave that second
    // path empty.
    for (const VisionModelFiles& files : {
             VisionModelFiles{folder.path() / "missing.onnx", {}},
             VisionModelFiles{empty, {}},
             VisionModelFiles{garbage, {}},
             VisionModelFiles{cut, {}},
             VisionModelFiles{garbage, folder.path() / "missing.cfg"},
         }) {
        const auto net = VisionNet::load(files, {8, 8});
        ASSERT_FALSE(net.ok()) << files.model;
        EXPECT_FALSE(net.error().empty());
    }
}

TEST(VisionNet, RunsATinyModelOnAPicture) {
    ScratchFolder folder;
    const auto file = folder.path() / "mean.onnx";
    tiny_onnx::write(file, tiny_onnx::channelMeanModel(4, 4));
    auto net = VisionNet::load({file, {}}, {4, 4});
    ASSERT_TRUE(net.ok()) << net.error();

    // Red 255, green 0, blue 51: the channel mean is 0.4.
    auto pixels = PixelBuffer::create(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Four bytes per pixel, blue first. Every pixel is the same, so fitting 8 × 8 to the 4
            // × 4 input cannot change the mean: (1 + 0 + 0.2) / 3 = 0.4.
            std::uint8_t* p = pixels->row(y) + 4 * x;
            p[0] = 51, p[1] = 0, p[2] = 255, p[3] = 255;
        }
    const auto outputs = net->run(*pixels);
    ASSERT_TRUE(outputs.ok()) << outputs.error();
    ASSERT_EQ(outputs->size(), 1u);
    const cv::Mat plane = lastTwoDimensions(outputs->front());
    ASSERT_EQ(plane.size(), cv::Size(4, 4));
    EXPECT_NEAR(plane.at<float>(2, 1), 0.4f, 1e-4);
}

TEST(LazyVisionNet, AsksUntilInstalledAndGivesUpAfterAFailedLoad) {
    ScratchFolder folder;
    CountingLocator models;
    LazyVisionNet net(VisionModel::pose, models.locator());
    EXPECT_EQ(net.get(), nullptr);
    EXPECT_EQ(net.get(), nullptr);
    EXPECT_EQ(models.asked, 2);
    // A locator with no answer is not a failure, which is why both calls above asked again.
    EXPECT_FALSE(net.failed());

    tiny_onnx::write(folder.path() / "pose.onnx", "tiny");
    models.files = VisionModelFiles{folder.path() / "pose.onnx", {}};
    EXPECT_EQ(net.get(), nullptr);
    EXPECT_TRUE(net.failed());
    // Not tried again, not even once the file is sound.
    tiny_onnx::write(folder.path() / "pose.onnx", tiny_onnx::channelMeanModel(4, 4));
    EXPECT_EQ(net.get(), nullptr);
    // Two calls without files and one with the bad file; the last get() returned null without
    // asking.
    EXPECT_EQ(models.asked, 3);
}

TEST(LazyVisionNet, LoadsOnceAndAgainAfterUnload) {
    ScratchFolder folder;
    tiny_onnx::write(folder.path() / "m.onnx", tiny_onnx::channelMeanModel(4, 4));
    CountingLocator models;
    models.files = VisionModelFiles{folder.path() / "m.onnx", {}};
    LazyVisionNet net(VisionModel::person, models.locator());
    ASSERT_NE(net.get(), nullptr);
    EXPECT_EQ(inputSize(VisionModel::person), cv::Size(256, 256));
    EXPECT_EQ(models.asked, 1);
    net.unload();
    EXPECT_FALSE(net.loaded());
    EXPECT_NE(net.get(), nullptr);
    // Unloading drops the net but is no failure, so the next get() asks the locator a second time.
    EXPECT_EQ(models.asked, 2);
}

// Rows of [cx, cy, w, h, score, x, y, c] for one key point, in input pixels (100 × 50).
cv::Mat keypointRows(std::initializer_list<std::array<float, 8>> rows) {
    // Eight columns: four for the box, one for the score, three for the single key point.
    cv::Mat m(static_cast<int>(rows.size()), 8, CV_32F);
    int r = 0;
    for (const auto& row : rows) {
        for (int c = 0; c < 8; ++c) m.at<float>(r, c) = row[static_cast<std::size_t>(c)];
        ++r;
    }
    return m;
}

TEST(DecodeKeypoints, ReadsRowsOrColumnsSuppressesOverlapsAndKeepsTheBest) {
    const cv::Mat rows = keypointRows({
        {50, 25, 20, 10, 0.9f, 40, 20, 0.8f},
        {51, 25, 20, 10, 0.8f, 41, 20, 0.8f},  // overlaps the first
        {10, 10, 10, 10, 0.5f, 10, 10, 0.1f},
        {90, 40, 10, 10, 0.1f, 90, 40, 0.9f},  // below the score
    });
    const cv::Size input(100, 50);
    // The second row's box shares 190 of 210 square pixels with the first, so the better score
    // wins. The third stays despite its point's confidence of 0.1, as only the row's score is held
    // against 0.25.
    const auto found = decodeKeypoints(rows, 1, input, 0.25f, 10);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_FLOAT_EQ(found[0].score, 0.9f);
    // Results are fractions of the input: (50 - 20 / 2) / 100 = 0.4 across and (25 - 10 / 2) / 50
    // = 0.4 down.
    EXPECT_NEAR(found[0].box.minX(), 0.4, 1e-6);
    EXPECT_NEAR(found[0].box.minY(), 0.4, 1e-6);
    EXPECT_NEAR(found[0].box.width(), 0.2, 1e-6);
    ASSERT_EQ(found[0].points.size(), 1u);
    EXPECT_NEAR(found[0].points[0].point.x, 0.4, 1e-6);
    EXPECT_NEAR(found[0].points[0].point.y, 0.4, 1e-6);
    EXPECT_FLOAT_EQ(found[0].points[0].confidence, 0.8f);
    EXPECT_FLOAT_EQ(found[1].score, 0.5f);

    // One candidate per column, inside a [1, 8, N] output.
    const cv::Mat columns = rows.t();
    EXPECT_EQ(decodeKeypoints(columns.reshape(1, {1, columns.rows, columns.cols}), 1, input, 0.25f, 10),
              found);

    EXPECT_EQ(decodeKeypoints(rows, 1, input, 0.25f, 1).size(), 1u);
    // Two key points would need 5 + 2 × 3 = 11 values per candidate, and these rows have 8.
    EXPECT_TRUE(decodeKeypoints(rows, 2, input, 0.25f, 10).empty());  // another layout
}

}  // namespace
}  // namespace orvane
