/*
 * Tests the controls of the glyph effect, from the list of rows down to the text field that a form
 * makes for the phrase. Settings go in through set() or through a row's own setter, and come out
 * through glyphs() or a new call of rows(). Some rows stand in the list only under certain
 * settings, so the tests choose those settings before building. A built list doesn't follow later
 * changes, which is why some lookups use a kept build and others a new one.
 */
#include <QApplication>
#include <QObject>
#include <QPlainTextEdit>
#include <set>

#include "app/sources/model_library.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/section_form.h"
#include "core/base/json.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using G = GlyphSettings;

class GlyphControlsTest : public testing::PanelTest {
protected:
    std::vector<panel::FormSection> rows() {
        // Wraps the plain rows in a single section, because both the row() lookup and SectionForm
        // take sections.
        return {{"glyphsTest", "", {}, {}, "", panel::glyphControls(*model, services)}};
    }
    const G& glyphs() const { return model->motion().effects.glyphs; }
    // Each call edits the look in the model and touches only the glyph settings; rows built
    // earlier keep showing the old values.
    void set(const std::function<void(G&)>& change) {
        panel::editLook(*model, [&](MotionSettings& l) { change(l.effects.glyphs); });
    }
    static std::vector<std::string> ids(const std::vector<panel::Row>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.id);
        return out;
    }
};

TEST_F(GlyphControlsTest, ConditionalRowsStandInTheirPlaces) {
    QTemporaryDir models;
    ModelLibrary library(ModelLibrary::Settings{models.path().toStdString(), ModelLibrary::catalogue()});
    services.models = &library;
    // The expected ids come from modelRow itself, so the table needn't know how many rows the
    // depth model takes.
    const std::vector<std::string> depthRow = ids(panel::modelRow(services, ModelLibrary::Model::depth));
    struct Case {
        G::Characters characters;
        G::Colour colour;
        G::Show show;
        double fade, size;
        // What each case expects. The model's rows are due when show is depth, or when depthFade
        // or depthSize is above zero: in the fifth case a fade of 0.01 alone brings them in.
        bool phrase, tint, model;
    } cases[] = {
        {G::Characters::letters, G::Colour::camera, G::Show::people, 0, 0, false, false, false},
        {G::Characters::phrase, G::Colour::camera, G::Show::people, 0, 0, true, false, false},
        {G::Characters::classic, G::Colour::tint, G::Show::motion, 0, 0, false, true, false},
        {G::Characters::letters, G::Colour::camera, G::Show::depth, 0, 0, false, false, true},
        {G::Characters::letters, G::Colour::camera, G::Show::everything, 0.01, 0, false, false, true},
        {G::Characters::phrase, G::Colour::tint, G::Show::people, 0, 0.5, true, true, true},
    };
    // Each case sets all five fields, so nothing carries over from the case before it.
    for (const Case& c : cases) {
        set([&](G& g) {
            g.characters = c.characters;
            g.colour = c.colour;
            g.show = c.show;
            g.depthFade = c.fade;
            g.depthSize = c.size;
        });
        std::vector<std::string> want{"glyphs.show", "glyphs.characters"};
        // Order matters in this list: the phrase rows come straight after the characters picker,
        // the tint straight after the colour, and the model's rows at the very end.
        if (c.phrase) want.insert(want.end(), {"glyphs.phrase", "glyphs.flow"});
        want.insert(want.end(),
                    {"glyphs.cellSize", "glyphs.spacing", "glyphs.contrast", "glyphs.edges", "glyphs.shuffle",
                     "glyphs.sensitivity", "glyphs.trail", "glyphs.ink", "glyphs.colour"});
        if (c.tint) want.push_back("glyphs.tint");
        want.insert(want.end(), {"glyphs.saturation", "glyphs.lift", "glyphs.shadow", "glyphs.depthFade",
                                 "glyphs.depthSize"});
        if (c.model) want.insert(want.end(), depthRow.begin(), depthRow.end());
        EXPECT_EQ(ids(rows()[0].rows), want) << int(c.characters) << int(c.colour) << int(c.show);
    }
}

