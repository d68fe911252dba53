#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "app/effects/texture_set.h"
#include "bench_support.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_texture.h"

// What moving one frame in and out of the GPU costs in each pixel layout the driver may take,
// against a plain memcpy of the same bytes (one frame's bytes, once). The frame's bytes are BGRA in memory;
// "rgba" hands them over as RGBA (the kernels then swap red and blue), "bgra" asks the driver to swap them.
// BM_FrameInOut is the engine's own way in and out (the fixed cost per frame), with its own peers; the
// persistently mapped buffers and the swizzling pass are the other ways it could go, timed beside it.
// Each of the single transfers stays in the cache between its runs, as BM_Memcpy does; the way in
// and out together does not.

namespace orvane {
namespace {

struct Layout {
    GLenum format;
    GLenum type;
};

const Layout kLayouts[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE}, {GL_BGRA, GL_UNSIGNED_BYTE}, {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV}};
const char* const kLayoutNames[] = {"rgba", "bgra", "bgra_8888_rev"};

constexpr int kTransferWidth = 1920;
constexpr int kTransferHeight = 1080;

struct Target {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint pixelBuffer = 0;
    Target() {
        texture = createTexture2D(GL_RGBA8, kTransferWidth, kTransferHeight);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGenBuffers(1, &pixelBuffer);
    }
};

Target& target() {
    static Target t;
    return t;
}

bool ready(benchmark::State& state) {
    if (!bench::engine()) {
        state.SkipWithError("no OpenGL 4.3");
        return false;
    }
    if (!bench::picture(kTransferWidth, kTransferHeight)) {
        state.SkipWithError("the test picture could not be drawn");
        return false;
    }
    return true;
}

void upload(const PixelBuffer& b, const Layout& l) {
    glBindTexture(GL_TEXTURE_2D, target().texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(b.bytesPerRow() / 4));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b.width(), b.height(), l.format, l.type, b.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void BM_Upload(benchmark::State& state, int layout) {
    if (!ready(state)) return;
    const PixelBuffer& b = *bench::picture(kTransferWidth, kTransferHeight).pixelBuffer;
    const Layout& l = kLayouts[layout];
    for (auto _ : state) {
        upload(b, l);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("the driver refused the layout");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.byteCount()));
}

void BM_UploadThroughPixelBuffer(benchmark::State& state, int layout) {
    if (!ready(state)) return;
    const PixelBuffer& b = *bench::picture(kTransferWidth, kTransferHeight).pixelBuffer;
    const Layout& l = kLayouts[layout];
    Target& t = target();
    const auto bytes = static_cast<GLsizeiptr>(b.byteCount());
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, t.pixelBuffer);
    for (auto _ : state) {
        glBufferData(GL_PIXEL_UNPACK_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        void* mapped = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, bytes,
                                        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (mapped) std::memcpy(mapped, b.data(), b.byteCount());
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        glBindTexture(GL_TEXTURE_2D, t.texture);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(b.bytesPerRow() / 4));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b.width(), b.height(), l.format, l.type, nullptr);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glFinish();
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("the driver refused the layout");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.byteCount()));
}

void BM_ReadBack(benchmark::State& state, bool readPixels, int layout) {
    if (!ready(state)) return;
    const Layout& l = kLayouts[layout];
    auto out = PixelBuffer::create(kTransferWidth, kTransferHeight);
    upload(*bench::picture(kTransferWidth, kTransferHeight).pixelBuffer, kLayouts[0]);
    Target& t = target();
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(out->bytesPerRow() / 4));
    // The driver builds its copy routine on the first call: that one is not timed.
    const auto read = [&] {
        if (readPixels) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
            glReadPixels(0, 0, kTransferWidth, kTransferHeight, l.format, l.type, out->data());
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        } else {
            glBindTexture(GL_TEXTURE_2D, t.texture);
            glGetTexImage(GL_TEXTURE_2D, 0, l.format, l.type, out->data());
        }
    };
    read();
    for (auto _ : state) read();
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("the driver refused the layout");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out->byteCount()));
}

// A buffer of one frame's bytes, mapped once for the whole run (persistent and coherent).
struct MappedBuffer {
    GLuint name = 0;
    std::uint8_t* bytes = nullptr;
    MappedBuffer(GLenum target, GLsizeiptr size, GLbitfield access) {
        const GLbitfield flags = access | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glGenBuffers(1, &name);
        glBindBuffer(target, name);
        glBufferStorage(target, size, nullptr, flags);
        bytes = static_cast<std::uint8_t*>(glMapBufferRange(target, 0, size, flags));
    }
};

