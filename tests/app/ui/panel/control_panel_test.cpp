/*
 * Checks the control panel at two levels: which section ids a mode, glyph layout and notice flag
 * give, and how a live panel applies changes made to its model. The first needs no panel, just
 * calls to ControlPanel::sectionIds. The rest change the fixture's model, run the event loop
 * through settle(), then read the sections, the form and its widgets. Section changes wait for
 * that loop, so a check made before settle() still sees the old state; the theme is the exception
 * and applies at once.
 */
#include "app/ui/panel/control_panel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>

#include "app/ui/panel/section_form.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using panel::ControlPanel;
using Layout = GlyphSettings::Layout;

TEST(ControlPanelSections, FollowTheModeTheGlyphLayoutAndTheNotice) {
    using V = std::vector<std::string>;
    const V windows{"presets", "face", "parts",          "motion",  "trail",
                    "effect",  "mix",  "effectSettings", "windows", "reset"};
    V heard = windows;
    // The sound section goes straight after "presets", so the eleven ids begin "presets", "sound",
    // "face".
    heard.insert(heard.begin() + 1, "sound");
    struct Case {
        AppMode mode;
        Layout layout;
        bool notice;
        V ids;
    } cases[] = {
        {AppMode::motion, Layout::screen, false, windows},
        {AppMode::sound, Layout::screen, false, heard},
        {AppMode::lab, Layout::windows, false, heard},
        {AppMode::preview, Layout::windows, false, {"effect", "clap", "effectSettings"}},
        {AppMode::stress, Layout::windows, false, {"stress"}},
        {AppMode::glyphs, Layout::screen, false, {"glyphs"}},
        {AppMode::glyphs, Layout::windows, false, {"glyphs", "face", "motion", "trail", "windows"}},
        {AppMode::collage, Layout::windows, false, {"collage"}},
        {AppMode::collage, Layout::windows, true, {"collage", "notice"}},
        {AppMode::stress, Layout::screen, true, {"stress", "notice"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlPanel::sectionIds(c.mode, c.layout, c.notice), c.ids)
            << int(c.mode) << " " << int(c.layout) << " " << c.notice;
    // The table covers these two modes with the screen layout only. The same 10 and 11 ids under
    // the windows layout show that the layout adds nothing here, unlike in glyphs mode, where it
    // takes one section to five.
    EXPECT_EQ(ControlPanel::sectionIds(AppMode::motion, Layout::windows, false).size(), 10u);
    EXPECT_EQ(ControlPanel::sectionIds(AppMode::sound, Layout::windows, false).size(), 11u);
}

class ControlPanelTest : public testing::PanelTest {
protected:
    // Keeps the panel's own order, so comparing the result with a list checks the sequence of
    // sections as well as their presence.
    std::vector<std::string> shownIds() {
        std::vector<std::string> ids;
        for (const auto& s : panel->sections()) ids.push_back(s.id);
        return ids;
    }
    void settle() { QCoreApplication::processEvents(); }

    // Built once the base fixture has set up the model and services it refers to, and destroyed
    // before them, because derived members are initialised last and released first.
    std::unique_ptr<ControlPanel> panel = std::make_unique<ControlPanel>(*model, services);
};

TEST_F(ControlPanelTest, ABurstOfModelChangesIsEvaluatedOnce) {
    // A baseline rather than a fixed number, so evaluations made while the panel was constructed
    // don't matter.
    const int before = panel->evaluations();
    model->setMode(AppMode::preview);
    model->setNotice(std::string("Камера недоступна"));
    // A copy of the look: the edit reaches the model only through setMotion, which makes it the
    // third change of the burst.
    auto look = model->motion();
    look.faceTrail = 9;
    model->setMotion(look);
    EXPECT_EQ(panel->evaluations(), before);
    EXPECT_TRUE(panel->evaluationPending());
    settle();
    EXPECT_EQ(panel->evaluations(), before + 1);
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"effect", "clap", "effectSettings", "notice"}));
    const auto* notice = panel::findRow(panel->sections(), "notice.text");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title, "Камера недоступна");
    EXPECT_EQ(notice->tone, panel::Tone::orange);

    // The notice has to be cleared as well as the mode changed, since a notice adds its own
    // section in whatever mode the table above pairs it with.
    model->setNotice(std::nullopt);
    model->setMode(AppMode::glyphs);
    look = model->motion();
    look.effects.glyphs.layout = Layout::screen;
    model->setMotion(look);
    settle();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"glyphs"}));
    // The glyph layout is part of the look: switching it to windows adds its sections.
    look = model->motion();
    look.effects.glyphs.layout = Layout::windows;
    model->setMotion(look);
    settle();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"glyphs", "face", "motion", "trail", "windows"}));
}