TEST_F(GlyphControlsTest, PickersListTheirOptionsInTheirOwnOrder) {
    set([](G& g) { g.characters = G::Characters::classic; });
    // Kept for the whole test. It was built with the classic set chosen, so selected is 1 here and
    // stays 1 in this copy after choose(0); the option lists, ranges and value texts below are
    // read from it too.
    const auto s = rows();
    const auto& characters = row(s, "glyphs.characters");
    EXPECT_EQ(characters.options,
              (std::vector<std::string>{"Буквы  rcxsuaSPARmW", "Классика  .:-=+*#%@", "Цифры и знаки",
                                        "Тонкая шкала (70)", "Своя фраза"}));
    EXPECT_EQ(characters.selected, 1);
    characters.choose(0);
    EXPECT_EQ(glyphs().characters, G::Characters::letters);
    // Takes a new build and picks the last of the five options, index 4, which must map to the
    // phrase.
    row(rows(), "glyphs.characters").choose(4);
    EXPECT_EQ(glyphs().characters, G::Characters::phrase);

    EXPECT_EQ(row(s, "glyphs.show").options,
              (std::vector<std::string>{"Всё", "Движение", "Люди", "Глубина"}));
    EXPECT_EQ(row(s, "glyphs.ink").options, (std::vector<std::string>{"Авто", "Светлые", "Тёмные"}));
    EXPECT_EQ(row(s, "glyphs.ink").title, "Символы");
    EXPECT_EQ(row(s, "glyphs.ink").kind, panel::RowKind::segments);
    EXPECT_EQ(row(s, "glyphs.colour").options, (std::vector<std::string>{"Как в камере", "Один тон"}));
    EXPECT_EQ(row(s, "glyphs.edges").hint,
              "На резких краях — | / - \\ по направлению края: контуры читаются лучше. 0 — выключено.");
    struct Range {
        const char* id;
        double low, high;
        const char* text;  // the default's value text
    } ranges[] = {
        {"glyphs.cellSize", 8, 40, "16"},       {"glyphs.spacing", 0.45, 1, "0.62"},
        {"glyphs.sensitivity", 0.2, 3, "1.00"}, {"glyphs.trail", 0.5, 0.98, "0.90"},
        {"glyphs.saturation", 0, 3, "1.00"},    {"glyphs.depthSize", 0, 1, "0.00"},
    };
    for (const auto& r : ranges) {
        // The limits are compared exactly, so the rows must carry these very numbers, not values
        // computed close to them.
        EXPECT_EQ(row(s, r.id).low, r.low) << r.id;
        EXPECT_EQ(row(s, r.id).high, r.high) << r.id;
        EXPECT_EQ(row(s, r.id).valueText, r.text) << r.id;
    }
}

