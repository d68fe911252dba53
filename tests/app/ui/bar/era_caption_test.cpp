#include "app/ui/bar/era_caption.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/bar/era_caption_gallery.h"
#include "app/ui/bar/era_caption_panel.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"

namespace orvane {
namespace {

using ID = DeskStyle::ID;

class EraCaptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::widgetApplication();
        ReducedMotion::setForTesting(false);
        model_ = testing::scratchModel(dir_);
    }
    void TearDown() override { ReducedMotion::setForTesting(std::nullopt); }

    // What the browser does on a step: the direction first, then the era.
    void browse(ID era, bool back) {
        model_->setEraGoingBack(back);
        model_->setEraBrowsed(era);
    }

    // Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
    template <class F>
    static bool until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    QTemporaryDir dir_;
    std::unique_ptr<AppModel> model_;
};

QString outputFolder() {
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    QDir().mkpath(out);
    return out;
}

void expectShift(const CaptionShift& got, const CaptionShift& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-6) << what;
    EXPECT_NEAR(got.blur, want.blur, 1e-6) << what;
    EXPECT_NEAR(got.opacity, want.opacity, 1e-6) << what;
}

void expectBlock(const EraCaption::Block& got, ID era, const CaptionShift& want) {
    EXPECT_EQ(got.era, era);
    expectShift(got.shift, want, DeskStyle::named(era).title);
}

