#include "app/ui/picker/picker_screen.h"

#include <gtest/gtest.h>

#include <QImage>
#include <optional>
#include <vector>

#include "app/ui/kit/motion.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/picker/picker_snapshot.h"
#include "app/ui/picker/picker_state.h"
#include "app/ui/picker/screen_picker.h"
#include "tests/app/ui/picker/picker_testing.h"
#include "tests/support/offscreen_gui.h"

namespace orvane {
namespace {

using F = RecordSettings::Frame;

TEST(PickerPillTest, SitsAboveAnAreaWhoseTopIsNearIt) {
    struct Case {
        std::optional<double> top;
        double pill;
    };
    for (const Case& c : {Case{std::nullopt, 40}, Case{88, 48}, Case{72, 32}, Case{96, 56}, Case{100, 40},
                          Case{60, 40}, Case{71, 40}}) {
        const std::optional<Rect> area =
            c.top ? std::optional<Rect>(Rect(400, *c.top, 300, 400)) : std::nullopt;
        EXPECT_EQ(pickerPillTop(area), c.pill) << (c.top ? *c.top : -1);
    }
}

TEST(PickerPillTest, IsCrowdedOnlyByAnAreaNearIt) {
    EXPECT_FALSE(pickerHintCrowded(std::nullopt, 16, 40, 280));
    // The area's grown sides reach into the grown pill.
    EXPECT_TRUE(pickerHintCrowded(Rect(300, 100, 400, 400), 16, 40, 280));
    EXPECT_TRUE(pickerHintCrowded(Rect(0, 0, 1440, 900), 16, 40, 280));
    EXPECT_FALSE(pickerHintCrowded(Rect(600, 200, 400, 400), 16, 40, 280));
    // A wider pill reaches further, and so does one moved right.
    EXPECT_TRUE(pickerHintCrowded(Rect(600, 100, 400, 400), 16, 40, 560));
    EXPECT_TRUE(pickerHintCrowded(Rect(600, 100, 400, 400), 300, 40, 280));
}

// The pill stands 16 points in unless desk icons stand in its row: then 16 points past them.
TEST(PickerPillTest, StepsPastTheDesksIconsInItsRow) {
    struct Case {
        std::vector<Rect> icons;
        double top;
        double x;
    };
    const Case cases[] = {
        {{}, 40, 16},
        // The left column of an era's icons from 40 points down.
        {{Rect(0, 40, 75, 600)}, 40, 91},
        // Icons that start below the pill's row (grown by 8) leave it be.
        {{Rect(0, 81, 75, 600)}, 40, 16},
        // Icons on the far right only.
        {{Rect(1800, 40, 75, 600)}, 40, 16},
        // Both sides: past the left column; the right one is out of reach.
        {{Rect(1800, 40, 75, 600), Rect(0, 40, 150, 600)}, 40, 166},
    };
    for (const Case& c : cases) EXPECT_EQ(pickerPillX(c.icons, c.top, 280), c.x) << c.icons.size();
}

TEST(PickerPillTest, DarkensWithTheLightOverAnArea) {
    // A pale colour, bright enough that twice its level reaches the limit.
    LightSettings white;
    white.on = true;
    white.colour = true;
    white.colourLevel = 2;
    white.look = "own";
    white.stops = {{0, 1}};
    ASSERT_GT(LightSettings::luminance(white.rgb()), 0.5);
    RecordSettings area;
    area.setFrame(F::vertical);
    RecordSettings full;
    full.setFrame(F::full);
    RecordSettings alpha = full;
    alpha.stage = RecordSettings::Stage::alpha;
    LightSettings off = white;
    off.on = false;
    LightSettings dimmed = white;
    dimmed.colourLevel = 0;

    EXPECT_DOUBLE_EQ(pickerPillDarkness(white, area), 0.55);
    LightSettings half = white;
    half.colourLevel = 0.5;
    EXPECT_DOUBLE_EQ(pickerPillDarkness(half, area), 0.3 + 0.125 * LightSettings::luminance(white.rgb()));
    // The white level counts only in white mode.
    half.colour = false;
    half.whiteLevel = 0;
    EXPECT_DOUBLE_EQ(pickerPillDarkness(half, area), 0.3);
    EXPECT_DOUBLE_EQ(pickerPillDarkness(dimmed, area), 0.3);
    EXPECT_DOUBLE_EQ(pickerPillDarkness(off, area), 0);
    EXPECT_DOUBLE_EQ(pickerPillDarkness(white, full), 0);
    EXPECT_DOUBLE_EQ(pickerPillDarkness(white, alpha), 0.55);
}

class PickerScreenTest : public testing::PickerDeskTest {
protected:
    PickerScreen::Inputs inputs(AppModel* record, bool sketch = false) {
        PickerScreen::Inputs in;
        in.id = "uuid-left";
        in.name = "Built-in";
        in.size = Size{1440, 900};
        in.scale = 2;
        in.record = record;
        in.sketch = sketch;
        in.choose = [this] { ++chosen; };
        return in;
    }

