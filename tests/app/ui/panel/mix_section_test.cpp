/*
 * Checks the Mix section, where each effect kind has a membership in the pool and a chance of its
 * own, stored separately. Most tests build rows, call their setters and compare the stored pool
 * and chances, then build again to see the new texts. The summary adds up the chances of pooled
 * kinds and words the result as a remainder up to 100%, or as a proportional reduction above it.
 * The last test puts the rows into a real SectionForm and drives its check box and slider, to show
 * that displaying a value does not write it.
 */
#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QSlider>
#include <memory>

#include "app/ui/panel/section_form.h"
#include "app/ui/panel/sections.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace mix_section_test {

using panel::editLook;
using panel::FormSection;
using panel::Row;

// The default pool holds fourteen kinds at 10% each, hence the 140%.
const std::string kOver =
    "Сумма шансов 140% — больше 100%, поэтому шансы уменьшены пропорционально: эффект у каждого окна.";

std::string rest(const std::string& percent) {
    return "Каждое окно получает эффект со своим шансом; остальные " + percent + " окон — как выбрано выше.";
}

class MixSectionTest : public testing::PanelTest {
protected:
    std::vector<FormSection> build() {
        // The section is made on the first build and then reused, so later builds come from the
        // same object and show only what changed in the model.
        if (!section_) section_ = panel::makeMixSection(*model, services);
        return section_->build();
    }
    // Copies the stored pool into a member and returns a reference to that copy. The next call
    // overwrites it, so a reference kept from an earlier call shows the newer pool, and editing it
    // does not touch the model.
    std::vector<std::string>& pool() { return pool_ = model->motion().effects.mixPool; }
    void setPool(std::vector<std::string> p) {
        editLook(*model, [&](MotionSettings& l) { l.effects.mixPool = std::move(p); });
    }
    std::unique_ptr<panel::PanelSection> section_;
    std::vector<std::string> pool_;
};

TEST_F(MixSectionTest, TheDefaultLookIsOffWithEveryKindAtTenPercent) {
    auto s = build();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].header, "Mix");
    EXPECT_EQ(s[0].headerSwitch, false);
    for (const Row& r : s[0].rows) {
        // The hint is the one row left out of the check, since it need not be dimmed with the rest
        // while the section is off.
        if (r.id == "mix.hint") continue;
        EXPECT_FALSE(r.enabled) << r.id;
        EXPECT_TRUE(r.dimmed) << r.id;
    }
    EXPECT_EQ(row(s, "mix.rest").options, (std::vector<std::string>{"Оригинал", "Эффект выше"}));
    EXPECT_EQ(row(s, "mix.rest").selected, 0);
    EXPECT_EQ(row(s, "mix.regular").options, (std::vector<std::string>{"Случайно", "Ровно"}));
    EXPECT_EQ(row(s, "mix.regular").selected, 0);
    EXPECT_TRUE(row(s, "mix.perTrail").on);
    for (EffectKind k : kAllEffectKinds) {
        const Row& r = row(s, "mix.kind." + std::string(toString(k)));
        EXPECT_TRUE(r.on);
        EXPECT_EQ(r.valueText, "10%");
    }
    // The summary is worked out even while the switch is off, from the same pool and chances.
    EXPECT_EQ(row(s, "mix.summary").title, kOver);

    // Off and on again: every setting as it was.
    s[0].setHeaderSwitch(true);
    const MotionSettings on = model->motion();
    EXPECT_TRUE(on.effects.mixEnabled);
    // Rows carry the enabled state from the time of their build, so the switch shows its effect
    // only in a new build.
    s = build();
    EXPECT_TRUE(row(s, "mix.kind.dither").enabled);
    s[0].setHeaderSwitch(false);
    build()[0].setHeaderSwitch(true);
    // Comparing the whole settings catches a switch that resets the pool, a chance or any other
    // field on its way off and on.
    EXPECT_EQ(model->motion(), on);
}

