#include <gtest/gtest.h>

#include "app/shell/benchmark.h"
#include "app/shell/display_link.h"
#include "app/shell/status_line.h"
#include "app/shell/telemetry.h"

namespace orvane {
namespace {

FrameDelivery::Delivery delivery(int boxes, int faces, double detectMs, double arrived,
                                 std::optional<double> effectMs) {
    FrameDelivery::Delivery d;
    d.motion.boxes.assign(static_cast<std::size_t>(boxes), Rect{});
    d.motion.faces.assign(static_cast<std::size_t>(faces), Rect{});
    d.motion.milliseconds = detectMs;
    d.motion.faceMilliseconds = detectMs / 2;
    if (effectMs) d.effects = EffectOutput{{}, *effectMs, {}};
    d.arrived = arrived;
    return d;
}

TEST(TelemetryTest, AveragesPerDeliveredFrameAndRestarts) {
    Telemetry t(10.0);
    // An empty period reports zeros, not 0/0.
    auto empty = t.take(10.5);
    EXPECT_DOUBLE_EQ(empty.fps, 0);
    EXPECT_DOUBLE_EQ(empty.detectMs, 0);
    EXPECT_DOUBLE_EQ(empty.seconds, 0.5);

    t.record(delivery(3, 1, 2.0, 10.5, 4.0), 10.51);
    auto one = t.take(11.5);
    EXPECT_DOUBLE_EQ(one.fps, 1);
    EXPECT_DOUBLE_EQ(one.regionsPerSecond, 3);
    EXPECT_DOUBLE_EQ(one.detectMs, 2);
    EXPECT_DOUBLE_EQ(one.effectMs, 4);
    EXPECT_NEAR(one.latencyMs, 10, 1e-6);
    EXPECT_EQ(one.faces, 1);

    t.record(delivery(1, 2, 1.0, 11.5, std::nullopt), 11.52);
    t.record(delivery(5, 0, 3.0, 11.6, 2.0), 11.61);
    auto two = t.take(13.5);
    EXPECT_DOUBLE_EQ(two.seconds, 2);
    EXPECT_DOUBLE_EQ(two.fps, 1);
    EXPECT_DOUBLE_EQ(two.regionsPerSecond, 3);
    EXPECT_DOUBLE_EQ(two.detectMs, 2);
    // A delivery without effects adds 0 ms but still counts.
    EXPECT_DOUBLE_EQ(two.effectMs, 1);
    EXPECT_EQ(two.faces, 0);
    // Faces of the latest delivery carry over into the next period.
    EXPECT_EQ(t.take(14).faces, 0);
    EXPECT_EQ(t.frames, 0);
    // A clock that went backwards still gives a positive period.
    EXPECT_DOUBLE_EQ(t.take(13).seconds, 0.001);
}

TEST(BenchmarkTest, StepsThroughCountsAndPrintsTable) {
    Benchmark b({50, 100}, 5);
    EXPECT_EQ(b.currentCount(), 50);
    IntervalStats::Summary s{60, 1.0, 2.0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.record(s), Benchmark::Step::measuring());
    EXPECT_EQ(b.record(s), Benchmark::Step::moveTo(100));
    IntervalStats::Summary slow{30, 3.0, 9.5, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.record(i == 0 ? slow : s), Benchmark::Step::measuring());
    EXPECT_EQ(b.record(s), Benchmark::Step::done());
    EXPECT_EQ(b.report(),
              "\nwindows | display fps | update ms avg | update ms max | hitches/s"
              "\n     50 |        60.0 |          1.00 |          2.00 |       1.0"
              "\n    100 |        54.0 |          1.40 |          9.50 |       0.8");
}

TEST(StatusLineTest, PrintsEveryFigureInOrder) {
    StatusLine line;
    line.mode = "motion";
    line.windows = 12;
    line.displayFps = 59.94;
    line.averageWorkMs = 0.456;
    line.maxWorkMs = 1.5;
    line.hitches = 2;
    line.cameraFps = 30;
    line.regionsPerSecond = 12.4;
    line.detectMs = 0.7;
    line.faces = 1;
    line.faceMs = 3.25;
    line.freezeMs = 0.25;
    line.latencyMs = 9.96;
    line.dropped = 3;
    line.width = 0.1234;
    line.width90 = 0.2;
    line.birthsPerSecond = 6.4;
    line.parts = StatusLine::partsText({{WindowLifecycle::Kind::mouth, 1},
                                        {WindowLifecycle::Kind::eye, 2},
                                        {WindowLifecycle::Kind::motion, 9}});
    line.life = 1.25;
    line.coverage = 0.5;
    line.echoMB = 3.6;
    EXPECT_EQ(line.text(),
              "mode=motion windows=12 display=59.9fps update=0.46ms(max 1.50) hitches=2 camera=30.0fps "
              "regions/s=12 detect=0.70ms faces=1 face=3.25ms freeze=0.2ms/s effects=-1.00ms latency=10.0ms "
              "dropped=3 width=0.123 width90=0.200 births=6/s faceBirths=0/s parts=eye:2,mouth:1 life=1.25 "
              "coverage=0.50 echoMB=4 gpuMB=0");

    line.effectMs = 2.5;
    line.sound = StatusLine::soundText(0.5, true, 7, -61.6);
    line.screenFps = 58.04;
    line.layers = true;
    const std::string text = line.text();
    EXPECT_NE(text.find(" effects=2.50ms "), std::string::npos);
    EXPECT_EQ(text.substr(text.find(" gpuMB=0")),
              " gpuMB=0 sound=0.50 open=1 hits=7 floor=-62dB screen=58.0fps layers=1");
    EXPECT_EQ(StatusLine::partsText({}), "-");
}

TEST(LoadNoticeTest, Texts) {
    EXPECT_EQ(LoadNotice::stress(31.2, 150, 100), "Компьютер не успевал (31 fps): окон 150 → 100");
    EXPECT_EQ(LoadNotice::slow(35.4, 180.2, 200),
              "Компьютер не успевал (35 fps, задержка 180 мс): окон не больше 200, пока не станет легче. "
              "Настройка «Максимум окон» не изменена.");
    EXPECT_EQ(LoadNotice::eased(300), "Нагрузка спала: окон не больше 300.");
}

TEST(DisplayLinkTest, RatesBelowOneMeanTheDefault) {
    EXPECT_EQ(DisplayLink::rate(30), 30);
    EXPECT_EQ(DisplayLink::rate(0), DisplayLink::kDefaultFps);
    EXPECT_EQ(DisplayLink::rate(-5), DisplayLink::kDefaultFps);
    EXPECT_EQ(DisplayLink::rate(0.5), DisplayLink::kDefaultFps);
}

}  // namespace
}  // namespace orvane
