/*
 * Checks the blob scene effect at several depths: the base kernel against a CPU copy of its maths,
 * the effect's own state over hand-driven frames, and the log line, latency meter and sound totals
 * without a GPU. Kernel cases upload a computed picture, dispatch once and compare the output
 * pixel by pixel. State tests go through DirectRun, which passes a chosen time and frame index to
 * encode, so the order of calls is part of what they test. GPU tests share one engine, reset
 * before each test, and skip where it is not available. Optimization settings are process-wide
 * too, so a guard object restores them.
 */
#include "app/effects/blob_scene_effect.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/optimization_settings.h"
#include "app/sound/sound_pulse.h"
#include "platform/gpu/gl.h"
#include "tests/app/effects/effect_fixture.h"
#include "tests/support/pcg3d.h"

using namespace orvane;
namespace fx = orvane::testing;

namespace {

using orvane::testing::pcg3d;
using orvane::testing::readOutput;
using orvane::testing::readTexture;
using orvane::testing::writeTexture;

using SceneRgb = std::array<float, 3>;

// A smooth picture, so that small differences in filtering stay small.
SceneRgb sourceAt(int x, int y) {
    // Whole 8-bit levels, so an rgba8 texture holds them exactly. Red wraps: x 71 gives 253 and x
    // 72 gives 0. The 512 keeps the blue operand positive for larger x + y, since % of a negative
    // number is negative in C++.
    return {static_cast<float>((40 + 3 * x) % 256) / 255.0f, static_cast<float>((20 + 2 * y) % 256) / 255.0f,
            static_cast<float>((200 - x - y + 512) % 256) / 255.0f};
}

std::vector<float> sourcePixels(int w, int h) {
    // Row by row, four floats a pixel, the same order in which the tests index what they read
    // back.
    std::vector<float> rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const SceneRgb c = sourceAt(x, y);
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 1.0f});
        }
    }
    return rgba;
}

