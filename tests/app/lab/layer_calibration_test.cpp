/*
 * Checks that the look of a layer can be worked out from photographs of its panels. The scenes
 * paint synthetic photographs from a known tint, grey, bar and shadow, and derive() must give
 * those numbers back within the rounding of 8-bit colour. Further cases take inputs away or make
 * them plain to find where a result is still given. The last test drives the whole run through
 * replaced services and an event loop, then looks at the files it leaves behind.
 */
#include "app/lab/layer_calibration.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/app/stage/stage_window_fakes.h"

namespace orvane {
namespace {

using Bitmap = LayerCalibration::Bitmap;

// A desktop picture whose colour follows the x of a rectangle's left edge.
class SlopeMap final : public WallpaperColors {
public:
    explicit SlopeMap(bool plain) : plain_(plain) {}
    // Only the left edge matters, so panels in one column share a backdrop while columns differ.
    // For example x = 1620 gives 1620 − 6 × 255 = 90, hence {90, 165, 45}. The plain variant gives
    // the same colour everywhere and so leaves no slope to fit.
    std::array<double, 3> average(const Rect& r) const override {
        if (plain_) return {90, 90, 90};
        const double v = std::fmod(r.minX(), 255);
        return {v, 255 - v, v / 2};
    }

private:
    bool plain_;
};

Bitmap opaqueShot(int w, int h, QColor fill) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return Bitmap::of(img);
}

// Holds the inputs together with the values they were painted from. The constructor uses up tint
// and gray, so changing them later doesn't alter the grid photographs; bar is read by makeBig()
// and must be set before that call.
struct Scene {
    LayerCalibration::Inputs in;
    double tint = 0.2;
    std::array<double, 3> gray{40, 44, 48};
    double bar = 40;  // title-bar luminance of the big panel

    explicit Scene(bool plain = false) {
        in.scale = 1;
        in.screen = Rect(0, 0, 1920, 1080);
        in.wallpaper = std::make_shared<SlopeMap>(plain);
        in.base = LayerShape::macOS26();
        for (const Rect& f : LayerCalibration::gridFrames(in.screen)) {
            // Grid frames count y from the bottom of the screen, the photographed rectangles from
            // the top. The first frame, at y = 40 and 180 high, becomes 1080 − 220 = 860.
            const Rect r(f.minX(), 1080 - f.maxY(), f.width(), f.height());
            in.grid.push_back(r);
            // The wallpaper is asked in bottom-up coordinates, so y is turned back: 1080 − 860 −
            // 180 = 40.
            const auto g =
                in.wallpaper->average(Rect(r.minX(), 1080 - r.minY() - r.height(), r.width(), r.height()));
            QColor c;
            // Each channel is tint × backdrop + (1 − tint) × gray, the mixture derive() has to
            // undo. At x = 40 the green backdrop is 215, giving 0.2 × 215 + 0.8 × 44 = 78.2.
            c.setRgbF(float((tint * g[0] + (1 - tint) * gray[0]) / 255),
                      float((tint * g[1] + (1 - tint) * gray[1]) / 255),
                      float((tint * g[2] + (1 - tint) * gray[2]) / 255));
            in.gridShots.push_back(opaqueShot(260, 180, c));
        }
    }

    // Builds the big panel twice: without shadow for the title-bar contrasts, and with shadow for
    // the rim and the insets. Call it before derive(), since the constructor fills in only the
    // grid.
    void makeBig() {
        QImage n(480, 360, QImage::Format_ARGB32_Premultiplied);
        n.fill(QColor(int(bar), int(bar), int(bar)));
        n.setPixelColor(14, 14, QColor(100, 100, 100));   // the first light
        n.setPixelColor(200, 12, QColor(160, 160, 160));  // the brightest title pixel
        in.bigNoShadowRaw = Bitmap::of(n);
        // With shadow: 60 transparent-ish pixels around an opaque body with a rim.
        QImage b(600, 480, QImage::Format_ARGB32_Premultiplied);
        b.fill(Qt::transparent);
        QPainter p(&b);
        // This fill at alpha 60 is the shadow, and the opaque body painted over it sets the
        // insets: 50 above, 60 left, 480 − 410 = 70 below and 600 − 540 = 60 right.
        p.fillRect(QRect(10, 5, 580, 465), QColor(0, 0, 0, 60));
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(60, 50, 480, 360), QColor(30, 30, 30));
        // A single brighter column at the body's left edge is the rim, expected back as 77 / 255.
        p.fillRect(QRect(60, 50, 1, 360), QColor(77, 77, 77));
        p.end();
        in.big = Bitmap::of(b);
        in.bigRaw = Bitmap::of(b);
    }
};

