/*
 * Checks the CCTV effect on a real OpenGL context, from its noise field up to whole frames sent
 * through the engine. The field exists twice, in the kernels and on the CPU, and the tests hold
 * both to the same bits, then use the CPU one to predict the pixels of a drawn base. Further tests
 * call encode and overlay directly with made-up scenes, or render through the engine with a fake
 * reader and a fake media clock. Those steps cover planning, the one-frame jump, the pairing of
 * overlays with their frames, and the log. Without a shared engine the fixture skips its tests.
 */
#include "app/effects/cctv_effect.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "core/window/cctv_field.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/gpu/gl.h"
#include "platform/log/log.h"
#include "tests/app/effects/effect_fixture.h"

namespace orvane {
namespace {

using testing::pixelAt;
using testing::sharedEngine;

// Writes x, y, the field at the fine cell's centre, filled, misplaced for each fine cell
// (gid offset by q.yz): the kernel's functions, for comparison with the CPU's.
constexpr const char* kProbe = R"(
layout(rgba32f, binding = 0) writeonly uniform image2D probe;

void main() {
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    if (outside(gid, imageSize(probe))) return;
    ivec2 fine = gid + ivec2(u.q.yz);
    uint seed = uint(u.q.x);
    vec2 cells = u.p.xy;
    float field = cctvField(cctvFineCentre(fine), cells, seed);
    imageStore(probe, gid, vec4(field, cctvFilledBy(field, fine, seed, u.p.z) ? 1.0 : 0.0,
                                cctvMisplaced(fine, seed, u.p.w) ? 1.0 : 0.0, cctvHash(fine, seed)));
}
)";

// Reads level 0 back as four floats per texel, row after row, so texel (x, y) starts at (y × width
// + x) × 4. The context that owns the texture must be current.
std::vector<float> readFloats(const Texture& t) {
    std::vector<float> out(static_cast<std::size_t>(t.width()) * t.height() * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, t.name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
    return out;
}

// An output texture (stored blue first) as red, green, blue, alpha bytes.
std::vector<std::uint8_t> readBytes(const Texture& t) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(t.width()) * t.height() * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, t.name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// Uploads red first, unlike an output texture, which holds blue first; this is why readBytes asks
// for the opposite order. Alpha is 255 throughout.
Texture solidTexture(int w, int h, std::array<std::uint8_t, 3> c) {
    Texture t(w, h, TextureFormat::rgba8);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < w * h; ++i) bytes.insert(bytes.end(), {c[0], c[1], c[2], 255});
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, t.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return t;
}

// Rounds to the nearest byte, as a write to an 8-bit texture does, so that colours can be compared
// exactly. The parts must lie in 0 to 1, since the cast would wrap anything beyond.
std::array<std::uint8_t, 3> bytesOf(std::array<float, 3> c) {
    const auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
    return {b(c[0]), b(c[1]), b(c[2])};
}

CCTV::Patch patchAt(Rect rect, std::uint32_t seed, double density, bool secondary = false) {
    CCTV::Patch p;
    p.rect = rect;
    p.seed = seed;
    p.density = density;
    p.secondary = secondary;
    return p;
}

using orvane::testing::ensureGuiApplication;

// An engine of its own with the CCTV type over a fake scene reader, and the probe kernel.
class CCTVEngine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sharedEngine()) GTEST_SKIP() << "no OpenGL 4.3 here";
        ensureGuiApplication();
        // The probe is added to the type's own kernels so that it is built with them and can call
        // their field functions. Replacing make keeps a raw pointer to the effect, which the
        // engine owns: it is null until the engine makes the effect, and dangles once the engine
        // is gone.
        EffectType type = cctvEffectType(reader);
        type.kernels.push_back({"cctvFieldProbe", kProbe});
        type.make = [this] {
            auto e = std::make_unique<CCTVEffect>(reader);
            effect = e.get();
            return e;
        };
        std::string reason;
        engine = EffectEngine::make(EffectSettings(), reason, {type}, clock);
        ASSERT_TRUE(engine) << reason;
        // The tests make GL calls of their own for textures and read-backs, and these have to
        // reach this engine's context.
        engine->makeCurrent();
    }
    void TearDown() override {
        // Releases the engine while the reader, clock and queue it was given are still alive.
        engine.reset();
        sharedEngine();  // the shared engine's context back on this thread
    }

    // Sends one frame through the engine at the given media time. The callback writes to a local
    // variable, so this relies on render calling it before it returns; the result stays null if no
    // CCTV frame was delivered.
    PixelBufferRef render(const PixelBufferRef& picture, EffectSettings settings, double time) {
        settings.effect = "cctv";
        engine->setSettings(settings, true, {});
        clock.setMediaTime(time);
        PixelBufferRef out;
        engine->render(Frame(picture), {}, {}, {}, {}, {}, queue, [&](EffectOutput o) {
            if (auto f = o.frames.find(EffectKind::cctv); f != o.frames.end()) out = f->second.pixelBuffer;
        });
        return out;
    }

    // One fake reading: a face, so a subject around it and the face itself.
    static PartDetector::Found found() {
        PartDetector::Found f;
        f.faces = {Rect(0.4, 0.2, 0.2, 0.3)};
        f.keypoints = {Point{0.5, 0.35}};
        return f;
    }

    FakeClock clock;
    // Atomic, so that the fake reader can run on another thread while a test looks at them.
    // wantedFaces starts true, so a later false must have come from a reading.
    std::atomic<int> reads{0};
    std::atomic<bool> wantedFaces{true};
    // Returns the same face whatever it is asked for, and only notes the request. It uses the
    // members above and the clock, so they must be declared before it.
    SceneReader reader{[this](const PixelBuffer&, bool faces, const std::set<WindowLifecycle::Kind>&) {
                           wantedFaces = faces;
                           ++reads;
                           return found();
                       },
                       {},
                       [] { return 1000.0; },
                       clock};
    SerialQueue queue{"orvane.effects.cctv"};
    std::shared_ptr<EffectEngine> engine;
    CCTVEffect* effect = nullptr;
};

