// The whole live sound path as a source drives it: 60 s of music-like 48 kHz sound (a kick,
// a sung tone with vibrato and noise hats) handed to the listener in 480-sample chunks, each
// hop going through the analyzer into the reactor and the history. No classifier, no
// recording. Run pinned to one core (taskset -c N); `x_realtime` counts seconds of sound per
// second of CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <span>
#include <vector>

#include "app/sound/sound_listener.h"

using namespace orvane;

namespace {

constexpr double kRate = 48000;
constexpr double kSeconds = 60;
constexpr size_t kChunk = 480;

std::vector<float> makeMusic() {
    const auto n = static_cast<size_t>(kSeconds * kRate);
    std::vector<float> x(n);
    const double tau = 2 * std::numbers::pi;
    const double notes[4] = {220.0, 246.94, 261.63, 196.0};
    std::uint32_t seed = 7;
    double voicePhase = 0;
    for (size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / kRate;
        // Kick: a falling sine every half second.
        const double sinceKick = std::fmod(t, 0.5);
        const double kick = 0.6 * std::exp(-sinceKick / 0.08) *
                            std::sin(tau * (50 + 100 * std::exp(-sinceKick / 0.02)) * sinceKick);
        // Voice: one note per second with a 5.5 Hz vibrato and a few harmonics, sung for
        // three quarters of each second.
        const double hz = notes[static_cast<size_t>(t) % 4] * (1 + 0.01 * std::sin(tau * 5.5 * t));
        voicePhase += tau * hz / kRate;
        const double sung = std::fmod(t, 1.0) < 0.75 ? 1.0 : 0.0;
        const double voice =
            sung * 0.2 *
            (std::sin(voicePhase) + 0.5 * std::sin(2 * voicePhase) + 0.25 * std::sin(3 * voicePhase));
        // Hats: short noise bursts on the off-beats.
        seed = seed * 1664525u + 1013904223u;
        const double white = static_cast<double>(seed) / 4294967296.0 * 2 - 1;
        const double hat = 0.15 * std::exp(-std::fmod(t + 0.25, 0.5) / 0.02) * white;
        x[k] = static_cast<float>(kick + voice + hat);
    }
    return x;
}

void runListener(benchmark::State& st, int version) {
    const auto music = makeMusic();
    const std::span<const float> all(music);
    for (auto _ : st) {
        SoundListener listener;
        std::lock_guard guard(listener.lock());
        listener.reactor().settings.version = version;
        for (size_t at = 0; at < all.size(); at += kChunk) {
            const auto chunk = all.subspan(at, std::min(kChunk, all.size() - at));
            listener.analyze(chunk, kRate, static_cast<double>(at + chunk.size()) / kRate);
        }
        const auto& reading = listener.reactor().state();
        benchmark::DoNotOptimize(reading.level);
        st.counters["tempo"] = reading.tempo;
    }
    st.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ListenerLevelGeneration(benchmark::State& st) { runListener(st, 1); }
void BM_ListenerSpectrumGeneration(benchmark::State& st) { runListener(st, 2); }

}  // namespace

BENCHMARK(BM_ListenerLevelGeneration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListenerSpectrumGeneration)->Unit(benchmark::kMillisecond);
