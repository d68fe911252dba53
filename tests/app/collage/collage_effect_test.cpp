#include "app/collage/collage_effect.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include "app/effects/effect_engine.h"
#include "app/effects/effect_prelude.h"
#include "app/model/effect_settings.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/gpu/gl.h"
#include "tests/app/effects/fixed_segmentation.h"
#include "tests/support/frame_picture.h"
#include "tests/support/offscreen_gui.h"
#include "tests/support/pcg3d.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Rgba = std::array<int, 4>;

using testing::pcg3d;

Rgba at(const PixelBuffer& b, int x, int y) {
    const std::uint8_t* p = b.row(y) + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

bool red(const Rgba& c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; }
bool isBlue(const Rgba& c) { return c[2] > 200 && c[0] < 60 && c[1] < 60; }
bool picture(const Rgba& c) { return red(c) || isBlue(c); }

constexpr int kW = 160;
constexpr int kH = 90;
constexpr std::uint8_t kGrey = 100;

// A person box in fractions of the frame: x0, y0, x1, y1.
using Box = std::array<double, 4>;

bool inside(const Box& box, int x, int y, int width, int height, int margin = 0) {
    return x >= box[0] * width + margin && x < box[2] * width - margin && y >= box[1] * height + margin &&
           y < box[3] * height - margin;
}

int count(const PixelBuffer& b, const Box& box, bool (*test)(const Rgba&), int margin = 0) {
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (inside(box, x, y, b.width(), b.height(), margin) && test(at(b, x, y))) ++n;
    return n;
}

// An engine with only the collage over a masker the test feeds and a folder of two solid
// pictures, red and blue.
class CollageEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureOffscreenGui("orvane_app_collage_tests");
        folder = fs::temp_directory_path() / ("orvane-collage-effect-" + std::to_string(::getpid()));
        fs::create_directories(folder / "solid");
        for (auto [name, colour] : {std::pair{"a.png", Qt::red}, std::pair{"b.png", Qt::blue}}) {
            QImage image(32, 32, QImage::Format_RGB32);
            image.fill(colour);
            ASSERT_TRUE(image.save(QString::fromStdString((folder / "solid" / name).string())));
        }
        masker = std::make_unique<PersonMasker>(
            std::make_unique<FixedSegmentation>(coverage, coverageLock), [] { return 1000.0; }, maskClock);
        images = std::make_unique<CollageImages>(folder, [this] { return clock.mediaTime(); });
        std::string reason;
        engine = EffectEngine::make(
            EffectSettings(), reason,
            {collageEffectType(*masker, *images, [this](const Frame&) { return depth; })}, clock);
        if (!engine) GTEST_SKIP() << "no OpenGL 4.3 here: " << reason;
        engine->makeCurrent();
        camera = testing::picture(kW, kH, [](int, int) {
            return std::array<std::uint8_t, 3>{kGrey, kGrey, kGrey};
        });
        settings.effect = "collage";
        settings.collage.folder = folder.string();
        settings.collage.mask = CollageSettings::Mask::frame;
        settings.collage.divisor = 40;
        // Load the pictures before the first frame.
        for (int i = 0; i < 4; ++i) {
            images->images({folder.string(), settings.collage.fit, {}});
            images->drain();
        }
    }
    void TearDown() override {
        engine.reset();
        masker.reset();
        images.reset();
        fs::remove_all(folder);
    }

    void publish(const Box& box) {
        PersonSegmentation::Coverage c{kW, kH, std::vector<std::uint8_t>(kW * kH, 0)};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (inside(box, x, y, kW, kH)) c.values[static_cast<std::size_t>(y) * kW + x] = 255;
        {
            std::lock_guard hold(coverageLock);
            coverage = std::move(c);
        }
        maskClock.advance(10);
        masker->submit(Frame(camera));
        for (int i = 0; i < 2; ++i) {
            std::promise<void> done;
            masker->worker().perform([&done] { done.set_value(); });
            done.get_future().wait();
        }
    }

    // `frames` frames, one trail step each; the last output.
    PixelBufferRef run(int frames) {
        PixelBufferRef out;
        for (int i = 0; i < frames; ++i) {
            time += 1.0 / 60;
            clock.setMediaTime(time);
            engine->setSettings(settings, true, {});
            out = nullptr;
            engine->render(Frame(camera), {}, {}, {}, {}, {}, queue, [&](EffectOutput o) {
                if (auto f = o.frames.find(EffectKind::collage); f != o.frames.end())
                    out = f->second.pixelBuffer;
            });
        }
        return out;
    }

    // A person who stands in `from`, then steps to `to`.
    PixelBufferRef walk(const Box& from, const Box& to) {
        publish(from);
        run(40);
        publish(to);
        return run(12);
    }

    fs::path folder;
    FakeClock clock;
    FakeClock maskClock;
    double time = 0;
    std::mutex coverageLock;
    std::optional<PersonSegmentation::Coverage> coverage;
    std::shared_ptr<const DepthEstimator::Estimate> depth;
    std::unique_ptr<PersonMasker> masker;
    std::unique_ptr<CollageImages> images;
    std::shared_ptr<EffectEngine> engine;
    SerialQueue queue{"orvane.collage.test"};
    PixelBufferRef camera;
    EffectSettings settings;
};

