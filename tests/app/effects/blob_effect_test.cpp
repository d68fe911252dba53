/*
 * Checks an effect that turns detected rectangles, and optionally a sound reading, into tracked
 * blobs and a list of patches to invert. Most tests call `step` frame by frame with hand-made
 * inputs and look at the blobs, flashes and patches it leaves. The effect carries blob ids, hit
 * totals and the last time from one call to the next, so the order and times of the calls matter,
 * and a test that needs a clean start makes a new effect. The last two tests render real frames,
 * and are skipped where the shared engine is not available.
 */
#include "app/effects/blob_effect.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "app/effects/blob_overlay.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using testing::pixelAt;
using testing::renderEffect;
using testing::sharedEngine;
using Parts = std::map<WindowLifecycle::Kind, std::vector<Rect>>;

// Holds the detector inputs as members, empty at the start of each test; a test fills those it
// needs and may change them between steps. Inside `orvane` the bare name `testing` finds the
// project's own helpers, hence the leading colons for GoogleTest.
class BlobEffectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }

    // Plain mode whatever the shared pulse holds.
    static BlobSettings plainSettings() {
        BlobSettings s;
        s.sound = false;
        s.points = 0;
        return s;
    }

    struct RoleReading {
        double level = 0;
        bool present = false;
        // A running total, not the hits of this frame: the effect flashes when it sees the total
        // grow.
        std::int64_t hits = 0;
    };

    // A reading fresh enough for the sound mode, with the given roles.
    static SoundPulse::Reading reading(std::map<InstrumentRole, RoleReading> roles = {}, double age = 0.01) {
        // Level, hits and presence are stored separately, so a role can carry a level without
        // counting as present.
        SoundPulse::Reading r;
        for (const auto& [role, v] : roles) {
            r.sound.roleLevels[role] = v.level;
            r.sound.roleHits[role] = v.hits;
            if (v.present) r.sound.rolePresent.insert(role);
        }
        r.sound.heard = true;
        r.age = age;
        return r;
    }

    static RoleReading hits(std::int64_t count, double level = 0.5) { return {level, true, count}; }

    // Runs one frame on the current members and returns the patches to invert, in picture
    // fractions.
    std::vector<Vec4> step(BlobEffect& effect, const BlobSettings& settings, const SoundPulse::Reading& pulse,
                           float time = 0) {
        return effect.step(settings, pulse, time, {regions, points, faces, parts, motion});
    }

    // Narrows to float in the order x, y, width, height, so that patches can be compared for exact
    // equality.
    static Vec4 patchOf(const Rect& r) {
        return {static_cast<float>(r.origin.x), static_cast<float>(r.origin.y),
                static_cast<float>(r.size.width), static_cast<float>(r.size.height)};
    }

    // Small, well apart, one per cell of a 10 × 10 grid.
    static std::vector<Rect> grid(int count, double side = 0.05) {
        // Column is `i % 10` and row is `i / 10`, so index 10 starts the second row. The default
        // side gives an area of 0.0025, far below the 0.02 at which a blob stops being small.
        std::vector<Rect> out;
        for (int i = 0; i < count; ++i) out.push_back(Rect((i % 10) * 0.1, (i / 10) * 0.1, side, side));
        return out;
    }

    std::vector<Rect> regions, points, faces, motion;
    Parts parts;
};

TEST_F(BlobEffectTest, PlainModeTracksRegionsThenTheFirstPoints) {
    BlobEffect effect;
    BlobSettings s = plainSettings();
    regions = {Rect(0.1, 0.1, 0.1, 0.1)};
    points = grid(5, 0.01);
    points.erase(points.begin());  // keep clear of the region
    // The fraction is cut off: 2.9 gives two points, which with the one region makes three blobs,
    // the region first.
    s.points = 2.9;
    step(effect, s, {});
    ASSERT_EQ(effect.blobs().size(), 3u);
    EXPECT_EQ(effect.blobs()[0].rect, regions[0]);
    EXPECT_EQ(effect.blobs()[2].rect, points[1]);

    BlobEffect withoutMotion;
    s.trackMotion = false;
    // A negative count gives no points, and with motion tracking off the region is ignored too, so
    // nothing is left to track.
    s.points = -3;
    step(withoutMotion, s, {});
    EXPECT_TRUE(withoutMotion.blobs().empty());
}