    PickerState state;
    int chosen = 0;
};

TEST_F(PickerScreenTest, AClickAnywhereChooses) {
    state.setActive(std::string("uuid-left"));
    PickerScreen view(state, inputs(nullptr));
    testing::click(view, {5, 5});
    testing::click(view, {720, 450});
    EXPECT_EQ(chosen, 2);
}

TEST_F(PickerScreenTest, TheSetupEditsOnTheActiveDisplayOnly) {
    RecordSettings s = model->recordSettings();
    s.setFrame(F::vertical);
    s.area = Rect(0.55, 0.1, 0.3, 0.8);
    model->setRecordSettings(s);
    state.setSetup(true);
    state.setActive(std::string("uuid-right"));
    PickerScreen view(state, inputs(model.get()));
    EXPECT_FALSE(view.alive());
    EXPECT_EQ(view.editor(), nullptr);
    EXPECT_TRUE(view.openRegion().isEmpty());

    state.setActive(std::string("uuid-left"));
    ASSERT_NE(view.editor(), nullptr);
    // A 9:16 area 0.8 of the height, and the pill 40 points above its top.
    const std::optional<Rect> area = view.liveArea();
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->height(), 720);
    EXPECT_NEAR(area->width() / area->height(), 9.0 / 16.0, 0.01);
    EXPECT_EQ(view.pillTop(), 50);
    EXPECT_FALSE(view.hintCrowded());
    // What is recorded stays open where nothing shows translucency; the pill does not.
    EXPECT_TRUE(view.openRegion().contains(QPoint(int(area->midX()), int(area->midY()))));
    EXPECT_FALSE(view.openRegion().contains(QPoint(20, 60)));
    // The editor's controls inside the area stay, as they are drawn there.
    auto* control = new QWidget(view.editor());
    control->setGeometry(int(area->minX()) + 8, int(area->minY()) + 8, 200, 28);
    EXPECT_FALSE(view.openRegion().contains(QPoint(int(area->minX()) + 20, int(area->minY()) + 20)));
    control->hide();
    EXPECT_TRUE(view.openRegion().contains(QPoint(int(area->minX()) + 20, int(area->minY()) + 20)));

    // The editor's drag moves what the view reads.
    state.setLive(Rect(10, 100, 200, 200));
    EXPECT_EQ(view.liveArea(), Rect(10, 100, 200, 200));
    EXPECT_TRUE(view.hintCrowded());
    // A pill that gives way to the area leaves it open all over, also while it fades.
    state.setLive(std::nullopt);
    view.show();
    state.setLive(Rect(0, 0, 400, 400));
    EXPECT_TRUE(view.hintCrowded());
    EXPECT_TRUE(view.openRegion().contains(QPoint(20, 50)));

    // The full screen: no area, the pill at its place.
    state.setLive(std::nullopt);
    s.setFrame(F::full);
    model->setRecordSettings(s);
    EXPECT_EQ(view.liveArea(), std::nullopt);
    EXPECT_EQ(view.pillTop(), 40);
    EXPECT_FALSE(view.hintCrowded());