const Box kLeft{0.1, 0.25, 0.35, 0.75};
const Box kMiddle{0.35, 0.25, 0.6, 0.75};
const Box kWhole{0, 0, 1, 1};

TEST_F(CollageEffectTest, WithoutAPersonTheResultIsTheCameraAlone) {
    const PixelBufferRef out = run(20);
    ASSERT_TRUE(out);
    for (int y = 0; y < kH; y += 3)
        for (int x = 0; x < kW; x += 3)
            ASSERT_EQ(at(*out, x, y), (Rgba{kGrey, kGrey, kGrey, 255})) << x << "," << y;
    // The desktop backdrop is then transparent everywhere.
    settings.collage.backdrop = CollageSettings::Backdrop::desktop;
    const PixelBufferRef desktop = run(1);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(at(*desktop, kW / 2, kH / 2), (Rgba{0, 0, 0, 0}));
}

TEST_F(CollageEffectTest, PicturesFillTheTrailThePersonLeaves) {
    const PixelBufferRef out = walk(kLeft, kMiddle);
    ASSERT_TRUE(out);
    // Where the person stood, pictures; far from it, none.
    EXPECT_GT(count(*out, kLeft, picture), 200);
    EXPECT_EQ(count(*out, {0.85, 0, 1, 1}, picture), 0);
    // The person, now in the middle, stays in front of the squares.
    EXPECT_EQ(count(*out, kMiddle, picture, 2), 0);
    EXPECT_EQ(at(*out, static_cast<int>(0.48 * kW), kH / 2), (Rgba{kGrey, kGrey, kGrey, 255}));
}

TEST_F(CollageEffectTest, WithThePersonBehindTheSquaresCoverIt) {
    settings.collage.personOnTop = false;
    const PixelBufferRef out = walk(kLeft, kMiddle);
    ASSERT_TRUE(out);
    EXPECT_GT(count(*out, kMiddle, picture, 2), 0);
}

TEST_F(CollageEffectTest, TheTrailViewShowsTheTrailOutsideThePerson) {
    settings.collage.view = CollageSettings::View::trail;
    const PixelBufferRef out = walk(kLeft, kMiddle);
    ASSERT_TRUE(out);
    EXPECT_EQ(at(*out, static_cast<int>(0.2 * kW), kH / 2), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(*out, static_cast<int>(0.48 * kW), kH / 2), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(*out, static_cast<int>(0.9 * kW), kH / 2), (Rgba{0, 0, 0, 255}));
}