// Linear filtering with clamped edges, as the kernels' samplers do.
SceneRgb sourceBilinear(int w, int h, float u, float v) {
    // The half-pixel shift puts pixel centres on whole numbers: u = (x + 0.5) / w gives fx = x, so
    // both blend weights are 0 and the pixel comes back unchanged.
    const float fx = u * static_cast<float>(w) - 0.5f;
    const float fy = v * static_cast<float>(h) - 0.5f;
    // floor, not a plain cast, which would round -0.5 up to 0 and make the weight ax negative.
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0);
    const float ay = fy - static_cast<float>(y0);
    // Clamping happens at the fetch, after the weights are fixed, so beyond an edge both taps read
    // the same border pixel.
    const auto at = [&](int x, int y) { return sourceAt(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
    SceneRgb out{};
    for (int i = 0; i < 3; ++i) {
        const float top = at(x0, y0)[i] * (1 - ax) + at(x0 + 1, y0)[i] * ax;
        const float bottom = at(x0, y0 + 1)[i] * (1 - ax) + at(x0 + 1, y0 + 1)[i] * ax;
        out[i] = top * (1 - ay) + bottom * ay;
    }
    return out;
}

float rnd(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    // Scales the hash's first word to 0 … 1, both ends included. The value depends on nothing but
    // the arguments, so the CPU can repeat the kernel's choices.
    return static_cast<float>(pcg3d(x, y, salt)[0]) / 4294967295.0f;
}

// The Rec. 709 weights add up to 1, so a grey keeps its value and white gives 1.
float luma(const SceneRgb& c) { return c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f; }

SceneRgb mix(const SceneRgb& a, const SceneRgb& b, float t) {
    // t = 0 gives a and t = 1 gives b; t is not clamped.
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

struct KernelCase {
    std::string name;
    // Two entries a region: its rectangle as fractions of the picture, then its kind number and
    // amount. An odd entry at the end would be ignored.
    std::vector<Vec4> list;
    float flash = 0;
    // A whole number kept as a float because it travels in the float uniforms; the shuffle casts
    // it back before hashing.
    float step = 0;
};

// One flat colour fills the whole past texture, so the expected time shift does not depend on
// where the kernel samples it.
const SceneRgb kPast{0.2f, 0.6f, 0.9f};

// The base kernel's maths for one pixel; none where a float rounding could go either way.
std::optional<SceneRgb> reference(const KernelCase& k, int w, int h, int x, int y) {
    // Walks the regions in list order and lets the first one that contains the pixel's centre
    // decide the colour; the flash comes last, inside regions and outside them.
    const float sw = static_cast<float>(w), sh = static_cast<float>(h);
    const float px = static_cast<float>(x), py = static_cast<float>(y);
    const float u = (px + 0.5f) / sw, v = (py + 0.5f) / sh;
    SceneRgb c = sourceAt(x, y);
    const int count = static_cast<int>(k.list.size() / 2);
    for (int i = 0; i < count; ++i) {
        const Vec4& r = k.list[2 * i];
        const Vec4& kind = k.list[2 * i + 1];
        // Both edges count as inside. With x 0.25 and width 0.5 on 128 pixels, pixel 31 (u 0.246)
        // is out, 32 (0.254) and 95 (0.746) are in, and 96 (0.754) is out.
        if (u < r[0] || v < r[1] || u > r[0] + r[2] || v > r[1] + r[3]) continue;
        const float amount = kind[1];
        // Position within the region, 0 … 1. The lower bound on the size prevents a division by
        // zero for an empty rectangle.
        const float lx = (u - r[0]) / std::max(r[2], 0.0001f), ly = (v - r[1]) / std::max(r[3], 0.0001f);
        switch (static_cast<int>(std::lround(kind[0]))) {
            case 1:
                // The result is the grey of the inverted brightness, not the inverted colour, and
                // the amount plays no part.
                c = SceneRgb{1 - luma(c), 1 - luma(c), 1 - luma(c)};
                break;
            case 2: {
                // Both axes take the cell size from the height, so cells are square: amount 1 at
                // 72 rows gives 0.03 * 72 = 2.16 pixels. Pixel column 5 falls in cell 2 and
                // samples at 2.5 * 2.16 = 5.4 pixels.
                const float cell = (0.006f + (0.03f - 0.006f) * amount) * sh;
                c = sourceBilinear(w, h, (std::floor(px / cell) + 0.5f) * cell / sw,
                                   (std::floor(py / cell) + 0.5f) * cell / sh);
                break;
            }
            case 3: {
                // Cuts the region into 8 by 8 blocks; the whole part of fx and fy names the block,
                // the fraction the place inside it.
                const float fx = lx * 8, fy = ly * 8;
                // Within a thousandth of a block border, GPU and CPU could round into different
                // blocks, so such a pixel has no expected value.
                const auto edge = [](float f) { return std::abs(f - std::round(f)) < 1e-3f; };
                if (edge(fx) || edge(fy)) return std::nullopt;
                const auto bx = static_cast<std::uint32_t>(std::floor(fx)),
                           by = static_cast<std::uint32_t>(std::floor(fy));
                const auto step = static_cast<std::uint32_t>(k.step);
                // Roughly the share `amount` of the blocks is replaced. The region index enters
                // the hash, so two regions do not pick by the same numbers, and a new step picks
                // anew.
                if (rnd(bx + 31u * static_cast<std::uint32_t>(i), by + 7u, step) < amount) {
                    // Separate salts keep the source column and row independent of each other and
                    // of the pick: step 7 picks with salt 7 and places with 22 and 23.
                    const float ox = std::floor(rnd(bx, by, 3 * step + 1) * 8),
                                oy = std::floor(rnd(bx, by, 3 * step + 2) * 8);
                    // Keeping the fraction moves a block as a whole; only its origin changes.
                    const float qx = (ox + (fx - std::floor(fx))) / 8, qy = (oy + (fy - std::floor(fy))) / 8;
                    c = sourceBilinear(w, h, r[0] + qx * r[2], r[1] + qy * r[3]);
                }
                break;
            }
            case 4: {
                const float l = luma(c);
                // x + y is constant along a diagonal, so `line` is a sawtooth across diagonal
                // stripes, with a period of 4 + 0.288 = 4.288 pixels at 72 rows.
                const float t = px + py;
                const float line = t / (4 + 0.004f * sh) - std::floor(t / (4 + 0.004f * sh));
                // The result jumps between two greys at this threshold, so a tiny difference in
                // brightness would flip it; pixels this close are left out.
                if (std::abs(l - (line * 0.85f + 0.08f)) < 0.003f) return std::nullopt;
                const float g = l > line * 0.85f + 0.08f ? 0.95f : 0.06f;
                c = mix(c, SceneRgb{g, g, g}, amount);
                break;
            }
            case 5:
                c = mix(c, kPast, amount);
                break;
            case 6: {
                // The height over width factor makes the step equally long in pixels on both axes:
                // 0.006 * 72 = 0.432 pixels at 128 by 72.
                const float dx = 0.006f * sh / sw, dy = 0.006f;
                SceneRgb sum{};
                for (int j = -1; j <= 1; ++j)
                    for (int m = -1; m <= 1; ++m) {
                        const SceneRgb s = sourceBilinear(w, h, u + m * dx, v + j * dy);
                        for (int n = 0; n < 3; ++n) sum[n] += s[n] / 9;
                    }
                c = mix(c, sum, amount);
                break;
            }
            default:
                break;
        }
        // Leaves the region loop after the first hit, even when its kind was unknown and changed
        // nothing.
        break;
    }
    // A full flash goes 55 % of the way to white, so black becomes 0.55.
    return mix(c, SceneRgb{1, 1, 1}, k.flash * 0.55f);
}

Vec4 area(float x, float y, float w, float h) { return {x, y, w, h}; }
// The number goes through a float, which is why the reference rounds it instead of truncating.
Vec4 kind(int k, float amount) { return {static_cast<float>(k), amount, 0, 0}; }

// The effect driven directly, outside the engine's frame loop, so a test sees its state.
struct DirectRun {
    // Held by reference, so the engine must outlive the run.
    EffectEngine& engine;
    // Must stay declared before `frame`: members are initialised in declaration order, and the
    // frame is built from this buffer.
    PixelBufferRef picture;
    Texture source;
    Texture destination;
    Frame frame;
    EffectSettings settings;
    // Fills the two rectangle lists of the pass that these tests leave empty.
    std::vector<Rect> none;
    // Tests change the settings, regions and motion between calls; the next encode builds its pass
    // from their current values.
    std::vector<Rect> regions;
    std::vector<Rect> motion;
    std::map<WindowLifecycle::Kind, std::vector<Rect>> parts;

    DirectRun(EffectEngine& e, int w, int h)
        : engine(e),
          picture(fx::rampPicture(w, h)),
          source(w, h, TextureFormat::rgba8),
          destination(w, h, TextureFormat::rgba8),
          frame(picture) {
        writeTexture(source, sourcePixels(w, h));
    }

    // The caller picks time and index independently, so a test can jump in time or let the time
    // wrap while the index runs on.
    bool encode(BlobSceneEffect& effect, float time, std::uint32_t index) {
        const EffectPass pass{engine, source,  frame, destination, settings, time,
                              index,  regions, none,  none,        parts,    motion};
        return effect.encode(pass);
    }
};

class BlobSceneEffectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::testing::ensureGuiApplication(); }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies may dereference the
        // shared engine unchecked.
        if (!fx::sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
        fx::sharedEngine()->resetEffects();
    }
};