TEST_F(BlobEffectTest, PatchesFollowTheIdShareOfSmallBlobs) {
    struct Case {
        const char* name;
        double share;
        std::vector<Rect> boxes;
        std::vector<std::size_t> inverted;  // indices into boxes (id = index + 1)
    };
    const std::vector<Rect> two = grid(2);
    // With 60 small boxes and a share of 1 every blob qualifies, and the cap keeps the first 48 in
    // box order.
    std::vector<std::size_t> first48(48);
    for (std::size_t i = 0; i < 48; ++i) first48[i] = i;
    const std::vector<Case> cases = {
        // id 1: 37 < 50; id 2: 74 is not.
        {"half", 0.5, two, {0}},
        {"none", 0.0, two, {}},
        {"all", 1.0, two, {0, 1}},
        {"area of exactly 0.02 is not small", 1.0, {Rect(0.1, 0.1, 0.25, 0.08)}, {}},
        {"at most 48", 1.0, grid(60), first48},
    };
    for (const Case& c : cases) {
        // A new effect for each case makes the ids start at 1 again; the expected choice depends
        // on them.
        BlobEffect effect;
        BlobSettings s = plainSettings();
        s.patches = c.share;
        regions = c.boxes;
        std::vector<Vec4> expected;
        for (std::size_t i : c.inverted) expected.push_back(patchOf(c.boxes[i]));
        EXPECT_EQ(step(effect, s, {}), expected) << c.name;
    }
}

// The limit is exclusive: 0.49 s still counts as hearing and 0.5 s does not. One effect serves all
// three steps, so the mode is decided anew each frame, and the switch wins even over a reading of
// age 0.
TEST_F(BlobEffectTest, SoundModeNeedsTheSwitchAndAReadingYoungerThanHalfASecond) {
    BlobSettings s = plainSettings();
    s.sound = true;
    BlobEffect effect;
    step(effect, s, reading({}, 0.49));
    EXPECT_TRUE(effect.hearing());
    step(effect, s, reading({}, 0.5));
    EXPECT_FALSE(effect.hearing());
    s.sound = false;
    step(effect, s, reading({}, 0.0));
    EXPECT_FALSE(effect.hearing());
}

TEST_F(BlobEffectTest, PublishedHitsFlashOnceAndDecay) {
    // Hits come through a pulse the way the shell publishes them.
    SoundPulse pulse;
    SoundReactor::State struck;
    struck.roles[InstrumentRole::hit] = RoleLevel{0.8, true, true};
    // Twelve hits are counted before the effect has seen a frame. The first step must take that
    // total as its starting point and not as news.
    for (int i = 0; i < 12; ++i) pulse.publish(struck, 0);

    BlobSettings s;
    BlobEffect effect;
    step(effect, s, pulse.read(), 0);
    ASSERT_TRUE(effect.hearing());
    EXPECT_EQ(effect.flash().at(InstrumentRole::hit), 0.0) << "hits counted before the first frame are seen";

    pulse.publish(struck, 0);
    // The total goes from 12 to 14 within one frame; the flash is set to 1, not added up per hit.
    pulse.publish(struck, 0);
    step(effect, s, pulse.read(), 1.0f / 60);
    EXPECT_EQ(effect.flash().at(InstrumentRole::hit), 1.0) << "two hits between frames make one flash";

    step(effect, s, pulse.read(), 2.0f / 60);
    // Built from the same two float times that were passed to `step`, so that rounding stays
    // within the tolerance. A sixtieth of a second leaves exp(-0.185), about 0.83.
    const float dt = 2.0f / 60 - 1.0f / 60;
    EXPECT_NEAR(effect.flash().at(InstrumentRole::hit), std::exp(-dt / 0.09), 1e-6);
    // A pause counts as 0.2 s at most.
    step(effect, s, pulse.read(), 30);
    // Almost 30 s have passed but only 0.2 s count, so the flash drops to about 0.83 × 0.108 =
    // 0.09 instead of vanishing.
    EXPECT_NEAR(effect.flash().at(InstrumentRole::hit), std::exp(-dt / 0.09) * std::exp(-0.2 / 0.09), 1e-6);

    // A role that drops out of the reading and comes back without a hit does not flash.
    pulse.publish(SoundReactor::State(), 0);
    // The role is missing from this frame. Were that taken as a total of zero, its return would
    // look like a jump in hits and set the flash to 1.
    step(effect, s, pulse.read(), 30.1f);
    SoundReactor::State quiet;
    quiet.roles[InstrumentRole::hit] = RoleLevel{0.3, false, true};
    pulse.publish(quiet, 0);
    step(effect, s, pulse.read(), 30.2f);
    // Two more steps of 0.1 s take 0.09 down to about 0.0098, just under the limit, so the bound
    // holds only if the decay went on undisturbed.
    EXPECT_LT(effect.flash().at(InstrumentRole::hit), 0.01);
}

