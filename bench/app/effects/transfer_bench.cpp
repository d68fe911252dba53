#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_texture.h"

// What moving one frame in and out of the GPU costs in each pixel layout the driver may take,
// against a plain memcpy of the same bytes. The frame's bytes are BGRA in memory; "rgba" hands
// them over as RGBA (the kernels then swap red and blue), "bgra" asks the driver to swap them.

namespace orvane {
namespace {

struct Layout {
    GLenum format;
    GLenum type;
};

const Layout kLayouts[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE}, {GL_BGRA, GL_UNSIGNED_BYTE}, {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV}};
const char* const kLayoutNames[] = {"rgba", "bgra", "bgra_8888_rev"};

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Target {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint pixelBuffer = 0;
    Target() {
        texture = createTexture2D(GL_RGBA8, kWidth, kHeight);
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
    if (!bench::picture(kWidth, kHeight)) {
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

void BM_Upload(benchmark::State& state) {
    if (!ready(state)) return;
    const PixelBuffer& b = *bench::picture(kWidth, kHeight).pixelBuffer;
    const Layout& l = kLayouts[state.range(0)];
    for (auto _ : state) {
        upload(b, l);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("the driver refused the layout");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.byteCount()));
}

void BM_UploadThroughPixelBuffer(benchmark::State& state) {
    if (!ready(state)) return;
    const PixelBuffer& b = *bench::picture(kWidth, kHeight).pixelBuffer;
    const Layout& l = kLayouts[state.range(0)];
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

void BM_ReadBack(benchmark::State& state, bool readPixels) {
    if (!ready(state)) return;
    const Layout& l = kLayouts[state.range(0)];
    auto out = PixelBuffer::create(kWidth, kHeight);
    upload(*bench::picture(kWidth, kHeight).pixelBuffer, kLayouts[0]);
    Target& t = target();
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(out->bytesPerRow() / 4));
    for (auto _ : state) {
        if (readPixels) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
            glReadPixels(0, 0, kWidth, kHeight, l.format, l.type, out->data());
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        } else {
            glBindTexture(GL_TEXTURE_2D, t.texture);
            glGetTexImage(GL_TEXTURE_2D, 0, l.format, l.type, out->data());
        }
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("the driver refused the layout");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out->byteCount()));
}

// The peer: the same bytes copied once in memory.
void BM_Memcpy(benchmark::State& state) {
    if (!ready(state)) return;
    const PixelBuffer& b = *bench::picture(kWidth, kHeight).pixelBuffer;
    std::vector<std::uint8_t> to(b.byteCount());
    for (auto _ : state) {
        std::memcpy(to.data(), b.data(), b.byteCount());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.byteCount()));
}

const bool registered = [] {
    for (int i = 0; i < 3; ++i) {
        const std::string layout = std::string("/") + kLayoutNames[i] + "/1920x1080";
        benchmark::RegisterBenchmark(("BM_Upload" + layout).c_str(), BM_Upload)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_UploadThroughPixelBuffer" + layout).c_str(),
                                     BM_UploadThroughPixelBuffer)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_ReadBack/getTexImage" + layout).c_str(), BM_ReadBack, false)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_ReadBack/readPixels" + layout).c_str(), BM_ReadBack, true)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_Memcpy/1920x1080", BM_Memcpy)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace orvane
