/*
 * Checks the panel's face, parts, motion, echo and stress sections against the model they edit. A
 * test builds a section's rows, calls a setter on one of them, then reads the model or builds the
 * rows again, because rows are a snapshot and don't follow later changes. The first four sections
 * edit the look, a MotionSettings, and the stress section edits SwarmSettings. Where it matters
 * that a setter touches nothing else, the whole structure is compared with an expected one.
 */
#include <QObject>
#include <functional>
#include <memory>

#include "app/ui/panel/sections.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using panel::editLook;
using panel::FormSection;
using panel::Row;
using panel::RowKind;

using Factory = std::unique_ptr<panel::PanelSection> (*)(AppModel&, panel::PanelServices&);

// Holds the latest section and a counter of look changes on top of the model and services of the
// panel's test base.
class ShapeSections : public testing::PanelTest {
protected:
    // Builds a section from the model as it stands now. Assigning section_ destroys the section
    // built before, so the tests here call setters only on rows of the latest build; values copied
    // into older rows can still be read.
    std::vector<FormSection> build(Factory make) {
        section_ = make(*model, services);
        return section_->build();
    }
    // Counts the look's change signals: one control change must be one assignment.
    int lookChanges() {
        // The connection is made on the first call, so earlier changes are not counted. The flag
        // prevents a second connection, which would count each change twice. Callers compare two
        // readings instead of relying on the absolute number.
        if (!counting_) {
            QObject::connect(model.get(), &AppModel::motionChanged, [this] { ++changes_; });
            counting_ = true;
        }
        return changes_;
    }

private:
    std::unique_ptr<panel::PanelSection> section_;
    bool counting_ = false;
    int changes_ = 0;
};