TEST(LayerCalibrationDerive, FitsGreyTintContrastsAndShadow) {
    testing::stageApplication();
    Scene scene;
    scene.makeBig();
    const auto d = LayerCalibration::derive(scene.in);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->look.tint, 0.2, 0.01);
    EXPECT_NEAR(d->look.gray[0], 40, 1.5);
    EXPECT_NEAR(d->look.gray[2], 48, 1.5);
    EXPECT_EQ(d->look.ink, 1) << "a dark bar";
    // With light ink the contrast is the share of the way from the bar to white: 255 − 40 = 215 is
    // the whole way, and the light at 100 has gone 60 of it, about 0.28.
    EXPECT_NEAR(d->look.lightsAlpha, (100 - 40) / 215.0, 1e-9);
    EXPECT_NEAR(d->look.titleAlpha, (160 - 40) / 215.0, 1e-9);
    EXPECT_NEAR(d->look.rimAlpha, 77 / 255.0, 1e-9);
    EXPECT_EQ(d->look.shadowInsets, (std::array<double, 4>{50, 60, 70, 60}));
    const int n = 52;  // corner radius 12 + 40 at scale 1
    // The nine-part image keeps the margins and corners and shrinks the middle to one pixel: 60 +
    // 52 + 1 + 52 + 60 = 225 wide, and also 225 high.
    EXPECT_EQ(d->shadow.width(), 60 + n + 1 + n + 60);
    EXPECT_EQ(d->shadow.height(), 50 + n + 1 + n + 70);
    EXPECT_EQ(d->look.shadowCenter[0], double(60 + n) / d->shadow.width());
    // The vertical centre is measured from the bottom, so it starts with the lower inset: (52 +
    // 70) / 225. The horizontal one starts from the left: 112 / 225.
    EXPECT_EQ(d->look.shadowCenter[1], double(n + 70) / d->shadow.height());
    EXPECT_EQ(qAlpha(d->shadow.pixel(d->shadow.width() / 2, d->shadow.height() / 2)), 0) << "body cut out";
    EXPECT_EQ(qAlpha(d->shadow.pixel(20, 20)), 60);
    EXPECT_EQ(d->look.shape, LayerShape::macOS26());
    EXPECT_FALSE(d->look.encode().contains("macOS"))
        << "a look is keyed by its folder, not by another system";
    // rfind with position 0 can match only at the start, so this tests a prefix. The digits after
    // the point are left open because the tint is fitted, not exact.
    EXPECT_EQ(LayerCalibration::summary(d->look).rfind("layer calibration: tint 0.", 0), 0u);
}

TEST(LayerCalibrationDerive, EdgeCases) {
    testing::stageApplication();
    {
        Scene plain(true);
        plain.makeBig();
        const auto d = LayerCalibration::derive(plain.in);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->look.tint, 0) << "one plain colour behind every panel";
        // With no slope to fit, the whole panel colour goes into the grey: 18 + 35.2 = 53.2 for
        // green.
        EXPECT_NEAR(d->look.gray[1], 0.2 * 90 + 0.8 * 44, 1);
    }
    {
        Scene few;
        few.makeBig();
        // Emptied photographs keep their slots, so the first four still line up with their frames.
        // Emptying one more below leaves three, which gives no result.
        for (std::size_t k = 4; k < few.in.gridShots.size(); ++k) few.in.gridShots[k].reset();
        EXPECT_TRUE(LayerCalibration::derive(few.in)) << "four readable photographs are enough";
        few.in.gridShots[3].reset();
        EXPECT_FALSE(LayerCalibration::derive(few.in));
    }
    {
        Scene light;
        // Must come before makeBig(), which paints the bar from it.
        light.bar = 128;
        light.makeBig();
        const auto d = LayerCalibration::derive(light.in);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->look.ink, 0) << "128 counts as light";
        // Dark ink turns the search to the darkest title pixel. The 160 is brighter than the bar,
        // and a result of 0 means the light of 100 at (14, 14) isn't taken for title text.
        EXPECT_NEAR(d->look.titleAlpha, 0, 1e-9) << "the darkest title pixel is the bar itself";
    }
    {
        Scene none;
        none.makeBig();
        none.in.wallpaper = nullptr;
        EXPECT_FALSE(LayerCalibration::derive(none.in)) << "no desktop picture, no look";
        Scene noBody;
        noBody.makeBig();
        QImage clear(600, 480, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        // Only the picture with shadow loses its body; bigRaw still has one, so the body must be
        // looked for in big.
        noBody.in.big = Bitmap::of(clear);
        EXPECT_FALSE(LayerCalibration::derive(noBody.in));
    }
}