TEST_F(MixSectionTest, TheSummaryCountsThePooledKindsOnly) {
    struct Case {
        std::vector<std::string> pool;
        std::string summary;
    } cases[] = {
        {{"dither", "crt"}, rest("80%")},
        {{}, rest("100%")},
        // Exactly 1 belongs to the rest's wording.
        {{"nightVision", "dither", "crt", "blob", "receipt", "datamosh", "depth", "datamosh2", "cctv",
          "slice"},
         rest("0%")},
    };
    // The remainder is 100% minus the pooled chances: two kinds at 10% leave 80%, an empty pool
    // leaves 100%, and ten kinds leave 0% without tipping into the reduction text.
    for (const Case& c : cases) {
        setPool(c.pool);
        auto s = build();
        EXPECT_EQ(row(s, "mix.summary").title, c.summary);
        for (EffectKind k : kAllEffectKinds) {
            const std::string name(toString(k));
            const bool in = std::find(c.pool.begin(), c.pool.end(), name) != c.pool.end();
            EXPECT_EQ(row(s, "mix.kind." + name).on, in) << name;
        }
    }
    // A chance outside the pool still shows, and does not count.
    setPool({"dither", "crt"});
    auto s = build();
    row(s, "mix.kind.blobScene").setValue(0.9);
    row(s, "mix.kind.crt").setValue(0.37);
    s = build();
    EXPECT_EQ(row(s, "mix.kind.blobScene").valueText, "90%");
    EXPECT_EQ(row(s, "mix.kind.crt").valueText, "37%");
    // Only dither at 10% and crt at 37% are pooled, which leaves 53%. Had blobScene's 90% counted,
    // the sum would pass 100% and the other wording would appear.
    EXPECT_EQ(row(s, "mix.summary").title, rest("53%"));
    EXPECT_EQ(pool(), (std::vector<std::string>{"dither", "crt"})) << "a chance leaves the pool alone";
}

TEST_F(MixSectionTest, TickingKeepsThePoolInKindOrderAndTheChances) {
    auto s = build();
    row(s, "mix.kind.crt").setValue(0.25);
    row(build(), "mix.kind.crt").setOn(false);
    EXPECT_EQ(model->motion().effects.mixChances.at("crt"), 0.25) << "a kind leaving keeps its chance";
    // Fourteen kinds less the one just unticked.
    EXPECT_EQ(pool().size(), 13u);
    row(build(), "mix.kind.crt").setOn(true);
    EXPECT_EQ(pool(), EffectSettings::defaultMixPool()) << "back at its place, not at the end";
    EXPECT_EQ(row(build(), "mix.kind.crt").valueText, "25%");

    // A pool with repeats, a name of no kind and the wrong order comes back clean.
    setPool({"slice", "bogus", "dither", "slice"});
    // Ticking one kind rewrites the whole pool: the unknown name and the second "slice" drop out,
    // and the new kind goes in front of "dither" because kind order decides, not the order of
    // ticking.
    row(build(), "mix.kind.nightVision").setOn(true);
    EXPECT_EQ(pool(), (std::vector<std::string>{"nightVision", "dither", "slice"}));
}

// The form shows the rows as the section gives them and writes only what the user moves: a
// chance outside 0…1 is shown as stored with the knob at the end.
TEST_F(MixSectionTest, TheFormsKindLinesShowAndWriteTheirKind) {
    editLook(*model, [](MotionSettings& l) {
        l.effects.mixEnabled = true;
        l.effects.mixPool = {"dither"};
        l.effects.mixChances["dither"] = 1.7;
    });
    int changes = 0;
    QObject::connect(model.get(), &AppModel::motionChanged, [&] { ++changes; });
    panel::SectionForm form;
    form.setSections(build());
    form.fit();
    // Filling the form moves the dither knob to its end, because 1.7 does not fit the slider. That
    // move must not come back as an edit, or merely opening the panel would cut the stored chance
    // to 1.
    EXPECT_EQ(changes, 0);
    QWidget* dither = form.control("mix.kind.dither");
    QWidget* crt = form.control("mix.kind.crt");
    ASSERT_TRUE(dither && crt);
    auto* ditherSlider = dither->findChild<QSlider*>();
    EXPECT_EQ(ditherSlider->value(), ditherSlider->maximum());
    EXPECT_TRUE(ditherSlider->isEnabled());
    EXPECT_FALSE(crt->findChild<QSlider*>()->isEnabled()) << "a kind out of the pool";
    EXPECT_EQ(dither->findChild<QLabel*>()->text(), "170%");
    EXPECT_EQ(dither->findChild<QCheckBox*>()->text(), "1-bit Dither");
    EXPECT_EQ(model->motion().effects.mixChances.at("dither"), 1.7);

    crt->findChild<QCheckBox*>()->click();
    EXPECT_EQ(pool(), (std::vector<std::string>{"dither", "crt"}));
    // New rows are given to the same form so that its controls follow the new pool. The crt
    // pointer is used again afterwards, so the form has to keep the widget of a row whose id
    // stays.
    form.setSections(build());
    // The slider counts in thousandths of a chance, so position 400 stores 0.4.
    crt->findChild<QSlider*>()->setValue(400);
    EXPECT_DOUBLE_EQ(model->motion().effects.mixChances.at("crt"), 0.4);
}

}  // namespace mix_section_test
}  // namespace orvane