TEST_F(BlobEffectTest, RoleRectanglesComeFromTheirPartsOfTheBody) {
    using Kind = WindowLifecycle::Kind;
    // At the left border, growing by 8 % a side gives x = 0 - 0.016 and a height of 0.2 × 1.16 =
    // 0.232. The kick rectangle may reach outside the picture, unlike the chest below.
    faces = {Rect(0.0, 0.2, 0.2, 0.2)};  // touching the left border
    points = grid(40, 0.01);
    parts = {{Kind::mouth, {Rect(0.05, 0.3, 0.05, 0.02)}},
             {Kind::eye, {Rect(0.04, 0.25, 0.03, 0.02)}},
             {Kind::hand, {Rect(0.8, 0.8, 0.1, 0.1)}}};
    const BlobEffect::Inputs inputs{regions, points, faces, parts, motion};

    auto rects = BlobEffect::roleRects(reading(), inputs);
    ASSERT_EQ(rects[InstrumentRole::hit].size(), 1u);
    const Rect kick = rects[InstrumentRole::hit][0];
    EXPECT_NEAR(kick.origin.x, -0.016, 1e-12);
    EXPECT_NEAR(kick.size.height, 0.232, 1e-12);
    // The chest is cut to the picture and the left shoulder lies wholly outside it.
    ASSERT_EQ(rects[InstrumentRole::bass].size(), 2u);
    EXPECT_NEAR(rects[InstrumentRole::bass][0].origin.x, 0.0, 1e-12);
    EXPECT_NEAR(rects[InstrumentRole::bass][0].size.width, 0.28, 1e-12);
    EXPECT_NEAR(rects[InstrumentRole::bass][1].origin.x, 0.27, 1e-12);
    // The order counts: mouths come before eyes.
    EXPECT_EQ(rects[InstrumentRole::voice], (std::vector<Rect>{parts[Kind::mouth][0], parts[Kind::eye][0]}));
    // Without a sparkle reading six points, then the hands.
    ASSERT_EQ(rects[InstrumentRole::sparkle].size(), 7u);
    EXPECT_EQ(rects[InstrumentRole::sparkle].back(), parts[Kind::hand][0]);

    rects = BlobEffect::roleRects(reading({{InstrumentRole::sparkle, hits(0, 1.0)}}), inputs);
    // At full level 32 of the 40 points are taken, and the one hand makes 33.
    EXPECT_EQ(rects[InstrumentRole::sparkle].size(), 33u);
}

