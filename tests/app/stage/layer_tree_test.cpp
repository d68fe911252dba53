#include "platform/layers/layer_tree.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "stage_window_fakes.h"

namespace orvane {
namespace {

// Pixels are read in picture coordinates (y down); layers are placed with y up.
QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y); }

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

TEST(LayerTree, DrawsBackgroundContentsRectAndFlipsYUp) {
    testing::stageApplication();
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, 40, 40));
    auto child = Layer::make();
    child->setFrame(Rect(0, 0, 20, 10));  // bottom-left corner of the root
    child->setBackgroundColor(Qt::red);
    root->addSublayer(child);
    // A picture whose top half is green and bottom half blue; the contents rectangle with
    // its origin at the bottom-left picks the bottom (blue) half.
    QImage pic = solid(10, 10, Qt::green);
    {
        QPainter p(&pic);
        p.fillRect(0, 5, 10, 5, Qt::blue);
    }
    auto shown = Layer::make();
    shown->setFrame(Rect(20, 20, 20, 20));
    shown->setContents(pic);
    shown->setContentsRect(Rect(0, 0, 1, 0.5));
    root->addSublayer(shown);

    const QImage img = LayerRenderer::renderImage(*root, 40, 40);
    EXPECT_EQ(at(img, 5, 35), QColor(Qt::red).rgb());
    EXPECT_EQ(qAlpha(at(img, 5, 5)), 0);
    EXPECT_EQ(at(img, 30, 10), QColor(Qt::blue).rgb());
}

TEST(LayerTree, NineSliceKeepsCapsAndStretchesTheCentre) {
    testing::stageApplication();
    // A 9 × 9 picture: a 4-pixel red frame around one white centre pixel.
    QImage pic = solid(9, 9, Qt::red);
    pic.setPixel(4, 4, QColor(Qt::white).rgb());
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, 60, 40));
    auto l = Layer::make();
    l->setFrame(Rect(0, 0, 60, 40));
    l->setContents(pic);
    l->setContentsCenter(Rect(4.0 / 9, 4.0 / 9, 1.0 / 9, 1.0 / 9));
    l->setMagnificationFilter(ContentsFilter::nearest);
    root->addSublayer(l);
    const QImage img = LayerRenderer::renderImage(*root, 60, 40);
    EXPECT_EQ(at(img, 2, 2), QColor(Qt::red).rgb()) << "cap";
    EXPECT_EQ(at(img, 57, 37), QColor(Qt::red).rgb()) << "cap";
    EXPECT_EQ(at(img, 5, 20), QColor(Qt::white).rgb()) << "centre starts right after the 4-pixel cap";
    EXPECT_EQ(at(img, 30, 20), QColor(Qt::white).rgb());
    EXPECT_EQ(at(img, 54, 20), QColor(Qt::white).rgb());
    EXPECT_EQ(at(img, 57, 20), QColor(Qt::red).rgb());

    // Smaller than its caps: they shrink together and no centre shows.
    l->setFrame(Rect(0, 0, 4, 4));
    const QImage small = LayerRenderer::renderImage(*root, 60, 40);
    EXPECT_EQ(at(small, 1, 38), QColor(Qt::red).rgb());
    EXPECT_EQ(at(small, 2, 37), QColor(Qt::red).rgb());
}

