/*
 * Runs pictures through one effect engine kept for the whole process and gives back pixels that
 * tests can compare. The engine is built on a fake clock, so a render first sets the settings and
 * the media time, then calls the engine and picks the wanted kind out of its output. The texture
 * helpers work on whichever context is current, so sharedEngine() has to come before them.
 */
#include "tests/app/effects/effect_fixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "platform/clock/fake_clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/gpu/gl.h"

namespace orvane::testing {

namespace {

FakeClock& clock() {
    static FakeClock c;
    return c;
}

}  // namespace

EffectEngine* sharedEngine() {
    // The lambda runs once, so a failed make is remembered as null and not tried again. The static
    // keeps the ownership; callers must not delete the pointer they get.
    static const std::shared_ptr<EffectEngine> engine = [] {
        std::string reason;
        auto e = EffectEngine::make(EffectSettings(), reason, builtInEffectTypes(), clock());
        if (e) e->makeCurrent();
        return e;
    }();
    if (engine) engine->makeCurrent();
    return engine.get();
}

PixelBufferRef renderEffect(EffectKind kind, const PixelBufferRef& picture, EffectSettings settings,
                            double time, const EffectInputs& inputs) {
    EffectEngine* engine = sharedEngine();
    if (!engine) return nullptr;
    settings.effect = std::string(toString(kind));
    engine->setSettings(settings, true, {});
    engine->setWideFactor(1);
    clock().setMediaTime(time);
    static SerialQueue unused("orvane.effects.test");
    PixelBufferRef out;
    // The callback writes to a local by reference, so the result relies on render calling it
    // before it returns.
    engine->render(Frame(picture), inputs.regions, inputs.points, inputs.faces, inputs.parts, inputs.motion,
                   unused, [&](EffectOutput o) {
                       if (auto f = o.frames.find(kind); f != o.frames.end()) out = f->second.pixelBuffer;
                   });
    return out;
}

PixelBufferRef renderEffect(EffectKind kind, const PixelBufferRef& picture, EffectSettings settings,
                            double time, std::vector<Rect> regions) {
    settings.scope = EffectSettings::Scope::frame;
    EffectInputs inputs;
    // Copied here because the next line moves the same list away; the two lines cannot swap.
    inputs.regions = regions;
    inputs.motion = std::move(regions);
    return renderEffect(kind, picture, std::move(settings), time, inputs);
}

PixelBufferRef solidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return picture(width, height, [&](int, int) { return std::array<std::uint8_t, 3>{r, g, b}; });
}

PixelBufferRef rampPicture(int width, int height) {
    return picture(width, height, [&](int x, int) {
        // At width 320, x = 160 gives 40800 / 319 = 127 and x = 319 gives 255. Width 1 would
        // divide by zero, so it is black.
        const auto v = static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
        return std::array<std::uint8_t, 3>{v, v, v};
    });
}

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication goes on referring to argc and argv after its constructor, so they must
    // outlive this call.
    static int argc = 1;
    static char name[] = "orvane_app_effects_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

std::vector<float> readTexture(const Texture& texture) {
    std::vector<float> out(static_cast<std::size_t>(texture.width()) * texture.height() * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
    return out;
}

std::vector<float> readOutput(const Texture& destination) {
    std::vector<float> out(static_cast<std::size_t>(destination.width()) * destination.height() * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, destination.name());
    // Asking for blue first swaps the stored order back, so red lands first in the vector.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_FLOAT, out.data());
    return out;
}

void writeTexture(const Texture& texture, const std::vector<float>& rgba) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture.width(), texture.height(), GL_RGBA, GL_FLOAT,
                    rgba.data());
}

std::array<std::uint8_t, 4> pixelAt(const PixelBuffer& buffer, int x, int y) {
    const std::uint8_t* p = buffer.row(y) + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

}  // namespace orvane::testing