    // Leaving the display drops any drag at once; the editor and the pill fade out (0.25 s, easing
    // out) and take no clicks meanwhile, then go.
    state.setLive(Rect(10, 300, 200, 200));
    const double t = motionNow();
    state.setActive(std::string("uuid-right"));
    EXPECT_EQ(state.live(), std::nullopt);
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_TRUE(view.editor()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_GT(view.setupOpacity(t + 0.1), 0.2);
    EXPECT_LT(view.setupOpacity(t + 0.1), 0.5);
    EXPECT_DOUBLE_EQ(view.setupOpacity(t + 0.3), 0);
    EXPECT_TRUE(testing::runEventsUntil([&] { return view.editor() == nullptr; }, 5000));

    // Coming back fades them in the same way.
    const double back = motionNow();
    state.setActive(std::string("uuid-left"));
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_FALSE(view.editor()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_LT(view.setupOpacity(back), 0.1);
    EXPECT_DOUBLE_EQ(view.setupOpacity(back + 0.3), 1);
}

TEST_F(PickerScreenTest, InactiveStageCardsStaySmallerUnderLessMotion) {
    for (const bool reduce : {false, true}) {
        PickerScreen::Inputs in = inputs(nullptr);
        in.reduceMotion = reduce;
        state.setActive(std::string("uuid-right"));
        PickerScreen view(state, in);
        EXPECT_DOUBLE_EQ(view.cardScale(motionNow() + 10), 0.94) << reduce;
        state.setActive(std::string("uuid-left"));
        EXPECT_DOUBLE_EQ(view.cardScale(motionNow() + 10), 1) << reduce;
    }
}

// The stage card's column casts one shadow as a whole: the display symbol at its top and the
// "Сейчас здесь" capsule darken the card around them, as its lines do. The card is dark, so the
// shadow shows as pixels a little darker than the card beside them.
TEST_F(PickerScreenTest, TheStageCardsColumnCastsOneShadowOfItsSymbolAndCapsule) {
    PickerScreen::Inputs in = inputs(nullptr);
    in.isCurrent = true;
    in.reduceMotion = true;
    state.setActive(std::string("uuid-right"));
    PickerScreen view(state, in);
    const QImage image = renderOffscreen(view);
    ASSERT_EQ(image.size(), QSize(1440, 900));
    const int middle = image.width() / 2;
    const auto red = [&](int x, int y) { return qRed(image.pixel(x, y)); };

    // The symbol: the first bright rows in the middle, and how wide they reach.
    int top = -1, bottom = -1, left = middle, right = middle;
    for (int y = 0; y < image.height() && (top < 0 || bottom < 0); ++y) {
        bool bright = false;
        for (int x = middle - 30; x <= middle + 30; ++x)
            if (red(x, y) > 150) {
                bright = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (bright && top < 0) top = y;
        if (!bright && top >= 0) bottom = y - 1;
    }
    ASSERT_GT(top, 0);
    const int card = red(middle, top - 8);
    const auto darkenedIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += red(x, y) < card;
        return n;
    };
    EXPECT_GT(darkenedIn(left - 5, top - 4, right + 5, bottom + 6), 20) << "around the symbol";

    // The capsule: the rows whose middle is mostly its half-clear fill (its text breaks a few).
    int capsuleBottom = -1;
    for (int y = bottom + 1; y < image.height() && (capsuleBottom < 0 || y <= capsuleBottom + 4); ++y) {
        int fill = 0;
        for (int x = middle - 60; x <= middle + 60; ++x) fill += red(x, y) > 40 && red(x, y) < 90;
        if (fill > 60) capsuleBottom = y;
    }
    ASSERT_GT(capsuleBottom, bottom);
    // Past its soft lower edge, the rows just under it.
    int under = capsuleBottom + 1;
    const auto lit = [&](int y) {
        for (int x = middle - 60; x <= middle + 60; ++x)
            if (red(x, y) > card + 2) return true;
        return false;
    };
    while (under < capsuleBottom + 6 && lit(under)) ++under;
    EXPECT_GT(darkenedIn(middle - 60, under, middle + 60, under + 1), 20) << "under the capsule";
}

TEST_F(PickerScreenTest, TheStageChoiceLeavesItsClearVeilOpen) {
    state.setActive(std::string("uuid-left"));
    PickerScreen view(state, inputs(nullptr));
    // The centre holds the card, the edge the frame; between them the veil is all but clear.
    EXPECT_FALSE(view.openRegion().contains(QPoint(720, 450)));
    EXPECT_FALSE(view.openRegion().contains(QPoint(5, 450)));
    EXPECT_TRUE(view.openRegion().contains(QPoint(150, 150)));
    state.setActive(std::string("uuid-right"));
    EXPECT_TRUE(view.openRegion().isEmpty());
}

TEST_F(PickerScreenTest, SnapshotsPutTheModelBack) {
    RecordSettings take = model->recordSettings();
    take.setFrame(F::wide);
    take.area = Rect(0.1, 0.2, 0.3, 0.4);
    take.sound = RecordSettings::Sound::microphone;
    model->setRecordSettings(take);
    LightSettings light = model->light();
    light.on = true;
    light.look = "sunset";
    model->setLight(light);
    const bool recordPersists = RecordSettings::persists;
    const bool lightPersists = LightSettings::persists;

    std::vector<std::string> names = ScreenPicker::snapshotNames();
    ASSERT_EQ(names.size(), 11u);
    names.push_back("other");
    for (const std::string& name : names) {
        const std::optional<QImage> image = ScreenPicker::snapshot(name, QSizeF(1440, 900), *model);
        ASSERT_TRUE(image.has_value()) << name;
        EXPECT_EQ(image->size(), QSize(1440, 900)) << name;
        EXPECT_EQ(model->recordSettings(), take) << name;
        EXPECT_EQ(model->light(), light) << name;
    }
    EXPECT_FALSE(RecordSettings::persists);
    EXPECT_FALSE(LightSettings::persists);
    RecordSettings::persists = recordPersists;
    LightSettings::persists = lightPersists;
}

TEST_F(PickerScreenTest, SnapshotStatesSetTheirTake) {
    RecordSettings take = model->recordSettings();
    take.setFrame(F::wide);
    take.area = Rect(0.1, 0.2, 0.3, 0.4);
    model->setRecordSettings(take);
    struct Case {
        const char* name;
        F frame;
        F areaFrame;
        std::optional<Rect> area;
        bool lightOn;
    };
    for (const Case& c : {Case{"setup-vertical", F::vertical, F::vertical, Rect(0.55, 0.1, 0.3, 0.8), false},
                          Case{"setup-neon", F::vertical, F::vertical, Rect(0.55, 0.1, 0.3, 0.8), true},
                          Case{"setup-free", F::free, F::free, Rect(0.2, 0.25, 0.45, 0.4), false},
                          Case{"setup-full", F::full, F::wide, take.area, false},
                          Case{"setup-top", F::square, F::square, Rect(0.02, 0.0, 0.3, 0.45), false},
                          Case{"setup-dim", F::wide, F::wide, take.area, false},
                          Case{"other", F::wide, F::wide, take.area, false}}) {
        model->setRecordSettings(take);
        applyPickerSnapshotState(c.name, *model);
        EXPECT_EQ(model->recordSettings().frame, c.frame) << c.name;
        EXPECT_EQ(model->recordSettings().areaFrame, c.areaFrame) << c.name;
        EXPECT_EQ(model->recordSettings().area, c.area) << c.name;
        EXPECT_EQ(model->light().on, c.lightOn) << c.name;
        EXPECT_EQ(model->light().look, "dusk") << c.name;
    }
    model->setRecordSettings(take);
    applyPickerSnapshotState("setup-alpha", *model);
    EXPECT_EQ(model->recordSettings().stage, RecordSettings::Stage::alpha);
    EXPECT_EQ(model->recordSettings().frame, F::full);
    EXPECT_TRUE(model->light().on);
    EXPECT_FALSE(model->light().colour);
}

}  // namespace
}  // namespace orvane
