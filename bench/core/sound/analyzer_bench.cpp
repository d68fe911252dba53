// The analyzer and the reactor over 60 s of synthesised 48 kHz sound (the test signal's song,
// looped), fed in 512-sample chunks as a sound source hands them over, with a reading taken
// every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <vector>

#include "core/sound/fft.h"
#include "core/sound/sound_analyzer.h"
#include "core/sound/sound_reactor.h"
#include "core/sound/test_signal.h"

using namespace orvane;

namespace {

constexpr double kRate = 48000;
constexpr double kSeconds = 60;

std::vector<float> makeSound() {
    const auto loop = TestSignal(TestSignal::Kind::song, 120, kRate).render();
    std::vector<float> sound(static_cast<size_t>(kSeconds * kRate));
    for (size_t k = 0; k < sound.size(); ++k) sound[k] = loop[k % loop.size()];
    return sound;
}

void BM_AnalyzerAndReactor(benchmark::State& st) {
    const auto sound = makeSound();
    const std::span<const float> all(sound);
    for (auto _ : st) {
        SoundAnalyzer analyzer;
        SoundReactor reactor;
        double sinceFrame = 0;
        int onsets = 0, beats = 0;
        for (size_t at = 0; at < all.size(); at += 512) {
            for (const auto& block :
                 analyzer.feed(all.subspan(at, std::min<size_t>(512, all.size() - at)), kRate)) {
                reactor.feed(block);
                sinceFrame += block.seconds;
            }
            if (sinceFrame >= 1.0 / 60) {
                sinceFrame -= 1.0 / 60;
                const auto reading = reactor.take();
                onsets += reading.onsets;
                beats += reading.beatTicks;
            }
        }
        benchmark::DoNotOptimize(onsets);
        st.counters["onsets"] = onsets;
        st.counters["beats"] = beats;
        st.counters["tempo"] = reactor.state().tempo;
    }
    // Seconds of sound analysed per second of work: how many times faster than real time.
    st.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The spectral front end on its own.
void BM_Analyzer(benchmark::State& st) {
    const auto sound = makeSound();
    const std::span<const float> all(sound);
    for (auto _ : st) {
        SoundAnalyzer analyzer;
        double pitch = 0;
        for (size_t at = 0; at < all.size(); at += 512)
            for (const auto& block :
                 analyzer.feed(all.subspan(at, std::min<size_t>(512, all.size() - at)), kRate))
                pitch += block.pitch;
        benchmark::DoNotOptimize(pitch);
    }
    st.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// One real transform of the analyzer's two sizes.
void BM_RealFft(benchmark::State& st) {
    const auto n = static_cast<size_t>(st.range(0));
    const auto sound = makeSound();
    RealFft fft(n);
    std::vector<float> re(n / 2), im(n / 2);
    const std::span<const float> input = std::span<const float>(sound).subspan(48000, n);
    for (auto _ : st) {
        fft.transform(input, re, im);
        benchmark::DoNotOptimize(re.data());
    }
}

}  // namespace

BENCHMARK(BM_RealFft)->Arg(1024)->Arg(8192);
BENCHMARK(BM_Analyzer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzerAndReactor)->Unit(benchmark::kMillisecond);