TEST_F(CollageEffectTest, ADepthCutDropsWhatStandsBehindThePerson) {
    // The mask covers the whole frame, but its last sixteenth stands far behind: it is cut.
    settings.collage.view = CollageSettings::View::mask;
    auto estimate = std::make_shared<DepthEstimator::Estimate>();
    estimate->version = 1;
    estimate->width = 16;
    estimate->height = 9;
    const std::uint16_t nearHalf = 0x3c00;  // 1.0
    const std::uint16_t farHalf = 0x0000;   // 0.0
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x) estimate->values.push_back(x < 15 ? nearHalf : farHalf);
    estimate->near = 1;
    estimate->far = 0;
    depth = estimate;
    publish(kWhole);
    const PixelBufferRef out = run(3);
    ASSERT_TRUE(out);
    // Near: white person; far: the cut part of the mask in red.
    const Rgba nearPixel = at(*out, 20, kH / 2);
    const Rgba farPixel = at(*out, kW - 4, kH / 2);
    EXPECT_EQ(nearPixel[1], 255) << nearPixel[0] << "," << nearPixel[1] << "," << nearPixel[2];
    EXPECT_EQ(farPixel[0], 255);
    EXPECT_LT(farPixel[1], 60);
    EXPECT_FALSE(std::isnan(CollageEffect::cut(*masker->latestMask(), *estimate, 0.15f)));
}

// With smoothing on, a person who leaves fades from the mask over some frames; without it, or
// after a change of the mask mode, the mask follows the frame at once.
TEST_F(CollageEffectTest, SmoothingLetsThePersonFadeFromTheMask) {
    settings.collage.view = CollageSettings::View::mask;
    settings.collage.depthTrim = false;
    const auto cover = [&](std::uint8_t value) {
        std::lock_guard hold(coverageLock);
        coverage = PersonSegmentation::Coverage{kW, kH, std::vector<std::uint8_t>(kW * kH, value)};
    };
    // The mask view: the camera at 0.35 plus the mask.
    const auto shown = [&] {
        const PixelBufferRef out = run(1);
        return out ? at(*out, kW / 2, kH / 2)[1] : -1;
    };
    struct Case {
        CollageSettings::Mask mask;
        bool smoothing;
        bool switchMode;
        int after;
    };
    const int camera = 35;
    const Case cases[] = {
        {CollageSettings::Mask::frame, false, false, camera},
        {CollageSettings::Mask::fast, false, false, camera},
        {CollageSettings::Mask::frame, true, false, camera + 153},
        {CollageSettings::Mask::fast, true, false, camera + 153},
        {CollageSettings::Mask::frame, true, true, camera},
    };
    for (const Case& c : cases) {
        settings.collage.mask = c.mask;
        settings.collage.maskSmoothing = c.smoothing;
        cover(255);
        run(4);
        if (c.switchMode)
            settings.collage.mask = c.mask == CollageSettings::Mask::fast ? CollageSettings::Mask::frame
                                                                          : CollageSettings::Mask::fast;
        cover(0);
        EXPECT_NEAR(shown(), c.after, 3) << static_cast<int>(c.mask) << c.smoothing << c.switchMode;
        if (c.smoothing && !c.switchMode) {
            // The next frames take it further down, until it is gone.
            EXPECT_NEAR(shown(), camera + 92, 3);
            run(20);
            EXPECT_NEAR(shown(), camera, 3);
        }
    }
}

// "Fast" makes a mask of half the width and height of the one "frame" makes; both are made for
// every frame and published for the other effects.
TEST_F(CollageEffectTest, TheFastMaskIsCoarserThanTheFrameMask) {
    {
        std::lock_guard hold(coverageLock);
        coverage = PersonSegmentation::Coverage{kW, kH, std::vector<std::uint8_t>(kW * kH, 255)};
    }
    for (const auto& [mask, width] :
         {std::pair{CollageSettings::Mask::frame, kW}, std::pair{CollageSettings::Mask::fast, kW / 2}}) {
        settings.collage.mask = mask;
        const std::int64_t before = masker->latestVersion();
        run(3);
        const std::optional<PersonMasker::Mask> made = masker->latestMask();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->width, width);
        EXPECT_EQ(made->version, before + 3);
    }
}

