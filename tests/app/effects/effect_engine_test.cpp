/*
 * Runs the effect engine on a real OpenGL 4.3 context and checks its textures, helper passes,
 * frame rules, working size and start on a worker. The first tests use the shared engine; later
 * ones make their own with tiny effects that fill or copy, so the output pixels are known. A frame
 * goes in through render with a completion that stores the output, which the tests read straight
 * after the call. A context is current per thread, so once a test's own engine has gone,
 * sharedEngine() is called to bring the shared one back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "app/effects/effect_settings_guard.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/gpu/gl.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using orvane::testing::readTexture;
using orvane::testing::writeTexture;

using testing::sharedEngine;

TEST(TextureSet, MakesKeepsReplacesAndCountsTextures) {
    EffectEngine* engine = sharedEngine();
    if (!engine) GTEST_SKIP() << "no OpenGL 4.3 here";
    // The total covers every set in the program, so the test looks at the change from here.
    const std::int64_t before = TextureSet::total();
    {
        TextureSet set;
        // Sizes below 1 become 1, so this is 1 × 4 at 4 bytes, the 16 bytes counted below. Asking
        // again with −3 clamps to the same size and gets the same texture.
        Texture& thin = set.get("thin", *engine, 0, 4, TextureFormat::rgba8);
        EXPECT_EQ(thin.width(), 1);
        const unsigned name = thin.name();
        EXPECT_EQ(set.get("thin", *engine, -3, 4, TextureFormat::rgba8).name(), name);  // kept

        set.get("t", *engine, 64, 36, TextureFormat::rgba16f);
        EXPECT_EQ(set.bytes(), 16 + 18432);
        EXPECT_EQ(TextureSet::total() - before, 16 + 18432);
        set.get("t", *engine, 64, 36, TextureFormat::r8);  // another format replaces it
        // One byte a pixel now; the 18,432 bytes of the replaced texture (64 × 36 at 8 bytes) are
        // no longer counted.
        EXPECT_EQ(set.bytes(), 16 + 64 * 36);
        set.get("depth", *engine, 64, 36, TextureFormat::depth32f);
        // The depth texture adds nothing to the count.
        EXPECT_EQ(TextureSet::total() - before, 16 + 64 * 36);

        // New textures start transparent black, whatever the driver's memory held.
        const auto pixels = readTexture(set.get("fresh", *engine, 20, 10, TextureFormat::rgba16f));
        EXPECT_THAT(pixels, ::testing::Each(0.0f));

        EXPECT_TRUE(set.follow(32, 18));  // a new source size forgets everything
        EXPECT_EQ(set.bytes(), 0);
        EXPECT_FALSE(set.follow(32, 18));
        set.get("t", *engine, 64, 36, TextureFormat::rgba16f);
    }
    EXPECT_EQ(TextureSet::total(), before);  // a set gives its bytes back when it goes
}

TEST(EffectEngineHelpers, MeanAndScale) {
    EffectEngine* engine = sharedEngine();
    if (!engine) GTEST_SKIP() << "no OpenGL 4.3 here";
    TextureSet set;
    const int w = 300, h = 170;
    Texture& from = set.get("from", *engine, w, h, TextureFormat::rgba32f);
    std::vector<float> rgba(static_cast<std::size_t>(w) * h * 4);
    double sum = 0;
    for (int i = 0; i < w * h; ++i) {
        // Steps of 7,919 modulo 1,000 visit every value from 0 to 999 once per 1,000 pixels, so
        // bright and dark are mixed everywhere and the 51,000 pixels average 0.4995.
        rgba[4 * i] = static_cast<float>((i * 7919) % 1000) / 1000.0f;
        sum += rgba[4 * i];
        rgba[4 * i + 3] = 1;
    }
    writeTexture(from, rgba);
    Texture& average = set.get("average", *engine, 1, 1, TextureFormat::rgba32f);
    engine->mean(from, average);
    const auto m = readTexture(average);
    EXPECT_NEAR(m[0], sum / (w * h), 1e-4);
    EXPECT_NEAR(m[3], 1.0, 1e-6);

    // A bilinear copy onto a texture of twice the size reproduces the corners.
    Texture& big = set.get("big", *engine, 2 * w, 2 * h, TextureFormat::rgba16f);
    engine->scale(from, big);
    const auto b = readTexture(big);
    EXPECT_NEAR(b[0], rgba[0], 2e-3);
}

// A CPU Gaussian with clamped edges along one axis.
std::vector<float> blurRowCpu(const std::vector<float>& row, double sigma) {
    // Three sigmas out the weight is e^−4.5, about 0.011 of the centre's, so the rest is cut off.
    // Sigma 20 gives 60 taps each side.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> out(row.size());
    for (int x = 0; x < static_cast<int>(row.size()); ++x) {
        double sum = 0, total = 0;
        for (int i = -radius; i <= radius; ++i) {
            const double w = std::exp(-0.5 * i * i / (sigma * sigma));
            // Beyond the ends the edge value repeats, so a flat row stays flat up to its border.
            sum += w * row[std::clamp(x + i, 0, static_cast<int>(row.size()) - 1)];
            total += w;
        }
        // Dividing by the weights actually used keeps the brightness although the tail is cut.
        out[x] = static_cast<float>(sum / total);
    }
    return out;
}

TEST(EffectEngineHelpers, BlurMatchesACpuGaussianForSmallAndLargeSigmas) {
    EffectEngine* engine = sharedEngine();
    if (!engine) GTEST_SKIP() << "no OpenGL 4.3 here";
    // Red varies across (a step and a spike), green down: the blur of each channel is the
    // CPU's blur of its line. Odd sizes catch a reduced copy that drifts off the picture.
    struct Case {
        int w, h;
    };
    // With 8 rows the green step at 20 and spike at 37 never appear, so green stays 0 and that
    // size tests the horizontal blur; 157 × 61 has both.
    for (const Case c : {Case{160, 8}, Case{157, 61}}) {
        TextureSet set;
        const int w = c.w, h = c.h;
        std::vector<float> row(w), column(h);
        for (int x = 0; x < w; ++x) row[x] = (x >= 40 ? 1.0f : 0.0f) + (x == 100 ? 4.0f : 0.0f);
        for (int y = 0; y < h; ++y) column[y] = (y >= 20 ? 1.0f : 0.0f) + (y == 37 ? 4.0f : 0.0f);
        std::vector<float> rgba(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                rgba[4 * (y * w + x)] = row[x];
                rgba[4 * (y * w + x) + 1] = column[y];
            }
        // Half floats hold the spikes, which reach 5 on top of the step; an 8-bit texture would
        // clip them at 1.
        Texture& from = set.get("from", *engine, w, h, TextureFormat::rgba16f);
        Texture& to = set.get("to", *engine, w, h, TextureFormat::rgba16f);
        writeTexture(from, rgba);
        // The engine is shared with other tests, so its setting is remembered here and put back
        // after the loop.
        const bool tiled = engine->tiledBlur();
        // Both ways of blurring are held to the same CPU result, so they may differ only within
        // the tolerance of 0.01.
        for (const bool tiles : {true, false}) {
            engine->setTiledBlur(tiles);
            for (double sigma : {1.0, 4.0, 7.0, 14.0, 20.0}) {
                engine->blur(from, to, static_cast<float>(sigma));
                const auto got = readTexture(to);
                const auto across = blurRowCpu(row, sigma);
                const auto down = blurRowCpu(column, sigma);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::size_t i = 4 * (static_cast<std::size_t>(y) * w + x);
                        ASSERT_NEAR(got[i], across[x], 0.01) << w << "x" << h << (tiles ? " tiles" : " pairs")
                                                             << " sigma " << sigma << " at " << x;
                        ASSERT_NEAR(got[i + 1], down[y], 0.01)
                            << w << "x" << h << (tiles ? " tiles" : " pairs") << " sigma " << sigma
                            << " down at " << y;
                    }
            }
        }
        engine->setTiledBlur(tiled);
    }
}

TEST(EffectEngineHelpers, AutoLevelHoldsOneAtStrengthZeroAndEasesTowardsItsTarget) {
    EffectEngine* engine = sharedEngine();
    if (!engine) GTEST_SKIP() << "no OpenGL 4.3 here";
    TextureSet set;
    // An sRGB grey whose linear luminance is 0.09 wants a gain of 2 (0.18 / 0.09).
    const double linear = 0.09;
    // The encoding half of the sRGB curve: linear 0.09 is stored as about 0.332.
    const double srgb = 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    Texture& grey = set.get("grey", *engine, 64, 36, TextureFormat::rgba32f);
    std::vector<float> rgba(64 * 36 * 4);
    for (int i = 0; i < 64 * 36; ++i) {
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = static_cast<float>(srgb);
        rgba[4 * i + 3] = 1;
    }
    writeTexture(grey, rgba);
    // The average is taken over logarithms with 0.001 added to keep black finite, so the target is
    // 0.18 / 0.091 = 1.978 rather than 2; the 0.03 allowed below covers that.
    const double target = 0.18 / std::exp(std::log(linear + 0.001));

    TextureSet none;
    // The first call could set the gain and the second could ease it; at strength 0 it must be 1
    // after both.
    engine->autoLevel(grey, none, 0);
    EXPECT_FLOAT_EQ(readTexture(engine->autoLevel(grey, none, 0))[0], 1.0f);

    // The gain of the previous frame lives in the set passed in, so a new set counts as a first
    // frame.
    TextureSet full;
    const float first = readTexture(engine->autoLevel(grey, full, 1))[0];
    EXPECT_NEAR(first, target, 0.01);  // the first frame jumps to the target
    EXPECT_NEAR(target, 2.0, 0.03);

    // Once set, the gain moves 8 % of the way a frame.
    const auto bright = std::vector<float>(64 * 36 * 4, 1.0f);
    writeTexture(grey, bright);
    const float next = readTexture(engine->autoLevel(grey, full, 1))[0];
    // White would want 0.18 / 1.001, but the target stops at 0.5. From 1.978 the gain moves 8 % of
    // the way: 1.978 − 1.478 × 0.08 = 1.860.
    EXPECT_NEAR(next, first + (0.18 / 1.001 < 0.5 ? 0.5 - first : 0) * 0.08, 0.01);
}

TEST(EffectSettingsGuard, NonFiniteNumbersBecomeTheirDefaults) {
    EffectSettings s;
    s.dither.contrast = std::numeric_limits<double>::quiet_NaN();
    s.nightVision.gain = std::numeric_limits<double>::infinity();
    s.slice.rate = 3;
    s.mixChances["dither"] = -std::numeric_limits<double>::infinity();
    const EffectSettings g = withFiniteNumbers(s);
    // NaN is not equal to anything, so this passes only if the value was replaced.
    EXPECT_EQ(g.dither.contrast, EffectSettings().dither.contrast);
    EXPECT_EQ(g.nightVision.gain, EffectSettings().nightVision.gain);
    EXPECT_EQ(g.slice.rate, 3);  // finite values stay
    // A bad entry of the map is removed rather than set to a number.
    EXPECT_EQ(g.mixChances.count("dither"), 0u);
}

// ---------------------------------------------------------------------------------------------
// The engine's frame rules, with two plain effects that fill their output with one colour.

int made = 0;
// Each pass's clock: {time, shaderTime}.
std::vector<std::pair<double, float>> passClocks;

// Fills its output with one colour and records the clocks of each pass; its constructor counts
// instances, so tests can tell when the engine built a new effect.
class FillEffect final : public FrameEffect {
public:
    explicit FillEffect(std::string kernel) : kernel_(std::move(kernel)) { ++made; }
    bool encode(const EffectPass& pass) override {
        passClocks.emplace_back(pass.time, pass.shaderTime());
        EffectUniforms u;
        // These come out as bytes 64, 128 and 191, the values the tests look for.
        u.p = {0.25f, 0.5f, 0.75f, 1};
        // The textures are bound in list order, so source and destination must match bindings 0
        // and 1 in the kernel text.
        return pass.engine.dispatch(kernel_, {&pass.source, &pass.destination}, u, {},
                                    pass.destination.width(), pass.destination.height());
    }

private:
    std::string kernel_;
};

EffectType fillType(EffectKind kind, std::string kernel) {
    // The text uses outside and u without declaring them, so it compiles only with what the engine
    // puts before it.
    const std::string text = R"(
layout(binding = 0) uniform sampler2D source;
layout(rgba8, binding = 1) writeonly uniform image2D destination;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(destination))) return;
    imageStore(destination, gid, u.p);
}
)";
    // The factory keeps its own copy of the kernel name, as the engine calls it later and again
    // after a reset.
    return {kind, "", {{kernel, text}}, [kernel] { return std::make_unique<FillEffect>(kernel); }};
}

// An empty output is a valid result, so called tells a completion with nothing from one that never
// came.
struct Rendered {
    bool called = false;
    EffectOutput output;
};

class EngineRules : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
        std::string reason;
        engine = EffectEngine::make(
            EffectSettings(), reason,
            {fillType(EffectKind::dither, "testFillA"), fillType(EffectKind::nightVision, "testFillB")},
            clock);
        ASSERT_TRUE(engine) << reason;
        engine->makeCurrent();
    }
    void TearDown() override {
        // The engine goes first: the shared context has to be made current last, or later tests
        // could draw without one.
        engine.reset();
        sharedEngine();  // the shared engine's context back on this thread
    }

    Rendered render(int w, int h) {
        Rendered r;
        // The completion writes to a local by reference, so it has to run before render returns;
        // the tests read the result right away.
        engine->render(Frame(testing::solidPicture(w, h, 10, 20, 30)), {}, {}, {}, {}, {}, queue,
                       [&](EffectOutput o) {
                           r.called = true;
                           r.output = std::move(o);
                       });
        return r;
    }
    void choose(std::string effect, std::set<EffectKind> also = {}) {
        EffectSettings s;
        s.effect = std::move(effect);
        engine->setSettings(s, true, std::move(also));
    }

    FakeClock clock;
    SerialQueue queue{"orvane.effects.rules"};
    std::shared_ptr<EffectEngine> engine;
};

TEST_F(EngineRules, NoActiveKindCompletesAtOnceWithNothing) {
    choose("none");
    const auto r = render(64, 36);
    EXPECT_TRUE(r.called);
    EXPECT_TRUE(r.output.frames.empty());
    EXPECT_EQ(r.output.milliseconds, 0);
    // A frame that renders nothing is not counted.
    EXPECT_EQ(engine->frameIndex(), 0u);
}

TEST_F(EngineRules, RendersTheChosenAndTheCalledUpKindsAndDropsThemWhenTheyGo) {
    choose("dither", {EffectKind::nightVision});
    auto r = render(64, 36);
    ASSERT_EQ(r.output.frames.size(), 2u);
    const auto px = testing::pixelAt(*r.output.frames.at(EffectKind::dither).pixelBuffer, 5, 5);
    EXPECT_NEAR(px[0], 64, 1);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_NEAR(px[2], 191, 1);
    // Two effects on one picture still count as one frame.
    EXPECT_EQ(engine->frameIndex(), 1u);
    EXPECT_EQ(engine->liveEffects(), (std::vector<EffectKind>{EffectKind::nightVision, EffectKind::dither}));

    choose("dither");
    r = render(64, 36);
    EXPECT_EQ(r.output.frames.size(), 1u);
    EXPECT_EQ(engine->liveEffects(), (std::vector<EffectKind>{EffectKind::dither}));

    // Kinds whose effect does not exist yet render nothing.
    choose("crt");
    EXPECT_TRUE(render(64, 36).output.frames.empty());
}

TEST_F(EngineRules, PatternedKindsGetTheWidePass) {
    choose("dither", {EffectKind::nightVision});
    engine->setWideFactor(2);
    auto r = render(128, 72);
    ASSERT_EQ(r.output.wide.size(), 1u);  // night vision has no fixed pattern
    const auto& wide = *r.output.wide.at(EffectKind::dither).pixelBuffer;
    // Only the width is multiplied: 128 × 2 = 256, while the height stays 72.
    EXPECT_EQ(wide.width(), 256);
    EXPECT_EQ(wide.height(), 72);
    EXPECT_EQ(r.output.frames.at(EffectKind::dither).width(), 128);
    EXPECT_TRUE(engine->hasWideInput());
    EXPECT_EQ(engine->liveWideEffects(), (std::vector<EffectKind>{EffectKind::dither}));

    // Scratch pictures of a wide size no longer used go.
    const std::int64_t scratch = engine->scratchBytes();
    // A detour over factor 3 and back must end with the same bytes; scratch textures kept for the
    // width of 384 would make it more.
    engine->setWideFactor(3);
    render(128, 72);
    engine->setWideFactor(2);
    render(128, 72);
    EXPECT_EQ(engine->scratchBytes(), scratch);

    // So close to 1 the wide pass is dropped altogether, with its effects and its input.
    engine->setWideFactor(1.01);
    r = render(128, 72);
    EXPECT_TRUE(r.output.wide.empty());
    EXPECT_FALSE(engine->hasWideInput());
    EXPECT_TRUE(engine->liveWideEffects().empty());
}

TEST_F(EngineRules, PoolsFollowTheFrameSizeAndResetMakesFreshEffects) {
    choose("dither");
    std::vector<EffectOutput> held;  // buffers on screen are never handed out again
    // Holding the outputs keeps their buffers in use, so each render needs another one.
    for (int i = 0; i < 3; ++i) held.push_back(render(64, 36).output);
    EXPECT_EQ(engine->pooledBuffers(EffectKind::dither), 3u);
    EXPECT_NE(held[0].frames.at(EffectKind::dither).pixelBuffer,
              held[1].frames.at(EffectKind::dither).pixelBuffer);
    held.clear();
    // Once the holders let go, the pool keeps one spare, not the most it ever needed.
    render(64, 36);
    EXPECT_EQ(engine->pooledBuffers(EffectKind::dither), 1u);
    held.push_back(render(64, 36).output);  // takes the spare
    held.push_back(render(64, 36).output);
    EXPECT_EQ(engine->pooledBuffers(EffectKind::dither), 2u);
    held.clear();
    // A kind that is no longer rendered keeps none.
    choose("dither", {EffectKind::nightVision});
    render(64, 36);
    choose("dither");
    render(64, 36);
    EXPECT_EQ(engine->pooledBuffers(EffectKind::nightVision), 0u);

    render(80, 40);
    EXPECT_EQ(engine->poolSize(), (TextureSet::Size{80, 40}));

    // At an unchanged size the effect is kept; only the reset makes the next render build one, for
    // the single active kind.
    const int before = made;
    render(80, 40);
    EXPECT_EQ(made, before);
    engine->resetEffects();
    render(80, 40);
    EXPECT_EQ(made, before + 1);
}

// Effects count and schedule by seconds that run on for as long as the program does; only the
// kernels' single-precision clock restarts, every 4,096 s.
TEST_F(EngineRules, ThePassClockRunsOnWhereTheKernelsClockRestarts) {
    choose("dither");
    // The list is global, so passes recorded by earlier tests must go.
    passClocks.clear();
    for (const double t : {4095.98, 4096.01, 3 * 4096.0 + 1.5}) {
        clock.setMediaTime(t);
        ASSERT_EQ(render(64, 36).output.frames.size(), 1u);
    }
    ASSERT_EQ(passClocks.size(), 3u);
    EXPECT_DOUBLE_EQ(passClocks[0].first, 4095.98);
    EXPECT_DOUBLE_EQ(passClocks[1].first, 4096.01);
    EXPECT_DOUBLE_EQ(passClocks[2].first, 3 * 4096.0 + 1.5);
    // Floats just below 4,096 are 0.00024 apart, which this tolerance allows for. The next check
    // is much tighter: 4096.01 as a float is already 0.0002 off, so it passes only if the restart
    // is taken out in double precision before the value is narrowed.
    EXPECT_NEAR(passClocks[0].second, 4095.98f, 1e-3);
    EXPECT_NEAR(passClocks[1].second, 0.01f, 1e-6);
    EXPECT_FLOAT_EQ(passClocks[2].second, 1.5f);
}

TEST(EffectEngineWorkingSize, BringsTheLongerSideDownAndTellsSoftwareRenderers) {
    struct Case {
        int width, height, side;
        TextureSet::Size want;
    };
    // The longer side is brought down to the limit and a smaller picture is not enlarged; 0 means
    // no limit. In the last case 3 × 960 / 10,000 is 0.29, which is raised to 1 pixel.
    for (const Case& c : std::vector<Case>{{1920, 1080, 960, {960, 540}},
                                           {1080, 1920, 960, {540, 960}},
                                           {3840, 2160, 960, {960, 540}},
                                           {640, 360, 960, {640, 360}},
                                           {1920, 1080, 0, {1920, 1080}},
                                           {3, 10000, 960, {1, 960}}})
        EXPECT_EQ(EffectEngine::workingSize(c.width, c.height, c.side), c.want)
            << c.width << "x" << c.height << " at most " << c.side;
    EXPECT_TRUE(EffectEngine::softwareRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(EffectEngine::softwareRenderer("Softpipe"));
    EXPECT_FALSE(EffectEngine::softwareRenderer("AMD Radeon RX 6600 (radeonsi, navi23)"));
    if (EffectEngine* engine = sharedEngine()) {
        EXPECT_EQ(engine->workingSide(), EffectEngine::softwareRenderer(engine->renderer()) ? 960 : 0);
    }
}

// An effect that copies its source, so the output shows what the engine handed it.
class CopyEffect final : public FrameEffect {
public:
    // The kernel fetches texels without filtering, so the output bytes are those of the picture
    // the engine hands over.
    bool encode(const EffectPass& pass) override {
        return pass.engine.dispatch("testCopy", {&pass.source, &pass.destination}, EffectUniforms{}, {},
                                    pass.destination.width(), pass.destination.height());
    }
};

TEST(EffectEngineWorkingSize, OutputsHaveTheWorkingSizeAndKeepColoursAndPlaces) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    const EffectType copy{EffectKind::dither,
                          "",
                          {{"testCopy", R"(
layout(binding = 0) uniform sampler2D source;
layout(rgba8, binding = 1) writeonly uniform image2D destination;
void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(destination))) return;
    imageStore(destination, gid, texelFetch(source, gid, 0));
}
)"}},
                          [] { return std::make_unique<CopyEffect>(); }};
    std::string reason;
    FakeClock clock;
    auto engine = EffectEngine::make(EffectSettings(), reason, {copy}, clock);
    ASSERT_TRUE(engine) << reason;
    engine->makeCurrent();
    EffectSettings s;
    s.effect = "dither";
    engine->setSettings(s, true, {});

    // Left a dark blue-grey, right an orange: red and blue must not trade places.
    auto picture = PixelBuffer::create(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            std::uint8_t* p = picture->row(y) + 4 * x;
            // The edge lies in the middle, and the checks at a quarter and three quarters of the
            // width stay clear of it.
            const bool right = x >= 960;
            p[0] = right ? 50 : 30;  // B, G, R, A in memory
            p[1] = right ? 100 : 20;
            p[2] = right ? 200 : 10;
            p[3] = 255;
        }
    SerialQueue queue("orvane.effects.working");
    // The picture is captured by reference, so assigning a new one below changes what the next
    // call renders.
    auto render = [&] {
        EffectOutput out;
        engine->render(Frame(picture), {}, {}, {}, {}, {}, queue,
                       [&](EffectOutput o) { out = std::move(o); });
        return out;
    };
    for (const int side : {960, 0}) {
        engine->setWorkingSide(side);
        engine->setWideFactor(2);
        const EffectOutput out = render();
        ASSERT_EQ(out.frames.count(EffectKind::dither), 1u) << side;
        const PixelBuffer& b = *out.frames.at(EffectKind::dither).pixelBuffer;
        const int w = side ? 960 : 1920;
        const int h = side ? 540 : 1080;
        EXPECT_EQ(b.width(), w);
        EXPECT_EQ(b.height(), h);
        // pixelAt gives R, G, B, A, so the bytes 30, 20, 10 in memory read as 10, 20, 30.
        EXPECT_EQ(testing::pixelAt(b, w / 4, h / 2), (std::array<std::uint8_t, 4>{10, 20, 30, 255})) << side;
        EXPECT_EQ(testing::pixelAt(b, 3 * w / 4, h / 2), (std::array<std::uint8_t, 4>{200, 100, 50, 255}))
            << side;
        // The wide pass widens the working picture.
        ASSERT_EQ(out.wide.count(EffectKind::dither), 1u) << side;
        EXPECT_EQ(out.wide.at(EffectKind::dither).width(), 2 * w);
        EXPECT_EQ(out.wide.at(EffectKind::dither).height(), h);
    }

    // The working picture is the area average, whether the frame halves exactly or not.
    engine->setWorkingSide(960);
    engine->setWideFactor(1);
    // The first size halves exactly, 1,280 shrinks by 4/3, and 1,922 × 1,082 by a little over 2,
    // so its output pixels cover fractions of source pixels.
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{1922, 1082}}) {
        picture = PixelBuffer::create(width, height);
        std::uint32_t seed = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = picture->row(y) + 4 * x;
                // A fixed seed repeats the same noise on each run. The top byte is used because
                // the low bits of such a generator repeat after short cycles.
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
                p[3] = 255;
            }
        const EffectOutput out = render();
        ASSERT_EQ(out.frames.count(EffectKind::dither), 1u) << width;
        const PixelBuffer& b = *out.frames.at(EffectKind::dither).pixelBuffer;
        // Wraps the picture's memory without copying it, so the row stride has to be passed along.
        const cv::Mat from(height, width, CV_8UC4, picture->data(), picture->bytesPerRow());
        cv::Mat want;
        cv::resize(from, want, cv::Size(b.width(), b.height()), 0, 0, cv::INTER_AREA);
        const cv::Mat got(b.height(), b.width(), CV_8UC4, const_cast<std::uint8_t*>(b.data()),
                          b.bytesPerRow());
        // The largest difference of any byte must be 0: the engine's reduction has to equal
        // OpenCV's area average exactly, rounding included.
        EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0) << width << "x" << height;
    }
    engine.reset();
    sharedEngine();
}

TEST(EffectEngineMake, ReportsAKernelThatDoesNotCompileWithTheDriversLog) {
    if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    EffectType broken = fillType(EffectKind::dither, "brokenKernel");
    broken.kernels[0].text += "void oops() { undefinedName = 1; }\n";
    std::string reason;
    FakeClock clock;
    EXPECT_FALSE(EffectEngine::make(EffectSettings(), reason, {broken}, clock));
    EXPECT_THAT(reason, ::testing::HasSubstr("kernel brokenKernel"));
    EXPECT_THAT(reason, ::testing::HasSubstr("undefinedName"));
    // A failed make may also have changed the current context, so the shared one is brought back.
    sharedEngine();
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// An engine started on its worker: frames pass without effects until its kernels are ready,
// the effect chosen meanwhile then renders, and a kernel that fails leaves it without any.
class EngineStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
    }
    void TearDown() override {
        // The worker's callback uses mutex, changed and finished, which are declared after engine
        // and so destroyed before it. Resetting here joins the worker while they still exist.
        engine.reset();
        sharedEngine();  // the shared engine's context back on this thread
    }

    void start(std::vector<EffectType> types, bool later = false) {
        // Both ways of starting take the same arguments; after startLater nothing is prepared
        // until beginPreparing is called.
        engine = (later ? EffectEngine::startLater : EffectEngine::start)(
            EffectSettings(),
            [this](const std::string& failure) {
                // The report comes from the worker's thread, so the test reads it under the same
                // lock.
                std::lock_guard lock(mutex);
                // Success arrives as an empty string and is stored as a word, so an empty finished
                // still means that no report has come.
                finished = failure.empty() ? "ready" : failure;
                changed.notify_all();
            },
            std::move(types), clock);
    }
    std::string waitForWorker() {
        std::unique_lock lock(mutex);
        // The predicate covers a report that came before the wait. If none comes within two
        // minutes the result is still empty, and the caller's check fails instead of hanging.
        changed.wait_for(lock, std::chrono::seconds(120), [&] { return !finished.empty(); });
        return finished;
    }
    EffectOutput render() {
        EffectOutput out;
        bool called = false;
        engine->render(Frame(testing::solidPicture(64, 36, 10, 20, 30)), {}, {}, {}, {}, {}, queue,
                       [&](EffectOutput o) {
                           called = true;
                           out = std::move(o);
                       });
        EXPECT_TRUE(called);
        return out;
    }

    FakeClock clock;
    SerialQueue queue{"orvane.effects.start"};
    std::shared_ptr<EffectEngine> engine;
    std::mutex mutex;
    std::condition_variable changed;
    std::string finished;
};

TEST_F(EngineStart, AnEffectChosenBeforeTheKernelsAreReadyStartsWhenTheyAre) {
    start({fillType(EffectKind::dither, "startFill")});
    ASSERT_TRUE(engine);
    EffectSettings s;
    s.effect = "dither";
    // Chosen before the kernels are ready: the settings are kept and take effect once they are.
    engine->setSettings(s, true, {});
    // Making a context and compiling take far longer than these calls.
    if (!engine->ready()) {
        EXPECT_TRUE(render().frames.empty());
        EXPECT_FALSE(engine->makeCurrent());
        EXPECT_EQ(engine->frameIndex(), 0u);
    }
    ASSERT_EQ(waitForWorker(), "ready");
    EXPECT_TRUE(engine->ready());
    EXPECT_FALSE(engine->renderer().empty());
    const EffectOutput out = render();
    ASSERT_EQ(out.frames.count(EffectKind::dither), 1u);
    const auto px = testing::pixelAt(*out.frames.at(EffectKind::dither).pixelBuffer, 5, 5);
    EXPECT_NEAR(px[0], 64, 1);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_NEAR(px[2], 191, 1);
}

TEST_F(EngineStart, AKernelThatFailsIsReportedAndNothingRenders) {
    EffectType broken = fillType(EffectKind::dither, "startBroken");
    broken.kernels[0].text += "void oops() { undefinedName = 1; }\n";
    start({broken});
    EffectSettings s;
    s.effect = "dither";
    engine->setSettings(s, true, {});
    const std::string failure = waitForWorker();
    EXPECT_THAT(failure, ::testing::HasSubstr("kernel startBroken"));
    // After a failure the engine stays unready but still completes each frame, with no pictures.
    EXPECT_FALSE(engine->ready());
    EXPECT_FALSE(engine->makeCurrent());
    EXPECT_TRUE(render().frames.empty());
}

// The launch starts the worker once its first picture is up: until then nothing prepares.
TEST_F(EngineStart, AnEngineStartedLaterPreparesOnlyWhenAskedAndOnce) {
    start({fillType(EffectKind::dither, "laterFill")}, true);
    EffectSettings s;
    s.effect = "dither";
    engine->setSettings(s, true, {});
    EXPECT_FALSE(engine->ready());
    EXPECT_TRUE(render().frames.empty());
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(finished.empty());
    }
    engine->beginPreparing();
    // Calling twice must have no more effect than calling once.
    engine->beginPreparing();
    ASSERT_EQ(waitForWorker(), "ready");
    EXPECT_EQ(render().frames.count(EffectKind::dither), 1u);

    start({fillType(EffectKind::dither, "laterNever")}, true);
    engine.reset();  // never started: nothing to wait for
}

TEST_F(EngineStart, AnEngineLeftWhileItCompilesStopsItsWorker) {
    // The built-in kernels give the worker real compiling to do, so the reset is likely to meet it
    // at work.
    start(builtInEffectTypes());
    engine.reset();  // joins the worker; a hang here fails the test by its time limit
}

}  // namespace
}  // namespace orvane