TEST_F(EraCaptionTest, BlocksLeaveAndArriveOnTheSidesOfTheDirection) {
    using R = CaptionRole;
    struct Case {
        R role;
        bool back;
        bool reduced;
        double elapsed;
        CaptionShift want;
    };
    const Case cases[] = {
        // The old era leaves with an ease-in over 0.08 s, to the left going forward.
        {R::outgoing, false, false, 0, {0, 0, 1}},
        {R::outgoing, false, false, 0.04, {-1.5, 0, 0.75}},
        {R::outgoing, false, false, 0.08, {-6, 0, 0}},
        {R::outgoing, true, false, 0.08, {6, 0, 0}},
        // The new one waits 0.09 s, blurred and clear, on the side it comes from.
        {R::incoming, false, false, 0.05, {8, 3, 0}},
        {R::incoming, true, false, 0.09, {-8, 3, 0}},
        {R::incoming, false, false, 3, {0, 0, 1}},
        // Reduced motion: a cross-fade only.
        {R::outgoing, true, true, 0.04, {0, 0, 0.75}},
        {R::incoming, true, true, 0.06, {0, 0, 0}},
        {R::incoming, false, true, 0.06 + 0.075, {0, 0, 0.75}},
        {R::incoming, false, true, 0.21, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        expectShift(captionShift(c.role, c.back, c.reduced, c.elapsed), c.want,
                    "role " + std::to_string(int(c.role)) + " back " + std::to_string(c.back) + " reduced " +
                        std::to_string(c.reduced) + " at " + std::to_string(c.elapsed));
    }
    // On its way in the block slides, sharpens and shows together, and comes to rest.
    const CaptionShift mid = captionShift(R::incoming, false, false, 0.09 + 0.08);
    EXPECT_GT(mid.x, 0.5);
    EXPECT_LT(mid.x, 7.5);
    EXPECT_NEAR(mid.blur, mid.x * 3 / 8, 1e-9);
    EXPECT_NEAR(mid.opacity, 1 - mid.x / 8, 1e-9);
    EXPECT_FALSE(captionShiftDone(R::incoming, false, 0.3));
    EXPECT_TRUE(captionShiftDone(R::incoming, false, 2));
    EXPECT_FALSE(captionShiftDone(R::outgoing, false, 0.07));
    EXPECT_TRUE(captionShiftDone(R::outgoing, false, 0.08));
}

TEST_F(EraCaptionTest, AStepRunsBothBlocksAndTheWayBackFollowsTheCommittedEra) {
    model_->setEraCommitted(ID::office98);
    model_->setEraBrowsed(ID::office98);
    double now = 100;
    EraCaption caption(*model_, nullptr, [&now] { return now; });
    caption.setAttribute(Qt::WA_DontShowOnScreen);
    caption.show();
    EraCaption::Frame f = caption.frame(now);
    ASSERT_EQ(f.blocks.size(), 1u);
    expectBlock(f.blocks[0], ID::office98, {0, 0, 1});
    EXPECT_EQ(f.wayBack, 0);
    EXPECT_EQ(caption.wayBackName(), QStringLiteral("Дискета"));

    const QImage still = renderOffscreen(caption);
    browse(ID::noughties, false);
    f = caption.frame(now + 0.04);
    ASSERT_EQ(f.blocks.size(), 2u);
    expectBlock(f.blocks[0], ID::office98, {-1.5, 0, 0.75});
    expectBlock(f.blocks[1], ID::noughties, {8, 3, 0});
    EXPECT_GT(f.wayBack, 0);
    EXPECT_LT(f.wayBack, 1);
    // On its way in, the new era is drawn shifted and blurred, over no trace of the old one.
    now += 0.16;
    const QImage moving = renderOffscreen(caption);
    EXPECT_TRUE(moving.save(outputFolder() + QStringLiteral("/eras-caption-step.png")));
    EXPECT_NE(moving, still);
    now += 2;
    EXPECT_NE(renderOffscreen(caption), moving);
    f = caption.frame(now);
    ASSERT_EQ(f.blocks.size(), 1u);
    expectBlock(f.blocks[0], ID::noughties, {0, 0, 1});
    EXPECT_EQ(f.wayBack, 1);

    // Back to where browsing began: the mirror image, and the way back fades out.
    browse(ID::office98, true);
    f = caption.frame(now + 0.04);
    ASSERT_EQ(f.blocks.size(), 2u);
    expectBlock(f.blocks[0], ID::noughties, {1.5, 0, 0.75});
    expectBlock(f.blocks[1], ID::office98, {-8, 3, 0});
    f = caption.frame(now + 0.081);
    EXPECT_EQ(f.blocks.size(), 1u);  // the old block is gone after its 0.08 s
    EXPECT_EQ(caption.frame(now + 2).wayBack, 0);

    // Steps faster than the blocks move: every block still leaving is drawn, the newest last.
    now += 2;
    browse(ID::noughties, false);
    now += 0.03;
    browse(ID::glass2007, false);
    f = caption.frame(now + 0.01);
    ASSERT_EQ(f.blocks.size(), 3u);
    EXPECT_EQ(f.blocks[2].era, ID::glass2007);

    // The committed era names the way back.
    now += 2;
    model_->setEraCommitted(ID::today);
    EXPECT_EQ(caption.wayBackName(), QStringLiteral("Мой стол"));
    EXPECT_EQ(caption.frame(now + 2).wayBack, 1);

    // A caption that is not on screen shows each era at rest at once.
    caption.hide();
    browse(ID::office98, true);
    f = caption.frame(now);
    ASSERT_EQ(f.blocks.size(), 1u);
    expectBlock(f.blocks[0], ID::office98, {0, 0, 1});
}

TEST_F(EraCaptionTest, TheCaptionKeepsOneWidthThatHoldsEveryEra) {
    const EraCaptionMetrics m = EraCaptionMetrics::measure();
    for (const DeskStyle& era : DeskStyle::eras()) {
        EXPECT_GE(m.lines.width(),
                  textWidth(kitFont(13.5, KitWeight::semibold), QString::fromStdString(era.title)));
        EXPECT_GE(m.lines.width(), textWidth(kitFont(12), QString::fromStdString(era.tagline)));
    }
    EXPECT_LE(m.lines.height(), 48);

    std::optional<QSize> size;
    for (ID committed : {ID::today, ID::office98}) {
        for (const DeskStyle& era : DeskStyle::eras()) {
            model_->setEraCommitted(committed);
            model_->setEraBrowsed(era.id);
            EraCaption caption(*model_);
            const QImage picture = renderOffscreen(caption);
            EXPECT_EQ(picture.height(), 48);
            if (size) {
                EXPECT_EQ(picture.size(), *size) << era.title;
            }
            size = picture.size();
        }
    }
}

TEST_F(EraCaptionTest, ThePictureShowsTheBrowsedEraAndTheWayBackOnlyOnceItDiffers) {
    // As the bar export leaves the model before its last picture.
    model_->setEraCommitted(ID::today);
    model_->setEraBrowsed(ID::noughties);
    model_->setEraLine(false);
    model_->setEraFirst(false);
    auto view = makeEraCaptionPicture(*model_);
    const QImage picture = renderOffscreen(*view);
    EXPECT_TRUE(picture.save(outputFolder() + QStringLiteral("/eras-caption.png")));
    auto* caption = view->findChild<EraCaption*>();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(picture.size(), caption->size() + QSize(24, 24));
    // Round the capsule the picture is clear, as the desktop shows through round the live one.
    EXPECT_EQ(qAlpha(picture.pixel(4, 4)), 0);
    EXPECT_GT(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 200);  // the glass

    // The way back ("esc" and the short name) sits at the right end of the capsule.
    auto inkIn = [](const QImage& image, QRect area) {
        int bright = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) bright += qGray(image.pixel(x, y)) > 150;
        return bright;
    };
    const QRect wayBack(picture.width() - 12 - 14 - 90, 12 + 10, 90, 28);
    EXPECT_GT(inkIn(picture, wayBack), 20);
    // The lines show the browsed era: bright title pixels at the left.
    EXPECT_GT(inkIn(picture, QRect(12 + 18, 12 + 8, 60, 16)), 20);

    model_->setEraCommitted(ID::noughties);
    const QImage same = renderOffscreen(*view);
    EXPECT_EQ(inkIn(same, wayBack), 0);

    // Half way through its fade the way back is drawn, dimmer.
    double now = 0;
    EraCaption fading(*model_, nullptr, [&now] { return now; });
    fading.setAttribute(Qt::WA_DontShowOnScreen);
    fading.show();
    model_->setEraCommitted(ID::office98);
    now = 0.05;
    ASSERT_GT(fading.frame(now).wayBack, 0.3);
    ASSERT_LT(fading.frame(now).wayBack, 0.8);
    const QImage half = renderOffscreen(fading);
    const QRect wayBackThere(half.width() - 14 - 90, 10, 90, 28);
    int dim = 0;
    for (int y = wayBackThere.top(); y <= wayBackThere.bottom(); ++y)
        for (int x = wayBackThere.left(); x <= wayBackThere.right(); ++x) dim += qGray(half.pixel(x, y)) > 80;
    EXPECT_GT(dim, 20);
    EXPECT_LT(inkIn(half, wayBackThere), inkIn(picture, wayBack));
}