TEST(LayerTree, CornerRadiusRoundsOnlyTheMaskedCorners) {
    testing::stageApplication();
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, 40, 40));
    auto l = Layer::make();
    l->setFrame(Rect(0, 0, 40, 40));
    l->setBackgroundColor(Qt::white);
    l->setCornerRadius(12);
    l->setMaskedCorners(kMinXMinYCorner | kMaxXMinYCorner);  // the bottom two
    root->addSublayer(l);
    QImage img = LayerRenderer::renderImage(*root, 40, 40);
    EXPECT_EQ(qAlpha(at(img, 0, 39)), 0) << "bottom-left corner cut";
    EXPECT_EQ(qAlpha(at(img, 39, 39)), 0) << "bottom-right corner cut";
    EXPECT_EQ(qAlpha(at(img, 0, 0)), 255) << "top corners stay square";
    EXPECT_EQ(qAlpha(at(img, 20, 39)), 255);
    EXPECT_EQ(qAlpha(at(img, 6, 33)), 255) << "inside the arc";

    // Clipping a picture to the rounded shape.
    auto pic = Layer::make();
    pic->setFrame(Rect(0, 0, 40, 40));
    pic->setContents(solid(8, 8, Qt::blue));
    pic->setCornerRadius(12);
    pic->setMasksToBounds(true);
    l->setHidden(true);
    root->addSublayer(pic);
    img = LayerRenderer::renderImage(*root, 40, 40);
    EXPECT_EQ(qAlpha(at(img, 0, 0)), 0);
    EXPECT_EQ(qAlpha(at(img, 39, 39)), 0);
    EXPECT_EQ(at(img, 20, 20), QColor(Qt::blue).rgb());
    EXPECT_EQ(at(img, 20, 0), QColor(Qt::blue).rgb());

    // The border follows the rounded edge and lies inside the bounds.
    pic->setHidden(true);
    l->setHidden(false);
    l->setBackgroundColor(QColor());
    l->setBorderWidth(2);
    l->setBorderColor(Qt::green);
    img = LayerRenderer::renderImage(*root, 40, 40);
    EXPECT_EQ(at(img, 0, 0), QColor(Qt::green).rgb());
    EXPECT_EQ(at(img, 20, 39), QColor(Qt::green).rgb());
    EXPECT_EQ(qAlpha(at(img, 20, 20)), 0);
    EXPECT_EQ(qAlpha(at(img, 0, 39)), 0);
}

TEST(LayerTree, MaskAlphaMultipliesTheLayer) {
    testing::stageApplication();
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, 40, 20));
    auto l = Layer::make();
    l->setFrame(Rect(0, 0, 40, 20));
    l->setBackgroundColor(Qt::red);
    auto mask = Layer::make();
    mask->setFrame(Rect(0, 0, 40, 20));
    auto piece = Layer::make();
    piece->setFrame(Rect(20, 0, 20, 20));  // right half opaque
    piece->setBackgroundColor(Qt::white);
    mask->addSublayer(piece);
    auto half = Layer::make();
    half->setFrame(Rect(0, 0, 10, 20));  // left quarter at half alpha
    half->setBackgroundColor(QColor(255, 255, 255, 128));
    mask->addSublayer(half);
    l->setMask(mask);
    root->addSublayer(l);
    const QImage img = LayerRenderer::renderImage(*root, 40, 20);
    EXPECT_EQ(qAlpha(at(img, 15, 10)), 0);
    EXPECT_EQ(at(img, 30, 10), QColor(Qt::red).rgb());
    EXPECT_NEAR(qAlpha(at(img, 5, 10)), 128, 2);
}

TEST(LayerTree, GroupOpacityFadesTheGroupAsOnePicture) {
    testing::stageApplication();
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, 20, 20));
    auto group = Layer::make();
    group->setFrame(Rect(0, 0, 20, 20));
    group->setBackgroundColor(Qt::red);
    auto top = Layer::make();
    top->setFrame(Rect(0, 0, 20, 20));
    top->setBackgroundColor(Qt::blue);
    group->addSublayer(top);
    group->setOpacity(0.5);
    root->addSublayer(group);

    QImage img = LayerRenderer::renderImage(*root, 20, 20);
    // As one picture: only the blue on top shows, at half alpha.
    EXPECT_NEAR(qAlpha(at(img, 10, 10)), 128, 2);
    EXPECT_LE(qRed(at(img, 10, 10)), 2);

    group->setAllowsGroupOpacity(false);
    img = LayerRenderer::renderImage(*root, 20, 20);
    // Each part faded alone: the red shows through the blue and the alpha adds up.
    EXPECT_NEAR(qAlpha(at(img, 10, 10)), 191, 3);
    EXPECT_GT(qRed(at(img, 10, 10)), 50);
}

TEST(LayerTree, BandedDrawingMatchesOneDraw) {
    testing::stageApplication();
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, 200, 300));
    for (int i = 0; i < 12; ++i) {
        auto l = Layer::make();
        l->setFrame(Rect(10 + i * 13, 7 + i * 21, 60, 90));
        l->setBackgroundColor(QColor::fromHsv(i * 30, 200, 200, 200));
        l->setCornerRadius(9);
        l->setBorderWidth(1);
        l->setBorderColor(Qt::white);
        root->addSublayer(l);
    }
    const QImage one = LayerRenderer::renderImage(*root, 200, 300);
    QImage banded(200, 300, QImage::Format_ARGB32_Premultiplied);
    banded.fill(Qt::transparent);
    LayerRenderer::renderBanded(banded, *root, 1, 0, 3);
    EXPECT_EQ(one, banded);
}

