/*
 * Reduces a frame to a grid of luma bytes with compute shaders and, on request, makes a half-size
 * copy from the same uploaded texture. Creation compiles both programs and sizes the grid buffer
 * once; each reduction then uploads the frame, queues the passes, waits on one fence and reads the
 * results back to the CPU. The textures are kept between calls and remade when the picture size
 * changes. A failure up to the grid readback leaves the caller's luma bytes untouched, whereas a
 * failed readback of the half copy costs just that copy.
 */
#include "app/sources/frame_reducer.h"

#include <vector>

#include "app/sources/sources_config.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_texture.h"

namespace orvane {

namespace {

// The frame is uploaded byte for byte into an RGBA8 texture, so the channels arrive in memory
// order: .r is blue, .g green, .b red. The bytes are summed as integers, which gives exactly
// the CPU path's truncated mean of (77 red + 150 green + 29 blue) / 256.
constexpr std::string_view kReduceLuma = R"(#version 430
layout(local_size_x = 16, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D picture;
layout(std430, binding = 0) writeonly buffer Luma { uint luma[]; };
layout(location = 0) uniform uvec2 grid;

void main() {
    uvec2 cell = gl_GlobalInvocationID.xy;
    if (cell.x >= grid.x || cell.y >= grid.y) return;
    uvec2 size = uvec2(textureSize(picture, 0));
    uint x0 = cell.x * size.x / grid.x;
    uint x1 = max((cell.x + 1u) * size.x / grid.x, x0 + 1u);
    uint y0 = cell.y * size.y / grid.y;
    uint y1 = max((cell.y + 1u) * size.y / grid.y, y0 + 1u);
    uint sum = 0u;
    for (uint y = y0; y < y1; ++y) {
        for (uint x = x0; x < x1; ++x) {
            uvec4 p = uvec4(round(texelFetch(picture, ivec2(x, y), 0) * 255.0));
            sum += 29u * p.r + 150u * p.g + 77u * p.b;
        }
    }
    luma[cell.y * grid.x + cell.x] = min(sum / (256u * (x1 - x0) * (y1 - y0)), 255u);
}
)";

// Bilinear half-size copy; channel order does not matter to the filter.
constexpr std::string_view kHalve = R"(#version 430
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0) uniform sampler2D picture;
layout(rgba8, binding = 0) writeonly uniform image2D halved;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(halved);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    imageStore(halved, p, textureLod(picture, uv, 0.0));
}
)";

// Long enough for llvmpipe on a loaded machine; a stalled pass falls back to the CPU.
constexpr GLuint64 kWaitNanoseconds = 2'000'000'000ull;

void clearErrors() {
    // glGetError hands out one recorded flag at a time, so the loop drains them until none is
    // left. The cap keeps a lost context, which can report an error on every call, from spinning
    // here forever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}


}  // namespace

// An unset variable compares unequal to "1", so the GPU path is the default; "0" or "true" leaves
// it on as well.
bool FrameReducer::enabledBy(std::optional<std::string_view> cpuReduce) { return cpuReduce != "1"; }

bool FrameReducer::enabled() { return SourcesConfig::current().reduceOnGpu; }

FrameReducer::FrameReducer(const GpuContext& gpu, int width, int height)
    : gpu_(gpu), width_(width), height_(height) {}

std::unique_ptr<FrameReducer> FrameReducer::create(const GpuContext& gpu, int width, int height) {
    if (!enabled() || width < 1 || height < 1 || !gpu.isCurrent()) return nullptr;
    // Owned from here on, so each early return below runs the destructor, which deletes whatever
    // GL objects were already made.
    std::unique_ptr<FrameReducer> reducer(new FrameReducer(gpu, width, height));
    auto reduce = gpu.compileCompute(kReduceLuma);
    if (!reduce) return nullptr;
    reducer->reduceProgram_ = *reduce;
    auto halve = gpu.compileCompute(kHalve);
    if (!halve) return nullptr;
    reducer->halveProgram_ = *halve;
    glProgramUniform2ui(reducer->reduceProgram_, 0, static_cast<GLuint>(width), static_cast<GLuint>(height));

    clearErrors();
    glGenBuffers(1, &reducer->lumaBuffer_);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, reducer->lumaBuffer_);
    // The shader writes one 32-bit uint per cell, so a 160 × 90 grid takes 14400 × 4 = 57600
    // bytes.
    glBufferData(
        GL_SHADER_STORAGE_BUFFER,
        static_cast<GLsizeiptr>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4),
        nullptr, GL_DYNAMIC_READ);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return nullptr;
    return reducer;
}

