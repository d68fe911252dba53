/*
 * Keeps a sliding window of samples, the recent plans, and a score of the detections against a
 * known test signal. `record` just stores a plan; `refresh` extends its copy of the listener's
 * history, trims it, works out birth rates, scores through `score` and notifies last, so the
 * callback sees finished state. `first_` marks where the window begins in `samples_`, and
 * `firstIndex_` is that sample's running number.
 */
#include "app/sound/sound_scope.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "app/sound/signal_source.h"
#include "core/sound/sound_analyzer.h"
#include "platform/clock/clock.h"

namespace orvane {

namespace {

// How early and late a detection may come, and how close played events merge into one.
constexpr double kEarly = 0.02;
constexpr double kLate = 0.08;
constexpr double kMerge = 0.03;

// The sample's time marks the end of its block; the signal plays at 48 kHz.
constexpr double kBlockSeconds = SoundAnalyzer::kHop / 48000.0;

// For an event played at 2.00 s, a detection may come from 1.98 s to 2.08 s.
SoundScore::Hits hitsOf(const std::vector<double>& played, const std::vector<double>& found) {
    return SoundScore::hits(played, found, kEarly, kLate, kMerge);
}

}  // namespace

SoundScope::SoundScope() : SoundScope(systemClock()) {}

SoundScope::SoundScope(const Clock& clock) : clock_(clock), bands_(kSpectrumBandCount, -120.0) {}

void SoundScope::clearPlans() {
    if (recorded_.empty() && plans_.empty()) return;
    recorded_.clear();
    plans_.clear();
    notify();
}

void SoundScope::record(const SoundConductor::Plan& plan, int births) {
    recorded_.push_back({clock_.mediaTime(), plan.motionBudget, births, plan.scale, plan.respawn,
                         plan.lifetime, plan.burst, plan.voice, plan.drive, 0});
    if (recorded_.size() > kMostPlans)
        recorded_.erase(recorded_.begin(),
                        recorded_.begin() + static_cast<long>(recorded_.size() - kMostPlans));
}

void SoundScope::refresh(SoundListener& listener) {
    now_ = clock_.mediaTime();
    const double since = now_ - kWindow;
    const std::span<const SoundListener::Sample> shown = samples();
    std::optional<SoundListener::Snapshot> newer;
    if (!shown.empty()) {
        // The history from the newest sample shown on: it goes on unbroken when that sample is
        // still its first.
        newer = listener.snapshot(shown.back().time);
        // The snapshot includes the sample at exactly the time asked for, so its first one repeats
        // the last one held and is skipped. If the two differ, for instance after the listener was
        // reset, the window is loaded afresh.
        if (!newer->samples.empty() && newer->samples.front() == shown.back())
            std::move(newer->samples.begin() + 1, newer->samples.end(), std::back_inserter(samples_));
        else
            newer.reset();
    }
    if (!newer) {
        // The extra 1 leaves a hole in the numbering at the break: with 50 samples from 100 on,
        // the old run ends at 149 and the new one starts at 151.
        firstIndex_ += std::int64_t(shown.size()) + 1;
        newer = listener.snapshot(since);
        samples_ = std::move(newer->samples);
        first_ = 0;
    }
    SoundListener::Snapshot& snap = *newer;
    while (first_ < samples_.size() && samples_[first_].time < since) {
        ++first_;
        ++firstIndex_;
    }
    // The samples that left the window go in batches.
    if (first_ >= 256 && first_ * 2 >= samples_.size()) {
        // At least half the list has left the window here, so the erase moves no more samples than
        // it drops. `firstIndex_` stays, as the window still begins with the same sample.
        samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(first_));
        first_ = 0;
    }
    bands_ = std::move(snap.bands);
    state_ = std::move(snap.state);
    classes_ = std::move(snap.classes);