TEST(CollageEffectRules, TheTemporalMaskMovesPartOfTheWayEachFrame) {
    TemporalMask smoothing;
    using Coverage = PersonSegmentation::Coverage;
    EXPECT_EQ(smoothing.add(Coverage{2, 1, {255, 0}}).values, (std::vector<std::uint8_t>{255, 0}));
    EXPECT_EQ(smoothing.add(Coverage{2, 1, {0, 255}}).values, (std::vector<std::uint8_t>{153, 102}));
    EXPECT_EQ(smoothing.add(Coverage{2, 1, {0, 255}}).values, (std::vector<std::uint8_t>{92, 163}));
    // A mask of another size, or one after a clear, is taken as it is.
    EXPECT_EQ(smoothing.add(Coverage{1, 1, {10}}).values, (std::vector<std::uint8_t>{10}));
    smoothing.clear();
    EXPECT_EQ(smoothing.add(Coverage{1, 1, {200}}).values, (std::vector<std::uint8_t>{200}));
}

TEST_F(CollageEffectTest, FramesArePacedAtSixtyStepsAndANewSizeStartsAgain) {
    CollageEffect effect(*masker, *images, {});
    const Frame frame(camera);
    const std::vector<Rect> none;
    const std::map<WindowLifecycle::Kind, std::vector<Rect>> noParts;
    EffectSettings s = settings;
    Texture source(kW, kH, TextureFormat::rgba8);
    const auto encode = [&](float t, int width, int height) {
        Texture destination(width, height, TextureFormat::rgba8);
        const EffectPass pass{*engine, source, frame, destination, s, t, 0, none, none, none, noParts, none};
        EXPECT_TRUE(effect.encode(pass));
    };
    encode(5, kW, kH);
    EXPECT_EQ(effect.lastSteps(), 1);  // the first frame: one step of 1/60 s
    EXPECT_FLOAT_EQ(effect.lastDt(), 1.0f / 60);
    encode(6, kW, kH);
    EXPECT_EQ(effect.lastSteps(), 4);        // a 1 s pause: the backlog is dropped
    EXPECT_EQ(effect.lastTrailPasses(), 4);  // and each step owed runs as a pass of its own
    EXPECT_FLOAT_EQ(effect.lastDt(), 0.2f);
    encode(6, kW, kH);
    EXPECT_EQ(effect.lastSteps(), 0);
    EXPECT_EQ(effect.lastTrailPasses(), 0);
    EXPECT_EQ(effect.lastDt(), 0);
    // Still noise is baked once; a noise setting bakes it again.
    EXPECT_EQ(effect.noiseBakes(), 1);
    s.collage.period = 0.5;
    encode(6.1f, kW, kH);
    EXPECT_EQ(effect.noiseBakes(), 2);
    // Flowing noise is baked every third frame.
    s.collage.flow = 1;
    for (int i = 0; i < 6; ++i) encode(6.2f + 0.02f * i, kW, kH);
    EXPECT_EQ(effect.noiseBakes(), 4);
    // A new output size releases every texture: trail and cells start from nothing.
    EXPECT_TRUE(effect.textures().contains("selectA"));
    encode(7, kW / 2, kH / 2);
    EXPECT_EQ(effect.textures().size, (TextureSet::Size{kW / 2, kH / 2}));
}

