#include "core/sound/stem_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvane {
namespace {

constexpr double kMeterBlock = 512.0 / 48000;

TEST(StemMeter, DecibelsOfABlock) {
    const std::vector<float> ones(256, 1.0f);
    const std::vector<float> small(256, 0.001f);
    EXPECT_NEAR(StemMeter::decibels(ones), 0, 1e-9);
    EXPECT_NEAR(StemMeter::decibels(small), -60, 1e-4);
    EXPECT_EQ(StemMeter::decibels({}), -120);
    EXPECT_EQ(StemMeter::decibels(std::vector<float>(8, 0.0f)), -120);
    EXPECT_EQ(StemMeter::decibels(std::vector<float>{std::numeric_limits<float>::quiet_NaN()}), -120);
}

TEST(StemMeter, SilentTrackNeverHits) {
    StemMeter meter;
    for (int i = 0; i < 500; ++i) {
        const auto r = meter.feed(-120, kMeterBlock);
        EXPECT_FALSE(r.hit);
        EXPECT_EQ(r.level, 0);
    }
}

TEST(StemMeter, AOneBlockJumpRisesByAQuarterAndHits) {
    StemMeter meter;
    for (int i = 0; i < 200; ++i) ASSERT_FALSE(meter.feed(-40, kMeterBlock).hit);
    const auto r = meter.feed(-20, kMeterBlock);  // averaged: -35, a rise of 5 dB
    EXPECT_TRUE(r.hit);
    EXPECT_GT(r.level, 0);
}

TEST(StemMeter, SmallRisesAndQuietTracksNeverHit) {
    // A steady climb of 2.9 dB a block: every averaged rise stays under 3 dB.
    StemMeter climbing;
    for (double db = -100; db < 0; db += 2.9) EXPECT_FALSE(climbing.feed(db, kMeterBlock).hit) << db;

    // Loud jumps that stay under -60 dB on the four-block average.
    StemMeter quiet;
    for (int i = 0; i < 400; ++i) EXPECT_FALSE(quiet.feed(i % 8 == 0 ? -50 : -64, kMeterBlock).hit) << i;
}

TEST(StemMeter, HitsKeepTheOnsetGap) {
    StemMeter meter;
    double time = 0;
    double lastHit = -1;
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        time += 0.005;
        // Sharp jumps every few blocks, some closer than the gap.
        const double db = (i % 7 == 0 || i % 11 == 0) ? -5 : -70;
        if (meter.feed(db, 0.005).hit) {
            if (lastHit >= 0) {
                EXPECT_GE(time - lastHit, 0.06 - 1e-9);
            }
            lastHit = time;
            ++hits;
        }
    }
    EXPECT_GT(hits, 10);
}

}  // namespace
}  // namespace orvane