    std::erase_if(recorded_, [&](const Plan& p) { return p.time < now_ - kKeep; });
    // Plans are recorded on the monotonic media clock, so the trailing second is a window
    // sliding forward.
    std::size_t first = 0;
    int births = 0;
    // Plans at 0, 0.5 and 1.2 s with 2, 3 and 4 births get rates of 2, 5 and 7: at 1.2 s the first
    // is more than a second old. The inner loop stops at `i` at the latest.
    for (std::size_t i = 0; i < recorded_.size(); ++i) {
        births += recorded_[i].births;
        while (recorded_[first].time < recorded_[i].time - 1) births -= recorded_[first++].births;
        recorded_[i].rate = births;
    }
    plans_.clear();
    for (const Plan& p : recorded_)
        if (p.time >= now_ - kWindow) plans_.push_back(p);

    const std::shared_ptr<SignalSource> source = signal_.lock();
    accuracy_ = source ? std::optional(score(*source)) : std::nullopt;
    notify();
}

SoundScope::Accuracy SoundScope::score(const SignalSource& source) const {
    const double start = source.start();
    const TestSignal& test = source.signal();
    const double from = std::max(start, now_ - kWindow);
    // The newest stretch is left out, so an event whose detection may still be on its way is not
    // counted as missed.
    const double to = now_ - kSettle;

    std::vector<const SoundListener::Sample*> window;
    for (const SoundListener::Sample& s : samples())
        if (from <= s.time && s.time < to) window.push_back(&s);
    const auto timesWhere = [&](bool SoundListener::Sample::*flag) {
        std::vector<double> times;
        for (const SoundListener::Sample* s : window)
            if (s->*flag) times.push_back(s->time);
        return times;
    };

    // The test signal counts from its own start: with a start of 100 and a window from 103, events
    // are asked for from 3 on, and one at 3.5 was played at 103.5.
    const std::vector<TestSignal::TimedEvent> events = test.events(std::max(from - start, 0.0), to - start);
    std::vector<double> played;
    for (const TestSignal::TimedEvent& e : events) played.push_back(e.time + start);

    Accuracy a;
    a.kind = test.kind();
    a.hits = hitsOf(played, timesWhere(&SoundListener::Sample::onset));
    for (const TestSignal::TimedEvent& e : test.events(std::max(now_ - kWindow - start, 0.0), now_ - start))
        a.played.push_back(e.time + start);

    constexpr std::array<std::pair<SoundReactor::Band, bool SoundListener::Sample::*>, 3> kBandHits = {{
        {SoundReactor::Band::bass, &SoundListener::Sample::bassHit},
        {SoundReactor::Band::voice, &SoundListener::Sample::voiceHit},
        {SoundReactor::Band::high, &SoundListener::Sample::highHit},
    }};
    for (const auto& [band, flag] : kBandHits) {
        std::vector<double> inBand;
        for (const TestSignal::TimedEvent& e : events)
            if (e.event.band == band) inBand.push_back(e.time + start);
        // A band with no played event gets no entry, even if something was detected there.
        if (!inBand.empty()) a.bands[band] = hitsOf(inBand, timesWhere(flag));
    }

    std::vector<std::pair<double, double>> pitches;
    std::vector<std::pair<double, double>> trends;
    for (const SoundListener::Sample* s : window) {
        // The expected value is looked up at the start of the sample's block, about 10.7 ms before
        // its time. Blocks that began before the signal are skipped.
        const double blockStart = s->time - kBlockSeconds;
        if (blockStart < start) continue;
        if (const auto p = test.pitch(blockStart - start)) pitches.emplace_back(*p, s->pitch);
        if (const auto t = test.trend(blockStart - start)) trends.emplace_back(*t, s->trend);
    }
    if (!pitches.empty()) a.pitch = SoundScore::pitch(pitches);
    a.trend = SoundScore::trend(trends);

    a.seconds = std::max(to - from, 0.0);
    return a;
}

void SoundScope::setSourceName(std::string name) {
    if (name == sourceName_) return;
    sourceName_ = std::move(name);
    notify();
}

void SoundScope::setThreshold(double threshold) {
    if (threshold == threshold_) return;
    threshold_ = threshold;
    notify();
}

void SoundScope::setCustomRange(std::optional<FrequencyRange> range) {
    if (range == customRange_) return;
    customRange_ = range;
    notify();
}

// Runs the callback inside the caller, so a setter returns after it; an unset callback is skipped.
void SoundScope::notify() {
    if (changed) changed();
}

}  // namespace orvane
