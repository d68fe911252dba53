/*
 * Drives the section that picks the look's effect, by building its rows, calling the choices they
 * carry and reading the result from the model. The choice travels from a row into the look, and a
 * later build reads it back as the selected index. The scope picker depends on the mode and the
 * notice on whether the model has an effect time. The last test watches the kept section_ for its
 * request to be evaluated again.
 */
#include <QObject>
#include <memory>

#include "app/ui/panel/sections.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace effect_section_test {

using panel::editLook;
using panel::FormSection;
using panel::Row;
using panel::RowKind;

class EffectSectionTest : public testing::PanelTest {
protected:
    // Replaces section_ with a newly made section on each call, so what a later build shows has to
    // come from the model rather than from an earlier section.
    std::vector<FormSection> build() {
        section_ = panel::makeEffectSection(*model, services);
        return section_->build();
    }
    std::unique_ptr<panel::PanelSection> section_;
};

TEST_F(EffectSectionTest, TheMenuListsNoEffectAndTheFourteenKindsAndStoresTheChoice) {
    model->setMode(AppMode::motion);
    auto s = build();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].header, "Эффект");
    const Row& menu = row(s, "effect.effect");
    EXPECT_EQ(menu.kind, RowKind::menu);
    EXPECT_EQ(menu.title, "Эффект");
    EXPECT_EQ(menu.options,
              (std::vector<std::string>{
                  "Без эффекта", "Night Vision", "1-bit Dither", "CRT v2 · Lottes", "Blob Tracking",
                  "Receipt Paper", "Datamosh", "Depth Map", "Datamosh v2 · кодек", "CCTV Tracking",
                  "Slice Glitch", "Символы (ASCII)", "Collage Trail", "Specimen Scan", "Blob · сцена"}));
    EXPECT_EQ(menu.selected, 0);

    const MotionSettings before = model->motion();
    menu.choose(1);
    EXPECT_EQ(model->motion().effects.effect, "nightVision");
    // The copy taken before the choice, with one field patched, is the whole expected look, so a
    // stray write to another setting breaks the equality.
    MotionSettings expected = before;
    expected.effects.effect = "nightVision";
    EXPECT_EQ(model->motion(), expected) << "nothing else changes";
    // Assigning s ends the life of the rows that menu refers to, so from here on rows are looked
    // up again.
    s = build();
    EXPECT_EQ(row(s, "effect.effect").selected, 1);
    // Index 14 is the last of the fifteen options, because "no effect" takes index 0 and the kinds
    // run from 1.
    row(s, "effect.effect").choose(14);
    EXPECT_EQ(model->motion().effects.effect, "blobScene");
    row(s, "effect.effect").choose(0);
    EXPECT_EQ(model->motion().effects.effect, "none");
}

TEST_F(EffectSectionTest, AStoredNameOfNoKindSelectsNothingAndIsLeftAlone) {
    // Differs from the stored name "nightVision" only in the case of its first letter, so the
    // lookup must match case; a near miss gives -1, not index 1.
    editLook(*model, [](MotionSettings& l) { l.effects.effect = "NightVision"; });
    int changes = 0;
    // Connected after the edit, so the count covers only what building the section does.
    QObject::connect(model.get(), &AppModel::motionChanged, [&] { ++changes; });
    auto s = build();
    EXPECT_EQ(row(s, "effect.effect").selected, -1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model->motion().effects.effect, "NightVision");
}

// The scope only where windows are shown; the notice wherever the section is, when there is
// no GPU effect engine, and the pickers keep working.
TEST_F(EffectSectionTest, ScopeInWindowModesAndTheNoticeWithoutAnEngine) {
    struct Case {
        AppMode mode;
        bool engine;
        bool scope;
    } cases[] = {
        {AppMode::motion, true, true},   {AppMode::sound, true, true},     {AppMode::lab, false, true},
        {AppMode::preview, true, false}, {AppMode::preview, false, false},
    };
    for (const Case& c : cases) {
        model->setMode(c.mode);
        // An effect time stands for a present engine and nullopt for none; the value 3.5 itself
        // doesn't matter here.
        model->setEffectMs(c.engine ? std::optional<double>(3.5) : std::nullopt);
        auto s = build();
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(panel::findRow(s, "effect.scope") != nullptr, c.scope);
        const Row* notice = panel::findRow(s, "effect.noEngine");
        ASSERT_EQ(notice != nullptr, !c.engine);
        if (notice) {
            EXPECT_EQ(notice->title, "Видеокарта недоступна — эффекты выключены.");
            EXPECT_EQ(notice->tone, panel::Tone::red);
            // Compares addresses, not text: findRow points into s, so the notice must be the very
            // last row of the first section.
            EXPECT_EQ(&s[0].rows.back(), notice) << "below the pickers";
        }
    }

    model->setMode(AppMode::motion);
    editLook(*model, [](MotionSettings& l) { l.effects.effect = "crt"; });
    auto s = build();
    const Row& scope = row(s, "effect.scope");
    EXPECT_EQ(scope.kind, RowKind::segments);
    EXPECT_EQ(scope.title, "Как применять");
    EXPECT_EQ(scope.options, (std::vector<std::string>{"На весь кадр", "На каждое окно"}));
    EXPECT_EQ(scope.selected, 0);
    scope.choose(1);
    EXPECT_EQ(model->motion().effects.scope, EffectSettings::Scope::window);
    EXPECT_EQ(model->motion().effects.effect, "crt");
    EXPECT_EQ(row(build(), "effect.scope").selected, 1);
}

// The engine's coming or going shows at once; its time changing every frame does not evaluate.
TEST_F(EffectSectionTest, OnlyTheEnginesComingOrGoingAsksForAnotherLook) {
    model->setEffectMs(2.0);
    build();
    int asked = 0;
    // The callback is set once the section has been built with an engine present, so the two new
    // times that follow, 3.0 and 4.5, must leave the count at zero.
    section_->setInvalidate([&] { ++asked; });
    model->setEffectMs(3.0);
    model->setEffectMs(4.5);
    EXPECT_EQ(asked, 0);
    model->setEffectMs(std::nullopt);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(panel::findRow(section_->build(), "effect.noEngine"), nullptr);
}

}  // namespace effect_section_test
}  // namespace orvane
