/*
 * Checks the form rows of the receipt effect: their order, the field each one writes, and how they
 * show stored values that lie outside a slider's range. Where a test needs particular settings, it
 * stores the look before building the rows, because the rows take their values from it.
 */
#include "tests/app/ui/panel/effect_group_testing.h"

namespace orvane {
namespace {

class ReceiptGroupTest : public testing::EffectGroupTest {};

TEST_F(ReceiptGroupTest, ExposureLeadsAndTheSwitchesStayInBothLayouts) {
    const std::vector<std::string> order{"receipt.exposure", "receipt.layout", "receipt.dotSize",
                                         "receipt.contrast", "receipt.fade",   "receipt.crumple",
                                         "receipt.warmth",   "receipt.text",   "receipt.qr"};
    storeLook([](MotionSettings& l) {
        l.effects.receipt.layout = ReceiptSettings::Layout::full;
        l.effects.receipt.qr = false;
    });
    EXPECT_EQ(ids(panel::receiptRows), order);
    const auto shown = group(panel::receiptRows);
    // Neither the full layout nor the switched-off `qr` may disable or dim another row.
    for (const panel::Row& r : shown[0].rows) EXPECT_TRUE(r.enabled && !r.dimmed) << r.id;
    EXPECT_TRUE(row(shown, "receipt.text").on);
    EXPECT_FALSE(row(shown, "receipt.qr").on);
    EXPECT_FALSE(row(shown, "receipt.layout").hint.empty());
    EXPECT_TRUE(row(shown, "receipt.qr").hint.empty());
}

TEST_F(ReceiptGroupTest, EachRowWritesOnlyItsField) {
    expectEachRowWritesOnlyItsField(panel::receiptRows, &EffectSettings::receipt, "receipt.");
    EXPECT_EQ(row(group(panel::receiptRows), "receipt.layout").kind, panel::RowKind::segments);
    // Titles and stored names pair up by position: "Во весь кадр" writes "full".
    expectPicker(panel::receiptRows, &EffectSettings::receipt, "receipt.layout", "layout",
                 {"Чек", "Во весь кадр"}, {"receipt", "full"});
}

TEST_F(ReceiptGroupTest, StoredValuesShowAsTheyAre) {
    storeLook([](MotionSettings& l) {
        l.effects.receipt.dotSize = 2.26;
        l.effects.receipt.contrast = 0.2;
        l.effects.receipt.warmth = 1.5;
    });
    // The columns are id, text, value, low and high. Rounding affects the text alone: 2.26 reads
    // "2.3". Contrast 0.2 lies below its range of 0.5 to 3 and warmth 1.5 above 0 to 1, yet both
    // are shown unclamped.
    expectShown(buildWritingNothing(panel::receiptRows), {
                                                             {"receipt.dotSize", "2.3", 2.26, 1, 4},
                                                             {"receipt.contrast", "0.2", 0.2, 0.5, 3},
                                                             {"receipt.fade", "0.30", 0.3, 0, 1},
                                                             {"receipt.warmth", "1.50", 1.5, 0, 1},
                                                         });
}

}  // namespace
}  // namespace orvane
