/*
 * Drives the running mode from two sides: handle brings each delivered picture to the telemetry,
 * the developer's runs and the mode runner, and tick moves the runner on at the display rate. Each
 * tick also goes into the interval statistics; when these close a period, report gathers the
 * numbers, passes them to the model, the HUD and the log, and ends with a benchmark step or load
 * shedding. Telemetry and dropped frames are cleared by being taken, so another reader would steal
 * from the next report.
 */
#include "app/shell/frame_loop.h"

#include <QApplication>
#include <algorithm>

#include "app/effects/texture_set.h"
#include "app/recording/window_map.h"
#include "app/shell/status_line.h"
#include "app/stage/stage_map.h"
#include "app/stage/window_director.h"
#include "platform/capture/screen_frame_counter.h"
#include "platform/clock/clock.h"
#include "platform/log/launch.h"
#include "platform/log/log.h"
#include "platform/media/ffmpeg_on_demand.h"

namespace orvane {

FrameLoop::FrameLoop(double fps, ModeContext& context, Runner runner, DeveloperRuns& developer)
    : fps_(fps),
      context_(context),
      runner_(std::move(runner)),
      developer_(developer),
      telemetry_(mediaTime()),
      stats_(1.0 / fps) {
    // The stage's windows feed the window map of keyed takes.
    WindowMap::shared().setSource([](const std::vector<const QWidget*>& skipping) {
        // Built afresh for each request from the stage's present windows, without those the caller
        // wants skipped.
        std::vector<WindowMap::Entry> entries;
        for (const DeskMapEntry& e : stageMapEntries(skipping))
            entries.push_back({e.frame, e.alpha, e.radius});
        return entries;
    });
}

FrameLoop::~FrameLoop() = default;

void FrameLoop::handle(const FrameDelivery::Delivery& delivery) {
    // FFmpeg is left out of the start; once the first picture is up it opens on a worker, so a
    // take that starts soon after does not wait for it.
    if (Launch::shared().noteFirstFrame()) preloadFfmpeg();
    // A lasting empty map for deliveries without effects, so the references below always have
    // something to bind to.
    static const ModeRunner::Frames kNone;
    const auto& frames = delivery.effects ? delivery.effects->frames : kNone;
    const auto& wide = delivery.effects ? delivery.effects->wide : kNone;
    if (context_.director) context_.director->stage().setWide(wide);
    telemetry_.record(delivery, mediaTime());
    // Counted before the developer's runs see the picture, so the first one has number 1.
    framesSinceStart_ += 1;
    developer_.frame(delivery, frames, framesSinceStart_);
    runner_().frame(delivery, frames);
}

void FrameLoop::start() {
    displayLink_ = std::make_unique<DisplayLink>(fps_, [this](double now) { tick(now); });
    displayLink_->start();
    // With no earlier tick the first step has a dt of 0 instead of the time since a previous run.
    lastTimestamp_.reset();
}

void FrameLoop::setPaused(bool paused) {
    // The tick runs and reports through a pause. A resume opens a new period, so the first
    // report after it counts only the running time.
    if (paused) return;
    const double now = mediaTime();
    // A fresh object drops the half-filled period and keeps only the expected interval.
    stats_ = IntervalStats(stats_.expectedInterval());
    stats_.record(now, 0, 1.0);
    lastTimestamp_.reset();
    // The results here and below are thrown away: taking them is what clears what gathered during
    // the pause.
    telemetry_.take(now);
    if (delivery_) delivery_->takeDropped();
}

void FrameLoop::startBenchmark(const std::vector<std::int64_t>& counts, double seconds) {
    // Only the first window count is set here; report sets the later ones as the benchmark moves
    // on.
    bench_.emplace(counts, seconds);
    auto s = context_.model.settings();
    s.count = bench_->currentCount();
    context_.model.setSettings(s);
}

void FrameLoop::tick(double now) {
    HUDData& hud = context_.model.hud();
    double dt = 0;
    if (lastTimestamp_) {
        if (hud.level() != HUDData::Level::off) hud.recordFrame((now - *lastTimestamp_) * 1000);
        // The HUD gets the true interval in milliseconds, but the runner's step is capped: after a
        // stall of 0.5 s it advances by 0.1 s, not by the whole gap.
        dt = std::min(now - *lastTimestamp_, 0.1);
    }
    lastTimestamp_ = now;
    const double start = mediaTime();
    runner_().tick(dt);
    // Only the runner's tick counts as work; publishing the map and reporting fall outside the
    // measured time.
    const double work = mediaTime() - start;
    publishMap();
    if (const auto summary = stats_.record(now, work, 1.0)) report(*summary);
}

void FrameLoop::publishMap() {
    if (WindowMap::shared().active())
        WindowMap::shared().publish(mapSkipping_ ? mapSkipping_() : std::vector<const QWidget*>{});
}

// Runs on the tick that completes a period. It reads the director without a test, so the stage has
// to be made before then.
void FrameLoop::report(const IntervalStats::Summary& summary) {
    const Telemetry::Second second = telemetry_.take(mediaTime());
    std::optional<double> screenFps;
    // The period is taken as at least 0.001 s, which keeps the division finite. 120 frames in 2 s
    // give 60.
    if (screenFrames_)
        screenFps = static_cast<double>(screenFrames_->take()) / std::max(second.seconds, 0.001);
    AppModel& m = context_.model;
    WindowDirector& director = *context_.director;
    m.setCameraFps(second.fps);
    m.setRegionsPerSecond(second.regionsPerSecond);
    m.setDetectMs(second.detectMs);
    m.setFaceMs(second.faceMs);
    m.setFaces(second.faces);
    const std::int64_t dropped = delivery_ ? delivery_->takeDropped() : 0;
    // Refreshed only where the model already holds a value, so an absent gauge stays absent in the
    // HUD and the log.
    if (m.effectMs()) m.setEffectMs(second.effectMs);
    WindowStage& stage = director.stage();
    // The stage only adds up; the report takes what was added since the last one.
    m.setFreezeMs((stage.freezeSeconds() - freezeSecondsSeen_) * 1000 / second.seconds);
    freezeSecondsSeen_ = stage.freezeSeconds();
    const auto births = director.takeBirths();
    // A kind that is not in the map had no births and counts as 0.
    const auto count = [&](WindowLifecycle::Kind k) {
        const auto it = births.find(k);
        return it == births.end() ? 0 : it->second;
    };
    m.setDisplayFps(summary.ticksPerSecond);
    m.setAverageWorkMs(summary.averageWorkMs);
    m.setMaxWorkMs(summary.maxWorkMs);
    m.setHitches(summary.hitches);
    m.setLiveWindows(static_cast<std::int64_t>(stage.shown().size()));
    const ModeRunner::Report mode = runner_().report();
    // Cleared only after the runner's report, so a mode that reports the hits can read them first.
    context_.soundHits = 0;

    // One set of readings serves both the HUD and the status line, so the two show the same
    // numbers.
    Gauges gauges;
    gauges.displayFps = summary.ticksPerSecond;
    gauges.cameraFps = second.fps;
    gauges.windows = mode.windows;
    gauges.latencyMs = second.latencyMs;
    gauges.dropped = dropped;
    gauges.averageWorkMs = summary.averageWorkMs;
    gauges.maxWorkMs = summary.maxWorkMs;
    gauges.hitches = summary.hitches;
    gauges.faces = second.faces;
    gauges.faceMs = second.faceMs;
    gauges.regionsPerSecond = second.regionsPerSecond;
    gauges.detectMs = second.detectMs;
    gauges.freezeMs = m.freezeMs();
    gauges.effectMs = m.effectMs();

    if (m.hud().level() != HUDData::Level::off) {
        HUDData::Reading r;
        r.gauges = gauges;
        r.windowCap = m.windowCap();
        r.paused = m.paused();
        r.layers = stage.kind() == WindowKind::layers;
        r.layersLikeReal = stage.timing() == LayerTiming::likeReal;
        r.screenFps = screenFps;
        m.hud().update(r);
    }

    const auto widths = director.widths();
    if (Log::enabled()) {
        StatusLine line;
        line.mode = std::string(toString(m.mode()));
        line.gauges = gauges;
        line.width = widths.median;
        line.width90 = widths.wide;
        line.birthsPerSecond = count(WindowLifecycle::Kind::motion) / second.seconds;
        line.faceBirthsPerSecond = count(WindowLifecycle::Kind::face) / second.seconds;
        line.parts = StatusLine::partsText(births);
        line.life = director.adaptiveLifetime.multiplier();
        line.coverage = director.coverage();
        // Bytes to units of 1024 × 1024: 3145728 bytes give 3.0.
        line.echoMB = static_cast<double>(stage.birthBytes()) / 1048576.0;
        line.gpuMB = static_cast<double>(TextureSet::total()) / 1048576.0;
        line.sound = mode.sound;
        line.screenFps = screenFps;
        line.layers = stage.kind() == WindowKind::layers;
        if (m.effectMs()) line.effectsPerSecond = second.effectsPerSecond;
        Log::print(line.text());
        if (const std::string rate = line.effectRateText(); !rate.empty()) Log::print(rate);
    }

    // Load is shed only outside a benchmark, which sets the window count itself.
    if (!bench_) {
        shedLoad(summary.ticksPerSecond, second.latencyMs);
        return;
    }
    // A benchmark measures running seconds only: it waits out a pause.
    if (m.paused()) return;
    const Benchmark::Step step = bench_->record(summary);
    switch (step.kind) {
        case Benchmark::Step::Kind::count: {
            // The settings are copied, changed in one field and set as a whole, so the others keep
            // their values.
            auto s = m.settings();
            s.count = step.count;
            m.setSettings(s);
            break;
        }
        case Benchmark::Step::Kind::measuring:
            break;
        case Benchmark::Step::Kind::done:
            // The report has to be read before the reset, which destroys the benchmark.
            if (Log::enabled()) Log::print(bench_->report());
            bench_.reset();
            QApplication::quit();
            break;
    }
}

void FrameLoop::shedLoad(double fps, double latencyMs) {
    AppModel& m = context_.model;
    // The notice from before is kept for comparison, so a notice is logged when it changes and not
    // at each report. One that was cleared prints nothing.
    const auto before = m.notice();
    runner_().shedLoad(fps, latencyMs);
    if (m.notice() != before && m.notice() && Log::enabled()) Log::print(*m.notice());
}

}  // namespace orvane