TEST_F(EraCaptionTest, TheCaptionSitsOnTheFarSideOfTheBarFromTheScreensEdge) {
    struct Case {
        const char* what;
        Size caption;
        Rect bar;
        Rect screen;
        Point want;
    };
    const Rect screen(0, 0, 1920, 1080);
    const Case cases[] = {
        // Low: the bottom 8 points above the bar's top line (16 below the panel's top).
        {"low", {500, 48}, Rect(660, 40, 600, 100), screen, {710, 140 - 16 + 8}},
        // High: the top 8 points below the bar's bottom line (32 above the panel's bottom).
        {"high", {500, 48}, Rect(660, 900, 600, 100), screen, {710, 900 + 32 - 8 - 48}},
        {"left edge", {500, 48}, Rect(-100, 40, 300, 100), screen, {8, 132}},
        {"right edge", {500, 48}, Rect(1800, 40, 300, 100), screen, {1920 - 500 - 8, 132}},
        // Wider than the screen less 16: the right edge wins, the left hangs over.
        {"narrow screen", {500, 48}, Rect(50, 40, 300, 100), Rect(0, 0, 400, 300), {400 - 500 - 8, 132}},
        {"second screen", {500, 48}, Rect(2240, 700, 600, 100), Rect(1920, 0, 1280, 1024), {2290, 676}},
    };
    for (const Case& c : cases) {
        const Point got = eraCaptionOrigin(c.caption, c.bar, c.screen);
        EXPECT_DOUBLE_EQ(got.x, c.want.x) << c.what;
        EXPECT_DOUBLE_EQ(got.y, c.want.y) << c.what;
    }
}

TEST_F(EraCaptionTest, ThePanelFadesInAtTheBarsLevelAndAQuickHideNeverShowsIt) {
    FakeScreens screens;
    screens.layout.primary = Rect(0, 0, 1920, 1080);
    struct Restore {
        Screens* before;
        ~Restore() { Screens::setShared(before); }
    } restore{Screens::setShared(&screens)};
    Rect bar(660, 40, 600, 100);
    EraCaptionHost host(*model_, {[&bar] {
                                      return std::optional<BarStand>(BarStand{bar, Rect(0, 0, 1920, 1080)});
                                  },
                                  [] { return windowLevel(27); }});
    EXPECT_EQ(host.caption(), nullptr);
    host.showEraCaption(false);  // nothing to hide

    host.showEraCaption(true);
    QPointer<EraCaptionPanel> panel = host.caption();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(WindowStacking::levelOf(panel), 27);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->windowOpacity(), 0);
    EXPECT_EQ(panel->size(), panel->caption().size());
    // Model y 132 is Qt's 1080 - 132 - height.
    const QPoint placed(960 - panel->width() / 2, 1080 - 132 - panel->height());
    EXPECT_EQ(panel->pos(), placed);

    // Moved before the fade-in, the bar takes its caption along.
    bar = bar.offsetBy(100, 0);
    ASSERT_TRUE(until([&] { return panel->windowOpacity() == 1; }));
    EXPECT_EQ(panel->pos(), placed + QPoint(100, 0));

    host.showEraCaption(false);
    EXPECT_EQ(host.caption(), nullptr);
    ASSERT_TRUE(until([&] { return panel.isNull(); }));

    // Hidden within the first 0.12 s: it goes without ever showing.
    host.showEraCaption(true);
    panel = host.caption();
    host.showEraCaption(false);
    double most = 0;
    ASSERT_TRUE(until([&] {
        if (panel) most = std::max(most, panel->windowOpacity());
        return panel.isNull();
    }));
    EXPECT_EQ(most, 0);
}

}  // namespace
}  // namespace orvane