TEST_F(BlobSceneEffectTest, BaseKernelMatchesItsCpuReference) {
    EffectEngine& engine = *fx::sharedEngine();
    const int w = 128, h = 72;
    Texture source(w, h, TextureFormat::rgba8);
    writeTexture(source, sourcePixels(w, h));
    // Half the picture's size and rgba16f, like the slots of the effect's history ring.
    Texture past(w / 2, h / 2, TextureFormat::rgba16f);
    std::vector<float> pastPixels;
    for (int i = 0; i < (w / 2) * (h / 2); ++i)
        pastPixels.insert(pastPixels.end(), {kPast[0], kPast[1], kPast[2], 1});
    writeTexture(past, pastPixels);
    Texture destination(w, h, TextureFormat::rgba8);

    const Vec4 whole = area(0, 0, 1, 1);
    // The last two cases pin the search order: the left half must be inverted although a later
    // region covers it too, and kind 9 must leave the picture as it is instead of falling through
    // to the invert behind it.
    const std::vector<KernelCase> cases = {
        {"untouched", {}},
        {"flash", {}, 1.0f},
        {"invert", {area(0.25f, 0.25f, 0.5f, 0.5f), kind(1, 1)}},
        {"mosaic", {whole, kind(2, 1)}},
        {"shuffle", {area(0.25f, 0, 0.5f, 1), kind(3, 0.6f)}, 0, 7},
        {"hatch", {whole, kind(4, 1)}},
        {"time shift", {whole, kind(5, 0.5f)}},
        {"blur", {whole, kind(6, 1)}},
        {"first region wins", {area(0, 0, 0.5f, 1), kind(1, 1), whole, kind(5, 1)}},
        {"unknown kind stops the search", {whole, kind(9, 1), whole, kind(1, 1)}},
    };
    for (const KernelCase& k : cases) {
        SCOPED_TRACE(k.name);
        EffectUniforms u;
        // The first value is the number of regions, not of list entries, hence the division by
        // two.
        u.p = {static_cast<float>(k.list.size() / 2), k.flash, k.step, 0};
        ASSERT_TRUE(engine.dispatch("blobSceneBase", {&source, &past, &destination}, u, k.list, w, h));
        const std::vector<float> out = readOutput(destination);
        int checked = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto want = reference(k, w, h, x, y);
                if (!want) continue;
                ++checked;
                const float* got = &out[(static_cast<std::size_t>(y) * w + x) * 4];
                // Allows 2.5 levels of 255 for the 8-bit output and for differences in filtering
                // precision.
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(got[i], (*want)[i], 2.5f / 255) << "at " << x << "," << y << " channel " << i;
                ASSERT_FLOAT_EQ(got[3], 1.0f);
            }
        }
        // The reference may skip pixels, so this makes sure a case cannot pass by skipping: at
        // least 8295 of the 9216 pixels must be compared.
        EXPECT_GT(checked, w * h * 9 / 10);
    }
}

