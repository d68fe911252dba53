#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/shell/benchmark.h"
#include "app/shell/developer_runs.h"
#include "app/shell/display_link.h"
#include "app/shell/mode_runner.h"
#include "app/shell/telemetry.h"
#include "core/window/interval_stats.h"

class QWidget;

namespace orvane {

class ScreenFrameCounter;

// The work of every delivered frame and display tick, and the report once a second: the
// gauges of the model and the HUD, the status line, the benchmark's steps and load shedding.
// What each of them does in the running mode is the mode runner's. Main thread only.
class FrameLoop : public QObject {
public:
    using Runner = std::function<ModeRunner&()>;

    FrameLoop(double fps, ModeContext& context, Runner runner, DeveloperRuns& developer);
    ~FrameLoop() override;

    // The delivery whose dropped frames the report counts; set once it exists.
    void setDelivery(FrameDelivery* delivery) { delivery_ = delivery; }
    // The counter whose frames the report turns into the screen rate; none without `--screen-fps`.
    void setScreenFrames(ScreenFrameCounter* counter) { screenFrames_ = counter; }
    // The windows the window map leaves out (the take's props).
    void setMapSkipping(std::function<std::vector<const QWidget*>()> skipping) { mapSkipping_ = std::move(skipping); }

    void handle(const FrameDelivery::Delivery& delivery);
    void tick(double now);
    // Adds the stage's windows to the window map while a take reads it, the props left out.
    void publishMap();
    void report(const IntervalStats::Summary& summary);
    void start();
    void setPaused(bool paused);
    void startBenchmark(const std::vector<std::int64_t>& counts, double seconds);

    const std::optional<Benchmark>& bench() const { return bench_; }
    std::int64_t framesSinceStart() const { return framesSinceStart_; }

private:
    void shedLoad(double fps, double latencyMs);

    double fps_;
    ModeContext& context_;
    Runner runner_;
    DeveloperRuns& developer_;
    FrameDelivery* delivery_ = nullptr;
    ScreenFrameCounter* screenFrames_ = nullptr;
    std::function<std::vector<const QWidget*>()> mapSkipping_;
    Telemetry telemetry_;
    IntervalStats stats_;
    std::unique_ptr<DisplayLink> displayLink_;
    std::optional<double> lastTimestamp_;
    std::optional<Benchmark> bench_;
    std::int64_t framesSinceStart_ = 0;
    double freezeSecondsSeen_ = 0;
};

}  // namespace orvane
