#include "app/effects/night_vision_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "tests/app/effects/effect_fixture.h"

using namespace orvane;
namespace fx = orvane::testing;

namespace {

using fx::smoothstep;
using fx::toLinear;

using Phosphor = NightVisionSettings::Phosphor;
using PhosphorRgb = std::array<double, 3>;

// Everything that moves or varies off: no grain, bloom, lag, automatic gain, lens or vignette.
EffectSettings quietSettings(EffectSettings::Scope scope) {
    EffectSettings s;
    s.effect = "nightVision";
    s.scope = scope;
    NightVisionSettings& n = s.nightVision;
    n.autoGain = false;
    n.gain = 1;
    n.grain = 0;
    n.bloom = 0;
    n.lag = 0;
    n.illuminator = 0;
    n.lens = 0;
    n.eyepiece = false;
    n.contrast = 0.5;
    return s;
}

// The tube's response to a flat grey with unit gain and nothing else on: luminance, tone
// curve, gradient.
PhosphorRgb expectedColour(int grey, Phosphor phosphor, double contrast) {
    static const std::array<PhosphorRgb, 4> green = {
        PhosphorRgb{0.01, 0.04, 0.025}, PhosphorRgb{0.16, 0.38, 0.25}, PhosphorRgb{0.55, 0.9, 0.66},
        PhosphorRgb{0.9, 1.0, 0.9}};
    static const std::array<PhosphorRgb, 4> white = {
        PhosphorRgb{0.02, 0.03, 0.04}, PhosphorRgb{0.2, 0.31, 0.34}, PhosphorRgb{0.58, 0.78, 0.82},
        PhosphorRgb{0.93, 0.99, 1.0}};
    const auto& stops = phosphor == Phosphor::green ? green : white;
    const double l = toLinear(grey / 255.0);  // a grey's luminance is its linear value
    double tone = 1 - std::exp(-std::max(l - 0.015, 0.0) * 2.2);
    tone = tone * tone * (3 - 2 * tone) * 0.35 + tone * 0.65;
    tone = tone + (smoothstep(0.06, 0.9, tone) - tone) * contrast;
    const double x = std::clamp(tone, 0.0, 1.0) * 3;
    const int i = std::min(static_cast<int>(x), 2);
    PhosphorRgb c{};
    for (int k = 0; k < 3; ++k) c[k] = (stops[i][k] + (stops[i + 1][k] - stops[i][k]) * (x - i)) * 255;
    return c;
}

PhosphorRgb phosphorRgbAt(const PixelBuffer& b, int x, int y) {
    const auto p = fx::pixelAt(b, x, y);
    return {double(p[0]), double(p[1]), double(p[2])};
}

// Mean green over a unit rectangle of the output.
double meanGreen(const PixelBuffer& b, const Rect& r) {
    const int x0 = static_cast<int>(r.origin.x * b.width());
    const int y0 = static_cast<int>(r.origin.y * b.height());
    const int x1 = static_cast<int>((r.origin.x + r.size.width) * b.width());
    const int y1 = static_cast<int>((r.origin.y + r.size.height) * b.height());
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) sum += fx::pixelAt(b, x, y)[1];
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

// The fixture renders the whole picture; window scope goes to the engine directly (the clock
// then stays where the fixture left it, which only the motion light map would notice).
PixelBufferRef renderOnce(const PixelBufferRef& picture, const EffectSettings& s, double time,
                          const std::vector<Rect>& regions) {
    if (s.scope == EffectSettings::Scope::frame) {
        return fx::renderEffect(EffectKind::nightVision, picture, s, time, regions);
    }
    EffectEngine* engine = fx::sharedEngine();
    engine->setSettings(s, true, {});
    engine->setWideFactor(1);
    static SerialQueue unused("orvane.nightVision.test");
    PixelBufferRef out;
    engine->render(Frame(picture), regions, {}, {}, {}, regions, unused, [&](EffectOutput o) {
        if (auto f = o.frames.find(EffectKind::nightVision); f != o.frames.end()) out = f->second.pixelBuffer;
    });
    return out;
}

class NightVisionEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (fx::sharedEngine() == nullptr) GTEST_SKIP() << "no OpenGL 4.3 here";
        fx::sharedEngine()->resetEffects();
    }

    // The effect's output after `frames` frames of the same picture, a thirtieth apart (the
    // first frame is dark: the tube's gain starts unset).
    PixelBufferRef settle(const PixelBufferRef& picture, const EffectSettings& s, int frames = 3,
                          const std::vector<Rect>& regions = {}) {
        fx::sharedEngine()->resetEffects();
        PixelBufferRef out;
        for (int i = 0; i < frames; ++i) out = renderOnce(picture, s, i / 30.0, regions);
        EXPECT_NE(out, nullptr);
        return out;
    }
};

