#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/sound/sound_listener.h"
#include "core/sound/sound_bands.h"
#include "core/sound/sound_conductor.h"
#include "core/sound/sound_reactor.h"
#include "core/sound/sound_score.h"
#include "core/sound/test_signal.h"

namespace orvane {

class Clock;
class SignalSource;

// The model behind the sound-analysis panel: the last ten seconds the listener heard, its
// bands, reading and classes, the window-birth plans with their birth rate and, while the
// test signal plays, how well the analysis finds the signal's known events. Lives on the
// main thread.
class SoundScope {
public:
    struct Plan {
        double time = 0;  // media time when recorded
        int budget = 0;
        int births = 0;  // windows actually born for it
        double scale = 0;
        double respawn = 0;
        double lifetime = 0;
        bool burst = false;
        bool voice = false;
        double drive = 0;
        double rate = 0;  // births in the trailing second, up to and including this plan

        bool operator==(const Plan&) const = default;
    };

    struct Accuracy {
        TestSignal::Kind kind = TestSignal::Kind::metronome;
        SoundScore::Hits hits;                                 // every onset
        std::map<SoundReactor::Band, SoundScore::Hits> bands;  // bands that had played events
        std::optional<SoundScore::Pitch> pitch;
        std::optional<double> trend;  // share of agreeing trend readings
        std::vector<double> played;   // media times of the signal's events of the last 10 s
        double seconds = 0;           // length of the scored window

        bool operator==(const Accuracy&) const = default;
    };

    static constexpr double kWindow = 10;    // seconds shown
    static constexpr double kKeep = 11;      // seconds a plan counts towards rates
    static constexpr double kSettle = 0.25;  // the newest sound is not scored yet
    static constexpr std::size_t kMostPlans = 2000;

    // `clock` must outlive the scope.
    SoundScope();
    explicit SoundScope(const Clock& clock);

    // Called whenever an observed field may have changed; every refresh calls it.
    std::function<void()> changed;

    void record(const SoundConductor::Plan& plan, int births);
    // Forgets the recorded plans and the plans shown.
    void clearPlans();
    // Mirrors the listener (taking its lock) and scores the running test signal. Only the
    // samples heard since the last refresh are copied while the history runs on unbroken.
    void refresh(SoundListener& listener);

    // The samples of the last ten seconds, oldest first.
    std::span<const SoundListener::Sample> samples() const { return std::span(samples_).subspan(first_); }
    // How many samples came before `samples()[0]` since the scope began; a sample keeps its
    // index while it is shown, and a break in the history (a new source) skips indices.
    std::int64_t firstIndex() const { return firstIndex_; }
    const std::vector<double>& bands() const { return bands_; }
    const SoundReactor::State& state() const { return state_; }
    const std::vector<SoundListener::Label>& classes() const { return classes_; }
    const std::vector<Plan>& plans() const { return plans_; }
    double now() const { return now_; }
    const std::optional<Accuracy>& accuracy() const { return accuracy_; }
    const std::vector<Plan>& recorded() const { return recorded_; }

    const std::string& sourceName() const { return sourceName_; }
    void setSourceName(std::string name);
    double threshold() const { return threshold_; }
    void setThreshold(double threshold);
    const std::optional<FrequencyRange>& customRange() const { return customRange_; }
    void setCustomRange(std::optional<FrequencyRange> range);

    // The running test-signal source; not kept alive by the scope.
    std::shared_ptr<SignalSource> signal() const { return signal_.lock(); }
    void setSignal(std::weak_ptr<SignalSource> source) { signal_ = std::move(source); }

private:
    Accuracy score(const SignalSource& source) const;
    void notify();

    const Clock& clock_;
    std::vector<SoundListener::Sample> samples_;  // shown from `first_` on
    std::size_t first_ = 0;
    std::int64_t firstIndex_ = 0;
    std::vector<double> bands_;
    SoundReactor::State state_;
    std::vector<SoundListener::Label> classes_;
    std::vector<Plan> plans_;
    double now_ = 0;
    std::string sourceName_ = "—";
    std::weak_ptr<SignalSource> signal_;
    std::optional<Accuracy> accuracy_;
    double threshold_ = 0.05;
    std::optional<FrequencyRange> customRange_;
    std::vector<Plan> recorded_;
};

}  // namespace orvane