// The flowing noise runs on smoothly where the kernels' clock restarts (every 4 096 s) and
// however long the run: a 1/50 s step changes it as little there as anywhere.
TEST_F(CollageEffectTest, FlowingNoiseHasNoSeamHoweverLongTheRun) {
    EffectSettings s = settings;
    s.collage.flow = 0.1;
    s.collage.period = 0.5;
    s.collage.harmonics = 1;
    const Frame frame(camera);
    const std::vector<Rect> none;
    const std::map<WindowLifecycle::Kind, std::vector<Rect>> noParts;
    Texture source(kW, kH, TextureFormat::rgba8);
    Texture destination(kW, kH, TextureFormat::rgba8);
    // The noise a fresh effect bakes for its first frame at `t`.
    const auto noiseAt = [&](double t) {
        CollageEffect effect(*masker, *images, {});
        const EffectPass pass{*engine, source, frame, destination, s, t, 0, none, none, none, noParts, none};
        EXPECT_TRUE(effect.encode(pass));
        const Texture* noise = effect.textures().find("noise");
        std::vector<float> values;
        if (!noise) {
            ADD_FAILURE() << "no noise baked";
            return values;
        }
        values.resize(static_cast<std::size_t>(2 * noise->width() * noise->height()));
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glBindTexture(GL_TEXTURE_2D, noise->name());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, values.data());
        return values;
    };
    const auto change = [&](double from, double to) {
        const auto a = noiseAt(from), b = noiseAt(to);
        double sum = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(a[i] - b[i]);
        return a.empty() ? 0.0 : sum / static_cast<double>(a.size());
    };
    const double step = change(100, 100.02);
    EXPECT_GT(change(100, 103), 10 * step) << "the noise flows";
    for (const double t : {4096.0, 8192.0, 1e6, 1e8}) {
        SCOPED_TRACE(t);
        EXPECT_LT(change(t - 0.01, t + 0.01), 3 * step);
        EXPECT_GT(change(t, t + 3), 10 * step) << "and still flows";
    }
}

TEST_F(CollageEffectTest, TheGridFollowsTheDivisorAndTheTrailIsAbout540High) {
    CollageEffect effect(*masker, *images, {});
    const Frame frame(camera);
    const std::vector<Rect> none;
    const std::map<WindowLifecycle::Kind, std::vector<Rect>> noParts;
    EffectSettings s = settings;
    Texture source(kW, kH, TextureFormat::rgba8);
    struct Case {
        int width, height;
        double divisor;
        TextureSet::Size grid, trail;
    };
    // Cells of `divisor` reference pixels whatever the frame's size; the trail at half the
    // grid's reference pixels.
    const Case cases[] = {
        {1920, 1080, 8, {240, 135}, {960, 540}}, {960, 540, 8, {240, 135}, {960, 540}},
        {640, 360, 8, {240, 135}, {960, 540}},   {640, 360, 20, {96, 54}, {960, 540}},
        {640, 480, 8.4, {172, 129}, {688, 516}},  // k = 8
    };
    float t = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(c.divisor));
        s.collage.divisor = c.divisor;
        Texture destination(c.width, c.height, TextureFormat::rgba8);
        const EffectPass pass{*engine, source, frame, destination, s,       t += 1,
                              0,       none,   none,  none,        noParts, none};
        EXPECT_TRUE(effect.encode(pass));
        EXPECT_EQ(effect.gridSize(), c.grid);
        EXPECT_EQ(effect.trailSize(), c.trail);
    }
}

// The kernels are compiled on first use, so a variant no test frame reaches would fail only
// in a user's hands.
TEST_F(CollageEffectTest, EveryKernelVariantCompiles) {
    const EffectType type = collageEffectType(*masker, *images, {});
    EXPECT_GE(type.kernels.size(), 15u);
    for (const KernelText& kernel : type.kernels) {
        SCOPED_TRACE(kernel.name);
        const std::string source = std::string(effectPrelude()) + type.shader + kernel.text;
        const char* text = source.c_str();
        const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            ADD_FAILURE() << log;
        }
        glDeleteShader(shader);
    }
}