TEST_F(ControlPanelTest, SectionsThatLeaveAreDroppedAndAnUnchangedShapeBuildsNothing) {
    model->setMode(AppMode::stress);
    settle();
    // Taken after the switch to stress has settled, so the count already includes that section and
    // any later rise would come from the claps change.
    const int built = panel->form().builtSections();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"stress"}));
    // Sound-only changes re-evaluate but build nothing while the shape holds.
    model->setClapsHeard(3);
    settle();
    EXPECT_EQ(panel->form().builtSections(), built);
    int dropped = 0;
    // Installed only now, so the sections dropped on the way into stress mode aren't counted.
    // Going from stress to collage removes one section, hence one call.
    panel->beforeDrop = [&dropped] { ++dropped; };
    model->setMode(AppMode::collage);
    settle();
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"collage"}));
}

TEST_F(ControlPanelTest, TheFormIsFixedWidthAndFollowsTheTheme) {
    EXPECT_EQ(panel->form().width(), ControlPanel::kWidth);
    EXPECT_GE(panel->minimumSizeHint().height(), ControlPanel::kMinimumHeight);
    EXPECT_EQ(panel->sizeHint().height(), ControlPanel::kIdealHeight);
    model->setDarkTheme(false);
    // Read without settle(): the theme must reach the form and the palette within setDarkTheme
    // itself, not with the queued evaluation. Lightness runs from 0 to 255, so 128 splits light
    // from dark.
    EXPECT_FALSE(panel->form().dark());
    EXPECT_GT(panel->palette().color(QPalette::Window).lightness(), 128);
    model->setDarkTheme(true);
    EXPECT_LT(panel->palette().color(QPalette::Window).lightness(), 128);
}

// Switching a trigger on rebuilds the sound section with one more grid: every row of it keeps the
// height its controls need, as shown in the panel's window.
TEST_F(ControlPanelTest, ARebuiltSectionLaysItsRowsOutWithoutOverlap) {
    // Lets show() run real layout and visibility handling without putting a window on the screen.
    // The geometry and isVisible() checks below depend on the panel being shown.
    panel->setAttribute(Qt::WA_DontShowOnScreen);
    panel->resize(ControlPanel::kWidth, ControlPanel::kIdealHeight);
    panel->show();
    model->setMode(AppMode::sound);
    settle();
    const auto* triggers = panel::findRow(panel->sections(), "sound.triggers");
    ASSERT_NE(triggers, nullptr);
    // Goes through the row's own callback, as a click on the switch would. The row pointer isn't
    // used after this, because the next evaluation may replace the sections; later lookups go by
    // id.
    triggers->setChecked(static_cast<int>(SoundConductor::Trigger::zones), true);
    settle();
    // A second pass, so that events posted while the first one rebuilt the section are handled
    // before sizes are measured.
    settle();
    ASSERT_NE(panel::findRow(panel->sections(), "sound.zones"), nullptr);
    const panel::SectionForm& form = panel->form();
    EXPECT_EQ(form.buttons("sound.zones")[3]->accessibleName().toStdString(), "середина · 500 Гц–2 кГц");
    for (const char* id : {"sound.triggers", "sound.zones"}) {
        QWidget* box = form.rowWidget(id);
        ASSERT_NE(box, nullptr) << id;
        // A box shorter than its layout's minimum would squeeze the rows inside it into each
        // other.
        EXPECT_GE(box->height(), box->layout()->minimumSize().height()) << id;
        std::vector<QRect> cells;
        for (QWidget* b : form.buttons(id)) {
            // Mapped into the box's coordinates, so buttons with different parents can be compared
            // with one another and with the box.
            const QRect r(b->mapTo(box, QPoint(0, 0)), b->size());
            EXPECT_GE(r.height(), b->sizeHint().height()) << id;
            // Whole titles: a long zone label takes a second line rather than being cut.
            EXPECT_GE(r.width(), b->sizeHint().width()) << qPrintable(b->accessibleName());
            EXPECT_TRUE(box->rect().contains(r)) << id;
            // Comparing each cell with the earlier ones is enough to cover every pair, as
            // intersection is symmetric.
            for (const QRect& other : cells) EXPECT_FALSE(r.intersects(other)) << id;
            cells.push_back(r);
        }
        // The hint under the grid is whole, below the switches.
        for (auto* hint : box->findChildren<QLabel*>()) {
            if (!hint->isVisible() || hint->text().isEmpty()) continue;
            const QRect r(hint->mapTo(box, QPoint(0, 0)), hint->size());
            // A wrapped hint needs more height the narrower it is, so the height is checked
            // against the width it actually got.
            EXPECT_GE(r.height(), hint->heightForWidth(r.width())) << id;
            EXPECT_LE(r.bottom(), box->rect().bottom()) << id;
            for (const QRect& cell : cells) EXPECT_FALSE(r.intersects(cell)) << id;
        }
    }
}

}  // namespace
}  // namespace orvane