TEST_F(NightVisionEffectTest, FlatGreyFollowsTheToneCurveOfEachPhosphor) {
    for (Phosphor phosphor : {Phosphor::green, Phosphor::white}) {
        for (int grey : {70, 140, 230}) {
            SCOPED_TRACE(std::string(toString(phosphor)) + " " + std::to_string(grey));
            EffectSettings s = quietSettings(EffectSettings::Scope::window);
            s.nightVision.phosphor = phosphor;
            const auto g = static_cast<std::uint8_t>(grey);
            const PixelBufferRef out = settle(fx::solidPicture(96, 54, g, g, g), s);
            ASSERT_NE(out, nullptr);
            const PhosphorRgb want = expectedColour(grey, phosphor, 0.5);
            for (auto [x, y] : {std::pair{48, 27}, std::pair{0, 0}, std::pair{95, 53}}) {
                const PhosphorRgb got = phosphorRgbAt(*out, x, y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], want[k], 2.0) << x << "," << y << " channel " << k;
            }
            const PhosphorRgb c = phosphorRgbAt(*out, 48, 27);
            if (phosphor == Phosphor::green) {
                EXPECT_GT(c[1], c[0] * 1.15);
                EXPECT_GT(c[1], c[2] * 1.1);
            } else {
                // A cool white: blue at least green at least red, none far below the others.
                EXPECT_GE(c[2], c[1]);
                EXPECT_GE(c[1], c[0]);
                if (grey == 230) {
                    EXPECT_GT(c[0], c[2] * 0.8);
                }
            }
        }
    }
}

// The lens, vignette and eyepiece frame the whole picture only; on a single window's picture
// a flat grey stays flat.
TEST_F(NightVisionEffectTest, WindowScopeHasNoEyepieceOrVignette) {
    for (EffectSettings::Scope scope : {EffectSettings::Scope::window, EffectSettings::Scope::frame}) {
        SCOPED_TRACE(std::string(toString(scope)));
        EffectSettings s = quietSettings(scope);
        s.nightVision.lens = 1;
        s.nightVision.illuminator = 1;
        s.nightVision.eyepiece = true;
        s.nightVision.eyepieceSize = 0.8;
        const PixelBufferRef out = settle(fx::solidPicture(128, 72, 150, 150, 150), s);
        ASSERT_NE(out, nullptr);
        const PhosphorRgb centre = phosphorRgbAt(*out, 64, 36);
        const PhosphorRgb corner = phosphorRgbAt(*out, 2, 2);
        const PhosphorRgb edge = phosphorRgbAt(*out, 64, 1);
        if (scope == EffectSettings::Scope::window) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(corner[k], centre[k], 1.0);
                EXPECT_NEAR(edge[k], centre[k], 1.0);
            }
        } else {
            EXPECT_GT(centre[1], 60);
            EXPECT_EQ(corner[1], 0);  // outside the eyepiece
            EXPECT_EQ(edge[1], 0);
        }
    }
}

TEST_F(NightVisionEffectTest, MotionLightsTheDarkWhereItIs) {
    const PixelBufferRef dim = fx::solidPicture(160, 90, 60, 60, 60);
    const Rect left(0.1, 0.4, 0.1, 0.2);
    const Rect right(0.8, 0.4, 0.1, 0.2);
    const EffectSettings frame = quietSettings(EffectSettings::Scope::frame);
    const EffectSettings window = quietSettings(EffectSettings::Scope::window);

    const PixelBufferRef still = settle(dim, frame, 4);
    ASSERT_NE(still, nullptr);
    const double unlit = meanGreen(*still, left);
    EXPECT_NEAR(meanGreen(*still, right), unlit, 0.5);

    // The 49th region is past the limit and lights nothing.
    std::vector<Rect> regions(48, left);
    regions.push_back(right);
    const PixelBufferRef moving = settle(dim, frame, 4, regions);
    ASSERT_NE(moving, nullptr);
    EXPECT_GT(meanGreen(*moving, left), unlit + 8);
    EXPECT_NEAR(meanGreen(*moving, right), unlit, 0.5);

    const PixelBufferRef inWindow = settle(dim, window, 4, {left});
    ASSERT_NE(inWindow, nullptr);
    EXPECT_NEAR(meanGreen(*inWindow, left), meanGreen(*inWindow, right), 0.5);
}

TEST(NightVisionLightFade, StepIsClampedAndFirstFrameTakesAThirtieth) {
    struct Case {
        std::optional<float> last;
        float now;
        double lightFade;
        double expected;
    };
    const Case cases[] = {
        {std::nullopt, 12.0f, 0.5, std::exp(-(1.0 / 30.0) / 1.55)},
        {4.0f, 4.05f, 0.5, std::exp(-0.05 / 1.55)},
        {4.0f, 9.0f, 0.0, 0.7165313},                       // a long pause counts as 0.1 s
        {9.0f, 2.0f, 0.0, std::exp(-(1.0 / 120.0) / 0.3)},  // the clock wrapped
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(NightVisionEffect::lightFade(c.last, c.now, c.lightFade), c.expected, 1e-5) << c.now;
    }
}

}  // namespace