TEST(CollageEffectRules, ShareAndCutSampleTheMaskOnAFourPixelLattice) {
    PersonMasker::Mask mask{1, 8, 8, std::vector<std::uint8_t>(64, 0)};
    for (int y = 0; y < 8; ++y) mask.values[static_cast<std::size_t>(y) * 8] = 200;  // column 0
    // Samples at columns 0 and 4 of rows 0 and 4: half of them are the person.
    EXPECT_DOUBLE_EQ(CollageEffect::share(mask), 0.5);
    EXPECT_EQ(CollageEffect::share(PersonMasker::Mask{}), 0);
    DepthEstimator::Estimate depth;
    depth.width = 2;
    depth.height = 2;
    depth.values = {0x3800, 0x3800, 0x3800, 0x3800};  // 0.5
    depth.near = 1;
    depth.far = 0;
    // Two person samples are too few for a cut.
    EXPECT_TRUE(std::isnan(CollageEffect::cut(mask, depth, 0.1f)));
    PersonMasker::Mask full{1, 40, 40, std::vector<std::uint8_t>(1600, 255)};
    EXPECT_FLOAT_EQ(CollageEffect::cut(full, depth, 0.1f), 0.4f);
}

// The squares are drawn from a hand-made cell texture: one huge square in cell 0 and a
// small one in cell 1, with different pictures.
class CollageTilesTest : public CollageEffectTest {
protected:
    // Where the small square's blue picture lies.
    enum class Blue { stillInSlot0, stillInSlot1, clipInSlot0 };

    static std::shared_ptr<const CollageImages::Layers> layers(int side, std::vector<Rgba> colours) {
        std::vector<std::uint8_t> bytes;
        for (const Rgba& c : colours)
            for (int i = 0; i < side * side; ++i) bytes.insert(bytes.end(), c.begin(), c.end());
        return std::make_shared<const CollageImages::Layers>(CollageImages::Layers{side, bytes});
    }

    PixelBufferRef draw(CollageSettings s, bool withSet, Blue blue = Blue::stillInSlot0) {
        const int W = 64;
        const int H = 36;
        Texture chosen(2, 1, TextureFormat::rgba32f);
        const float cells[8] = {6, 6, 0, 0, 0.6f, 0.6f, 0, 0};
        glBindTexture(GL_TEXTURE_2D, chosen.name());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_RGBA, GL_FLOAT, cells);
        Texture tiles(W, H, TextureFormat::rgba8);

        // Pictures by cell: the index is a hash of the cell; choose a count where they differ.
        std::uint32_t n = 2;
        while (pcg3d(0, 0, 977)[0] % n == pcg3d(1, 0, 977)[0] % n) ++n;
        const Rgba kRed{255, 0, 0, 255};
        const Rgba kBlue{0, 0, 255, 255};
        const Rgba kClear{0, 0, 0, 0};
        auto first = std::make_shared<CollageImages::Source>();
        first->stills =
            layers(256, blue == Blue::stillInSlot0 ? std::vector{kRed, kBlue} : std::vector{kRed});
        // A clip of two frames, both blue.
        first->frames =
            layers(128, blue == Blue::clipInSlot0 ? std::vector{kClear, kBlue, kBlue} : std::vector{kClear});
        auto second = std::make_shared<CollageImages::Source>();
        second->stills = layers(256, {kBlue});
        second->frames = layers(128, {kClear});
        CollageImages::Set set;
        set.sets = {first, second};
        set.table.assign(n, CollageImages::Entry{0, 0, 1, 0});
        CollageImages::Entry& small = set.table[pcg3d(1, 0, 977)[0] % n];
        small = blue == Blue::stillInSlot0   ? CollageImages::Entry{0, 1, 1, 0}
                : blue == Blue::stillInSlot1 ? CollageImages::Entry{2, 0, 1, 0}
                                             : CollageImages::Entry{1, 1, 2, 15000};
        first->entries = {{0, 0, 1, 0}};
        if (blue == Blue::clipInSlot0) first->entries.push_back({1, 1, 2, 15000});
        second->entries = {{0, 0, 1, 0}};
        set.key = "test" + std::to_string(n) + "-" + std::to_string(static_cast<int>(blue));

