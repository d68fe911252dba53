/*
 * Checks the text row that tells the size, weight and ratio of the recording area.
 * ReadoutValues::of derives the values from the settings and a ReadoutInput, which the first tests
 * check without a widget. The widget tests then hand the same kind of input to
 * AreaReadout::present() and check the layout that follows. The helpers build an input for an area
 * at rest, and a test changes its fields to imitate a gesture.
 */
#include "app/ui/picker/area_readout.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/model/app_model.h"
#include "app/ui/kit/kit_paint.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"

namespace orvane {
namespace {

using Frame = RecordSettings::Frame;
using Quality = RecordSettings::Quality;

// The readout of `settings`' own region on a screen of `screen` at `scale`.
ReadoutInput stored(const RecordSettings& settings, Size screen, double scale) {
    ReadoutInput in;
    in.region = settings.region(screen, scale);
    // The shown rectangle equals the stored region, as when nothing is being edited. Tests of a
    // gesture overwrite it.
    in.shown = in.region.rect;
    in.scale = scale;
    return in;
}

RecordSettings settings(Frame frame, std::optional<Rect> area, Quality quality) {
    RecordSettings s;
    s.setFrame(frame);
    s.area = area;
    s.quality = quality;
    return s;
}

TEST(AreaReadoutTest, StretchedOnlyWhenTheFileOutgrowsTheScreenPart) {
    struct Case {
        const char* what;
        double scale;
        Quality quality;
        QString size;
        bool stretched;
    };
    // A 600 × 600 square on a 1200 × 900 screen.
    const Rect area(0.25, 0.1, 0.5, 600.0 / 900);
    // The area is 600 points square, so its pixels are 600 × scale: 1200 at 2x and 600 at 1x.
    // Social writes 1080, less than 1200 but more than 600, and so stretches only at 1x. 4K writes
    // 2160, more than 1200, and stretches even at 2x.
    const Case cases[] = {
        {"2x: 1200 screen pixels scaled down", 2, Quality::social, QStringLiteral("1080 × 1080"), false},
        {"1x: 600 pixels scaled up", 1, Quality::social, QStringLiteral("1080 × 1080"), true},
        {"native is never stretched", 1, Quality::native, QStringLiteral("1080 × 1080"), false},
        {"4K from 1200 pixels", 2, Quality::uhd, QStringLiteral("2160 × 2160"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordSettings s = settings(Frame::square, area, c.quality);
        const ReadoutInput in = stored(s, {1200, 900}, c.scale);
        // The comparison is exact and stops the test: the expected sizes below mean nothing unless
        // the region is this square.
        ASSERT_EQ(in.region.rect.size, (Size{600, 600}));
        const ReadoutValues v = ReadoutValues::of(s, in);
        EXPECT_EQ(v.size, c.size);
        EXPECT_EQ(v.stretched, c.stretched);
        // The weight text begins with the approximate sign only when the picture is not stretched.
        EXPECT_EQ(v.weight.startsWith(QStringLiteral("≈")), !c.stretched) << v.weight.toStdString();
        // Nothing is being edited, so the ratio stays away, while the slot is there for a framed
        // area.
        EXPECT_FALSE(v.aspect);
        EXPECT_TRUE(v.slot);
    }
}

TEST(AreaReadoutTest, SlotHoldsTheButtonOrTheShiftHint) {
    const RecordSettings vertical = settings(Frame::vertical, std::nullopt, Quality::social);
    const RecordSettings free = settings(Frame::free, std::nullopt, Quality::social);
    ReadoutInput in = stored(vertical, {1440, 900}, 2);
    EXPECT_TRUE(ReadoutValues::of(vertical, in).hint.isEmpty());
    in.held = Grip::bottom;  // a side drag keeps the button
    EXPECT_TRUE(ReadoutValues::of(vertical, in).hint.isEmpty());
    // The hint names what Shift would do next: with a preset locked it offers free dragging, and
    // once the drag is free it offers the proportions.
    in.held = Grip::topRight;
    EXPECT_EQ(ReadoutValues::of(vertical, in).hint, QStringLiteral("свободно"));
    in.shape = Frame::free;  // Shift freed the preset during the drag
    EXPECT_EQ(ReadoutValues::of(vertical, in).hint, QStringLiteral("пропорции"));
    EXPECT_TRUE(ReadoutValues::of(vertical, in).aspect);
    in.shape.reset();
    // A free frame needs no override to get the proportions hint, since Shift locks it.
    EXPECT_EQ(ReadoutValues::of(free, in).hint, QStringLiteral("пропорции"));
}

class AreaReadoutWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs an application object before any widget is built, so this comes first.
        testing::widgetApplication();
        model_ = testing::scratchModel(dir_);
    }
    // Declared before the model, so that the model is destroyed first and the folder outlives it.
    QTemporaryDir dir_;
    std::unique_ptr<AppModel> model_;
};

// The row keeps still: the aspect item is never narrower than "1 : 0,00", and the slot is as
// wide as its widest occupant whichever it shows.
TEST_F(AreaReadoutWidgetTest, KeepsItsWidthWhileTheValuesChange) {
    RecordSettings s = settings(Frame::free, Rect(0.2, 0.2, 0.4, 0.4), Quality::social);
    model_->setRecordSettings(s);
    AreaReadout readout(*model_);
    ReadoutInput in = stored(s, {1440, 900}, 2);
    in.editing = true;
    // This replaces the rectangle from stored(), so the ratio text follows the shown area and not
    // the stored one.
    in.shown = Rect(100, 100, 500, 500);  // "1 : 1": the narrowest ratio text
    readout.present(in);
    ASSERT_EQ(readout.values().aspect, QStringLiteral("1 : 1"));
    // Taken at the narrowest ratio text, with the button in the slot. The second present() changes
    // both the ratio and the slot's occupant, so a width that followed either would show here.
    const int width = readout.width();
    in.shown = Rect(100, 100, 501, 500);
    in.held = Grip::bottomLeft;
    readout.present(in);
    EXPECT_EQ(readout.values().hint, QStringLiteral("пропорции"));
    EXPECT_EQ(readout.width(), width);
    EXPECT_EQ(readout.height(), 32);
    // The hint and the button share one place, so swapping them moves nothing else in the row.
    EXPECT_EQ(readout.hintView()->geometry(), readout.centreButton()->geometry());
    EXPECT_EQ(readout.centreButton()->height(), 28);
}

TEST_F(AreaReadoutWidgetTest, WholeScreenShowsSizeAndWeightOnly) {
    RecordSettings s = settings(Frame::full, std::nullopt, Quality::social);
    model_->setRecordSettings(s);
    AreaReadout readout(*model_);
    readout.present(stored(s, {1440, 900}, 2));
    // 1440 × 900 at 2x is 2880 × 1800 pixels; the file keeps the 8:5 shape at two thirds of that.
    EXPECT_EQ(readout.values().size, QStringLiteral("1920 × 1200"));
    EXPECT_FALSE(readout.values().slot);
    EXPECT_FALSE(readout.values().aspect);
    // The test does not show the readout, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the child would appear along with its parent.
    EXPECT_FALSE(readout.centreButton()->isVisibleTo(&readout));
    EXPECT_FALSE(readout.hintView()->isVisibleTo(&readout));
    // 12 points either side of the size, the gap and the weight.
    const double inner = std::ceil(textWidth(kitFont(13, KitWeight::semibold), readout.values().size)) + 8 +
                         std::ceil(textWidth(kitFont(11, KitWeight::medium), readout.values().weight));
    EXPECT_EQ(readout.width(), static_cast<int>(std::ceil(12 + inner + 12)));
    EXPECT_EQ(readout.weightRect().right(), readout.width() - 12);
}

}  // namespace
}  // namespace orvane