TEST_F(BlobSceneEffectTest, RegionListHoldsTheFirst32RegionsAsPairs) {
    std::vector<BlobScene::Region> regions;
    // More regions than the list takes, each with its own x, so a cut at the wrong end or a
    // changed order would show.
    for (int i = 0; i < 40; ++i)
        regions.push_back({Rect{{0.01 * i, 0.5}, {0.25, 0.125}}, BlobScene::RegionKind::hatch, 0.5});
    regions[0].kind = BlobScene::RegionKind::timeShift;
    const std::vector<Vec4> list = BlobSceneEffect::regionList(regions);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[0], (Vec4{0, 0.5f, 0.25f, 0.125f}));
    // The numbers must agree with the kernel's cases: 5 is the time shift, 4 the hatch.
    EXPECT_EQ(list[1], (Vec4{5, 0.5f, 0, 0}));
    EXPECT_EQ(list[63], (Vec4{4, 0.5f, 0, 0}));
    // Entry 62 is the rectangle of region 31, the last one kept: 0.01 * 31 = 0.31.
    EXPECT_FLOAT_EQ(list[62][0], 0.31f);
}

TEST_F(BlobSceneEffectTest, StoredLookPicksTheSceneOfItsName) {
    EXPECT_EQ(BlobSceneEffect::sceneOf(BlobSceneLook::Scene::data), BlobScene::Scene::data);
    EXPECT_EQ(BlobSceneEffect::sceneOf(BlobSceneLook::Scene::corruption), BlobScene::Scene::corruption);
    // A number that names no look must still give a usable scene.
    EXPECT_EQ(BlobSceneEffect::sceneOf(static_cast<BlobSceneLook::Scene>(77)),
              BlobScene::Scene::surveillance);
}