// A tree whose bands paint with a painter too: a turned layer and a faded group.
LayerRef bandPaintingTree(double width, double height) {
    auto root = Layer::make();
    root->setFrame(Rect(0, 0, width, height));
    for (int i = 0; i < 8; ++i) {
        auto l = Layer::make();
        l->setFrame(Rect(8 + i * 9, 10 + i * height / 9, width / 2, height / 6));
        l->setBackgroundColor(QColor::fromHsv(i * 40, 220, 220, 230));
        l->setCornerRadius(7);
        if (i % 3 == 0) l->setTransform(QTransform().rotate(11 + i));
        if (i % 3 == 1) {
            l->setOpacity(0.6);
            auto inner = Layer::make();
            inner->setFrame(Rect(4, 4, width / 4, height / 12));
            inner->setBackgroundColor(Qt::white);
            l->addSublayer(inner);
        }
        root->addSublayer(l);
    }
    return root;
}

// Fresh targets of both drawing paths and of many sizes (as when screens change), drawn at
// once by eight threads over and over: each comes out as when drawn alone, and no drawing
// uses pictures of another target.
TEST(LayerTree, ManyTargetsDrawnAtOnceOnManyThreads) {
    testing::stageApplication();
    const int h = 640;
    const LayerRef root = bandPaintingTree(160, h);
    const QImage::Format formats[] = {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32};
    constexpr int kWidths = 12;
    auto width = [](int k) { return 120 + 8 * k; };
    std::vector<QImage> alone;  // by width, then format
    for (int k = 0; k < kWidths; ++k)
        for (QImage::Format f : formats) {
            QImage t(width(k), h, f);
            LayerRenderer::renderBanded(t, *root, 1, 0, 1, true);
            alone.push_back(t);
        }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                const int k = (t * 5 + i) % kWidths, f = (t + i) % 2;
                QImage target(width(k), h, formats[f]);
                LayerRenderer::renderBanded(target, *root, 1, 0, 4, true);
                if (target != alone[static_cast<std::size_t>(2 * k + f)]) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// One target drawn again and again by eight band threads: bands that replay the same recorded
// drawing at the same moment each draw it as if alone.
TEST(LayerTree, BandsReplayOneRecordedDrawingAtOnce) {
    testing::stageApplication();
    const LayerRef root = bandPaintingTree(160, 640);
    QImage alone(160, 640, QImage::Format_ARGB32_Premultiplied);
    LayerRenderer::renderBanded(alone, *root, 1, 0, 1, true);
    int wrong = 0;
    for (int i = 0; i < 1200; ++i) {
        QImage target(160, 640, QImage::Format_ARGB32_Premultiplied);
        LayerRenderer::renderBanded(target, *root, 1, 0, 8, true);
        wrong += target != alone;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(LayerTree, SublayerOrderAndMoves) {
    auto a = Layer::make(), b = Layer::make(), c = Layer::make(), d = Layer::make();
    a->addSublayer(b);
    a->addSublayer(c);
    a->addSublayer(b);  // again: moves to the top
    ASSERT_EQ(a->sublayers().size(), 2u);
    EXPECT_EQ(a->sublayers().back(), b);
    d->addSublayer(b);  // elsewhere: leaves a
    EXPECT_EQ(a->sublayers().size(), 1u);
    EXPECT_EQ(b->superlayer(), d.get());
    b->removeFromSuperlayer();
    EXPECT_EQ(b->superlayer(), nullptr);
    EXPECT_TRUE(d->sublayers().empty());
}

struct CountingHost : LayerHost {
    int changes = 0;
    void layerTreeChanged() override { ++changes; }
};

TEST(LayerTree, TransactionsTellTheHostOnce) {
    CountingHost host;
    auto root = Layer::make();
    root->setHost(&host);
    auto child = Layer::make();
    root->addSublayer(child);
    EXPECT_EQ(host.changes, 1);
    child->setOpacity(0.5);
    child->setOpacity(0.5);  // unchanged: nothing
    EXPECT_EQ(host.changes, 2);
    {
        LayerTransaction outer;
        {
            LayerTransaction inner;
            child->setFrame(Rect(1, 2, 3, 4));
            child->setHidden(true);
        }
        root->setBackgroundColor(Qt::red);
        EXPECT_EQ(host.changes, 2);
    }
    EXPECT_EQ(host.changes, 3);
    root->setHost(nullptr);
}

TEST(LayerTiming, BezierCurvesAndSprings) {
    const TimingCurve linear = TimingCurve::linear();
    EXPECT_NEAR(linear.value(0.3), 0.3, 1e-6);
    const TimingCurve ease = TimingCurve::easeInOut();
    EXPECT_NEAR(ease.value(0.5), 0.5, 1e-4);  // symmetric curve
    EXPECT_LT(ease.value(0.2), 0.2);
    EXPECT_GT(ease.value(0.8), 0.8);
    EXPECT_EQ(ease.value(-1), 0);
    EXPECT_EQ(ease.value(2), 1);
    const TimingCurve flight{0.42, 0, 0.18, 1};
    double last = 0;
    for (double t = 0; t <= 1.0001; t += 0.05) {
        const double v = flight.value(t);
        EXPECT_GE(v, last - 1e-9) << t;
        last = v;
    }

    const SpringTiming under{1, 100, 10, 0};  // under-damped: overshoots
    const SpringTiming critical{1, 100, 20, 0};
    double peak = 0;
    for (double t = 0; t < 2; t += 0.01) peak = std::max(peak, under.value(t));
    EXPECT_GT(peak, 1.01);
    for (double t = 0; t < 2; t += 0.01) EXPECT_LE(critical.value(t), 1 + 1e-9);
    EXPECT_NEAR(under.value(under.settlingDuration()), 1, 0.002);
    EXPECT_GT(under.settlingDuration(), 0.3);
    EXPECT_EQ((SpringTiming{0, 0, 0, 0}.value(0.5)), 1);  // degenerate springs land at once
}

TEST(LayerTiming, AnimationsShowPresentationValuesAndEnd) {
    auto l = Layer::make();
    l->setOpacity(1);
    l->setFrame(Rect(0, 0, 10, 10));
    LayerAnimation fade;
    fade.property = AnimatedProperty::opacity;
    fade.from = 0.0;
    fade.to = 1.0;
    fade.beginTime = 10;
    fade.duration = 2;
    l->addAnimation("fade", fade);
    LayerAnimation move;
    move.property = AnimatedProperty::frame;
    move.from = Rect(0, 0, 10, 10);
    move.to = Rect(100, 0, 10, 10);
    move.beginTime = 10;
    move.duration = 1;
    move.fillsForward = true;
    l->addAnimation("move", move);

    EXPECT_EQ(l->presentation(9).opacity, 1) << "before its begin the model shows";
    EXPECT_NEAR(l->presentation(11).opacity, 0.5, 1e-9);
    EXPECT_NEAR(l->presentation(10.5).frame.minX(), 50, 1e-9);
    EXPECT_EQ(l->presentation(20).frame.minX(), 100) << "fills forward";
    EXPECT_TRUE(l->settleAnimations(11));
    EXPECT_FALSE(l->settleAnimations(13));
    EXPECT_EQ(l->animation("fade"), nullptr);
    EXPECT_NE(l->animation("move"), nullptr);
}

// Without a compositing manager a window keeps only its solid pixels, shown in their own
// colour: a soft shadow and faint corners go, a half-translucent plate stays opaque.
TEST(LayerTree, KeepSolidCutsToSolidPixelsAndMakesThemOpaque) {
    QImage picture(12, 6, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // Rows 1-3: a plate at columns 2-7 (opaque red, with a half-translucent blue column 7);
    // row 4: a faint shadow under it; corners (2, 1) and (7, 1) faint.
    for (int y = 1; y <= 3; ++y)
        for (int x = 2; x <= 6; ++x) picture.setPixel(x, y, qRgba(200, 0, 0, 255));
    for (int y = 1; y <= 3; ++y) picture.setPixel(7, y, qPremultiply(qRgba(0, 0, 200, 128)));
    for (int x = 2; x <= 7; ++x) picture.setPixel(x, 4, qPremultiply(qRgba(0, 0, 0, 40)));
    picture.setPixel(2, 1, qPremultiply(qRgba(200, 0, 0, 30)));
    picture.setPixel(7, 1, qPremultiply(qRgba(0, 0, 200, 30)));
    // Elsewhere, outside the area asked about, a solid pixel that stays out of the cut.
    picture.setPixel(11, 0, qRgba(0, 255, 0, 255));

    const std::vector<QRect> rects = keepSolid(picture, QRect(0, 0, 10, 6), 64);
    QImage kept(picture.size(), QImage::Format_Mono);
    kept.fill(0);
    for (const QRect& r : rects)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                EXPECT_EQ(kept.pixelIndex(x, y), 0) << "rectangles do not overlap";
                kept.setPixel(x, y, 1);
            }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool plate = y >= 1 && y <= 3 && x >= 2 && x <= 7 && !(y == 1 && (x == 2 || x == 7));
            EXPECT_EQ(kept.pixelIndex(x, y), plate ? 1 : 0) << x << ", " << y;
        }
    EXPECT_LE(rects.size(), 3u) << "rows with the same runs join";
    const QRgb blue = picture.pixel(7, 2);
    EXPECT_EQ(qAlpha(blue), 255);
    EXPECT_NEAR(qBlue(blue), 200, 2) << "translucent blue shown in its own colour";
    EXPECT_EQ(picture.pixel(4, 2), qRgba(200, 0, 0, 255));
    EXPECT_TRUE(keepSolid(picture, QRect(20, 20, 5, 5), 64).empty()) << "an area off the picture";
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A 40 × 30 widget filled by one layer.
struct OneLayerWidget {
    OneLayerWidget() {
        widget.resize(40, 30);
        layer->setFrame(Rect(0, 0, 40, 30));
        widget.rootLayer()->addSublayer(layer);
    }
    // The application comes first: a widget needs it.
    LayerWidget widget{(testing::stageApplication(), nullptr)};
    LayerRef layer = Layer::make();
};

// A take keeps the widget's last picture while the widget draws on: the kept one is neither
// drawn into nor copied, and the widget draws its next pictures elsewhere until it is let go.
TEST(LayerTree, AWidgetsKeptPictureStaysAsItWasWhileTheWidgetDrawsOn) {
    OneLayerWidget one;
    auto& [widget, layer] = one;
    layer->setBackgroundColor(QColor(200, 0, 0));
    widget.grab();
    QImage kept = widget.picture();
    const uchar* keptPixels = kept.constBits();

    for (const QColor colour : {QColor(0, 0, 200), QColor(0, 200, 0)}) {
        layer->setBackgroundColor(colour);
        widget.grab();
        EXPECT_EQ(widget.picture().pixelColor(20, 15), colour);
        EXPECT_NE(widget.picture().constBits(), keptPixels);
    }
    EXPECT_EQ(kept.constBits(), keptPixels);
    EXPECT_EQ(kept.pixelColor(20, 15), QColor(200, 0, 0));

    // Let go, it draws into one picture again.
    kept = QImage();
    widget.grab();
    const uchar* first = widget.picture().constBits();
    widget.grab();
    widget.grab();
    EXPECT_EQ(widget.picture().constBits(), first);
}

// A take holds a few pictures at once and lets each go a little later: the widget draws into a
// picture let go again rather than into a new one each time, and never into one still held.
TEST(LayerTree, AWidgetDrawsIntoPicturesATakeLetGo) {
    OneLayerWidget one;
    auto& [widget, layer] = one;
    const std::vector<QColor> colours{QColor(200, 0, 0), QColor(0, 0, 200), QColor(0, 200, 0)};
    std::deque<QImage> held;
    // A picture's own number (the high half of its cache key) is new with each new picture.
    std::set<qint64> made;
    for (int i = 0; i < 24; ++i) {
        layer->setBackgroundColor(colours[static_cast<std::size_t>(i) % colours.size()]);
        widget.grab();
        for (const QImage& kept : held) ASSERT_NE(widget.picture().constBits(), kept.constBits());
        held.push_back(widget.picture());
        made.insert(held.back().cacheKey() >> 32);
        if (held.size() > 2) held.pop_front();
    }
    for (std::size_t k = 0; k < held.size(); ++k) {
        const QColor drawn = colours[(24 - held.size() + k) % colours.size()];
        EXPECT_EQ(held[k].pixelColor(20, 15), drawn) << "a held picture stays as it was drawn";
    }
    EXPECT_LE(made.size(), 4u) << "pictures let go are drawn into again";
}

}  // namespace
}  // namespace orvane
