/*
 * Creates GL textures, hands them out by name and counts the memory they take. One format table
 * supplies the shader qualifier, the internal format and the byte cost, so allocation, kernel text
 * and accounting agree. A request returns the held texture when size and format match, and
 * otherwise replaces it and books the difference in the set's own count and in a process-wide
 * total. A mutex guards that total only; the GL calls rely on the engine's context being current
 * on the calling thread.
 */
#include "app/effects/texture_set.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/effects/effect_engine.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gl_texture.h"

namespace orvane {

namespace {

struct FormatInfo {
    const char* image;
    GLenum internal;
    int bytesPerPixel;
};

// Depth has no image qualifier and counts as 0 bytes. The final return only serves a value outside
// the enum.
FormatInfo info(TextureFormat f) {
    switch (f) {
        case TextureFormat::r8:
            return {"r8", GL_R8, 1};
        case TextureFormat::rg8:
            return {"rg8", GL_RG8, 2};
        case TextureFormat::r16f:
            return {"r16f", GL_R16F, 2};
        case TextureFormat::r32f:
            return {"r32f", GL_R32F, 4};
        case TextureFormat::rg16f:
            return {"rg16f", GL_RG16F, 4};
        case TextureFormat::rgba8:
            return {"rgba8", GL_RGBA8, 4};
        case TextureFormat::rgba16f:
            return {"rgba16f", GL_RGBA16F, 8};
        case TextureFormat::rgba32f:
            return {"rgba32f", GL_RGBA32F, 16};
        case TextureFormat::depth32f:
            return {"", GL_DEPTH_COMPONENT32F, 0};
    }
    return {"rgba8", GL_RGBA8, 4};
}

std::mutex totalLock;
std::int64_t totalBytes = 0;

void addToTotal(std::int64_t delta) {
    std::lock_guard lock(totalLock);
    totalBytes += delta;
}

}  // namespace

const char* imageFormatName(TextureFormat f) { return info(f).image; }
unsigned glInternalFormat(TextureFormat f) { return info(f).internal; }

std::string withImageFormat(std::string_view text, TextureFormat f) {
    std::string s(text);
    // Only the first FORMAT is replaced, 6 being its length; text without the word comes back
    // unchanged. With rgba16f, "layout(FORMAT)" becomes "layout(rgba16f)".
    if (const auto at = s.find("FORMAT"); at != std::string::npos) s.replace(at, 6, imageFormatName(f));
    return s;
}

Texture::Texture(int width, int height, TextureFormat format)
    : name_(createTexture2D(info(format).internal, width, height)),
      width_(width),
      height_(height),
      format_(format) {}

Texture::~Texture() {
    if (name_) glDeleteTextures(1, &name_);
}

// The source is left with name 0, so its destructor deletes nothing and the texture keeps a single
// owner.
Texture::Texture(Texture&& other) noexcept
    : name_(std::exchange(other.name_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      format_(other.format_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    // Without this check, moving a texture onto itself would delete the very name it keeps.
    if (this != &other) {
        if (name_) glDeleteTextures(1, &name_);
        name_ = std::exchange(other.name_, 0);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        format_ = other.format_;
    }
    return *this;
}

bool uploadChannel(Texture& texture, TextureFormat format, int width, int height, const void* rows,
                   int rowPixels, unsigned glType) {
    if (width <= 0 || height <= 0) return false;
    if (!texture || texture.width() != width || texture.height() != height || texture.format() != format) {
        texture = Texture(width, height, format);
        // A refused texture keeps name 0, so the test above fails again on the next call and
        // creation is retried.
        if (!texture) return false;
    }
    GLint bound = 0;
    GLint alignment = 4;
    GLint rowLength = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    // With a buffer bound here, GL would take `rows` as an offset into it instead of a memory
    // address.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    // Rows of one-byte or half-float values are rarely four-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // For a width of 5 and a row length of 8, GL skips the 3 padding values after each row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, glType, rows);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return true;
}

Texture& TextureSet::get(const std::string& name, EffectEngine& engine, int width, int height,
                         TextureFormat format) {
    // Keeps the upper bound at 1 or more, because clamp is undefined when its bounds are reversed.
    // Clamping before the lookup lets a repeated request for width 0 match the held texture of
    // width 1.
    const int limit = std::max(engine.maxTextureSize(), 1);
    width = std::clamp(width, 1, limit);
    height = std::clamp(height, 1, limit);
    auto found = textures_.find(name);
    if (found != textures_.end()) {
        Texture& t = found->second;
        if (t.width() == width && t.height() == height && t.format() == format) return t;
    }
    // Only the difference is booked: going from 100 × 100 rgba8 to rgba16f replaces 40,000 bytes
    // with 80,000 and adds 40,000.
    std::int64_t old = 0;
    if (found != textures_.end())
        old = bytesOf(found->second.width(), found->second.height(), found->second.format());
    Texture made(width, height, format);
    // New storage has undefined contents, which an effect reading its history on the first frame
    // would otherwise show.
    if (made && format != TextureFormat::depth32f) engine.clear(made);
    const std::int64_t added = bytesOf(width, height, format);
    bytes_ += added - old;
    addToTotal(added - old);
    // Map entries do not move when others are added, so callers may hold several of these
    // references at once, until the entry is removed or the set released.
    Texture& stored = textures_[name];
    stored = std::move(made);
    return stored;
}

bool TextureSet::follow(int width, int height) {
    const Size s{width, height};
    if (s == size) return false;
    size = s;
    release();
    return true;
}

// Zeroing the count makes a second release, such as the destructor's, subtract nothing.
void TextureSet::release() {
    textures_.clear();
    addToTotal(-bytes_);
    bytes_ = 0;
}

void TextureSet::remove(const std::string& name) {
    const auto found = textures_.find(name);
    if (found == textures_.end()) return;
    const Texture& t = found->second;
    // Worked out before the erase, which leaves `t` dangling.
    const std::int64_t bytes = bytesOf(t.width(), t.height(), t.format());
    textures_.erase(found);
    bytes_ -= bytes;
    addToTotal(-bytes);
}

std::int64_t TextureSet::total() {
    std::lock_guard lock(totalLock);
    return totalBytes;
}

std::int64_t TextureSet::bytesOf(int width, int height, TextureFormat format) {
    // The cast comes first so the product is 64-bit: 32768 × 32768 at 16 bytes is 17,179,869,184,
    // far beyond an int.
    return static_cast<std::int64_t>(std::max(width, 1)) * std::max(height, 1) * info(format).bytesPerPixel;
}

}  // namespace orvane