// Nothing tracked and nothing heard in the censor look: no regions, no marks, so the whole
// path (ring, keep, base, overlay) hands the picture on unchanged.
TEST_F(BlobSceneEffectTest, QuietCensorSceneShowsThePicture) {
    EffectSettings s;
    s.blobScene.look = BlobSceneLook::Scene::censor;
    const PixelBufferRef picture = fx::rampPicture(64, 36);
    // Several frames, so that a change that starts only after the first one is caught as well.
    for (double t : {0.0, 0.04, 0.08}) {
        const PixelBufferRef out = fx::renderEffect(EffectKind::blobScene, picture, s, t);
        ASSERT_TRUE(out);
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 64; ++x) {
                const auto got = fx::pixelAt(*out, x, y);
                const auto want = fx::pixelAt(*picture, x, y);
                for (int i = 0; i < 3; ++i) ASSERT_NEAR(got[i], want[i], 1) << x << "," << y;
                ASSERT_EQ(got[3], 255);
            }
        }
    }
}

// Sets the history option for one test and writes the earlier settings back in the destructor,
// which also runs when a failed ASSERT returns early.
class History8 {
public:
    // The snapshot is taken in the initialiser list, before the body overwrites the settings.
    explicit History8(bool on) : saved_(OptimizationSettings::current()) { set(on); }
    ~History8() { OptimizationSettings::processShared().write(saved_); }
    // Static, so a test can switch the option midway while its guard still holds the settings from
    // before the test.
    static void set(bool on) {
        // Both arms of the conditional need the same type, so the empty set is spelled out.
        OptimizationSettings::processShared().write({on, on ? std::set{OptimizationSettings::Item::history8}
                                                            : std::set<OptimizationSettings::Item>{}});
    }

private:
    OptimizationSettings::Snapshot saved_;
};

TEST_F(BlobSceneEffectTest, HistoryRingHasSixteenHalfSizeSlotsAndGivesBackSpareOnes) {
    DirectRun run(*fx::sharedEngine(), 64, 36);
    // Half of 64 by 36 in each direction.
    const std::int64_t slot = TextureSet::bytesOf(32, 18, TextureFormat::rgba16f);
    History8 history(false);
    BlobSceneEffect effect;
    ASSERT_TRUE(run.encode(effect, 0.0f, 1));
    EXPECT_EQ(effect.historySlots(), 16u);
    EXPECT_EQ(effect.historySlot(0).width(), 32);
    EXPECT_EQ(effect.historySlot(0).height(), 18);
    EXPECT_EQ(effect.history().bytes(), 16 * slot);

    // Taken after the first encode, so the effect's textures are already counted and the ring
    // alone should change the total.
    const std::int64_t before = TextureSet::total();
    History8::set(true);
    ASSERT_TRUE(run.encode(effect, 0.04f, 2));
    EXPECT_EQ(effect.historySlots(), 8u);
    EXPECT_EQ(effect.history().bytes(), 8 * slot);
    // The process total must fall too, which shows that the spare textures were really released
    // and not just left out of the ring's own count.
    EXPECT_EQ(TextureSet::total(), before - 8 * slot);

    History8::set(false);
    ASSERT_TRUE(run.encode(effect, 0.08f, 3));
    EXPECT_EQ(effect.historySlots(), 16u);
    EXPECT_EQ(effect.history().bytes(), 16 * slot);
}

