#include "app/effects/specimen_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/sources/person_masker.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/serial_queue.h"
#include "tests/app/effects/effect_fixture.h"
#include "tests/support/pcg3d.h"
#include "tests/app/effects/fixed_segmentation.h"

namespace orvane {
namespace {

using testing::smoothstep;
using testing::toLinear;
using testing::toSrgb;

using testing::pixelAt;
using Look = SpecimenScanSettings::Look;
using Palette = SpecimenScanSettings::Palette;

// The prelude's rand on the CPU.
float cpuRand(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    return static_cast<float>(static_cast<double>(testing::pcg3d(x, y, salt)[0]) / 4294967295.0);
}

// The tone pass's ink for a grey byte with everything subject and no exposure gain.
double subjectInk(std::uint8_t grey, const SpecimenScanSettings& s) {
    const double light = std::clamp(toSrgb(toLinear(grey / 255.0)), 0.0, 1.0);
    const double dark = std::clamp((0.5 - light) * s.contrast + 0.5, 0.0, 1.0);
    return 1 - std::pow(1 - dark, s.density);
}

std::uint8_t byteOf(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// An engine with only the specimen effect over a masker of its own, on a clock the test moves.
class SpecimenRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
        masker = std::make_unique<PersonMasker>(
            std::make_unique<FixedSegmentation>(coverage, coverageLock), [] { return 0.5; }, clock);
        std::string reason;
        engine = EffectEngine::make(EffectSettings(), reason, {specimenEffectType(*masker)}, clock);
        ASSERT_TRUE(engine) << reason;
        engine->makeCurrent();
    }
    void TearDown() override {
        engine.reset();
        masker.reset();
        testing::sharedEngine();
    }

    // A mask published before the next frame.
    void publishMask(PersonSegmentation::Coverage mask, const PixelBufferRef& picture) {
        {
            std::lock_guard hold(coverageLock);
            coverage = std::move(mask);
        }
        clock.advance(10);
        masker->submit(Frame(picture));
        for (int i = 0; i < 2; ++i) {
            std::promise<void> done;
            masker->worker().perform([&done] { done.set_value(); });
            done.get_future().wait();
        }
    }

    // One frame at `time` seconds after the engine was made.
    PixelBufferRef render(const PixelBufferRef& picture, const SpecimenScanSettings& specimen,
                          double time = 0) {
        clock.setMediaTime(time);
        EffectSettings s;
        s.effect = "specimen";
        s.specimen = specimen;
        engine->setSettings(s, true, {});
        PixelBufferRef out;
        engine->render(Frame(picture), {}, {}, {}, {}, {}, queue, [&](EffectOutput o) {
            if (auto f = o.frames.find(EffectKind::specimen); f != o.frames.end())
                out = f->second.pixelBuffer;
        });
        return out;
    }

    static SpecimenScanSettings plain(Look look) {
        SpecimenScanSettings s;
        s.look = look;
        s.exposure = 0;  // gain 1: the tone follows the picture exactly
        s.hud = false;
        return s;
    }

    std::mutex coverageLock;
    std::optional<PersonSegmentation::Coverage> coverage;
    FakeClock clock;
    SerialQueue queue{"orvane.effects.specimen"};
    std::unique_ptr<PersonMasker> masker;
    std::shared_ptr<EffectEngine> engine;
};

// Cells whose shown value is this close to their random threshold may go either way in half
// floats.
constexpr double kUndecided = 0.004;

// Counts the dots of `out` that differ from the stipple decision `shown > rand(cell, seed)`.
int wrongDots(const PixelBuffer& out, double shown, std::uint32_t seed, const std::array<float, 3>& paper,
              const std::array<float, 3>& ink) {
    int wrong = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const float r = cpuRand(x, y, seed);
            if (std::abs(shown - r) < kUndecided) continue;
            const auto& want = shown > r ? ink : paper;
            const auto px = pixelAt(out, x, y);
            for (int c = 0; c < 3; ++c) wrong += std::abs(px[c] - byteOf(want[c])) > 1;
            wrong += px[3] != 255;
        }
    }
    return wrong;
}

