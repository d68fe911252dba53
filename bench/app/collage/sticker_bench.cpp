// Decoding cost of animated stickers per frame: a 512 × 512 VP9 video sticker with alpha
// (3 s at 30 frames a second, made by ffmpeg) and a Lottie animation of 40 moving shapes drawn
// at 256 × 256. The time per iteration is the time per frame; the loader asks for 15 frames a
// second, at most 90 a sticker.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "app/collage/sticker_frames.h"
#include "app/collage/webm_reader.h"

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Built by the first caller and then shared by both WebM benchmarks, so the encoding is not
// repeated. An empty result means no sticker could be made, which callers must check.
const Bytes& videoSticker() {
    static const Bytes bytes = [] {
        QTemporaryDir dir;
        const QString out = dir.filePath("s.webm");
        QProcess ffmpeg;
        // The alpha expression makes a disc of radius 200 around the centre opaque and the rest
        // transparent, so the alpha plane has real content.
        ffmpeg.start(
            "ffmpeg",
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=s=512x512:d=3:r=30,format=yuva420p,"
             "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='if(lt(hypot(X-256,Y-256),200),255,0)'",
             "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0", "-b:v", "400k", out});
        // The limit is two minutes in milliseconds. When ffmpeg cannot start, no file appears and
        // the open below fails.
        ffmpeg.waitForFinished(120000);
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly)) return Bytes{};
        // Read into memory because the temporary folder is deleted with `dir` when this lambda
        // returns.
        const QByteArray b = f.readAll();
        return Bytes(b.begin(), b.end());
    }();
    return bytes;
}

Bytes gzip(const std::string& text) {
    // `compressBound` allows for zlib's small wrapper; the extra 64 bytes leave room for the
    // longer gzip header and trailer.
    Bytes out(compressBound(text.size()) + 64);
    uLongf size = out.size();
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(size);
    // One call is enough, since the whole input is present and the output buffer holds the worst
    // case.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const Bytes& animatedSticker() {
    static const Bytes bytes = [] {
        std::string layers;
        for (int i = 0; i < 40; ++i) {
            // The remainder keeps positions between 20 and 489, inside the 512 canvas: layer 13
            // gets x = 20 + 481 % 470 = 31.
            const int x = 20 + (i * 37) % 470, y = 20 + (i * 53) % 470;
            if (i) layers += ",";
            // Each layer turns a full circle over the 90 frames, so its shapes change from frame
            // to frame.
            layers +=
                R"({"ty":4,"ind":)" + std::to_string(i + 1) +
                R"(,"ip":0,"op":90,"st":0,"ks":{"o":{"a":0,"k":90},"r":{"a":1,"k":[{"t":0,"s":[0],"e":[360],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":90,"s":[360]}]},"p":{"a":0,"k":[)" +
                std::to_string(x) + "," + std::to_string(y) +
                R"(,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"shapes":[{"ty":"el","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[80,50]}},{"ty":"rc","p":{"a":0,"k":[30,0]},"s":{"a":0,"k":[40,40]},"r":{"a":0,"k":8}},{"ty":"fl","c":{"a":0,"k":[)" +
                std::to_string((i % 5) / 5.0) + R"(,0.5,0.8,1]},"o":{"a":0,"k":100}}]})";
        }
        return gzip(R"({"v":"5.5.2","fr":30,"ip":0,"op":90,"w":512,"h":512,"layers":[)" + layers + "]}");
    }();
    return bytes;
}

void BM_WebMParse(benchmark::State& state) {
    const Bytes& data = videoSticker();
    if (data.empty()) return state.SkipWithError("ffmpeg made no sticker");
    std::size_t frames = 0;
    for (auto _ : state) {
        auto w = WebM::parse(data);
        // A failed parse shows up as a `frames` counter of 0 instead of stopping the benchmark.
        frames = w.ok() ? w->frames().size() : 0;
        benchmark::DoNotOptimize(frames);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Every frame of the file decoded (colour and alpha) and converted; time per frame.
void BM_WebMFrame(benchmark::State& state) {
    const Bytes& data = videoSticker();
    if (data.empty()) return state.SkipWithError("ffmpeg made no sticker");
    std::size_t frames = 0;
    // An iteration handles a whole clip, so `frames` adds up over all iterations and the counter
    // below brings the time down to one frame.
    for (auto _ : state) {
        auto clip = StickerFrames::webmClip(data, 30, 90);
        frames += clip ? clip->frames.size() : 0;
    }
    // Without frames the inverted rate below would have nothing to divide by.
    if (!frames) return state.SkipWithError("no frames");
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    // A rate is frames per second, and inverting it gives seconds per frame: 90 frames in 0.45 s
    // show as 0.005.
    state.counters["s_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LottieFrame(benchmark::State& state) {
    const Bytes& data = animatedSticker();
    std::size_t frames = 0;
    for (auto _ : state) {
        // The animation lasts 90 / 30 = 3 s, and 3 s at 15 frames a second is 45 frames.
        auto clip = StickerFrames::lottieClip(data, 15, 45);
        frames += clip ? clip->frames.size() : 0;
    }
    if (!frames) return state.SkipWithError("no frames");
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.counters["s_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WebMParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebMFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LottieFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