TEST_F(BlobEffectTest, KickFlashInvertsOnlySmallKickBlobs) {
    faces = {Rect(0.1, 0.1, 0.4, 0.4), Rect(0.6, 0.6, 0.1, 0.1)};
    BlobSettings s;
    BlobEffect effect;
    // A total of 3 on the first frame is only the starting point, so nothing flashes yet. The rise
    // to 5 on the next frame does it.
    EXPECT_TRUE(step(effect, s, reading({{InstrumentRole::hit, hits(3)}}), 0).empty());
    const std::vector<Vec4> patches = step(effect, s, reading({{InstrumentRole::hit, hits(5)}}), 0.02f);
    // The first face grown by 8 % a side is 0.215 of the picture; the second is small.
    ASSERT_EQ(patches.size(), 1u);
    // The second face grows to 0.116 a side, an area of about 0.013 and so below 0.02, while the
    // first is tracked but too large to invert.
    EXPECT_EQ(patches[0], patchOf(effect.roleBlobs().at(InstrumentRole::hit)[1].rect));
}

TEST_F(BlobEffectTest, EachHatHitInvertsAnotherThirdOfTheHats) {
    points = {Rect(0.5, 0.5, 0.01, 0.01)};  // hat blob id 1
    BlobSettings s;
    // Both totals are above the starting 1, so both flash. Which third is inverted depends on the
    // total: blob 1 belongs to it at 2 and not at 3.
    for (const auto& [count, inverted] : std::vector<std::pair<int, bool>>{{2, true}, {3, false}}) {
        // A new effect for each total keeps the blob's id at 1 and the starting total at 1.
        BlobEffect effect;
        step(effect, s, reading({{InstrumentRole::sparkle, hits(1)}}), 0);
        const auto patches = step(effect, s, reading({{InstrumentRole::sparkle, hits(count)}}), 0.02f);
        EXPECT_EQ(patches.size(), inverted ? 1u : 0u) << "hat hits " << count;
    }
}

TEST_F(BlobEffectTest, WithoutInputsTheRoleBlobsAgeOut) {
    BlobSettings s;
    BlobEffect effect;
    points = {Rect(0.5, 0.5, 0.01, 0.01)};
    step(effect, s, reading(), 0);
    ASSERT_EQ(effect.roleBlobs().at(InstrumentRole::sparkle).size(), 1u);
    points.clear();
    // A blob outlives its input for a while; nine empty frames are enough for it to be dropped,
    // and no patch appears meanwhile.
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(step(effect, s, reading(), i * 0.02f).empty());
    // Each role keeps its entry in the map, with an empty list, or `at` would throw.
    for (InstrumentRole role : BlobEffect::kRoles) EXPECT_TRUE(effect.roleBlobs().at(role).empty());
}