TEST_F(ShapeSections, DefaultsShowAsTheLookHoldsThem) {
    auto face = build(panel::makeFaceSection);
    ASSERT_EQ(face.size(), 1u);
    EXPECT_EQ(face[0].header, "Лицо");
    EXPECT_EQ(face[0].headerSwitch, true);
    EXPECT_EQ(row(face, "face.trail").valueText, "6");
    EXPECT_EQ(row(face, "face.respawn").valueText, "0.08 с");
    // The expected captions are windows times interval plus 0.02 s: 6 × 0.08 = 0.48 is shown as
    // 0.50. Parts give 3 × 0.10 + 0.02 = 0.32 and motion gives 4 × 0.15 + 0.02 = 0.62.
    EXPECT_EQ(row(face, "face.lifetime").title, "Каждое окно живёт 0.50 с (окон × интервал).");
    EXPECT_EQ(row(face, "face.maxSize").valueText, "100%");
    EXPECT_TRUE(row(face, "face.motionOverFace").on);

    auto parts = build(panel::makePartsSection);
    EXPECT_EQ(parts[0].header, "Части лица и тела");
    EXPECT_FALSE(parts[0].headerSwitch);
    const Row& kinds = row(parts, "parts.kinds");
    EXPECT_EQ(kinds.options, (std::vector<std::string>{"Глаза", "Брови", "Рот", "Нос", "Уши", "Кисти рук",
                                                       "Руки", "Ноги", "Стопы", "Торс", "Суставы"}));
    // One flag per option, eleven in all, and by default no part is chosen.
    EXPECT_EQ(kinds.checked, std::vector<bool>(11, false));
    EXPECT_EQ(row(parts, "parts.trail").valueText, "3");
    EXPECT_EQ(row(parts, "parts.respawn").valueText, "0.10 с");
    EXPECT_EQ(row(parts, "parts.lifetime").title, "Каждое окно живёт 0.32 с (окон × интервал).");

    auto motion = build(panel::makeMotionSection);
    EXPECT_EQ(motion[0].headerSwitch, true);
    EXPECT_EQ(row(motion, "motion.sensitivity").valueText, "75");
    EXPECT_EQ(row(motion, "motion.minimumSize").valueText, "12");
    // The options are the numbers 0 to 3 in order, so the selected index equals the stored merge
    // value.
    EXPECT_EQ(row(motion, "motion.merge").selected, 1);
    EXPECT_EQ(row(motion, "motion.merge").options, (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(row(motion, "motion.splitLarge").selected, 0);
    const Row& maxSize = row(motion, "motion.maxWindowSize");
    EXPECT_EQ(maxSize.valueText, "40%");
    // Large areas stay whole by default (segment 0 above), so the maximum size has no effect yet.
    // Its row is off although the section itself is on, and it still shows its value.
    EXPECT_FALSE(maxSize.enabled);
    EXPECT_TRUE(maxSize.dimmed);
    EXPECT_EQ(row(motion, "motion.trail").valueText, "4");
    EXPECT_EQ(row(motion, "motion.respawn").valueText, "0.15 с");
    EXPECT_EQ(row(motion, "motion.lifetime").title, "Каждое окно живёт 0.62 с (окон × интервал).");
    EXPECT_EQ(row(motion, "motion.lively").valueText, "0%");

    auto echo = build(panel::makeTrailSection);
    EXPECT_EQ(echo[0].header, "Эхо");
    EXPECT_EQ(echo[0].headerSwitch, true);
    ASSERT_EQ(echo[0].rows.size(), 1u);  // the hint alone
    EXPECT_EQ(echo[0].rows[0].kind, RowKind::hint);
}

// Every control writes its one field through one assignment of the look; the rows built next
// show the new value.
TEST_F(ShapeSections, EachControlChangesItsOneField) {
    // `use` works the row as a user would, and `expected` makes the same change to a default look.
    // Some inputs lie outside the allowed range on purpose: a face trail of 21 has to be stored as
    // 20, and a parts trail of 0 as 1.
    struct Case {
        Factory make;
        const char* id;
        std::function<void(const Row&)> use;
        std::function<void(MotionSettings&)> expected;
        const char* shown;  // the row's value text afterwards, when it has one
    } cases[] = {
        {panel::makeFaceSection, "face.trail", [](const Row& r) { r.setValue(21); },
         [](MotionSettings& l) { l.faceTrail = 20; }, "20"},
        {panel::makeFaceSection, "face.respawn", [](const Row& r) { r.setValue(0.25); },
         [](MotionSettings& l) { l.faceRespawn = 0.25; }, "0.25 с"},
        {panel::makeFaceSection, "face.maxSize", [](const Row& r) { r.setValue(0.25); },
         [](MotionSettings& l) { l.maxFaceSize = 0.25; }, "25%"},
        {panel::makeFaceSection, "face.motionOverFace", [](const Row& r) { r.setOn(false); },
         [](MotionSettings& l) { l.motionOverFace = false; }, ""},
        {panel::makePartsSection, "parts.trail", [](const Row& r) { r.setValue(0); },
         [](MotionSettings& l) { l.partTrail = 1; }, "1"},
        {panel::makePartsSection, "parts.respawn", [](const Row& r) { r.setValue(0.5); },
         [](MotionSettings& l) { l.partRespawn = 0.5; }, "0.50 с"},
        {panel::makeMotionSection, "motion.sensitivity", [](const Row& r) { r.setValue(37.4); },
         [](MotionSettings& l) { l.sensitivity = 37.4; }, "37"},
        {panel::makeMotionSection, "motion.minimumSize", [](const Row& r) { r.setValue(200); },
         [](MotionSettings& l) { l.minimumSize = 200; }, "200"},
        {panel::makeMotionSection, "motion.merge", [](const Row& r) { r.choose(3); },
         [](MotionSettings& l) { l.merge = 3; }, ""},
        {panel::makeMotionSection, "motion.trail", [](const Row& r) { r.setValue(7); },
         [](MotionSettings& l) { l.motionTrail = 7; }, "7"},
        {panel::makeMotionSection, "motion.respawn", [](const Row& r) { r.setValue(0.03); },
         [](MotionSettings& l) { l.motionRespawn = 0.03; }, "0.03 с"},
        {panel::makeMotionSection, "motion.lively", [](const Row& r) { r.setValue(0.5); },
         [](MotionSettings& l) { l.lively = 0.5; }, "50%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case starts from the default look. The counter is read after this reset, so a
        // signal the reset sends is not taken for the control's own.
        model->setMotion(MotionSettings{});
        int before = lookChanges();
        // The temporary rows live until the end of this statement, so the setter runs while they
        // still exist.
        c.use(row(build(c.make), c.id));
        MotionSettings want;
        c.expected(want);
        // Comparing the whole look shows that no neighbouring field moved. It also shows that the
        // exact number is stored: a sensitivity of 37.4 stays 37.4 although the row displays "37".
        EXPECT_EQ(model->motion(), want);
        EXPECT_EQ(lookChanges(), before + 1);
        // An empty string marks rows without a value text, such as switches and segments, and
        // skips this check.
        if (*c.shown) {
            EXPECT_EQ(row(build(c.make), c.id).valueText, c.shown);
        }
    }
}

TEST_F(ShapeSections, LifetimeCaptionsFollowTheirTrailAndInterval) {
    // `set` changes a default look and `seconds` is the number expected in the caption. For 20
    // windows at 0.5 s that is 10 + 0.02 = 10.02, and for one window at 0.03 s it is 0.05.
    struct Case {
        Factory make;
        const char* id;
        std::function<void(MotionSettings&)> set;
        const char* seconds;
    } cases[] = {
        {panel::makeFaceSection, "face.lifetime",
         [](MotionSettings& l) {
             l.faceTrail = 20;
             l.faceRespawn = 0.5;
         },
         "10.02"},
        {panel::makeFaceSection, "face.lifetime",
         [](MotionSettings& l) {
             l.faceTrail = 1;
             l.faceRespawn = 0.03;
         },
         "0.05"},
        {panel::makePartsSection, "parts.lifetime",
         [](MotionSettings& l) {
             l.partTrail = 20;
             l.partRespawn = 0.5;
         },
         "10.02"},
        {panel::makeMotionSection, "motion.lifetime",
         [](MotionSettings& l) {
             l.motionTrail = 20;
             l.motionRespawn = 0.5;
         },
         "10.02"},
        // Out of the slider's range (a preset): shown as stored, in the value box and the caption.
        {panel::makeFaceSection, "face.lifetime", [](MotionSettings& l) { l.faceRespawn = 0.9; }, "5.42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Starting over from a default look inside the edit keeps the values of one case out of
        // the next, and the model gets the finished look in one go.
        editLook(*model, [&](MotionSettings& l) {
            l = MotionSettings{};
            c.set(l);
        });
        EXPECT_EQ(row(build(c.make), c.id).title,
                  std::string("Каждое окно живёт ") + c.seconds + " с (окон × интервал).");
    }
    // Relies on the last case having left faceRespawn at 0.9; a case added after it would change
    // what this line sees.
    EXPECT_EQ(row(build(panel::makeFaceSection), "face.respawn").valueText, "0.90 с");
}

TEST_F(ShapeSections, SwitchedOffSectionsDimTheirRowsButKeepHintAndValues) {
    auto face = build(panel::makeFaceSection);
    // The switch writes to the model only. The rows in hand keep their old state, which is why the
    // section is built again before it is inspected.
    face[0].setHeaderSwitch(false);
    EXPECT_FALSE(model->motion().face);
    face = build(panel::makeFaceSection);
    EXPECT_EQ(face[0].headerSwitch, false);
    ASSERT_EQ(face[0].rows.size(), 6u);
    EXPECT_TRUE(face[0].rows[0].enabled);  // the hint
    EXPECT_FALSE(face[0].rows[0].dimmed);
    // Row 0 is the hint, which stays readable, so the loop starts with the first control.
    for (std::size_t i = 1; i < face[0].rows.size(); ++i) {
        EXPECT_FALSE(face[0].rows[i].enabled) << face[0].rows[i].id;
        EXPECT_TRUE(face[0].rows[i].dimmed) << face[0].rows[i].id;
    }
    EXPECT_EQ(row(face, "face.trail").valueText, "6");

    auto motion = build(panel::makeMotionSection);
    motion[0].setHeaderSwitch(false);
    motion = build(panel::makeMotionSection);
    ASSERT_EQ(motion[0].rows.size(), 10u);
    for (std::size_t i = 1; i < motion[0].rows.size(); ++i) EXPECT_TRUE(motion[0].rows[i].dimmed);
    // The maximum size is off by its own condition too, and only while large areas stay whole.
    for (const Row& r : motion[0].rows) EXPECT_EQ(r.dimmedTwice, r.id == "motion.maxWindowSize") << r.id;
    // The setter still works while the section is switched off. Once large areas are split, the
    // row's own reason to be dim is gone and only the section's remains.
    row(motion, "motion.splitLarge").choose(1);
    EXPECT_FALSE(row(build(panel::makeMotionSection), "motion.maxWindowSize").dimmedTwice);

    // The echo switch changes only `echo`; its hint is never dimmed.
    auto echo = build(panel::makeTrailSection);
    // Face and motion were switched off above, so the expected look starts from the model's
    // present state and not from the defaults.
    MotionSettings want = model->motion();
    want.echo = false;
    echo[0].setHeaderSwitch(false);
    EXPECT_EQ(model->motion(), want);
    echo = build(panel::makeTrailSection);
    EXPECT_EQ(echo[0].headerSwitch, false);
    EXPECT_FALSE(echo[0].rows[0].dimmed);
}

TEST_F(ShapeSections, SplittingLargeMotionEnablesTheMaximumSize) {
    row(build(panel::makeMotionSection), "motion.splitLarge").choose(1);
    EXPECT_TRUE(model->motion().splitLarge);
    auto motion = build(panel::makeMotionSection);
    EXPECT_TRUE(row(motion, "motion.maxWindowSize").enabled);
    EXPECT_FALSE(row(motion, "motion.maxWindowSize").dimmed);
    // Set while the row is on, then looked at after large areas are whole again: turning the row
    // off must not reset the stored 1.0.
    row(motion, "motion.maxWindowSize").setValue(1.0);
    row(build(panel::makeMotionSection), "motion.splitLarge").choose(0);
    motion = build(panel::makeMotionSection);
    EXPECT_FALSE(row(motion, "motion.maxWindowSize").enabled);
    EXPECT_EQ(row(motion, "motion.maxWindowSize").valueText, "100%");  // kept
    EXPECT_EQ(model->motion().maxWindowSize, 1.0);

    // A merge from a preset that is none of the four selects no segment.
    editLook(*model, [](MotionSettings& l) { l.merge = 5; });
    EXPECT_EQ(row(build(panel::makeMotionSection), "motion.merge").selected, -1);
}

TEST_F(ShapeSections, PartTogglesKeepNamesThatAreNoPart) {
    // "tail" matches none of the switches. A toggle that rebuilt the set from the visible boxes
    // would lose it.
    editLook(*model, [](MotionSettings& l) { l.parts = {"tail"}; });
    auto parts = build(panel::makePartsSection);
    row(parts, "parts.kinds").setChecked(0, true);                           // eye
    row(build(panel::makePartsSection), "parts.kinds").setChecked(2, true);  // mouth
    EXPECT_EQ(model->motion().parts, (std::set<std::string>{"eye", "mouth", "tail"}));
    // Unticking removes just the one name, so the part ticked in between and the unknown name both
    // remain.
    row(build(panel::makePartsSection), "parts.kinds").setChecked(0, false);
    EXPECT_EQ(model->motion().parts, (std::set<std::string>{"mouth", "tail"}));
    // Kept: a loop over a member of a temporary would read it after it is freed.
    const auto rebuilt = build(panel::makePartsSection);
    for (const Row& r : rebuilt[0].rows) EXPECT_TRUE(r.enabled) << r.id;
}

TEST_F(ShapeSections, StressCountIsExactlyTheChosenOption) {
    // Collects the count from each settings signal, so a write that should not happen shows up as
    // an extra entry.
    std::vector<std::int64_t> seen;
    QObject::connect(model.get(), &AppModel::settingsChanged,
                     [&seen](const SwarmSettings& s) { seen.push_back(s.count); });
    auto stress = build(panel::makeStressSection);
    ASSERT_EQ(stress.size(), 1u);
    EXPECT_EQ(stress[0].header, "Стресс-тест");
    const Row& count = row(stress, "stress.count");
    EXPECT_EQ(count.kind, RowKind::segments);
    EXPECT_EQ(count.options, (std::vector<std::string>{"0", "50", "100", "150", "300"}));
    EXPECT_EQ(count.selected, 1);  // 50, the default

    count.choose(1);  // already chosen: the swarm is not touched
    EXPECT_TRUE(seen.empty());
    // Choices are indices into the options: 4 is 300, 1 is 50 and 0 is 0, which gives the sequence
    // expected below.
    row(build(panel::makeStressSection), "stress.count").choose(4);
    row(build(panel::makeStressSection), "stress.count").choose(1);
    row(build(panel::makeStressSection), "stress.count").choose(0);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{300, 50, 0}));
    EXPECT_EQ(model->settings().count, 0);
    EXPECT_EQ(row(build(panel::makeStressSection), "stress.count").selected, 0);

    // A count from the command line that is none of the options selects nothing and stays.
    SwarmSettings odd = model->settings();
    odd.count = 75;
    model->setSettings(odd);
    EXPECT_EQ(row(build(panel::makeStressSection), "stress.count").selected, -1);
    // Read after the rows were built, so it also shows that displaying an unlisted count does not
    // replace it with a listed one.
    EXPECT_EQ(model->settings().count, 75);
}

TEST_F(ShapeSections, StressTogglesAndRebirthsEditTheSwarmSettings) {
    auto stress = build(panel::makeStressSection);
    EXPECT_FALSE(row(stress, "stress.move").hint.empty());
    EXPECT_TRUE(row(stress, "stress.resize").hint.empty());
    EXPECT_TRUE(row(stress, "stress.shadows").hint.empty());
    EXPECT_EQ(row(stress, "stress.churn").valueText, "30");
    EXPECT_EQ(row(stress, "stress.churn").high, 300);

    row(stress, "stress.move").setOn(true);
    row(build(panel::makeStressSection), "stress.resize").setOn(true);
    row(build(panel::makeStressSection), "stress.shadows").setOn(false);
    row(build(panel::makeStressSection), "stress.churn").setValue(300);
    // The expectation starts from default settings and names four changes, so the swarm's count
    // has to remain at its default through all of these edits.
    SwarmSettings want;
    want.move = true;
    want.resize = true;
    want.shadows = false;
    want.churnPerSecond = 300;
    EXPECT_EQ(model->settings(), want);
    stress = build(panel::makeStressSection);
    EXPECT_TRUE(row(stress, "stress.move").on);
    EXPECT_FALSE(row(stress, "stress.move").hint.empty());  // shown in both states
    EXPECT_EQ(row(stress, "stress.churn").valueText, "300");
    EXPECT_EQ(model->motion(), MotionSettings{});  // the look is not touched
}

}  // namespace
}  // namespace orvane