TEST(LayerCalibrationDerive, GridAndTexts) {
    const auto grid = LayerCalibration::gridFrames(Rect(0, 0, 1920, 1080));
    // Seven frames in a row and five rows, running along x first. The last frame ends at 1620 +
    // 260 = 1880, which leaves 40 at the right, and at 820 + 180 = 1000, which leaves 80 at the
    // top.
    ASSERT_EQ(grid.size(), 35u);
    EXPECT_EQ(grid[0], Rect(40, 40, 260, 180));
    EXPECT_EQ(grid[6], Rect(40 + 1580, 40, 260, 180));
    EXPECT_EQ(grid[34], Rect(1620, 40 + 780, 260, 180)) << "80 points free at the top";
    LayerLook look;
    look.tint = 0;
    look.gray = {12, 0.5, 3};
    look.shadowInsets = {1, 2, 3, 4};
    // The lights, title and rim values aren't set above, so this also pins the defaults of
    // LayerLook. Whole numbers keep one decimal, as in 12.0.
    EXPECT_EQ(LayerCalibration::summary(look),
              "layer calibration: tint 0.0 gray [12.0, 0.5, 3.0] lights 0.153 title 0.26 rim 0.18 shadow "
              "[1.0, 2.0, "
              "3.0, 4.0]");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(LayerCalibrationRun, PhotographsWritesFramesAndTheLook) {
    testing::stageApplication();
    std::random_device rd;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvane-calib-" + std::to_string(rd()));
    LayerCalibration::Services services;
    services.gridDelay = 0;
    services.bigDelay = 0;
    services.cacheFolder = [&](double) { return (folder / "cache").string(); };
    services.wallpaperMap = [](const DeskScreen&) -> WallpaperColorsRef {
        return std::make_shared<SlopeMap>(false);
    };
    // Photographs: grid panels in a colour that follows their place, the big panel opaque.
    services.capture = [](const QRect& r, const std::string& path) {
        // The lower bound of 1 matters because an image with a zero side is null and can't be
        // saved.
        QImage img(std::max(1, r.width()), std::max(1, r.height()), QImage::Format_ARGB32);
        img.fill(QColor(r.x() % 200, 40, 60));
        return img.save(QString::fromStdString(path), "PNG");
    };
    bool finished = false;
    int status = -1;
    // It writes to locals of this test, so the loop below has to keep them alive until the run
    // reports its end.
    services.finish = [&](int code) {
        finished = true;
        status = code;
    };
    LayerCalibration::run({Rect(0, 0, 1920, 1080), 1, "A", std::nullopt}, folder.string(), services);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The run needs this thread's event loop to go on, so events are pumped here instead of just
    // waiting. The deadline turns a run that never finishes into a failed check rather than a
    // hang.
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(status, 0);
    for (const char* name : {"grid0.png", "grid34.png", "big.png", "big-noshadow.png", "frames.json"})
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    std::ifstream in(folder / "frames.json");
    std::stringstream text;
    text << in.rdbuf();
    auto frames = parseJson(text.str());
    ASSERT_TRUE(frames.ok());
    EXPECT_EQ(frames.value().at("grid").size(), 35u);
    EXPECT_EQ(frames.value().at("scale"), 1);
    EXPECT_TRUE(frames.value().contains("big"));
    EXPECT_TRUE(frames.value().contains("titleBar"));
    // An opaque photograph of the big panel has no shadow but still gives a look.
    EXPECT_TRUE(std::filesystem::exists(folder / "cache" / "look.json"));
    EXPECT_TRUE(std::filesystem::exists(folder / "shadow-9slice.png"));
    std::error_code ec;
    // The overload with an error code doesn't throw, so a failed clean-up can't fail the test.
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace orvane