TEST(SpecimenEffect, DotCellsScaleWithThePictureAndPaletteFollowsTheLook) {
    EXPECT_EQ(SpecimenEffect::dotCell(1920, 1080, 3), 3);
    EXPECT_EQ(SpecimenEffect::dotCell(640, 360, 3), 1);  // round(0.333 × 3)
    EXPECT_EQ(SpecimenEffect::dotCell(64, 36, 0), 1);
    EXPECT_EQ(SpecimenEffect::dotCell(1920, 1080, 1e300), 16384);

    struct Case {
        Look look;
        Palette palette;
        float paperRed;
        float inkRed;
    };
    for (const Case& c : {Case{Look::stipple, Palette::automatic, 0.914f, 0.07f},
                          Case{Look::rings, Palette::automatic, 0.87f, 0.06f},
                          Case{Look::relief, Palette::automatic, 0.96f, 0.06f},
                          Case{Look::rings, Palette::night, 0.05f, 0.92f},
                          Case{Look::relief, Palette::paper, 0.914f, 0.07f}}) {
        const auto [paper, ink] = SpecimenEffect::colours(c.look, c.palette);
        EXPECT_FLOAT_EQ(paper[0], c.paperRed)
            << static_cast<int>(c.look) << " " << static_cast<int>(c.palette);
        EXPECT_FLOAT_EQ(ink[0], c.inkRed) << static_cast<int>(c.look) << " " << static_cast<int>(c.palette);
    }
    EXPECT_EQ(SpecimenEffect::colours(Look::rings, Palette::automatic).first[1], 0.0f);  // red paper
}

TEST(SpecimenEffect, SeedChangesBoilTimesASecond) {
    EXPECT_EQ(SpecimenEffect::seed(0, 123.4), 0u);
    EXPECT_EQ(SpecimenEffect::seed(-3, 123.4), 0u);
    EXPECT_EQ(SpecimenEffect::seed(4, 0.2), 0u);
    EXPECT_EQ(SpecimenEffect::seed(4, 0.3), 1u);
    EXPECT_EQ(SpecimenEffect::seed(12.9, 2), 25u);
    EXPECT_EQ(SpecimenEffect::seed(4, 30000.3), 20001u);  // 120001 mod 100000
    // Past 32 bits the count still wraps at 100000.
    EXPECT_EQ(SpecimenEffect::seed(1e6, 1e5 + 0.25), 50000u);
}

TEST(SpecimenEffect, MovingThingsLeaveOutLargeRegionsAndASubjectsOwnMovement) {
    Specimen::Tracker::Subject person;
    person.bounds = Rect(0.2, 0.2, 0.3, 0.6);
    const std::vector<Specimen::Tracker::Subject> subjects{person};
    const std::vector<Rect> regions{
        Rect(0.25, 0.3, 0.2, 0.1),    // inside, wider than 0.6 of the person: its own movement
        Rect(0.30, 0.3, 0.1, 0.1),    // inside but narrow: a thing moving in front of it
        Rect(0.70, 0.3, 0.2, 0.1),    // wide but outside
        Rect(0.00, 0.0, 0.3, 0.2),    // area 0.06: too large
        Rect(0.10, 0.1, 0.05, 0.05),  // small and outside
    };
    const std::vector<Rect> kept = SpecimenEffect::movingCandidates(regions, subjects);
    EXPECT_EQ(kept, (std::vector<Rect>{regions[1], regions[2], regions[4]}));
    EXPECT_EQ(SpecimenEffect::movingCandidates(regions, {}).size(), 4u);
}