// On llvmpipe: the grade and the inverted patches against a CPU reference of the kernel.
TEST_F(BlobEffectTest, KernelGradesAndInvertsLikeTheReference) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3";
    constexpr int W = 64;
    constexpr int H = 36;
    // The factors keep each channel within a byte at this size: at most 63 × 4 = 252 and 35 × 7 =
    // 245, and at least 255 - 189 = 66.
    const auto colour = [](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 7),
                                           static_cast<std::uint8_t>(255 - x * 3)};
    };
    const PixelBufferRef picture = testing::picture(W, H, colour);
    const Rect patch(0.3, 0.3, 0.12, 0.14);  // small: inverted with a share of 1

    for (BlobSettings::Grade grade :
         {BlobSettings::Grade::natural, BlobSettings::Grade::mono, BlobSettings::Grade::warm}) {
        // Without the reset, tracking from the previous grade would carry over into this frame.
        sharedEngine()->resetEffects();
        EffectSettings settings;
        settings.blob = plainSettings();
        settings.blob.patches = 1;
        settings.blob.grade = grade;
        settings.blob.labels = BlobSettings::Labels::off;
        settings.blob.lines = BlobSettings::Lines::off;
        const PixelBufferRef out = renderEffect(EffectKind::blob, picture, settings, 0, {patch});
        ASSERT_TRUE(out);

        // The pixels the overlay's box and crosshair touch are left out.
        QImage drawn(W, H, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents. Cleared to transparent, any pixel with alpha
        // afterwards is one the overlay drew.
        drawn.fill(Qt::transparent);
        // Describes by hand the one blob the rendered frame should hold, so the mask covers the
        // same pixels as the real overlay.
        BlobEffect::Drawing d;
        d.settings = settings.blob;
        d.blobs = {{1, patch, 0}};
        TextLines text;
        drawBlobOverlay(drawn, d, text);

        int compared = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (qAlpha(drawn.pixel(x, y)) != 0) continue;
                const auto src = colour(x, y);
                std::array<double, 3> c{src[0] / 255.0, src[1] / 255.0, src[2] / 255.0};
                // Captures `c` by reference, so it reads the colour as it stands at the call: the
                // source colour for the grade, the graded one for the inversion.
                const auto luma = [&] { return c[0] * 0.2126 + c[1] * 0.7152 + c[2] * 0.0722; };
                if (grade == BlobSettings::Grade::mono) {
                    c.fill(luma());
                } else if (grade == BlobSettings::Grade::warm) {
                    // Taken once before the loop, because the loop overwrites the channels it is
                    // computed from.
                    const double l = luma();
                    const std::array<double, 3> lo{0.05, 0.02, 0.02}, hi{1.0, 0.45, 0.1};
                    // A ramp from `lo` to `hi` by brightness, plus a lift that matters only in the
                    // highlights. At full brightness red reaches 1.6, which is why the expected
                    // value is clamped below.
                    for (int k = 0; k < 3; ++k) c[k] = lo[k] + (hi[k] - lo[k]) * l + l * l * l * l * 0.6;
                }
                // Sampled at pixel centres, which puts columns 19 to 26 and rows 11 to 15 inside
                // the patch; no centre falls on its edge.
                const double u = (x + 0.5) / W;
                const double v = (y + 0.5) / H;
                if (u >= patch.minX() && u <= patch.maxX() && v >= patch.minY() && v <= patch.maxY())
                    c.fill(1 - luma());
                const auto p = pixelAt(*out, x, y);
                for (int k = 0; k < 3; ++k) {
                    const int expected = static_cast<int>(std::lround(std::clamp(c[k], 0.0, 1.0) * 255));
                    ASSERT_NEAR(p[k], expected, 2)
                        << "grade " << static_cast<int>(grade) << " at " << x << "," << y << " channel " << k;
                }
                EXPECT_EQ(p[3], 255);
                ++compared;
            }
        }
        // At least 1729 of the 2304 pixels must have been compared, so a mask that covers too much
        // can't let the test pass unnoticed.
        EXPECT_GT(compared, W * H * 3 / 4);
    }
}

TEST_F(BlobEffectTest, RenderedFrameCarriesItsOverlay) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3";
    sharedEngine()->resetEffects();
    EffectSettings settings;
    settings.blob = plainSettings();
    // On a black picture an inverted patch would be white, so inversion is off and only the
    // overlay can light a pixel.
    settings.blob.patches = 0;
    settings.blob.lineWidth = 6;  // one pixel at 180 lines
    settings.blob.labels = BlobSettings::Labels::off;
    const PixelBufferRef out = renderEffect(EffectKind::blob, testing::solidPicture(320, 180, 0, 0, 0),
                                            settings, 0, {Rect(0.25, 0.25, 0.25, 0.5)});
    ASSERT_TRUE(out);
    // Box (80, 45, 80, 90): its left edge is lit, the picture inside stays black.
    EXPECT_GT(pixelAt(*out, 79, 70)[0] + pixelAt(*out, 80, 70)[0], 150);
    // The centre of the box is (120, 90), so this point avoids the crosshair as well as the edges.
    EXPECT_EQ(pixelAt(*out, 100, 70)[0], 0);
}

}  // namespace
}  // namespace orvane
