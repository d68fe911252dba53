#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orvane {

class EffectEngine;

// The pixel formats effects keep textures in. Each is sampled through a sampler unit and
// written through an image unit of the same format.
enum class TextureFormat { r8, rg8, r16f, r32f, rg16f, rgba8, rgba16f, rgba32f, depth32f };

// The GLSL image format qualifier ("rgba8", "r16f", …) and the GL internal format.
const char* imageFormatName(TextureFormat f);
unsigned glInternalFormat(TextureFormat f);
// A kernel text whose written image's format qualifier is the word FORMAT, with `f`'s in its
// place: one text serves several history formats.
std::string withImageFormat(std::string_view text, TextureFormat f);

// One GL texture of one level, deleted with the object. Needs the engine's context current
// wherever it is made, used or destroyed (the processing queue).
class Texture {
public:
    Texture() = default;
    Texture(int width, int height, TextureFormat format);  // name() is 0 when the driver refused
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    unsigned name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    explicit operator bool() const { return name_ != 0; }

private:
    unsigned name_ = 0;
    int width_ = 0;
    int height_ = 0;
    TextureFormat format_ = TextureFormat::rgba8;
};

// Fills `texture` with one channel a pixel: `height` rows of `width` values of `glType`
// (GL_UNSIGNED_BYTE or GL_HALF_FLOAT), each `rowPixels` values after the one before (0: packed).
// The texture is made anew when it has another size or format. False when the driver gives
// none. The GL unpack state is left as it was found.
bool uploadChannel(Texture& texture, TextureFormat format, int width, int height, const void* rows,
                   int rowPixels, unsigned glType);

// An effect's named intermediate textures, kept between frames and counted towards the
// process-wide GPU memory that the report shows.
class TextureSet {
public:
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    TextureSet() = default;
    ~TextureSet() { release(); }
    TextureSet(const TextureSet&) = delete;
    TextureSet& operator=(const TextureSet&) = delete;

    // The source size the textures were made for.
    Size size;

    // The named texture, made (cleared to transparent black) or remade when its size or format
    // differs. A width or height of 0 or less means 1. Sizes beyond the device's limit are
    // clamped to it.
    Texture& get(const std::string& name, EffectEngine& engine, int width, int height, TextureFormat format);

    // Every effect's first step: on a new source size, forget every texture so each is remade
    // at the new size on its next `get`. True when the size changed.
    bool follow(int width, int height);

    // Drops every texture and takes their bytes off `total()`.
    void release();
    // Drops one texture, when held, and takes its bytes off `total()`.
    void remove(const std::string& name);

    std::int64_t bytes() const { return bytes_; }
    bool contains(const std::string& name) const { return textures_.count(name) != 0; }
    // The named texture, when held.
    const Texture* find(const std::string& name) const {
        const auto found = textures_.find(name);
        return found == textures_.end() ? nullptr : &found->second;
    }

    // The bytes of every set in the process.
    static std::int64_t total();
    // What a texture is counted with; 0 for depth textures (never stored).
    static std::int64_t bytesOf(int width, int height, TextureFormat format);

private:
    std::map<std::string, Texture> textures_;
    std::int64_t bytes_ = 0;
};

}  // namespace orvane
