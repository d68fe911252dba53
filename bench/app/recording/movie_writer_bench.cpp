// Encoding throughput of takes: 1080p30 H.264, 1080 x 1920 ProRes 4444 with alpha and 1440p
// HEVC, on one encoder thread and on every core. Frames are handed in as fast as the writer takes them
// (the queue is large enough that nothing spills), and the clock runs until the file is
// finished; `fps` is frames encoded per second of wall time and `cpu_ms_per_frame` the CPU
// time of all threads per frame, which other load on the machine does not change much. The paced runs feed 30
// frames a second in real time for a few seconds and count what spilled, what was dropped and how long the
// file took to finish after the last frame.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/recording/movie_writer.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr int kDistinct = 30;

// Desktop-like pictures: a gradient wallpaper with windows of fine detail, one window moving.
// With alpha the wallpaper is transparent and the windows are opaque with soft shadows.
const std::vector<QImage>& pictures(int w, int h, bool alpha) {
    static std::vector<QImage> made;
    static int mw = 0, mh = 0;
    static bool ma = false;
    if (made.empty() || mw != w || mh != h || ma != alpha) {
        made.clear();
        std::uint32_t seed = 12345;
        std::vector<std::uint8_t> detail(static_cast<std::size_t>(w) * h);
        for (auto& d : detail) {
            seed = seed * 1664525u + 1013904223u;
            d = (seed >> 24) < 40 ? 0 : 255;
        }
        for (int f = 0; f < kDistinct; ++f) {
            QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
            const int wx = (f * 23) % (w / 2), wy = (f * 11) % (h / 2);
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < w; ++x) {
                    const bool fixed = x > w / 10 && x < w / 2 && y > h / 8 && y < h / 3;
                    const bool moving = x >= wx && x < wx + w / 3 && y >= wy && y < wy + h / 4;
                    if (fixed || moving) {
                        const int v = detail[static_cast<std::size_t>(y) * w + x] ? 235 : 30;
                        row[x] = qRgba(v, v, moving ? 255 - v / 2 : v, 255);
                    } else if (alpha) {
                        const int a =
                            (x >= wx - 8 && x < wx + w / 3 + 8 && y >= wy - 8 && y < wy + h / 4 + 8) ? 60 : 0;
                        row[x] = qRgba(0, 0, 0, a);
                    } else {
                        row[x] = qRgba(40 + x * 120 / w, 60 + y * 100 / h, 140, 255);
                    }
                }
            }
            made.push_back(image);
        }
        mw = w;
        mh = h;
        ma = alpha;
    }
    return made;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

fs::path scratchFile() {
    static const fs::path folder = [] {
        av_log_set_level(AV_LOG_ERROR);
        auto p = fs::temp_directory_path() / "orvane-movie-bench";
        fs::create_directories(p);
        return p;
    }();
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
    return folder / "take.mov";
}

// 0: H.264 at 1920 x 1080; 1: ProRes 4444 with alpha at 1080 x 1920; 2: HEVC at 2560 x 1440.
MovieWriter::Settings settingsOf(std::int64_t kind, int threads) {
    auto s = kind == 1   ? MovieWriter::settingsFor(1080, 1920, 30, true, {})
             : kind == 2 ? MovieWriter::settingsFor(2560, 1440, 30, false, {})
                         : MovieWriter::settingsFor(1920, 1080, 30, false, {});
    s.threads = threads;
    if (const char* preset = std::getenv("ORVANE_BENCH_H264_PRESET")) s.h264Preset = preset;
    return s;
}

// `kind` as in `settingsOf`; `threads` encoder threads, 0 meaning every core.
void BM_Encode(benchmark::State& state, int kind, int threads) {
    const bool prores = kind == 1;
    auto settings = settingsOf(kind, threads);
    settings.queueBytes = std::numeric_limits<std::size_t>::max() / 2;
    const auto& frames = pictures(settings.width, settings.height, prores);
    const int count = kind == 0 ? 150 : 60;
    std::int64_t encoded = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        auto opened = MovieWriter::open(scratchFile(), settings);
        if (!opened.ok()) {
            state.SkipWithError(opened.error().message().c_str());
            return;
        }
        for (int i = 0; i < count; ++i) (*opened)->appendVideo(frames[i % kDistinct], i / 30.0);
        auto done = (*opened)->finish();
        if (!done.ok()) {
            state.SkipWithError(done.error().message().c_str());
            return;
        }
        encoded += done->frames;
        fs::remove(done->path);
        cpu += cpuSeconds() - cpuBefore;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(encoded), benchmark::Counter::kIsRate);
    // What a frame costs whatever else the machine runs: every thread's CPU time.
    state.counters["cpu_ms_per_frame"] = encoded ? cpu * 1000 / static_cast<double>(encoded) : 0;
}
// `kind` as above, every core; 5 s of frames at 30 per second in real time.
void BM_EncodePaced(benchmark::State& state, int kind) {
    const bool prores = kind == 1;
    const auto settings = settingsOf(kind, 0);
    const auto& frames = pictures(settings.width, settings.height, prores);
    constexpr int kFrames = 150;
    for (auto _ : state) {
        auto opened = MovieWriter::open(scratchFile(), settings);
        if (!opened.ok()) {
            state.SkipWithError(opened.error().message().c_str());
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000 / 30));
            (*opened)->appendVideo(frames[i % kDistinct], i / 30.0);
        }
        const auto last = std::chrono::steady_clock::now();
        const std::int64_t spilled = (*opened)->spilled();
        auto done = (*opened)->finish();
        const auto end = std::chrono::steady_clock::now();
        if (!done.ok()) {
            state.SkipWithError(done.error().message().c_str());
            return;
        }
        fs::remove(done->path);
        state.counters["dropped"] = static_cast<double>(done->dropped);
        state.counters["spilled"] = static_cast<double>(spilled);
        state.counters["tail_s"] = std::chrono::duration<double>(end - last).count();
    }
}
// The codec and the picture's size of each kind, for the benchmarks' names.
constexpr const char* kKindNames[] = {"h264/1920x1080", "prores4444/1080x1920", "hevc/2560x1440"};

const bool movieWriterBenchesRegistered = [] {
    for (int kind = 0; kind < 3; ++kind) {
        const std::string name = kKindNames[kind];
        for (const int threads : {1, 0})
            benchmark::RegisterBenchmark(
                ("BM_Encode/" + name + (threads == 1 ? "/threads:1" : "/threads:all")).c_str(), BM_Encode,
                kind, threads)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    }
    for (int kind = 0; kind < 3; ++kind)
        benchmark::RegisterBenchmark(("BM_EncodePaced/" + std::string(kKindNames[kind]) + "/30fps").c_str(),
                                     BM_EncodePaced, kind)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace orvane