TEST_F(BlobSceneEffectTest, EvenFramesKeepAHalfSizeCopyInTheNextSlot) {
    DirectRun run(*fx::sharedEngine(), 64, 36);
    History8 history(false);
    BlobSceneEffect effect;
    const auto isHalfSource = [](const Texture& t) {
        const std::vector<float> got = readTexture(t);
        for (int y = 0; y < t.height(); ++y) {
            for (int x = 0; x < t.width(); ++x) {
                for (int i = 0; i < 3; ++i) {
                    // Each kept pixel should be the mean of the 2 by 2 source pixels it covers.
                    const float want = (sourceAt(2 * x, 2 * y)[i] + sourceAt(2 * x + 1, 2 * y)[i] +
                                        sourceAt(2 * x, 2 * y + 1)[i] + sourceAt(2 * x + 1, 2 * y + 1)[i]) /
                                       4;
                    if (std::abs(got[(static_cast<std::size_t>(y) * t.width() + x) * 4 + i] - want) >
                        1.5f / 255)
                        return false;
                }
            }
        }
        return true;
    };
    const auto isBlank = [](const Texture& t) {
        const std::vector<float> got = readTexture(t);
        // Exact zero in every channel, alpha included, so even a copy of a black opaque picture
        // would not count as blank.
        return std::all_of(got.begin(), got.end(), [](float v) { return v == 0; });
    };
    // Frame 1 keeps nothing, frame 2 fills slot 0, frame 3 keeps nothing and frame 4 fills slot 1.
    // The blank checks between them catch a copy made on an odd frame or into the wrong slot.
    ASSERT_TRUE(run.encode(effect, 0.0f, 1));
    EXPECT_TRUE(isBlank(effect.historySlot(0)));
    ASSERT_TRUE(run.encode(effect, 0.04f, 2));
    EXPECT_TRUE(isHalfSource(effect.historySlot(0)));
    EXPECT_TRUE(isBlank(effect.historySlot(1)));
    ASSERT_TRUE(run.encode(effect, 0.08f, 3));
    EXPECT_TRUE(isBlank(effect.historySlot(1)));
    ASSERT_TRUE(run.encode(effect, 0.12f, 4));
    EXPECT_TRUE(isHalfSource(effect.historySlot(1)));
}

TEST_F(BlobSceneEffectTest, PickedLookShowsAtOnceAndPublishesPatchLevels) {
    DirectRun run(*fx::sharedEngine(), 64, 36);
    BlobSceneEffect effect;
    ASSERT_TRUE(run.encode(effect, 0.0f, 1));
    EXPECT_EQ(effect.frame().scene, BlobScene::Scene::surveillance);
    // Changed between two encodes only 0.04 s apart, so any delay or gradual change of scene would
    // fail the checks below.
    run.settings.blobScene.look = BlobSceneLook::Scene::data;
    ASSERT_TRUE(run.encode(effect, 0.04f, 2));
    EXPECT_EQ(effect.frame().scene, BlobScene::Scene::data);
    EXPECT_EQ(effect.frame().look, BlobScene::Look::of(BlobScene::Scene::data));
    // The encode must also have handed the frame's lines to the process-wide pulse.
    EXPECT_EQ(SoundPulse::shared().lines(), effect.frame().lines);
}

// Without motion boxes the scene follows the pass's regions.
TEST_F(BlobSceneEffectTest, RegionsStandInForMissingMotion) {
    const Rect region{{0.6, 0.3}, {0.2, 0.3}};
    const Rect elsewhere{{0.05, 0.05}, {0.1, 0.1}};
    struct Case {
        std::vector<Rect> regions;
        std::vector<Rect> motion;
        std::optional<Rect> followed;
    };
    for (const Case& c :
         {Case{{region}, {}, region}, Case{{region}, {elsewhere}, elsewhere}, Case{{}, {}, {}}}) {
        DirectRun run(*fx::sharedEngine(), 64, 36);
        run.settings.blobScene.demo = true;
        run.regions = c.regions;
        run.motion = c.motion;
        BlobSceneEffect effect;
        // Three seconds at 30 frames a second, with indices from 1, to give the scene time to
        // light boxes.
        for (int i = 0; i < 90; ++i) ASSERT_TRUE(run.encode(effect, static_cast<float>(i) / 30, i + 1));
        if (!c.followed) {
            EXPECT_TRUE(effect.scene().lit().empty());
            continue;
        }
        // Without this the loop below would pass on an empty list.
        ASSERT_FALSE(effect.scene().lit().empty());
        for (const auto& [id, lit] : effect.scene().lit()) {
            // The two candidate centres, (0.7, 0.45) and (0.1, 0.1), lie much further apart than
            // the tolerance, so following the wrong one fails.
            EXPECT_NEAR(lit.rect.midX(), c.followed->midX(), 0.05);
            EXPECT_NEAR(lit.rect.midY(), c.followed->midY(), 0.05);
        }
    }
}

