/*
 * Checks the glyph look picker in both directions: a stored pair of layout and show is read as a
 * named look, and choosing a look writes its fields back to the model. The fixture edits the model
 * through editLook, builds rows from a section over that model, and chooses looks by title instead
 * of position. Rows describe the model as it was when they were built, so the tests build again
 * after a change. The last test makes the same choice through a whole ControlPanel and watches
 * which sections remain.
 */
#include <QCoreApplication>
#include <QObject>

#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/sections.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using G = GlyphSettings;
using Layout = G::Layout;
using Show = G::Show;

class GlyphsSectionTest : public testing::PanelTest {
protected:
    std::vector<panel::FormSection> build() { return section->build(); }
    const G& glyphs() const { return model->motion().effects.glyphs; }
    void set(const std::function<void(G&)>& change) {
        panel::editLook(*model, [&](MotionSettings& l) { change(l.effects.glyphs); });
    }
    // Chooses the look titled `title` in "Вид".
    void chooseLook(const std::string& title) {
        // The sections stay in a local because the row is used by reference while its options are
        // searched and its callback is called.
        const auto s = build();
        const auto& look = row(s, "glyphs.look");
        for (std::size_t i = 0; i < look.options.size(); ++i)
            if (look.options[i] == title) return look.choose(static_cast<int>(i));
        ADD_FAILURE() << "no look " << title;
    }
    std::string shownLook() {
        const auto s = build();
        const auto& look = row(s, "glyphs.look");
        // An index outside the options gives "?", which is no look's title, so the caller's
        // comparison fails instead of the code reading past the vector.
        if (look.selected < 0 || look.selected >= static_cast<int>(look.options.size())) return "?";
        return look.options[static_cast<std::size_t>(look.selected)];
    }

    // Built from the base class's model and services, which exist by then because a base is
    // constructed before the members of the derived class.
    std::unique_ptr<panel::PanelSection> section = panel::makeGlyphsSection(*model, services);
};

TEST_F(GlyphsSectionTest, TheLookIsReadFromLayoutAndShowAlone) {
    const std::vector<std::string> three{"Окна-невидимки", "Силуэт", "Глубина"};
    struct Case {
        Layout layout;
        Show show;
        const char* look;
    } cases[] = {
        {Layout::screen, Show::people, "Силуэт"},
        {Layout::screen, Show::depth, "Глубина"},
        {Layout::screen, Show::everything, "Свой"},
        {Layout::screen, Show::motion, "Свой"},
        {Layout::windows, Show::everything, "Окна-невидимки"},
        {Layout::windows, Show::motion, "Свой"},
        {Layout::windows, Show::people, "Свой"},
        {Layout::windows, Show::depth, "Свой"},
    };
    for (const Case& c : cases) {
        set([&](G& g) {
            g.layout = c.layout;
            g.show = c.show;
            g.depthFade = 0.4;  // no other field takes part
        });
        const auto s = build();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].header, "Символы");
        std::vector<std::string> options = three;
        // The custom title is a fourth option, present only when the pair matches none of the
        // three looks: screen with motion lists four titles, screen with people lists three.
        if (std::string(c.look) == "Свой") options.push_back("Свой");
        EXPECT_EQ(row(s, "glyphs.look").options, options);
        EXPECT_EQ(shownLook(), c.look) << int(c.layout) << " " << int(c.show);
        // The layout picker puts windows at index 0 and screen at index 1; the later choose(1)
        // relies on the same order.
        EXPECT_EQ(row(s, "glyphs.layout").selected, c.layout == Layout::screen ? 1 : 0);
    }
    // The defaults read as a custom look.
    set([](G& g) { g = G(); });
    EXPECT_EQ(shownLook(), "Свой");
    // The controls follow the two pickers.
    const auto s = build();
    EXPECT_EQ(s[0].rows[0].id, "glyphs.look");
    EXPECT_EQ(s[0].rows[1].id, "glyphs.layout");
    EXPECT_EQ(s[0].rows[2].id, "glyphs.show");
}

