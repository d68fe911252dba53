/*
 * Follows a person mask from the choice of a rate, through segmentation and publishing, to a GL
 * texture. PersonSegmenter is run without a model, with a broken one and with a tiny generated
 * one, while PersonMasker gets a scripted segmentation so that failures come at known points.
 * Frames given to submit() are handled asynchronously and have to be polled for, whereas segment()
 * and publish() return their result directly. The texture test needs a current GL context and is
 * skipped where none can be made.
 */
#include "app/sources/person_masker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/vision/vision_net.h"
#include "platform/gpu/gl.h"
#include "tests/app/sources/tiny_onnx.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

using Coverage = PersonSegmentation::Coverage;

using orvane::testing::eventually;

TEST(PersonMaskerRate, EnvironmentThenSlowNetsThenThirty) {
    // A given rate wins over the flag: 12.5 comes back although the flag alone would give 15.
    EXPECT_EQ(PersonMasker::maximumRate(12.5, true), 12.5);
    EXPECT_EQ(PersonMasker::maximumRate(std::nullopt, true), 15);
    EXPECT_EQ(PersonMasker::maximumRate(std::nullopt, false), 30);

    EXPECT_EQ(positiveRate(std::nullopt), std::nullopt);
    // A usable rate is a finite number above zero. "inf" and "nan" are refused even though common
    // number parsers accept them.
    for (const auto& [value, rate] :
         std::vector<std::pair<const char*, std::optional<double>>>{{"12.5", 12.5},
                                                                    {"3", 3.0},
                                                                    {"fast", std::nullopt},
                                                                    {"0", std::nullopt},
                                                                    {"-4", std::nullopt},
                                                                    {"inf", std::nullopt},
                                                                    {"nan", std::nullopt},
                                                                    {"", std::nullopt}}) {
        EXPECT_EQ(positiveRate(value), rate) << value;
    }
}

// A picture of black with a white square at (x, y).
PixelBufferRef squareAt(int x, int y) {
    auto pixels = PixelBuffer::create(640, 360);
    for (int row = 0; row < 360; ++row)
        for (int col = 0; col < 640; ++col) {
            // The square covers 80 pixels from x and y, the far edge excluded: x = 400 fills
            // columns 400 to 479.
            const std::uint8_t v = (col >= x && col < x + 80 && row >= y && row < y + 80) ? 255 : 0;
            std::uint8_t* p = pixels->row(row) + 4 * col;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return pixels;
}

// Takes the spot as fractions of the width and height, so one spot can be probed in masks of
// different sizes. Both must stay below 1. In a 320 by 180 mask, 440/640 and 180/360 give column
// 220 and row 90, index 90 * 320 + 220 = 29020.
std::uint8_t at(const Coverage& c, double x, double y) {
    return c.values[static_cast<std::size_t>(static_cast<int>(y * c.height) * c.width +
                                             static_cast<int>(x * c.width))];
}

TEST(PersonSegmenter, WithoutAModelMarksWhatMoved) {
    // The lookup finds no files, which leaves the segmenter with its background comparison.
    PersonSegmenter segmenter([](VisionModel) { return std::optional<VisionModelFiles>(); });
    const auto first = segmenter.segment(*squareAt(80, 140));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 320);
    EXPECT_EQ(first->height, 180);
    EXPECT_EQ(first->values.size(), 320u * 180u);
    EXPECT_EQ(*std::max_element(first->values.begin(), first->values.end()), 0);  // all learnt

    const auto second = segmenter.segment(*squareAt(400, 140));
    ASSERT_TRUE(second);
    // The probe is the centre of the moved square, which was black in the first frame. The two
    // probes below are black in both frames. The order of the frames matters, as the first one
    // sets the background.
    EXPECT_EQ(at(*second, 440.0 / 640, 180.0 / 360), 255);  // where the square went
    EXPECT_EQ(at(*second, 0.05, 0.1), 0);                   // still background
    EXPECT_EQ(at(*second, 0.95, 0.9), 0);
}