// The pass time wraps after about an hour; the scene's boxes still expire on time after it.
TEST_F(BlobSceneEffectTest, BoxesExpireAcrossTheWrapOfThePassTime) {
    DirectRun run(*fx::sharedEngine(), 64, 36);
    run.settings.blobScene.demo = true;
    run.regions = {Rect{{0.6, 0.3}, {0.2, 0.3}}};
    BlobSceneEffect effect;
    std::uint32_t index = 1;
    // The last time here is 4093 + 89 / 30, about 4095.97; the next loop starts again at 0 while
    // the index keeps counting.
    for (int i = 0; i < 90; ++i)
        ASSERT_TRUE(run.encode(effect, 4093.0f + static_cast<float>(i) / 30, index++));
    ASSERT_FALSE(effect.scene().lit().empty());
    // With no regions left nothing renews the boxes, so they have to run out within the next ten
    // seconds. An age computed from the raw pass time would be negative after the wrap.
    run.regions.clear();
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(run.encode(effect, static_cast<float>(i) / 30, index++));
    EXPECT_TRUE(effect.scene().lit().empty());
}

// The overlay of a frame draws that frame's state even when a later frame was encoded first.
TEST_F(BlobSceneEffectTest, OverlayDrawsTheStateOfItsOwnFrame) {
    DirectRun run(*fx::sharedEngine(), 64, 36);
    BlobSceneEffect effect;
    // The surveillance sweep crosses the picture every 2 s: a quarter down at 0.5 s, three
    // quarters down at 1.5 s.
    ASSERT_TRUE(run.encode(effect, 0.5f, 1));
    ASSERT_TRUE(effect.frame().sweep.has_value());
    // Encoded before any overlay is drawn, so the effect has to keep the state of both frames and
    // hand them out in encode order.
    ASSERT_TRUE(run.encode(effect, 1.5f, 2));
    const auto sweepRow = [](const PixelBuffer& b) {
        int best = -1, brightest = 0;
        for (int y = 0; y < b.height(); ++y) {
            const int v = fx::pixelAt(b, 100, y)[0];
            // Column 100's brightest row wins, the topmost on a tie; an all-black picture gives
            // -1.
            if (v > brightest) brightest = v, best = y;
        }
        return best;
    };
    // A picture 1080 high, where the sweep is one pixel wide.
    for (int expected : {270, 810}) {
        // A fresh black buffer for each overlay, so the first sweep cannot be found again in the
        // second.
        PixelBufferRef buffer = fx::solidPicture(200, 1080, 0, 0, 0);
        effect.overlay(*buffer);
        EXPECT_NEAR(sweepRow(*buffer), expected, 1);
    }
}

TEST(BlobSceneLog, LineCarriesTheFrameAndSoundFigures) {
    BlobScene::Frame frame;
    frame.scene = BlobScene::Scene::data;
    frame.topology = BlobGraph::Topology::chain;
    frame.boxes.resize(3);
    frame.links.resize(2);
    frame.pulses = 7;
    frame.drops = 1;
    frame.intensity = 0.254;
    frame.bass = 0.5;
    BlobSound sound;
    // Hits of this role are what the line prints as kicks.
    sound.roleHits[InstrumentRole::hit] = 4;
    sound.beats = 12;
    sound.beatLock = 0.756;
    sound.tempo = 121.6;
    sound.key = Harmony::Key{0, false};
    // The figures are chosen to need rounding: 0.254 to 0.25, 0.756 to 0.76, 121.6 to 122 and 42.4
    // to 42. The key's text comes from the key itself, so its spelling is not fixed here.
    EXPECT_EQ(BlobSceneEffect::logLine(frame, sound, 42.4),
              "blobScene: data chain boxes=3 links=2 pulses=7 drops=1 kicks=4 beats=12 lock=0.76 bpm=122 "
              "intensity=0.25 bass=0.50 key=" +
                  sound.key->name() + " sound→picture=42ms");
    // Defaults show how missing values print: kicks=-1 without an entry for the role, a dash
    // without a key, and -1 ms passed straight through.
    EXPECT_EQ(BlobSceneEffect::logLine(BlobScene::Frame(), BlobSound(), -1),
              "blobScene: surveillance nearest boxes=0 links=0 pulses=0 drops=0 kicks=-1 beats=0 lock=0.00 "
              "bpm=0 intensity=0.00 bass=0.00 key=- sound→picture=-1ms");
}