        CollageEffect effect(*masker, *images, {});
        effect.drawTiles(*engine, 0.5f, 0, tiles, chosen, 2, 1, withSet ? std::optional(set) : std::nullopt,
                         s, 1.0);
        PixelBufferRef out = PixelBuffer::create(W, H);
        glBindTexture(GL_TEXTURE_2D, tiles.name());
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(out->bytesPerRow() / 4));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        return out;
    }
};

TEST_F(CollageTilesTest, LargerSquaresLieOnTopUnlessInstancesOrderThem) {
    for (Blue blue : {Blue::stillInSlot0, Blue::stillInSlot1, Blue::clipInSlot0}) {
        SCOPED_TRACE(static_cast<int>(blue));
        CollageSettings s;
        const PixelBufferRef large = draw(s, true, blue);
        EXPECT_EQ(count(*large, kWhole, red), 64 * 36);
        s.order = CollageSettings::Order::instances;
        const PixelBufferRef instances = draw(s, true, blue);
        // The small square comes later and covers part of the large one.
        const int small = count(*instances, kWhole, isBlue);
        EXPECT_GT(small, 100);
        EXPECT_EQ(small + count(*instances, kWhole, red), 64 * 36);
    }
}

// An animated sticker's frames follow one another in order and at their pace where the
// kernels' clock restarts (every 4 096 s): three frames at 10 a second, looked at 60 times a
// second across the restart.
TEST_F(CollageTilesTest, ClipFramesRunOnInStepHoweverLongTheRun) {
    const int W = 64;
    const int H = 36;
    Texture chosen(1, 1, TextureFormat::rgba32f);
    const float cell[4] = {6, 6, 0, 0};
    glBindTexture(GL_TEXTURE_2D, chosen.name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, cell);
    Texture tiles(W, H, TextureFormat::rgba8);
    const std::vector<Rgba> colours{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    auto source = std::make_shared<CollageImages::Source>();
    source->stills = layers(256, {Rgba{0, 0, 0, 0}});
    source->frames = layers(128, colours);
    source->entries = {{1, 0, 3, 10000}};
    CollageImages::Set set;
    set.sets = {source};
    set.table = {{1, 0, 3, 10000}};
    set.key = "clip";
    CollageEffect effect(*masker, *images, {});
    PixelBufferRef out = PixelBuffer::create(W, H);
    const auto shown = [&](double time) {
        effect.drawTiles(*engine, time, 0, tiles, chosen, 1, 1, set, CollageSettings{}, 1.0);
        glBindTexture(GL_TEXTURE_2D, tiles.name());
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(out->bytesPerRow() / 4));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        const auto found = std::find(colours.begin(), colours.end(), at(*out, W / 2, H / 2));
        return found == colours.end() ? -1 : static_cast<int>(found - colours.begin());
    };
    for (const double restart : {4096.0, 3 * 4096.0, 1e6}) {
        SCOPED_TRACE(restart);
        std::vector<int> runs{1};
        int last = shown(restart - 0.5);
        ASSERT_NE(last, -1);
        for (int i = 1; i <= 60; ++i) {
            const int now = shown(restart - 0.5 + i / 60.0);
            if (now == last) {
                ++runs.back();
                continue;
            }
            EXPECT_EQ(now, (last + 1) % 3) << "the next frame, at " << i;
            runs.push_back(1);
            last = now;
        }
        ASSERT_GE(runs.size(), 9u);
        for (std::size_t k = 1; k + 1 < runs.size(); ++k) EXPECT_NEAR(runs[k], 6, 1) << "run " << k;
    }
}

TEST_F(CollageTilesTest, TheSquaresViewDrawsWhiteSquaresEvenWithoutPictures) {
    CollageSettings s;
    EXPECT_EQ(count(*draw(s, false), kWhole, [](const Rgba& c) { return c[3] != 0; }), 0);
    s.view = CollageSettings::View::squares;
    EXPECT_EQ(count(*draw(s, false), kWhole,
                    [](const Rgba& c) {
                        return c == Rgba{255, 255, 255, 255};
                    }),
              64 * 36);
}

}  // namespace
}  // namespace orvane
