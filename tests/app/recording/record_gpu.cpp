/*
 * Gives GPU tests one shared engine and reads textures and pixels back as plain bytes to compare.
 */
#include "tests/app/recording/record_gpu.h"

#include <memory>
#include <string>

#include "platform/clock/fake_clock.h"
#include "platform/gpu/gl.h"

namespace orvane::testing {

EffectEngine* recordEngine() {
    static FakeClock clock;
    // Built on the first call only; a failed make is kept as null, not retried.
    static const std::shared_ptr<EffectEngine> engine = [] {
        std::string reason;
        auto e = EffectEngine::make(EffectSettings(), reason, {}, clock);
        if (e) e->makeCurrent();
        return e;
    }();
    if (engine) engine->makeCurrent();
    return engine.get();
}

std::vector<std::uint8_t> readMask(const Texture& texture) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(texture.width()) * texture.height());
    // With a pack buffer bound, GL would take the pointer below as an offset into it.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // At the default alignment of 4, a 5-pixel row would take 8 bytes and overrun `out`.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
}

std::array<std::uint8_t, 4> rgbaAt(const PixelBuffer& buffer, int x, int y) {
    const std::uint8_t* p = buffer.row(y) + 4 * x;
    // Swaps the stored b, g, r, a order.
    return {p[2], p[1], p[0], p[3]};
}

}  // namespace orvane::testing