TEST(PersonSegmenter, ABrokenModelLeavesTheBackgroundMaskAndASoundOneIsUsed) {
    tiny_onnx::ScratchFolder folder;
    tiny_onnx::write(folder.path() / "broken.onnx", "\x08\x07garbage");
    PersonSegmenter broken([&](VisionModel) { return VisionModelFiles{folder.path() / "broken.onnx", {}}; });
    const auto fallback = broken.segment(*squareAt(0, 0));
    ASSERT_TRUE(fallback);
    // The width tells which path answered: 320 is the background mask, 256 the generated model
    // below.
    EXPECT_EQ(fallback->width, 320);

    // The channel mean of a white square on black: 1 inside, 0 outside.
    tiny_onnx::write(folder.path() / "mean.onnx", tiny_onnx::channelMeanModel(256, 256));
    PersonSegmenter model([&](VisionModel m) {
        EXPECT_EQ(m, VisionModel::person);
        return VisionModelFiles{folder.path() / "mean.onnx", {}};
    });
    const auto mask = model.segment(*squareAt(280, 140));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->width, 256);
    EXPECT_EQ(mask->height, 256);
    // The square spans columns 280 to 359 and rows 140 to 219, so the middle of the picture is
    // also the middle of the square.
    EXPECT_EQ(at(*mask, 320.0 / 640, 0.5), 255);
    EXPECT_EQ(at(*mask, 0.1, 0.1), 0);
}

TEST(PersonSegmenter, ReadsOneOrTwoChannelOutputs) {
    const auto output = [](std::vector<int> dims, std::vector<float> values) {
        cv::Mat m(static_cast<int>(dims.size()), dims.data(), CV_32F);
        // The copy goes through a raw pointer with no bounds check, so the number of values must
        // equal the product of the dims.
        std::copy(values.begin(), values.end(), m.ptr<float>());
        return m;
    };
    const auto nchw = coverageFromOutput(output({1, 1, 2, 3}, {0, 0.5f, 1, -2, 7, NAN}));
    ASSERT_TRUE(nchw);
    // 0.5 * 255 = 127.5 rounds to 128, -2 and 7 are clamped to 0 and 255, and NaN counts as no
    // person.
    EXPECT_EQ(*nchw, (Coverage{3, 2, {0, 128, 255, 0, 255, 0}}));
    const auto nhwc = coverageFromOutput(output({1, 2, 3, 1}, {0, 0.5f, 1, 0, 0, 0}));
    ASSERT_TRUE(nhwc);
    // With the channel last, the 2 and 3 in the middle are read as height and width.
    EXPECT_EQ(nhwc->width, 3);
    EXPECT_EQ(nhwc->height, 2);
    // (background, person) scores: equal scores are even odds.
    const auto scores = coverageFromOutput(output({1, 2, 1, 2}, {0, 10, 0, -10}));
    ASSERT_TRUE(scores);
    // The first pixel scores 0 against 0, giving a half and so 128. The second scores 10 for
    // background against -10 for person, which rounds to 0.
    EXPECT_EQ(scores->values, (std::vector<std::uint8_t>{128, 0}));

    // Three channels fit neither layout, so there is no mask rather than a guess.
    EXPECT_FALSE(coverageFromOutput(output({1, 3, 2, 2}, std::vector<float>(12, 0))));
    EXPECT_FALSE(coverageFromOutput(cv::Mat()));
}

// Answers from a script: a coverage, or nothing for a failed segmentation.
class ScriptedSegmentation final : public PersonSegmentation {
public:
    std::optional<Coverage> segment(const PixelBuffer&) override {
        std::lock_guard lock(mutex);
        ++runs;
        // A used-up script looks to the caller just like a scripted failure, but the run is still
        // counted.
        if (script.empty()) return std::nullopt;
        auto next = script.front();
        script.pop_front();
        return next;
    }
    void unload() override { ++unloads; }

    std::mutex mutex;
    std::deque<std::optional<Coverage>> script;
    // Atomic, because the tests poll the counters without taking the mutex.
    std::atomic<int> runs = 0;
    std::atomic<int> unloads = 0;
};

TEST(PersonMasker, VersionsGrowAndAFailureKeepsTheLastMask) {
    auto owned = std::make_unique<ScriptedSegmentation>();
    // Taken before the pointer is moved away, to keep a way to the object that the masker then
    // owns.
    ScriptedSegmentation& segmentation = *owned;
    // Filled before the masker exists, so no other thread can be reading the script yet and no
    // lock is needed.
    segmentation.script = {Coverage{1, 1, {10}}, std::nullopt, Coverage{2, 1, {20, 30}}};
    PersonMasker masker(std::move(owned), [] { return 1e9; });
    EXPECT_EQ(masker.latestMask(), std::nullopt);

    const auto offer = [&](int runs) {
        masker.submit(Frame(PixelBuffer::create(4, 4)));
        // Waiting for each run before the next submit keeps frames and scripted answers in step.
        ASSERT_TRUE(eventually([&] { return segmentation.runs == runs; }));
    };
    // A run ends a moment before its mask is published: wait for the mask itself.
    const PersonMasker::Mask first{1, 1, 1, {10}};
    offer(1);
    EXPECT_TRUE(eventually([&] { return masker.latestMask() == first; }));
    offer(2);
    EXPECT_EQ(masker.latestMask(), first);
    offer(3);
    // The version is 2 after three runs, as the failed one used up no number.
    EXPECT_TRUE(eventually([&] { return masker.latestMask() == PersonMasker::Mask{2, 2, 1, {20, 30}}; }));

    masker.unload();
    ASSERT_TRUE(eventually([&] { return segmentation.unloads == 1; }));
    // Unloading the segmentation does not set the version back.
    EXPECT_EQ(masker.latestVersion(), 2);
}