// Choosing a look writes its fields one by one, each its own change, and nothing else.
TEST_F(GlyphsSectionTest, ChoosingALookWritesItsFieldsStepByStep) {
    int changes = 0;
    QObject::connect(model.get(), &AppModel::motionChanged, [&changes] { ++changes; });
    struct Case {
        const char* look;
        double fadeBefore, sizeBefore;
        Layout layout;
        Show show;
        double fade, size;
        int writes;
    } cases[] = {
        {"Силуэт", 0, 0, Layout::screen, Show::people, 0, 0, 2},
        {"Окна-невидимки", 0, 0, Layout::windows, Show::everything, 0, 0, 2},
        {"Глубина", 0, 0, Layout::screen, Show::depth, 0.85, 0.6, 4},
        {"Глубина", 0.3, 0, Layout::screen, Show::depth, 0.3, 0.6, 3},
        {"Глубина", 0.3, 0.2, Layout::screen, Show::depth, 0.3, 0.2, 2},
    };
    for (const Case& c : cases) {
        set([&](G& g) {
            // Both fields start off the look's, so each step is a change of its own.
            g = G();
            // The opposite layout, together with a show that belongs to no look, guarantees that
            // both writes really change the model. If either already held the look's value, the
            // count of changes could come out lower than the table says.
            g.layout = c.layout == Layout::screen ? Layout::windows : Layout::screen;
            g.show = Show::motion;
            // A field that no look owns, set away from the value the test expects by default. It
            // must survive the choice, which the comparison of the whole struct below confirms.
            g.characters = G::Characters::fine;
            g.depthFade = c.fadeBefore;
            g.depthSize = c.sizeBefore;
        });
        const int was = changes;
        chooseLook(c.look);
        G want = G();
        want.characters = G::Characters::fine;
        want.layout = c.layout;
        want.show = c.show;
        want.depthFade = c.fade;
        want.depthSize = c.size;
        EXPECT_EQ(glyphs(), want) << c.look << " " << c.fadeBefore;
        // Layout and show account for two changes, and each depth field adds one only if it was
        // zero. With a fade of 0.3 and a size of 0, "Глубина" keeps the 0.3 and fills in 0.6,
        // which makes three; with 0.3 and 0.2 both stay and only two remain.
        EXPECT_EQ(changes - was, c.writes) << c.look << " " << c.fadeBefore;
        EXPECT_EQ(shownLook(), c.look);
    }
    // "Свой" is listed only while the look is custom, and choosing it writes nothing.
    set([](G& g) { g.show = Show::motion; });
    // The last case of the table left the layout at screen, and screen with motion matches no
    // look.
    EXPECT_EQ(shownLook(), "Свой");
    const int was = changes;
    chooseLook("Свой");
    EXPECT_EQ(changes, was);
    // "Как" alone: screen with everything is custom, with people a silhouette.
    set([](G& g) {
        g.layout = Layout::windows;
        g.show = Show::everything;
    });
    // The row comes from a temporary build, which lives until the end of the full expression, long
    // enough for its callback to write to the model.
    row(build(), "glyphs.layout").choose(1);
    EXPECT_EQ(glyphs().layout, Layout::screen);
    EXPECT_EQ(shownLook(), "Свой");
    set([](G& g) { g.show = Show::people; });
    EXPECT_EQ(shownLook(), "Силуэт");
}

// "Глубина" moves the glyph mode to the whole screen: the panel drops the window sections,
// and "Окна-невидимки" brings them back.
TEST_F(GlyphsSectionTest, ThePanelsSectionsFollowTheChosenLook) {
    panel::ControlPanel panel(*model, services);
    const auto shown = [&panel] {
        // Pending events run before the sections are read, so a rebuild that the panel has queued
        // after a model change is already reflected in the ids.
        QCoreApplication::processEvents();
        std::vector<std::string> ids;
        for (const auto& s : panel.sections()) ids.push_back(s.id);
        return ids;
    };
    model->setMode(AppMode::glyphs);
    EXPECT_EQ(shown(), (std::vector<std::string>{"glyphs", "face", "motion", "trail", "windows"}));
    const auto look = [&panel](const std::string& title) {
        // The row is looked up afresh on each call, because a choice can change the panel's
        // sections and with them the rows. The assertion leaves only this lambda, not the test
        // around it.
        const auto* r = panel::findRow(panel.sections(), "glyphs.look");
        ASSERT_NE(r, nullptr);
        for (std::size_t i = 0; i < r->options.size(); ++i)
            if (r->options[i] == title) return r->choose(static_cast<int>(i));
        ADD_FAILURE() << title;
    };
    look("Глубина");
    EXPECT_EQ(shown(), (std::vector<std::string>{"glyphs"}));
    EXPECT_EQ(glyphs().show, Show::depth);
    // The fade and size start at zero in a new look, so the choice fills in both, as in the
    // four-write case of the test above.
    EXPECT_EQ(glyphs().depthFade, 0.85);
    EXPECT_EQ(glyphs().depthSize, 0.6);
    look("Окна-невидимки");
    EXPECT_EQ(shown(), (std::vector<std::string>{"glyphs", "face", "motion", "trail", "windows"}));
}

}  // namespace
}  // namespace orvane
