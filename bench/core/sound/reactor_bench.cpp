// The reactor chain as the listener drives it: 60 s of synthetic 512-sample hops at 48 kHz
// with a beat, claps, a held voice and changing chords, taken once per 60 Hz frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/sound/sound_reactor.h"

using namespace orvane;

namespace {

constexpr double kReactorRate = 48000;
constexpr double kReactorHop = 512 / kReactorRate;
constexpr double kReactorSeconds = 60;

// Counter-based noise in −1…1, so every run sees the same blocks.
double noise(std::uint64_t n) {
    n ^= n >> 33;
    n *= 0xff51afd7ed558ccdULL;
    n ^= n >> 33;
    n *= 0xc4ceb9fe1a85ec53ULL;
    n ^= n >> 33;
    // The shift keeps the top 53 bits, which a double holds exactly; divided by 2^52 they span 0
    // to just under 2, so the result runs from −1 to just under 1. An input of 0 stays 0 through
    // the mixing and gives −1.
    return static_cast<double>(n >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

std::vector<SoundReactor::Block> makeBlocks() {
    const auto& edges = SoundReactor::spectrumEdges();
    std::vector<double> centres;
    for (size_t i = 0; i + 1 < edges.size(); ++i) centres.push_back(std::sqrt(edges[i] * edges[i + 1]));
    const int chords[4][3] = {{0, 4, 7}, {9, 0, 4}, {5, 9, 0}, {7, 11, 2}};

    std::vector<SoundReactor::Block> blocks;
    const int count = static_cast<int>(kReactorSeconds / kReactorHop);
    for (int k = 0; k < count; ++k) {
        const double t = k * kReactorHop;
        const double beat = std::fmod(t, 0.5);        // kick every half second
        const double hat = std::fmod(t + 0.25, 0.5);  // hat on the off-beat
        const double clap = std::fmod(t + 1.0, 2.0);  // a clap every two seconds
        const double kick = std::exp(-beat / 0.06);
        const double tick = std::exp(-hat / 0.03);
        const double burst = clap < 0.06 ? std::exp(-clap / 0.015) : 0;

        SoundReactor::Block b;
        b.seconds = kReactorHop;
        // The fixed 32 bands need at least 33 edges, as centres is indexed up to 31.
        b.spectrum.resize(32);
        for (size_t i = 0; i < 32; ++i) {
            const double c = centres[i];
            // The noise scales the floor by 0.7 to 1.3, so power stays above zero and the log10
            // below stays finite.
            double power = 1e-7 * (1 + 0.3 * noise(static_cast<std::uint64_t>(k) * 64 + i));
            if (c < 150) power += 0.02 * kick;
            if (c > 4000) power += 0.002 * tick;
            if (c > 700 && c < 10000) power += 0.05 * burst;
            if (c > 200 && c < 1000) power += 0.001;  // the held voice
            b.spectrum[i] = 10 * std::log10(power);
        }
        b.spectrumCentres = centres;
        // Turns the bands with centres inside the range back from decibels to power, adds them and
        // converts the sum to decibels again, so b.spectrum has to be filled first. The 1e-12
        // makes an empty range read −120 dB and not minus infinity.
        auto sumOver = [&](double lo, double hi) {
            double p = 0;
            for (size_t i = 0; i < 32; ++i)
                if (centres[i] >= lo && centres[i] <= hi) p += std::pow(10, b.spectrum[i] / 10);
            return 10 * std::log10(p + 1e-12);
        };
        b.bass = sumOver(30, 150);
        b.voice = sumOver(300, 3000);
        b.high = sumOver(4000, 12000);
        b.custom = sumOver(2000, 5000);
        b.decibels = sumOver(0, 1e9) - 6;
        b.flux = 0.05 + kick + tick + 2 * burst;
        b.bandFlux = {{SoundBand::bass, kick},
                      {SoundBand::voice, 0.1 * burst},
                      {SoundBand::high, tick + burst},
                      {SoundBand::custom, burst}};
        b.centroid = 800 + 3000 * tick + 4000 * burst;
        b.flatness = 0.1 + 0.6 * burst;
        b.pitch = 220;
        b.clarity = 0.92;
        // Chroma is filled on one block in eight, about every 85 ms; the blocks between keep what
        // Block starts with.
        if (k % 8 == 0) {
            b.chroma.assign(12, 0.05);
            // The chord changes every 2 s and the four repeat after 8 s: t = 5 gives row 2, which
            // raises the slots 5, 9 and 0.
            for (int pc : chords[static_cast<int>(t / 2) % 4]) b.chroma[static_cast<size_t>(pc)] = 1;
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// Builds the blocks once and runs them through a new reactor in each iteration. Both benchmarks
// get identical sound and differ only in settings.version.
void runReactor(benchmark::State& st, int version) {
    const auto blocks = makeBlocks();
    const std::map<std::string, double> heard = {{"drum_kit", 0.7}, {"singing", 0.4}, {"hi_hat", 0.5}};
    for (auto _ : st) {
        SoundReactor::Settings settings;
        settings.version = version;
        SoundReactor reactor(settings);
        double sinceFrame = 0;
        int onsets = 0, claps = 0, beats = 0;
        for (size_t k = 0; k < blocks.size(); ++k) {
            if (k % 47 == 0) reactor.classify(heard);  // a classifier report about twice a second
            reactor.feed(blocks[k]);
            sinceFrame += blocks[k].seconds;
            // A block is 10.67 ms and a frame 16.67 ms, so one block can complete at most one
            // frame and an if is enough. Subtracting the frame instead of resetting to zero keeps
            // the average at 60 readings a second: two blocks make 21.33 ms, one reading is taken
            // and 4.67 ms carries over.
            if (sinceFrame >= 1.0 / 60) {
                sinceFrame -= 1.0 / 60;
                const auto reading = reactor.take();
                onsets += reading.onsets;
                claps += reading.claps;
                beats += reading.beatTicks;
            }
        }
        benchmark::DoNotOptimize(onsets);
        st.counters["onsets"] = onsets;
        st.counters["tempo"] = reactor.state().tempo;
        st.counters["claps"] = claps;
        st.counters["beats"] = beats;
    }
    // Seconds of sound analysed per second of work: how many times faster than real time.
    st.counters["x_realtime"] =
        benchmark::Counter(kReactorSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReactorSpectrumGeneration(benchmark::State& st) { runReactor(st, 2); }
void BM_ReactorLevelGeneration(benchmark::State& st) { runReactor(st, 1); }

}  // namespace

BENCHMARK(BM_ReactorSpectrumGeneration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReactorLevelGeneration)->Unit(benchmark::kMillisecond);