// A mask asked for on the spot: fine as segmented, coarse at half the width and height with
// each value the mean of its block; only a publish numbers it and makes it the newest.
TEST(PersonMasker, AMaskOnRequestIsFineOrCoarseAndPublishedOnlyWhenAsked) {
    auto owned = std::make_unique<ScriptedSegmentation>();
    ScriptedSegmentation& segmentation = *owned;
    const Coverage fine{4, 2, {0, 255, 255, 255, 0, 255, 0, 0}};
    segmentation.script = {fine, fine, std::nullopt, Coverage{3, 1, {1, 2}}};
    PersonMasker masker(std::move(owned), [] { return 1e9; });
    const Frame frame(PixelBuffer::create(4, 4));

    EXPECT_EQ(masker.segment(frame, PersonMasker::Detail::fine), fine);
    // The left block holds 0, 255, 0, 255 and the right one 255, 255, 0, 0. Both have a mean of
    // 127.5, rounded to 128.
    EXPECT_EQ(masker.segment(frame, PersonMasker::Detail::coarse), (Coverage{2, 1, {128, 128}}));
    // A failed segmentation and a coverage of the wrong length give nothing.
    EXPECT_EQ(masker.segment(frame, PersonMasker::Detail::fine), std::nullopt);
    // This coverage claims 3 by 1 values but holds two.
    EXPECT_EQ(masker.segment(frame, PersonMasker::Detail::fine), std::nullopt);
    EXPECT_EQ(masker.segment(Frame(), PersonMasker::Detail::fine), std::nullopt);
    EXPECT_EQ(masker.latestMask(), std::nullopt);

    // Numbering starts at 1 here, so the requests above used up no version.
    EXPECT_EQ(masker.publish(Coverage{1, 1, {7}}), (PersonMasker::Mask{1, 1, 1, {7}}));
    EXPECT_EQ(masker.publish(Coverage{1, 1, {9}}).version, 2);
    EXPECT_EQ(masker.latestMask(), (PersonMasker::Mask{2, 1, 1, {9}}));
}

// One context for the tests that upload masks; none on a machine without GL 4.3.
GpuContext* gpu() {
    // Made on the first call and kept for the whole process. A failure is kept too, as a null
    // pointer, and is not tried again.
    static std::unique_ptr<GpuContext> context = [] {
        auto made = GpuContext::create();
        return made ? std::move(made).value() : nullptr;
    }();
    return context.get();
}

TEST(PersonMaskerTexture, ReusesATextureOfTheSameSizeOnly) {
    GpuContext* context = gpu();
    if (!context) GTEST_SKIP() << "no OpenGL 4.3 here";
    ASSERT_TRUE(context->makeCurrent());
    const PersonMasker::Mask mask{1, 3, 2, {0, 50, 100, 150, 200, 250}};
    const unsigned first = mask.texture(*context);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(mask.texture(*context, first), first);

    std::vector<std::uint8_t> read(6, 0);
    glBindTexture(GL_TEXTURE_2D, first);
    // GL pads rows to four bytes by default. With rows of three bytes that would shift the second
    // row and write 4 + 3 = 7 bytes into a vector of 6.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, read.data());
    EXPECT_EQ(read, mask.values);

    // One column wider than the first mask, so the old texture no longer fits and a new name is
    // expected.
    const PersonMasker::Mask wider{2, 4, 2, std::vector<std::uint8_t>(8, 9)};
    const unsigned second = wider.texture(*context, first);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    GLuint names[] = {first, second};
    // GL ignores names that no longer exist, so first can be listed whether or not texture() has
    // already deleted it. This must come before release(), as it needs the current context.
    glDeleteTextures(2, names);
    context->release();
}

}  // namespace
}  // namespace orvane