TEST_F(CCTVEngine, KernelFieldAgreesWithTheCpuFieldBitForBit) {
    struct Case {
        float cellsX, cellsY, density, share;
        std::uint32_t seed;
        int offsetX, offsetY;
    };
    const Case cases[] = {
        {6.5f, 4.25f, 0.5f, 0.04f, 0u, 0, 0},
        {40.0f, 22.7f, 0.85f, 0.5f, 52351u & 0xFFFFFu, 0, 0},
        {1.0f, 1.0f, 0.3f, 0.2f, 0xFFFFFu, -20, -7},  // negative cells wrap like the CPU's
        {13.3f, 9.1f, 1.0f, 1.0f, 777u, 300, 5000},
    };
    // Holds full 32-bit floats; a format with fewer bits would round the values and make a
    // comparison of bits meaningless.
    Texture probe(48, 40, TextureFormat::rgba32f);
    ASSERT_TRUE(probe);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed << " cells " << c.cellsX << "x" << c.cellsY);
        EffectUniforms u;
        u.p = {c.cellsX, c.cellsY, c.density, c.share};
        // The seed travels as a float. A seed of at most 20 bits, up to 0xFFFFF = 1,048,575, is
        // below 2^24 and so arrives exactly; a full 32-bit seed could lose its low bits.
        u.q = {static_cast<float>(c.seed), static_cast<float>(c.offsetX), static_cast<float>(c.offsetY), 0};
        ASSERT_TRUE(engine->dispatch("cctvFieldProbe", {&probe}, u, {}, probe.width(), probe.height()));
        const std::vector<float> got = readFloats(probe);
        int mismatches = 0;
        for (int y = 0; y < probe.height(); ++y) {
            for (int x = 0; x < probe.width(); ++x) {
                const int fx = x + c.offsetX, fy = y + c.offsetY;
                const float* g = &got[(static_cast<std::size_t>(y) * probe.width() + x) * 4];
                // The centre of a fine cell in units of whole cells, three fine cells to a cell:
                // fine cell 0 gives 0.5 / 3 ≈ 0.167, and fine cell -20 gives -19.5 / 3 = -6.5. The
                // arithmetic stays in float so that it rounds as the kernel does.
                const float px = (static_cast<float>(fx) + 0.5f) / 3.0f,
                            py = (static_cast<float>(fy) + 0.5f) / 3.0f;
                const float value = CCTV::Field::value(px, py, c.cellsX, c.cellsY, c.seed);
                const bool filled = CCTV::Field::filled(fx, fy, c.cellsX, c.cellsY, c.seed, c.density);
                const bool misplaced = CCTV::Field::misplaced(fx, fy, c.seed, c.share);
                const float hash = CCTV::Field::hash(fx, fy, c.seed);
                // Compares bit patterns, because a difference in the last bit could tip a block
                // over the filled threshold on one side only. The two flags come back as 0 or 1
                // and are split at 0.5.
                if (std::bit_cast<std::uint32_t>(g[0]) != std::bit_cast<std::uint32_t>(value) ||
                    (g[1] > 0.5f) != filled || (g[2] > 0.5f) != misplaced ||
                    std::bit_cast<std::uint32_t>(g[3]) != std::bit_cast<std::uint32_t>(hash)) {
                    // Details are given for the first five cells only, so a broken field doesn't
                    // print up to 1,920 failures; the count is still checked below.
                    if (++mismatches <= 5) {
                        ADD_FAILURE() << "fine cell " << fx << "," << fy << ": gpu " << g[0] << " " << g[1]
                                      << " " << g[2] << " " << g[3] << " cpu " << value << " " << filled
                                      << " " << misplaced << " " << hash;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// The pixels that the CPU field says the kernel paints flat, with the kernel's own float steps.
struct Expected {
    std::vector<std::array<std::uint8_t, 3>> pixels;
    // How many pixels take a flat colour, which lets the test make sure that its scene paints a
    // fair number of them.
    int flat = 0;
};

// Decides each pixel on its own by walking the patches in order until one of them fills it. The
// rectangles are narrowed to float before they are multiplied, since doubles could put a pixel at
// a block's border on the other side.
Expected expectedBase(int w, int h, std::span<const CCTV::Patch> patches, const CCTVTrackingSettings& s,
                      std::array<std::uint8_t, 3> source) {
    Expected e;
    const float cell = CCTVOverlay::cellSize(w, h, s.blockSize);
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::array<std::uint8_t, 3> c = source;
            const float hx = static_cast<float>(x) + 0.5f, hy = static_cast<float>(y) + 0.5f;
            for (const CCTV::Patch& patch : patches) {
                const float rx = static_cast<float>(patch.rect.origin.x) * fw;
                const float ry = static_cast<float>(patch.rect.origin.y) * fh;
                const float rw = static_cast<float>(patch.rect.size.width) * fw;
                const float rh = static_cast<float>(patch.rect.size.height) * fh;
                if (hx < rx || hy < ry || hx > rx + rw || hy > ry + rh) continue;
                const float px = (hx - rx) / cell, py = (hy - ry) / cell;
                // Floors to a fine cell, three to a cell. With 5-pixel cells and a patch starting
                // at x = 8, pixel 20 has its centre at 20.5, which is 2.5 cells in, so it falls in
                // fine cell floor(7.5) = 7.
                const auto fx = static_cast<std::int32_t>(std::floor(px * 3.0f));
                const auto fy = static_cast<std::int32_t>(std::floor(py * 3.0f));
                const std::uint32_t seed = patch.seed & 0xFFFFFu;
                // A gap in this patch doesn't settle the pixel: a later patch may still fill it.
                if (!CCTV::Field::filled(fx, fy, rw / cell, rh / cell, seed,
                                         static_cast<float>(patch.density)))
                    continue;
                // A misplaced block shows the picture taken from elsewhere. The source is one
                // solid colour, so the expected pixel remains the source colour and isn't counted
                // as flat.
                if (!CCTV::Field::misplaced(fx, fy, seed, static_cast<float>(s.displaced))) {
                    c = bytesOf(patch.secondary ? rgb(s.second) : rgb(s.palette));
                    ++e.flat;
                }
                // Reached for misplaced blocks too: the first patch that fills a pixel claims it,
                // and later patches must not paint over it.
                break;
            }
            e.pixels.push_back(c);
        }
    }
    return e;
}

TEST_F(CCTVEngine, FlatBlocksFallWhereTheCpuFieldFillsThemAndAJumpDrawsNone) {
    const int w = 160, h = 90;
    const std::array<std::uint8_t, 3> grey{40, 50, 60};
    const Texture source = solidTexture(w, h, grey);
    const Texture destination(w, h, TextureFormat::rgba8);
    CCTVTrackingSettings s;
    // 60 × 90 / 1080 = 5, which is above the 4-pixel floor, so the size asked for is really the
    // one used.
    s.blockSize = 60;  // 5-pixel cells here
    s.displaced = 0.3;
    s.second = CCTVTrackingSettings::Second::white;
    // Overlapping: the first patch claims the shared pixels it fills.
    const std::vector<CCTV::Patch> patches = {patchAt(Rect(0.05, 0.1, 0.5, 0.6), 0xABCDEu, 0.7),
                                              patchAt(Rect(0.4, 0.3, 0.55, 0.65), 91u, 0.9, true)};
    ASSERT_TRUE(CCTVEffect::drawBase(*engine, source, destination, patches, s, 7, false));
    const std::vector<std::uint8_t> got = readBytes(destination);
    const Expected want = expectedBase(w, h, patches, s, grey);
    // Guards against an empty agreement, where neither side paints anything and no pixel differs.
    EXPECT_GT(want.flat, 500);
    int mismatches = 0;
    for (int i = 0; i < w * h; ++i) {
        const std::array<std::uint8_t, 3> g{got[4 * i], got[4 * i + 1], got[4 * i + 2]};
        if (g != want.pixels[i] && ++mismatches <= 5)
            ADD_FAILURE() << "pixel " << i % w << "," << i / w << " differs";
    }
    EXPECT_EQ(mismatches, 0);

    // The frame of a re-plan: rows slip, no flat colour anywhere.
    ASSERT_TRUE(CCTVEffect::drawBase(*engine, source, destination, patches, s, 7, true));
    // Rows that slip over a solid picture still give the same grey, so a single other colour means
    // a flat block or a sample from outside the picture.
    const std::vector<std::uint8_t> slipped = readBytes(destination);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ((std::array<std::uint8_t, 3>{slipped[4 * i], slipped[4 * i + 1], slipped[4 * i + 2]}), grey)
            << "pixel " << i % w << "," << i / w;
    }
}

TEST(CCTVEffectValues, UniformsPatchListAndPlannerSettings) {
    CCTVTrackingSettings s;
    EXPECT_EQ(CCTVOverlay::cellSize(1920, 1080, 22), 22.0f);
    EXPECT_EQ(CCTVOverlay::cellSize(320, 180, 3), 4.0f);  // the floor, not 0.5

    // A hold of 0 is raised to 0.05 s, so the planner can't be told to re-plan without a pause.
    // Silhouettes at 0 have to stay exactly 0, although a small setting such as 0.2 maps to 0.75.
    s.silhouettes = 0;
    s.hold = 0;
    s.obscure = true;
    const CCTV::Planner::Settings p = CCTVEffect::plannerSettings(s);
    EXPECT_EQ(p.hold, 0.05);
    EXPECT_EQ(p.silhouettes, 0.0);
    EXPECT_EQ(p.covering, 0.7);
    s.silhouettes = 0.2;
    s.obscure = false;
    EXPECT_EQ(CCTVEffect::plannerSettings(s).silhouettes, 0.75);
    EXPECT_EQ(CCTVEffect::plannerSettings(s).covering, 0.0);

    s.silhouettes = 0;
    s.displaced = 0.25;
    // Asks for 20 patches and expects the count 16 in p.w, the same limit that the patch list
    // below keeps to.
    const EffectUniforms u = CCTVEffect::uniforms(s, 320, 180, 20, true, 100'005);
    EXPECT_EQ(u.p, (Vec4{0.78f, 0.72f, 1.0f, 16.0f}));
    EXPECT_EQ(u.q, (Vec4{0.04f, 0.2f, 0.66f, 4.0f}));
    EXPECT_EQ(u.r, (Vec4{0.0f, 0.25f, 1.0f, 5.0f}));  // the jump seed wraps at 100000

    // Each patch takes two vectors, the rectangle and then its properties, so 20 patches cut to 16
    // give 32 entries. The seed keeps its low 20 bits, 0xFFF12345 becoming 0x12345 = 74,565, which
    // a float holds exactly.
    std::vector<CCTV::Patch> many(20, patchAt(Rect(0.1, 0.2, 0.3, 0.4), 0xFFF12345u, 0.6, true));
    many[0].silhouette = CCTV::Silhouette::light;
    const std::vector<Vec4> list = CCTVEffect::patchList(many);
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list[0], (Vec4{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(list[1], (Vec4{static_cast<float>(0x12345), 0.6f, 2.0f, 1.0f}));
}

// A frame pass over the engine's own textures.
struct Pass {
    Pass(EffectEngine& engine, int w, int h, const EffectSettings& settings, float time, std::uint32_t index)
        : source(solidTexture(w, h, {20, 200, 40})),
          destination(w, h, TextureFormat::rgba8),
          frame(testing::solidPicture(w, h, 20, 200, 40)),
          pass{engine, source, frame, destination, settings, time, index, none, none, none, parts, none} {}
    // Members are initialised in the order of declaration, whatever the constructor's list says,
    // so pass has to stay last: it is built from those above it.
    Texture source;
    Texture destination;
    Frame frame;
    std::vector<Rect> none;
    std::map<WindowLifecycle::Kind, std::vector<Rect>> parts;
    EffectPass pass;
};

// Goes through the effect's own describe, so a test gets the things that a real reading of one
// face would give, without waiting for a reader.
SceneReader::Scene sceneWithFace(Rect face) {
    SceneReader::Scene scene;
    scene.things = CCTV::describe(std::vector<Rect>{face}, {}, {});
    return scene;
}

// Counts exact matches of red, green and blue and ignores alpha.
int countColour(const std::vector<std::uint8_t>& bytes, std::array<std::uint8_t, 3> c) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
        n += bytes[i] == c[0] && bytes[i + 1] == c[1] && bytes[i + 2] == c[2];
    return n;
}

TEST_F(CCTVEngine, PlansOnTheFirstFrameAndJumpsForThatFrameOnly) {
    EffectSettings settings;
    settings.cctv.amount = 1;
    // No empty plans and no displaced blocks: patches are certain, and what they fill is painted
    // in the palette colour, so counting that colour tells whether flat blocks were drawn.
    settings.cctv.empty = 0;
    settings.cctv.silhouettes = 0;
    settings.cctv.displaced = 0;
    settings.cctv.jumpGlitch = true;
    CCTVEffect cctv(reader);
    const auto lilac = bytesOf(rgb(settings.cctv.palette));
    const SceneReader::Scene scene = sceneWithFace(Rect(0.3, 0.2, 0.4, 0.6));

    Pass first(*engine, 160, 90, settings, 0.0f, 1);
    // The effect has no plan yet, so the first frame makes one and counts as a jump. Patches exist
    // already, but no flat colour may show until the next frame.
    ASSERT_TRUE(cctv.encode(first.pass, scene));
    EXPECT_FALSE(cctv.planner().patches().empty());
    EXPECT_EQ(cctv.slipping(), 1);
    EXPECT_EQ(countColour(readBytes(first.destination), lilac), 0);

    // 0.02 s later is less than even the shortest hold of 0.05 s, so the plan stands and its
    // blocks are drawn.
    Pass next(*engine, 160, 90, settings, 0.02f, 2);
    ASSERT_TRUE(cctv.encode(next.pass, scene));
    EXPECT_EQ(cctv.slipping(), 0);
    EXPECT_GT(countColour(readBytes(next.destination), lilac), 50);
}

TEST_F(CCTVEngine, OverlayDrawsTheStateOfTheFrameItBelongsTo) {
    EffectSettings settings;
    settings.cctv.empty = 1;  // no patches: boxes and labels only
    // Header, crosses and tags are off so that no other mark can cover the box edges sampled
    // below.
    settings.cctv.header = false;
    settings.cctv.crosses = false;
    settings.cctv.tags = 0;
    CCTVEffect cctv(reader);
    Pass a(*engine, 320, 180, settings, 0.0f, 1);
    Pass b(*engine, 320, 180, settings, 0.1f, 2);
    ASSERT_TRUE(cctv.encode(a.pass, sceneWithFace(Rect(0.1, 0.3, 0.2, 0.3))));
    const std::vector<CCTV::Track> tracksA = cctv.tracks();
    // The next frame is encoded before the first one's overlay runs.
    ASSERT_TRUE(cctv.encode(b.pass, sceneWithFace(Rect(0.65, 0.3, 0.2, 0.3))));
    // Tracks are told apart by key: what appears under a new key after the second encode belongs
    // to that frame alone and must be missing from the first overlay.
    std::vector<CCTV::Track> onlyB;
    for (const CCTV::Track& t : cctv.tracks()) {
        if (std::none_of(tracksA.begin(), tracksA.end(),
                         [&](const CCTV::Track& a) { return a.key() == t.key(); }))
            onlyB.push_back(t);
    }
    // Without a track of its own in the second frame, the last loop would pass without checking
    // anything.
    ASSERT_FALSE(onlyB.empty());

    const PixelBufferRef out = PixelBuffer::create(320, 180);
    // States wait in the order they were encoded, so the first call has to draw the first frame's
    // boxes, even though tracks() already answers for the second.
    cctv.overlay(*out);
    const auto lilac = bytesOf(rgb(settings.cctv.palette));
    // Samples the box's left edge at half its height, away from the corners. A box starting at 0.1
    // of the width is read at column 0.1 × 320 = 32.
    const auto leftEdge = [&](const CCTV::Track& t) {
        const auto px = pixelAt(*out, static_cast<int>(std::floor(t.rect.origin.x * 320)),
                                static_cast<int>((t.rect.origin.y + t.rect.size.height / 2) * 180));
        return std::array<std::uint8_t, 3>{px[0], px[1], px[2]};
    };
    for (const CCTV::Track& t : tracksA) EXPECT_EQ(leftEdge(t), lilac) << t.key();
    for (const CCTV::Track& t : onlyB) EXPECT_NE(leftEdge(t), lilac) << t.key();
}

TEST_F(CCTVEngine, AsksTheReaderForWhatTheSettingsWantAndTracksWhatItReads) {
    EffectSettings settings;
    settings.cctv.face = false;
    const PixelBufferRef picture = testing::solidPicture(160, 90, 10, 10, 10);
    ASSERT_TRUE(render(picture, settings, 0));
    // The second flag is the one for faces, switched off above; the other three keep what the
    // default settings want.
    EXPECT_EQ(reader.wanted(), (SceneReader::Wanted{true, false, true, true}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool tracked = false;
    // Readings arrive some time after the frame that asked for them, so frames are repeated until
    // a face track appears. The media time moves 0.04 s a turn, while the limit of 5 s runs on the
    // real clock and keeps a lost reading from hanging the test.
    for (double t = 0.04; !tracked && std::chrono::steady_clock::now() < deadline; t += 0.04) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(render(picture, settings, t));
        ASSERT_NE(effect, nullptr);
        // The fake returns a face even when none is asked for, so a face track proves that its
        // answer reached the tracker.
        for (const CCTV::Track& track : effect->tracks()) tracked |= track.kind == CCTV::Kind::face;
    }
    EXPECT_TRUE(tracked);
    EXPECT_GT(reads.load(), 0);
    EXPECT_FALSE(wantedFaces.load());
}

// The engine's clock crosses the kernels' 4,096 s restart: the patches and the jump glitch
// keep being planned every few tenths of a second, before it and after it.
TEST_F(CCTVEngine, KeepsPlanningAcrossTheKernelsClockRestart) {
    EffectSettings settings;
    settings.cctv.jumpGlitch = true;
    settings.cctv.hold = 0.3;
    const PixelBufferRef picture = testing::solidPicture(64, 36, 10, 10, 10);
    int before = 0;
    int after = 0;
    for (int i = 0; i <= 90; ++i) {
        // Runs from 4094.5 to 4097.5 s, 1.5 s on either side of the restart; frame 45 falls
        // exactly on 4096 and counts as after.
        const double t = 4094.5 + i / 30.0;
        ASSERT_NE(render(picture, settings, t), nullptr);
        ASSERT_NE(effect, nullptr);
        // A jump lasts one frame, so counting these frames counts the plans. With a hold of 0.3 s
        // there is room for about five on each side, and asking for three leaves a margin for
        // uneven holds.
        if (effect->slipping() == 1) ++(t < 4096 ? before : after);
    }
    EXPECT_GE(before, 3);
    EXPECT_GE(after, 3);
}

TEST_F(CCTVEngine, LogsOnceASecond) {
    EXPECT_EQ(CCTVEffect::reportLine(12, 3.26, 4, 7), "cctv: 12 scenes/s read=3.3ms tracks=4 patches=7");
    Log::enable();
    const PixelBufferRef picture = testing::solidPicture(64, 36, 10, 10, 10);
    ::testing::internal::CaptureStdout();
    // Counting from the first frame at 10.0, 11.2 is the first time at least a second later and
    // brings the one report; 11.7 is only half a second after that.
    for (const double t : {10.0, 10.5, 10.99, 11.2, 11.7}) render(picture, EffectSettings(), t);
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    std::vector<std::string> reports;
    // Other parts may log as well, so only lines that begin with the effect's prefix count.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("cctv: ", 0) == 0) reports.push_back(line);
    ASSERT_EQ(reports.size(), 1u) << out;
    // The numbers are left open, because how many readings finish in time varies from run to run.
    EXPECT_TRUE(std::regex_match(reports[0],
                                 std::regex(R"(cctv: \d+ scenes/s read=\d+\.\dms tracks=\d+ patches=\d+)")))
        << reports[0];
}

}  // namespace
}  // namespace orvane