void waitForGpu() {
    GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glClientWaitSync(done, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
    glDeleteSync(done);
}

// One memcpy into mapped memory, then the driver fills the texture from it.
void BM_UploadPersistent(benchmark::State& state) {
    if (!ready(state)) return;
    const PixelBuffer& b = *bench::picture(kTransferWidth, kTransferHeight).pixelBuffer;
    static const MappedBuffer mapped(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(b.byteCount()),
                                     GL_MAP_WRITE_BIT);
    if (!mapped.bytes) {
        state.SkipWithError("no persistent mapping");
        return;
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, mapped.name);
    glBindTexture(GL_TEXTURE_2D, target().texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(b.bytesPerRow() / 4));
    for (auto _ : state) {
        std::memcpy(mapped.bytes, b.data(), b.byteCount());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b.width(), b.height(), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        waitForGpu();
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.byteCount()));
}

// The driver copies into mapped memory behind a fence, then one memcpy out of it.
void BM_ReadBackPersistent(benchmark::State& state) {
    if (!ready(state)) return;
    auto out = PixelBuffer::create(kTransferWidth, kTransferHeight);
    static const MappedBuffer mapped(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(out->byteCount()),
                                     GL_MAP_READ_BIT);
    if (!mapped.bytes) {
        state.SkipWithError("no persistent mapping");
        return;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, mapped.name);
    glBindTexture(GL_TEXTURE_2D, target().texture);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(out->bytesPerRow() / 4));
    for (auto _ : state) {
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        waitForGpu();
        std::memcpy(out->data(), mapped.bytes, out->byteCount());
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out->byteCount()));
}

// Red and blue swapped by a pass of their own before a plain read-back, instead of in the
// effect's own store.
void BM_ReadBackAfterSwizzlePass(benchmark::State& state) {
    if (!ready(state)) return;
    EffectEngine& e = *bench::engine();
    e.addKernel("bench.swizzle", R"(
layout(binding = 0) uniform sampler2D from;
layout(rgba8, binding = 1) writeonly uniform image2D to;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(to))) return;
    imageStore(to, gid, texelFetch(from, gid, 0).bgra);
}
)");
    TextureSet set;
    const Texture& from = set.get("from", e, kTransferWidth, kTransferHeight, TextureFormat::rgba8);
    const Texture& to = set.get("to", e, kTransferWidth, kTransferHeight, TextureFormat::rgba8);
    auto out = PixelBuffer::create(kTransferWidth, kTransferHeight);
    for (auto _ : state) {
        if (!e.dispatch("bench.swizzle", {&from, &to}, EffectUniforms{}, {}, kTransferWidth,
                        kTransferHeight)) {
            state.SkipWithError("the swizzling kernel did not run");
            break;
        }
        e.readBack(to, *out);
    }
}

// The middle value (a median holds still while other work comes and goes on a shared machine).
double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// Milliseconds of one call, the median of `calls`.
template <class F>
double medianMs(int calls, F&& call) {
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(std::move(ms));
}

// What the engine pays per frame: the frame in and one output of its size back out, both the
// driver's plain copy (outputs are stored blue first by the kernels). `longestSide` 0 keeps the
// frame's size; 960 adds the CPU's reduction to the working size.
// The peer is memcpy of the same bytes in the same shape, right after in the same run: the
// frame's bytes copied in and one output's bytes copied out of a buffer of their own
// (x_memcpy). A frame's way in and out touches four buffers of 8 MB at 1080p, more than the
// caches keep, so a memcpy timed alone over one pair of buffers, which stays in the cache, is
// given beside it (x_memcpy_one). At the working size x_crossing counts only the bytes that
// cross to the driver and back (the working picture in, the output out): the reduction reads
// the whole frame on top of them.
void BM_FrameInOut(benchmark::State& state, int longestSide) {
    if (!ready(state)) return;
    EffectEngine& e = *bench::engine();
    const Frame& frame = bench::picture(kTransferWidth, kTransferHeight);
    const PixelBuffer& b = *frame.pixelBuffer;
    e.setWorkingSide(longestSide);
    const TextureSet::Size size = EffectEngine::workingSize(kTransferWidth, kTransferHeight, longestSide);
    auto out = PixelBuffer::create(size.width, size.height);
    // An output as the effects leave it (the input itself samples with red and blue swapped).
    TextureSet set;
    const Texture& output = set.get("output", e, size.width, size.height, TextureFormat::rgba8);
    const auto inOut = [&] {
        const Texture* in = e.takeFrame(frame);
        if (in && output) e.readBack(output, *out);
        return in && output;
    };
    // The driver builds its copy routines on the first frame: that one is not timed.
    if (!inOut()) {
        state.SkipWithError("the driver refused the frame");
        e.setWorkingSide(0);
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!inOut()) {
            state.SkipWithError("the driver refused the frame");
            break;
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        ms.push_back(took * 1000);
    }
    e.setWorkingSide(0);
    if (ms.empty()) return;
    const double middle = median(ms);

    const int calls = std::max<int>(static_cast<int>(ms.size()), 50);
    const auto copies = [&](std::size_t inBytes) {
        std::vector<std::uint8_t> inCopy(inBytes);
        std::vector<std::uint8_t> outSource(out->byteCount(), 0x80);
        return medianMs(calls, [&] {
            std::memcpy(inCopy.data(), b.data(), inBytes);
            std::memcpy(out->data(), outSource.data(), out->byteCount());
            benchmark::ClobberMemory();
        });
    };
    const double peer = copies(b.byteCount());
    const double crossing = size.width == kTransferWidth ? peer : copies(out->byteCount());
    std::vector<std::uint8_t> one(b.byteCount());
    const double onePeer = medianMs(calls, [&] {
        std::memcpy(one.data(), b.data(), b.byteCount());
        benchmark::ClobberMemory();
    });
    state.counters["median_ms"] = middle;
    state.counters["memcpy_ms"] = peer;
    state.counters["x_memcpy"] = middle / peer;
    state.counters["x_memcpy_one"] = middle / onePeer;
    if (size.width != kTransferWidth) state.counters["x_crossing"] = middle / crossing;
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * (b.byteCount() + out->byteCount())));
}