// Every row writes its own field and nothing else; hidden rows keep their fields.
TEST_F(GlyphControlsTest, EachControlWritesOnlyItsFieldAndHiddenFieldsStay) {
    set([](G& g) {
        // With the phrase and the tint chosen, the rows that depend on them stand in the list and
        // are tested as well.
        g.characters = G::Characters::phrase;
        g.colour = G::Colour::tint;
    });
    // Built once, before the loop. A row's value and selected therefore date from before the
    // edits, which is enough because each row is moved at most once.
    const auto all = rows();
    for (const auto& r : all[0].rows) {
        const Json before = glyphs().encode();
        switch (r.kind) {
            case panel::RowKind::slider:
                // Goes to the top of the track, or to the bottom when already at the top, so the
                // stored number is sure to change: a cell size of 16 on a track of 8 to 40 becomes
                // 40.
                r.setValue(r.value == r.high ? r.low : r.high);
                break;
            case panel::RowKind::segments:
            case panel::RowKind::menu:
                // Leave the two conditions' fields for last.
                if (r.id == "glyphs.characters" || r.id == "glyphs.colour") continue;
                // Steps to the next option and wraps at the end: with three options and the last
                // one selected, (2 + 1) % 3 gives 0.
                r.choose((r.selected + 1) % static_cast<int>(r.options.size()));
                break;
            case panel::RowKind::custom:
                // The outer spaces and the line break are there to show up trimming or joining of
                // lines; the stored text is compared with this one after the loop.
                r.setText("  два\nслова ");
                break;
            default:
                // A row of a kind not handled above fails the test instead of passing without
                // having been moved.
                ADD_FAILURE() << r.id;
                continue;
        }
        const Json after = glyphs().encode();
        std::set<std::string> changed;
        for (auto it = after.begin(); it != after.end(); ++it)
            if (before.at(it.key()) != it.value()) changed.insert(it.key());
        // The part of the id after "glyphs." is the stored key, so moving "glyphs.trail" must
        // change "trail" and nothing besides.
        EXPECT_EQ(changed, (std::set<std::string>{r.id.substr(std::string("glyphs.").size())})) << r.id;
    }
    // Stored as typed.
    EXPECT_EQ(glyphs().phrase, "  два\nслова ");
    // Copied before the two pickers hide the phrase, flow and tint rows, so the comparisons below
    // show that hiding a row doesn't reset its field.
    const G shown = glyphs();
    row(rows(), "glyphs.characters").choose(0);
    row(rows(), "glyphs.colour").choose(0);
    EXPECT_EQ(glyphs().phrase, shown.phrase);
    EXPECT_EQ(glyphs().flow, shown.flow);
    EXPECT_EQ(glyphs().tint, shown.tint);
    // None of the row lists above has a row for the layout, so it must still hold this value after
    // all the edits.
    EXPECT_EQ(glyphs().layout, G::Layout::windows);
}

// The phrase field: shown without a write, typing stores the text, and it grows from one line to four.
TEST_F(GlyphControlsTest, ThePhraseFieldGrowsToFourLinesAndWritesOnlyWhatIsTyped) {
    set([](G& g) {
        g.characters = G::Characters::phrase;
        g.phrase = "коротко";
    });
    int changes = 0;
    // Connected after set(), so the count starts at zero for what the form itself causes.
    QObject::connect(model.get(), &AppModel::motionChanged, [&changes] { ++changes; });
    panel::SectionForm form;
    form.resize(420, 800);
    form.setSections(rows());
    form.fit();
    form.show();
    // Lets the form lay itself out before a height is read; the one-line height taken below is the
    // base for the later comparisons.
    QApplication::processEvents();
    auto* edit = qobject_cast<QPlainTextEdit*>(form.control("glyphs.phrase"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), "коротко");
    EXPECT_EQ(changes, 0);
    const int oneLine = edit->height();

    // Replaces the text in one step, which must give exactly one change of the look. The 800
    // characters need far more than four lines at the form's width of 420.
    edit->setPlainText(QString("очень длинная фраза ").repeated(40));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(glyphs().phrase, QString("очень длинная фраза ").repeated(40).toStdString());
    const int tall = edit->height();
    EXPECT_GT(tall, oneLine);
    // Four lines are the one-line height plus three more line spacings: with a spacing of 16, the
    // field grows by 48 and then stops.
    EXPECT_EQ(tall, oneLine + 3 * edit->fontMetrics().lineSpacing());

    // A change from elsewhere reaches the field without being written back.
    set([](G& g) { g.phrase = "снова"; });
    // Taken after set(), whose own signal is already counted, so a difference later can only come
    // from the form writing the text back.
    const int before = changes;
    form.setSections(rows());
    // Reads through the pointer found earlier, so the form has to update the existing field on a
    // second setSections, not replace it with a new one.
    EXPECT_EQ(edit->toPlainText(), "снова");
    EXPECT_EQ(changes, before);
    EXPECT_EQ(edit->height(), oneLine);
}

}  // namespace
}  // namespace orvane