FrameReducer::~FrameReducer() {
    if (!gpu_.isCurrent()) return;
    if (reduceProgram_) glDeleteProgram(reduceProgram_);
    if (halveProgram_) glDeleteProgram(halveProgram_);
    if (lumaBuffer_) glDeleteBuffers(1, &lumaBuffer_);
    if (source_) glDeleteTextures(1, &source_);
    if (half_) glDeleteTextures(1, &half_);
}

bool FrameReducer::upload(const PixelBuffer& source) {
    if (!source_ || sourceWidth_ != source.width() || sourceHeight_ != source.height()) {
        if (source_) glDeleteTextures(1, &source_);
        source_ = createTexture2D(GL_RGBA8, source.width(), source.height());
        // A failed creation records 0 × 0 beside the zero texture name, so the next call tries
        // again instead of relying on a stale size.
        sourceWidth_ = source_ ? source.width() : 0;
        sourceHeight_ = source_ ? source.height() : 0;
        if (!source_) return false;
    }
    // With an unpack buffer bound, GL would read the data pointer as an offset into that buffer
    // instead of as a CPU address.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row length counts pixels, not bytes, and lets GL step over row padding: 7744 bytes per row
    // give 1936 pixels for a picture 1920 wide.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(source.bytesPerRow() / 4));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, source.width(), source.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                    source.data());
    // The setting belongs to the context, so it goes back to the default of 0 for later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR;
}

// Queues the halving pass into a pooled buffer's texture; false leaves `half` empty.
bool FrameReducer::makeHalf(const PixelBuffer& source, Frame& half) {
    // The pooled buffer fixes the size of the copy; its pixels arrive later, when `reduce` reads
    // the texture back.
    PixelBufferRef buffer = halves_.take(source.width(), source.height(), source.colorSpace());
    if (!buffer) return false;
    if (!half_ || halfWidth_ != buffer->width() || halfHeight_ != buffer->height()) {
        if (half_) glDeleteTextures(1, &half_);
        half_ = createTexture2D(GL_RGBA8, buffer->width(), buffer->height());
        halfWidth_ = half_ ? buffer->width() : 0;
        halfHeight_ = half_ ? buffer->height() : 0;
        if (!half_) return false;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source_);
    glUseProgram(halveProgram_);
    glBindImageTexture(0, half_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    // Rounds up to whole groups of 16: 540 rows need 34 groups covering 544, and the shader
    // returns early for the 4 rows outside the image.
    glDispatchCompute(static_cast<GLuint>((buffer->width() + 15) / 16),
                      static_cast<GLuint>((buffer->height() + 15) / 16), 1);
    half = Frame(std::move(buffer));
    return true;
}

FrameReducer::Reduced FrameReducer::reduce(const Frame& frame, std::span<std::uint8_t> luma, bool half) {
    const std::size_t cells = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (!frame || luma.size() < cells || !gpu_.isCurrent()) return {};
    const PixelBuffer& source = *frame.pixelBuffer;
    clearErrors();
    if (!upload(source)) return {};

    glUseProgram(reduceProgram_);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lumaBuffer_);
    glDispatchCompute(static_cast<GLuint>((width_ + 15) / 16), static_cast<GLuint>((height_ + 7) / 8), 1);

    Frame halved;
    if (half && !makeHalf(source, halved)) halved = {};
    // Shader writes are not ordered against later GL commands on their own. These bits make the
    // buffer and texture writes visible to the two readbacks below.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush bit submits the queued commands; without it the fence might never reach the GPU
    // and the wait would run to its timeout.
    const GLenum waited =
        fence ? glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNanoseconds) : GL_WAIT_FAILED;
    if (fence) glDeleteSync(fence);
    glUseProgram(0);
    if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) return {};

    std::vector<GLuint> values(cells);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, lumaBuffer_);
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(cells * sizeof(GLuint)),
                       values.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    // Errors from the dispatches show up here too, before anything is written to `luma`.
    if (glGetError() != GL_NO_ERROR) return {};

    if (halved) {
        PixelBuffer& target = *halved.pixelBuffer;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(target.bytesPerRow() / 4));
        glBindTexture(GL_TEXTURE_2D, half_);
        // The bytes went up as RGBA and come back as RGBA, so the buffer keeps the frame's own
        // blue-first order without a swizzle.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, target.data());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (glGetError() != GL_NO_ERROR) halved = {};
    }
    for (std::size_t i = 0; i < cells; ++i)
        luma[i] = static_cast<std::uint8_t>(values[i] > 255 ? 255 : values[i]);
    return {true, std::move(halved)};
}

}  // namespace orvane