TEST(BlobSceneLatency, MeasuresFromHearingToTheFirstOverlay) {
    SoundLatency latency;
    EXPECT_EQ(latency.takeMedian(), -1);

    // Two pulses before an overlay: the later one counts.
    latency.heard(10.0);
    latency.heard(10.5);
    // 10.52 - 10.5 gives 20 ms; counting from the first pulse would give 520 ms.
    latency.shown(10.52);
    // An overlay without a pending pulse adds nothing.
    latency.shown(10.6);
    // A pulse that took 1.2 s is not counted.
    latency.heard(11.0);
    // The overlong pulse is used up as well, so the next sample is measured from 13.0.
    latency.shown(12.2);
    latency.heard(13.0);
    latency.shown(13.01);
    latency.heard(14.0);
    latency.shown(14.04);
    latency.heard(15.0);
    latency.shown(15.03);
    // Samples 20, 10, 40 and 30 ms: the element at index 2 of the sorted list.
    EXPECT_NEAR(latency.takeMedian(), 30, 1e-6);
    // Taking the median empties the samples, so a second call is back to -1.
    EXPECT_EQ(latency.takeMedian(), -1);
}

}  // namespace

namespace {

// The pulse adds each publication's events to running totals that the scene takes
// differences of.
TEST(SoundPulseSummary, AddsEventsAndFollowsRoles) {
    SoundPulse pulse;
    // Before the first publication a reading must say that nothing was heard.
    EXPECT_FALSE(pulse.read().sound.heard);
    SoundReactor::State s;
    s.claps = 1;
    s.beatTicks = 2;
    s.tempo = 120;
    s.zoneOnsets[SoundReactor::Zone::bass] = 1;
    // As the checks below show, the first flag adds a hit and the second marks the role as
    // present.
    s.roles[InstrumentRole::hit] = RoleLevel{0.7, true, true};
    pulse.publish(s, 5.0);
    // The same state again: event counts add up (beats 2 + 2 = 4), while tempo, level and time are
    // those of the latest publication.
    pulse.publish(s, 6.0);
    SoundPulse::Reading r = pulse.read();
    EXPECT_TRUE(r.sound.heard);
    EXPECT_EQ(r.heardAt, 6.0);
    EXPECT_EQ(r.sound.claps, 2);
    EXPECT_EQ(r.sound.beats, 4);
    EXPECT_EQ(r.sound.tempo, 120);
    EXPECT_EQ(r.sound.zoneHits[SoundReactor::Zone::bass], 2);
    EXPECT_EQ(r.sound.roleHits[InstrumentRole::hit], 2);
    EXPECT_EQ(r.sound.roleLevels[InstrumentRole::hit], 0.7);
    EXPECT_TRUE(r.sound.rolePresent.count(InstrumentRole::hit));

    // An absent role leaves the tables but keeps its count for when it returns.
    s.roles.clear();
    pulse.publish(s, 7.0);
    r = pulse.read();
    EXPECT_FALSE(r.sound.roleHits.count(InstrumentRole::hit));
    EXPECT_FALSE(r.sound.rolePresent.count(InstrumentRole::hit));
    s.roles[InstrumentRole::hit] = RoleLevel{0.2, true, false};
    pulse.publish(s, 8.0);
    r = pulse.read();
    // 2 + 1 = 3: the count went on from before the absence. Starting again at 1 would give the
    // scene a negative difference.
    EXPECT_EQ(r.sound.roleHits[InstrumentRole::hit], 3);
    EXPECT_FALSE(r.sound.rolePresent.count(InstrumentRole::hit));
}

}  // namespace