// A look whose last pass cannot run writes nothing, so the kind is left out of the frame
// rather than handing on a pooled buffer's old pixels.
TEST_F(SpecimenRig, ALookWithoutItsKernelIsLeftOutOfTheFrame) {
    EffectType type = specimenEffectType(*masker);
    std::erase_if(type.kernels, [](const KernelText& k) { return k.name == "specimenRings"; });
    std::string reason;
    engine = EffectEngine::make(EffectSettings(), reason, {type}, clock);
    ASSERT_TRUE(engine) << reason;
    engine->makeCurrent();
    const auto picture = testing::solidPicture(64, 36, 150, 150, 150);
    EXPECT_FALSE(render(picture, plain(Look::rings)));
    EXPECT_TRUE(render(picture, plain(Look::stipple)));
}

TEST_F(SpecimenRig, StippleDotsFollowTheToneAndGhostsFade) {
    SpecimenScanSettings s = plain(Look::stipple);
    s.boil = 0;
    s.corner = 0;
    s.trail = 0.75;
    const auto [paper, ink] = SpecimenEffect::colours(Look::stipple, Palette::automatic);

    // No mask yet: everything is subject. At 64 × 36 each dot is one pixel.
    const std::uint8_t grey = 150;
    auto out = render(testing::solidPicture(64, 36, grey, grey, grey), s);
    ASSERT_TRUE(out);
    const double shown = subjectInk(grey, s);
    ASSERT_GT(shown, 0.2);
    ASSERT_LT(shown, 0.8);
    EXPECT_EQ(wrongDots(*out, shown, 0, paper, ink), 0);

    // White leaves no ink; the grey's ghost lingers at `trail` of it, then fades again.
    const auto white = testing::solidPicture(64, 36, 255, 255, 255);
    out = render(white, s);
    ASSERT_TRUE(out);
    EXPECT_EQ(wrongDots(*out, shown * 0.75, 0, paper, ink), 0);
    out = render(white, s);
    ASSERT_TRUE(out);
    EXPECT_EQ(wrongDots(*out, shown * 0.75 * 0.75, 0, paper, ink), 0);
}

TEST_F(SpecimenRig, BoilRedrawsTheDotsOnlyWhenItsCountMovesOn) {
    SpecimenScanSettings s = plain(Look::stipple);
    s.trail = 0;
    const auto picture = testing::solidPicture(64, 36, 150, 150, 150);
    const auto bytes = [](const PixelBufferRef& b) {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b->height(); ++y) out.insert(out.end(), b->row(y), b->row(y) + 4 * b->width());
        return out;
    };

    s.boil = 0;
    const auto still = bytes(render(picture, s, 0.1));
    EXPECT_EQ(bytes(render(picture, s, 1.3)), still);

    s.boil = 4;
    EXPECT_EQ(bytes(render(picture, s, 0.1)), still);  // seed 0 as with no boil
    EXPECT_EQ(bytes(render(picture, s, 0.2)), still);
    const auto next = bytes(render(picture, s, 0.3));
    EXPECT_NE(next, still);
    const auto [paper, ink] = SpecimenEffect::colours(Look::stipple, Palette::automatic);
    EXPECT_EQ(wrongDots(*render(picture, s, 0.3), subjectInk(150, s), 1, paper, ink), 0);
}

// The rings kernel on the CPU for a shadow of one value everywhere, without moiré.
double ringLine(double x, double y, double cx, double cy, double spacing, double soft,
                const SpecimenScanSettings& s) {
    double ink = soft;
    ink = ink + (smoothstep(0.18, 0.7, ink) - ink) * s.shadow;
    const double r = std::hypot(x - cx, y - cy);
    const double coverage =
        s.ringMinimum + ((1 + (0.86 - 1) * s.shadow) - s.ringMinimum) * std::clamp(ink, 0.0, 1.0);
    const double away = std::abs(r / spacing - std::floor(r / spacing) - 0.5) * spacing;
    return std::clamp(coverage * spacing * 0.5 - away + 0.5, 0.0, 1.0);
}

