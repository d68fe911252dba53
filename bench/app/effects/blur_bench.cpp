#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "app/effects/texture_set.h"
#include "bench_support.h"
#include "platform/gpu/gl.h"

#ifdef ORVANE_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}
#endif

// The engine's Gaussian blur (both its ways: shared-memory tiles and paired bilinear taps,
// each on its reduced copy for wide sigmas) against OpenCV's and FFmpeg's at the same size and
// sigma. On a busy machine run them interleaved so the peers share its moods:
// --benchmark_filter=BM_Blur --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

namespace orvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Textures {
    TextureSet set;
    const Texture* from = nullptr;
    const Texture* to = nullptr;
};

// The test picture in an rgba8 texture, and a target of its size; null when either failed.
Textures* textures(benchmark::State& state) {
    EffectEngine* e = bench::engine();
    if (!e) {
        state.SkipWithError("no OpenGL 4.3");
        return nullptr;
    }
    const Frame& frame = bench::picture(kWidth, kHeight);
    if (!frame) {
        state.SkipWithError("the test picture could not be drawn");
        return nullptr;
    }
    static Textures t;
    if (!t.from) {
        e->setWorkingSide(0);
        t.from = e->takeFrame(frame);
        t.to = &t.set.get("to", *e, kWidth, kHeight, TextureFormat::rgba8);
    }
    if (!t.from || !*t.to) {
        state.SkipWithError("the driver refused the textures");
        return nullptr;
    }
    return &t;
}

void BM_BlurEngine(benchmark::State& state, float sigma, bool tiles) {
    Textures* t = textures(state);
    if (!t) return;
    EffectEngine& e = *bench::engine();
    const bool was = e.tiledBlur();
    // The engine picks one way for the renderer it found (pairs on a software renderer); that
    // is the figure that counts against the peers.
    if (tiles == was) state.SetLabel("the engine's way here");
    e.setTiledBlur(tiles);
    // The first call builds the kernel variant and the scratch textures.
    e.blur(*t->from, *t->to, sigma);
    glFinish();
    for (auto _ : state) {
        e.blur(*t->from, *t->to, sigma);
        glFinish();
    }
    e.setTiledBlur(was);
}

// The peer: the same picture's bytes, four 8-bit channels, OpenCV's own kernel size.
void BM_BlurOpenCV(benchmark::State& state, float sigma) {
    const Frame& frame = bench::picture(kWidth, kHeight);
    if (!frame) {
        state.SkipWithError("the test picture could not be drawn");
        return;
    }
    const PixelBuffer& b = *frame.pixelBuffer;
    const cv::Mat from(b.height(), b.width(), CV_8UC4, const_cast<std::uint8_t*>(b.data()), b.bytesPerRow());
    cv::Mat to(b.height(), b.width(), CV_8UC4);
    for (auto _ : state) {
        cv::GaussianBlur(from, to, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(to.data);
    }
}

// The other peer: FFmpeg's gblur filter on planar G, B, R, A (its own layout for RGB pictures),
// with the filter graph's threads.
void BM_BlurFFmpeg(benchmark::State& state, float sigma) {
#ifdef ORVANE_HAVE_AVFILTER
    const Frame& frame = bench::picture(kWidth, kHeight);
    if (!frame) {
        state.SkipWithError("the test picture could not be drawn");
        return;
    }
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    AVFilterContext* source = nullptr;
    AVFilterContext* blur = nullptr;
    AVFilterContext* sink = nullptr;
    const std::string args = "video_size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                             ":pix_fmt=" + std::to_string(AV_PIX_FMT_GBRAP) +
                             ":time_base=1/30:pixel_aspect=1/1";
    const std::string options = "sigma=" + std::to_string(sigma);
    bool ok = graph && in && out &&
              avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args.c_str(),
                                           nullptr, graph) >= 0 &&
              avfilter_graph_create_filter(&blur, avfilter_get_by_name("gblur"), "blur", options.c_str(),
                                           nullptr, graph) >= 0 &&
              avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                           graph) >= 0 &&
              avfilter_link(source, 0, blur, 0) >= 0 && avfilter_link(blur, 0, sink, 0) >= 0 &&
              avfilter_graph_config(graph, nullptr) >= 0;
    if (ok) {
        in->format = AV_PIX_FMT_GBRAP;
        in->width = kWidth;
        in->height = kHeight;
        ok = av_frame_get_buffer(in, 0) >= 0;
    }
    if (ok) {
        // BGRA bytes into the G, B, R and A planes.
        const PixelBuffer& b = *frame.pixelBuffer;
        constexpr int kPlaneOf[4] = {1, 0, 2, 3};
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* row = b.data() + static_cast<std::size_t>(y) * b.bytesPerRow();
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    in->data[kPlaneOf[c]][y * in->linesize[kPlaneOf[c]] + x] = row[4 * x + c];
        }
        std::int64_t pts = 0;
        for (auto _ : state) {
            in->pts = pts++;
            if (av_buffersrc_add_frame_flags(source, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
                av_buffersink_get_frame(sink, out) < 0) {
                ok = false;
                break;
            }
            benchmark::DoNotOptimize(out->data[0]);
            av_frame_unref(out);
        }
    }
    if (!ok) state.SkipWithError("FFmpeg's gblur could not run");
    av_frame_free(&out);
    av_frame_free(&in);
    avfilter_graph_free(&graph);
#else
    (void)sigma;
    state.SkipWithError("built without FFmpeg's filter library");
#endif
}

double fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

const bool registered = [] {
    for (const float sigma : {7.0f, 14.0f}) {
        const std::string tail = "/1920x1080/sigma:" + std::to_string(static_cast<int>(sigma));
        for (const bool tiles : {false, true})
            benchmark::RegisterBenchmark(
                ((tiles ? "BM_Blur/engine_tiles" : "BM_Blur/engine_pairs") + tail).c_str(), BM_BlurEngine,
                sigma, tiles)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("BM_Blur/opencv" + tail).c_str(), BM_BlurOpenCV, sigma)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", fastest);
        benchmark::RegisterBenchmark(("BM_Blur/ffmpeg_gblur" + tail).c_str(), BM_BlurFFmpeg, sigma)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", fastest);
    }
    return true;
}();

}  // namespace
}  // namespace orvane
