// The conductor, the tempo estimators with the beat clock, and the clap detector over 60 s
// of synthetic 512-sample hops at 48 kHz: a kick every half second, a hat on the off-beat
// and a clap every two seconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/sound/beat_clock.h"
#include "core/sound/clap_detector.h"
#include "core/sound/sound_conductor.h"
#include "core/sound/tempo_finder.h"
#include "core/sound/test_signal.h"

using namespace orvane;

namespace {

constexpr double kConductorRate = 48000;
// 512 / 48000 s, about 10.67 ms; the rate is a double, so the fraction survives the division.
constexpr double kHop = 512 / kConductorRate;
constexpr double kConductorSeconds = 60;

// One hop's measurements, worked out before timing starts so the loops pay only for reading them.
// spectrum holds one decibel value per entry of Input::centres, in the same order.
struct Hop {
    double decibels = -120;
    double flux = 0;
    double flatness = 0;
    double lowRise = 0;
    bool onset = false;
    std::vector<double> spectrum;
};

struct Input {
    std::vector<double> centres;
    std::vector<Hop> hops;
};

Input makeInput() {
    Input in;
    const auto& edges = spectrumEdges();
    // Each band's centre is the geometric mean of its two edges, so n edges give n − 1 centres;
    // edges at 100 and 400 Hz would give 200, not 250.
    for (size_t i = 0; i + 1 < edges.size(); ++i) in.centres.push_back(std::sqrt(edges[i] * edges[i + 1]));
    const int count = static_cast<int>(kConductorSeconds / kHop);
    // Starting at −120 dB makes the first hop's lowRise very large, as the kick is already at full
    // level at t = 0.
    double lastLow = -120;
    for (int k = 0; k < count; ++k) {
        const double t = k * kHop;
        // Phases in seconds since the last kick, hat and clap. The added offsets move the hats to
        // 0.25, 0.75, … s and the claps to 1, 3, … s, so every clap falls on a kick.
        const double beat = std::fmod(t, 0.5);
        const double hat = std::fmod(t + 0.25, 0.5);
        const double clap = std::fmod(t + 1.0, 2.0);
        const double kick = std::exp(-beat / 0.06);
        const double tick = std::exp(-hat / 0.03);
        const double burst = clap < 0.06 ? std::exp(-clap / 0.015) : 0;

        Hop h;
        h.spectrum.resize(in.centres.size());
        double total = 0;
        double low = 0;
        for (size_t i = 0; i < in.centres.size(); ++i) {
            const double c = in.centres[i];
            // Setting aside 64 noise indexes per hop keeps each band's index unique as long as
            // there are no more than 64 bands.
            double power = 1e-7 * (1.3 + 0.3 * TestSignal::noise(k * 64 + static_cast<int>(i), 11));
            if (c < 150) power += 0.02 * kick;
            if (c > 4000) power += 0.002 * tick;
            if (c > 700 && c < 10000) power += 0.05 * burst;
            h.spectrum[i] = 10 * std::log10(power);
            total += power;
            if (c < 120) low += power;
        }
        h.decibels = 10 * std::log10(total) - 6;
        h.flux = 0.05 + kick + tick + 2 * burst;
        h.flatness = 0.1 + 0.6 * burst;
        const double lowDb = 10 * std::log10(low);
        // Only rises count: going from −40 to −17 dB gives 23, and the decay that follows gives 0.
        h.lowRise = std::max(lowDb - lastLow, 0.0);
        lastLow = lowDb;
        // A phase shorter than one hop marks the first hop of a kick or hat. Claps need no test of
        // their own because they start together with a kick.
        h.onset = beat < kHop || hat < kHop;
        in.hops.push_back(std::move(h));
    }
    return in;
}

// Seconds of sound handled per second of work: how many times faster than real time.
void reportRealtime(benchmark::State& st) {
    // The counter multiplies the 60 s by the iterations and divides by the time spent, so an
    // iteration of 20 ms reads as 3000.
    st.counters["x_realtime"] =
        benchmark::Counter(kConductorSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The finder, tracker and clock are new in each iteration, so every pass starts without history
// and the counters, overwritten each time, describe one 60 s pass.
void BM_TempoAndBeatClock(benchmark::State& st) {
    const Input in = makeInput();
    for (auto _ : st) {
        TempoFinder finder;
        TempoTracker tracker;
        BeatClock clock;
        double time = 0;
        for (const Hop& h : in.hops) {
            time += kHop;
            finder.feed(h.flux, kHop);
            if (h.onset) {
                tracker.hit(time);
                clock.hit(0.8, 1.0);
            } else {
                tracker.update(time);
            }
            // Until the finder's confidence reaches 0.2 the clock is given a tempo of 0 instead of
            // an uncertain estimate.
            clock.advance(kHop, finder.confidence() >= 0.2 ? finder.bpm() : 0);
            clock.listen(h.lowRise, kHop);
        }
        benchmark::DoNotOptimize(clock.beats());
        st.counters["finder_bpm"] = finder.bpm();
        st.counters["tracker_bpm"] = tracker.bpm();
        st.counters["beats"] = clock.beats();
    }
    reportRealtime(st);
}

void BM_ClapDetector(benchmark::State& st) {
    const Input in = makeInput();
    for (auto _ : st) {
        ClapDetector detector;
        int claps = 0;
        // The input holds 30 bursts, at 1, 3, … 59 s, a figure to hold the claps counter against.
        for (const Hop& h : in.hops) {
            detector.feed(h.decibels, h.spectrum, in.centres, h.flatness, kHop);
            claps += detector.take();
        }
        benchmark::DoNotOptimize(claps);
        st.counters["claps"] = claps;
    }
    reportRealtime(st);
}

// Readings as a reactor would give them, one per hop.
std::vector<SoundReactor::State> makeReadings(const Input& in) {
    std::vector<SoundReactor::State> states;
    double time = 0;
    for (const Hop& h : in.hops) {
        time += kHop;
        SoundReactor::State s;
        s.open = h.decibels > -60;
        // Maps −60…−10 dB onto 0…1, so −35 dB gives 0.5; the two bands below use −70…−20 dB.
        s.level = std::clamp((h.decibels + 60) / 50, 0.0, 1.0);
        s.accent = s.level * 0.8;
        s.bass = std::clamp((h.spectrum[0] + 70) / 50, 0.0, 1.0);
        // Index 30 needs at least 31 bands in the spectrum.
        s.high = std::clamp((h.spectrum[30] + 70) / 50, 0.0, 1.0);
        s.trend = std::sin(time);
        s.onsets = h.onset ? 1 : 0;
        s.onsetStrength = h.onset ? 0.7 : 0;
        s.bandStrength = {{SoundBand::bass, 0.6}, {SoundBand::high, 0.4}};
        s.roles = {{InstrumentRole::hit, RoleLevel{s.bass, h.onset, true}},
                   {InstrumentRole::sparkle, RoleLevel{s.high, false, true}},
                   {InstrumentRole::voice, RoleLevel{0.3, false, true}}};
        s.beatLock = 0.7;
        s.tempo = 120;
        // time already includes this hop, so the first tick comes on the 47th hop, at about 0.501
        // s, and not at the start.
        s.beatTicks = std::fmod(time, 0.5) < kHop ? 1 : 0;
        states.push_back(std::move(s));
    }
    return states;
}

void runConductor(benchmark::State& st, std::set<SoundConductor::Trigger> triggers, bool onBeat) {
    const auto readings = makeReadings(makeInput());
    for (auto _ : st) {
        SoundConductor::Settings settings;
        settings.triggers = triggers;
        settings.onBeat = onBeat;
        SoundConductor conductor(settings);
        long long births = 0;
        for (const auto& s : readings) {
            const auto plan = conductor.plan(s, kHop);
            births += plan.motionBudget;
            // Each plan's budget is spent in full before the next plan is asked for: as one sum
            // when there are no role plans, otherwise role by role.
            if (plan.roles.empty()) {
                conductor.spend(plan.motionBudget);
            } else {
                for (const auto& [role, rolePlan] : plan.roles) conductor.spend(rolePlan.budget, role);
            }
        }
        benchmark::DoNotOptimize(births);
        st.counters["births"] = static_cast<double>(births);
    }
    reportRealtime(st);
}

void BM_ConductorLoudness(benchmark::State& st) {
    runConductor(st, {SoundConductor::Trigger::loudness}, false);
}
void BM_ConductorBeat(benchmark::State& st) {
    runConductor(st, {SoundConductor::Trigger::beat, SoundConductor::Trigger::bass}, true);
}
void BM_ConductorRoles(benchmark::State& st) { runConductor(st, {SoundConductor::Trigger::roles}, false); }

}  // namespace

BENCHMARK(BM_TempoAndBeatClock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClapDetector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConductorLoudness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConductorBeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConductorRoles)->Unit(benchmark::kMillisecond);