// The working picture made on the CPU instead: OpenCV's area reduction, then the smaller
// frame through the same way in.
void BM_WorkingPictureOnCpu(benchmark::State& state) {
    if (!ready(state)) return;
    EffectEngine& e = *bench::engine();
    const PixelBuffer& b = *bench::picture(kTransferWidth, kTransferHeight).pixelBuffer;
    auto half = PixelBuffer::create(kTransferWidth / 2, kTransferHeight / 2);
    const Frame small(half);
    const cv::Mat from(b.height(), b.width(), CV_8UC4, const_cast<std::uint8_t*>(b.data()), b.bytesPerRow());
    cv::Mat to(half->height(), half->width(), CV_8UC4, half->data(), half->bytesPerRow());
    e.setWorkingSide(0);
    for (auto _ : state) {
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
        if (!e.takeFrame(small)) {
            state.SkipWithError("the driver refused the frame");
            break;
        }
        glFinish();
    }
}

// And on the GPU: the whole frame in, then one bilinear pass (an exact box at half size).
void BM_WorkingPictureOnGpu(benchmark::State& state) {
    if (!ready(state)) return;
    EffectEngine& e = *bench::engine();
    const Frame& frame = bench::picture(kTransferWidth, kTransferHeight);
    e.setWorkingSide(0);
    TextureSet set;
    const Texture& half = set.get("half", e, kTransferWidth / 2, kTransferHeight / 2, TextureFormat::rgba8);
    for (auto _ : state) {
        const Texture* in = e.takeFrame(frame);
        if (!in || !half) {
            state.SkipWithError("the driver refused the frame");
            break;
        }
        e.scale(*in, half);
        glFinish();
    }
}

// The peer: the same bytes copied once in memory.
void BM_Memcpy(benchmark::State& state) {
    if (!ready(state)) return;
    const PixelBuffer& b = *bench::picture(kTransferWidth, kTransferHeight).pixelBuffer;
    std::vector<std::uint8_t> to(b.byteCount());
    for (auto _ : state) {
        std::memcpy(to.data(), b.data(), b.byteCount());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.byteCount()));
}

const bool transferBenchesRegistered = [] {
    for (int i = 0; i < 3; ++i) {
        const std::string layout = std::string("/") + kLayoutNames[i] + "/1920x1080";
        benchmark::RegisterBenchmark(("BM_Upload" + layout).c_str(), BM_Upload, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_UploadThroughPixelBuffer" + layout).c_str(),
                                     BM_UploadThroughPixelBuffer, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_ReadBack/getTexImage" + layout).c_str(), BM_ReadBack, false, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_ReadBack/readPixels" + layout).c_str(), BM_ReadBack, true, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_UploadPersistent/rgba/1920x1080", BM_UploadPersistent)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ReadBackPersistent/rgba/1920x1080", BM_ReadBackPersistent)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_ReadBackAfterSwizzlePass/1920x1080", BM_ReadBackAfterSwizzlePass)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_FrameInOut/1920x1080", BM_FrameInOut, 0)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_FrameInOut/1920x1080_working_960x540", BM_FrameInOut, 960)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_WorkingPicture/cpu/1920x1080_to_960x540", BM_WorkingPictureOnCpu)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_WorkingPicture/gpu/1920x1080_to_960x540", BM_WorkingPictureOnGpu)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_Memcpy/1920x1080", BM_Memcpy)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace orvane