TEST_F(SpecimenRig, RingsCentreOnThePictureWithoutASubjectAndOnTheLargestSubject) {
    SpecimenScanSettings s = plain(Look::rings);
    s.moire = 0;
    s.ringSpacing = 60;  // 10 pixels at 320 × 180
    const auto [paper, ink] = SpecimenEffect::colours(Look::rings, Palette::automatic);
    const auto white = testing::solidPicture(320, 180, 255, 255, 255);

    // White is all subject and no ink: the silhouette alone makes the shadow.
    const double soft = s.shadow * (1 - s.ringDetail);
    const auto check = [&](const PixelBuffer& out, double cx, double cy, double spacing, int fromX,
                           int fromY = 0, int toY = 180) {
        int wrong = 0;
        for (int y = fromY; y < toY; y += 3) {
            for (int x = fromX; x < out.width(); x += 3) {
                const double line = ringLine(x + 0.5, y + 0.5, cx, cy, spacing, soft, s);
                const double red = paper[0] + (ink[0] - paper[0]) * line;
                wrong += std::abs(pixelAt(out, x, y)[0] - red * 255) > 3;
            }
        }
        return wrong;
    };
    auto out = render(white, s);
    ASSERT_TRUE(out);
    EXPECT_EQ(check(*out, 160, 90, 10, 0), 0);

    // Spacing under 2 pixels is held at 2.
    s.ringSpacing = 9;
    out = render(white, s);
    ASSERT_TRUE(out);
    EXPECT_EQ(check(*out, 160, 90, 2, 0), 0);

    // A person on the right: the rings move to its centre. Round its edges the shadow is
    // blurred, so only its inside, where the shadow is even, is compared.
    s.ringSpacing = 60;
    PersonSegmentation::Coverage mask{64, 36, std::vector<std::uint8_t>(64 * 36, 0)};
    for (int y = 4; y < 32; ++y) std::fill_n(mask.values.begin() + y * 64 + 40, 24, 255);
    publishMask(mask, white);
    out = render(white, s);
    ASSERT_TRUE(out);
    const std::vector<Specimen::Shape> shapes = Specimen::shapes(mask.values, 64, 36, 128, 0.004, 192);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(check(*out, shapes[0].centroid.x * 320, shapes[0].centroid.y * 180, 10, 232, 40, 140), 0);
}

TEST_F(SpecimenRig, ReliefLiftsEachLineByItsHeightOverTheTint) {
    SpecimenScanSettings s = plain(Look::relief);
    s.lineSpacing = 60;  // 10 pixels at 320 × 180
    s.lift = 2.35;
    const auto [paper, ink] = SpecimenEffect::colours(Look::relief, Palette::automatic);
    // An even grey: every line lies its height × `lift` × spacing up, as wide as its ink says,
    // over the print tint of its brightness band.
    const std::uint8_t grey = 150;
    const double light = toSrgb(toLinear(grey / 255.0));
    const double spacing = 10;
    const double lift = s.lift * spacing * light;
    const double width = std::max(spacing * 0.13, 0.8);
    const double w = width * (0.8 + 1.6 * subjectInk(grey, s));
    const double shade = 1 + (0.8 + 0.2 * std::floor(light * 4) / 3 - 1) * s.shading;

    auto out = render(testing::solidPicture(320, 180, grey, grey, grey), s);
    ASSERT_TRUE(out);
    int wrong = 0;
    for (int y = 0; y < 180; ++y) {
        const double py = y + 0.5;
        double line = 0;
        for (int k = static_cast<int>(std::floor((py + s.lift * spacing + 3 * width) / spacing));
             k >= static_cast<int>(std::floor(py / spacing)) - 1; --k) {
            const double curve = (k + 0.5) * spacing - lift;
            if (py >= curve - w) {
                line = std::clamp(w * 0.5 - std::abs(py - curve) + 0.5, 0.0, 1.0);
                break;
            }
        }
        const double want = paper[0] * shade + (ink[0] - paper[0] * shade) * line;
        // ±8 is a line edge moved by 0.04 pixels (half floats, the blur's weights).
        for (int x : {0, 101, 319}) wrong += std::abs(pixelAt(*out, x, y)[0] - want * 255) > 8;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace orvane
