/*
 * Checks that the CCTV tracking rows show the stored look and write no more than they should. The
 * tests build the rows from the model, use a row's own setter or the style menu, and judge the
 * result by the encoded settings and by the number of motionChanged signals. That counter starts
 * in SetUp and only grows, so a test compares it with a number read earlier. The last test draws
 * the rows in a real form and applies a style through the button's menu.
 */
#include <QMenu>
#include <QObject>
#include <QPushButton>
#include <set>

#include "app/sources/model_library.h"
#include "app/ui/panel/effect_groups.h"
#include "app/ui/panel/section_form.h"
#include "core/base/json.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using CCTV = CCTVTrackingSettings;

class CctvGroupTest : public testing::PanelTest {
protected:
    // Wraps the rows in a single section, the shape that both row() and the form's setSections()
    // take.
    std::vector<panel::FormSection> rows() {
        return {{"cctv", "", {}, {}, "", panel::cctvRows(*model, services)}};
    }
    const CCTV& cctv() const { return model->motion().effects.cctv; }
    // Goes through the model like a user's edit, so a test that counts signals calls this first
    // and reads changes() afterwards.
    void set(const std::function<void(CCTV&)>& change) {
        panel::editLook(*model, [&](MotionSettings& l) { change(l.effects.cctv); });
    }
    static std::vector<std::string> ids(const std::vector<panel::Row>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.id);
        return out;
    }
    // The ids strictly between `from` and `to`.
    static std::vector<std::string> between(const std::vector<panel::FormSection>& s, const std::string& from,
                                            const std::string& to) {
        std::vector<std::string> out;
        bool inside = false;
        // The order of the three checks leaves out both ends: `to` stops the loop before it is
        // added, and `from` opens the range after its own turn. Without `from` the result is
        // empty; without `to` it runs to the end of the section.
        for (const auto& r : s[0].rows) {
            if (r.id == to) break;
            if (inside) out.push_back(r.id);
            if (r.id == from) inside = true;
        }
        return out;
    }
    int changes() const { return changes_; }

    // Connected before the test body runs, so the count covers every change the body makes.
    void SetUp() override {
        QObject::connect(model.get(), &AppModel::motionChanged, [this] { ++changes_; });
    }

    // A look with every field off its default, so a style that leaves a field is seen to leave it.
    static CCTV unusual() {
        CCTV s;
        s.palette = CCTV::Palette::white;
        // The styles that name a second colour all set blue, so black shows whether a style that
        // names none left the field alone.
        s.second = CCTV::Second::black;
        // The styles set a share of 0, 0.2 or 0.45 and tags of 0 or 1, so 0.77 here and 0.3 for
        // the tags below differ from all of them and both fields must move.
        s.secondShare = 0.77;
        s.objects = false;
        s.face = false;
        s.body = false;
        s.hands = false;
        s.amount = 0.11;
        s.blockSize = 31;
        s.silhouettes = 0.12;
        s.displaced = 0.33;
        s.hold = 1.7;
        s.empty = 0.6;
        s.follow = false;
        s.jumpGlitch = false;
        s.obscure = false;
        s.errorText = false;
        s.labels = CCTV::Labels::caps;
        s.font = CCTV::Font::grotesk;
        s.tags = 0.3;
        s.crosses = false;
        s.header = false;
        s.lineWidth = 3.3;
        s.textSize = 1.9;
        return s;
    }

private:
    int changes_ = 0;
};

TEST_F(CctvGroupTest, RowsStandInOrderWithTheirFormatsAndRanges) {
    const auto s = rows();
    // The order is part of the check. The part of an id after "cctv." also has to match the
    // encoded field name, which a later test relies on.
    EXPECT_EQ(ids(s[0].rows), (std::vector<std::string>{
                                  "cctv.about",       "cctv.style",   "cctv.palette",   "cctv.second",
                                  "cctv.secondShare", "cctv.objects", "cctv.face",      "cctv.body",
                                  "cctv.hands",       "cctv.amount",  "cctv.blockSize", "cctv.silhouettes",
                                  "cctv.displaced",   "cctv.hold",    "cctv.empty",     "cctv.follow",
                                  "cctv.jumpGlitch",  "cctv.obscure", "cctv.errorText", "cctv.labels",
                                  "cctv.font",        "cctv.tags",    "cctv.crosses",   "cctv.header",
                                  "cctv.lineWidth",   "cctv.textSize"}));
    const auto& style = row(s, "cctv.style");
    EXPECT_EQ(style.kind, panel::RowKind::custom);
    // The first and last titles and the count pin the menu's ends; the next test goes through all
    // eight by index.
    EXPECT_EQ(style.options.front(), "Сиреневый — поле, забор");
    EXPECT_EQ(style.options.back(), "Белый — красный портрет, джинсы");
    EXPECT_EQ(style.options.size(), 8u);
    EXPECT_EQ(row(s, "cctv.palette").options.size(), 8u);
    EXPECT_EQ(row(s, "cctv.second").options, (std::vector<std::string>{"Синий", "Белый", "Чёрный"}));
    EXPECT_EQ(row(s, "cctv.labels").options, (std::vector<std::string>{"subject_track", "HEAD [ID]"}));
    EXPECT_EQ(row(s, "cctv.font").options, (std::vector<std::string>{"Моно", "Гротеск"}));
    EXPECT_FALSE(row(s, "cctv.second").hint.empty());
    EXPECT_TRUE(row(s, "cctv.face").hint.empty());

    // Stored values off the ranges show as stored, with the slider's own format.
    set([](CCTV& c) {
        // 60.4 is above 48, 0.26 is below 0.5, 0.035 is below 0.05 and 0.9 is above 0.5, so all
        // four leave their sliders' ranges.
        c.blockSize = 60.4;
        c.lineWidth = 0.26;
        c.hold = 0.035;
        c.displaced = 0.9;
    });
    const auto off = rows();
    // The texts are rounded by the row's own format: 60.4 gives "60", 0.26 gives "0.3" and 0.035
    // gives "0.04 с". The rows for empty and textSize were not set above, so they show a new
    // look's values.
    struct Case {
        const char* id;
        double low, high;
        const char* text;
    } cases[] = {
        {"cctv.blockSize", 8, 48, "60"},  {"cctv.lineWidth", 0.5, 4, "0.3"},
        {"cctv.hold", 0.05, 2, "0.04 с"}, {"cctv.displaced", 0, 0.5, "0.90"},
        {"cctv.empty", 0, 0.8, "0.15"},   {"cctv.textSize", 0.6, 2, "1.00"},
    };
    for (const auto& c : cases) {
        const auto& r = row(off, c.id);
        EXPECT_EQ(r.low, c.low) << c.id;
        EXPECT_EQ(r.high, c.high) << c.id;
        EXPECT_EQ(r.valueText, c.text) << c.id;
    }
    // Only the text is rounded; the row's value keeps the stored fraction.
    EXPECT_EQ(row(off, "cctv.blockSize").value, 60.4);
}

// Every style sets exactly the palette, second colour (only where it names one), share, labels,
// font and plates, in one change; choosing it again changes nothing.
TEST_F(CctvGroupTest, AReferenceStyleSetsExactlyItsFieldsInOneChange) {
    using P = CCTV::Palette;
    using L = CCTV::Labels;
    using F = CCTV::Font;
    // An empty `second` means that the style leaves the second colour as it was, which is
    // different from setting a share of 0.
    struct Case {
        const char* title;
        P palette;
        std::optional<CCTV::Second> second;
        double share;
        L labels;
        F font;
        double tags;
    } cases[] = {
        {"Сиреневый — поле, забор", P::lilac, std::nullopt, 0, L::snake, F::mono, 1},
        {"Жёлтый — кожаная куртка", P::yellow, std::nullopt, 0, L::snake, F::grotesk, 1},
        {"Лососевый с синими блоками — очки", P::salmon, CCTV::Second::blue, 0.45, L::caps, F::grotesk, 1},
        {"Розовый — телефон, растение", P::pink, CCTV::Second::blue, 0.2, L::snake, F::grotesk, 0},
        {"Салатовый — рыжие волосы", P::mint, std::nullopt, 0, L::snake, F::grotesk, 1},
        {"Голубой — видео в тени", P::cyan, std::nullopt, 0, L::caps, F::mono, 0},
        {"Синий — дом, парень с телефоном", P::blue, std::nullopt, 0, L::snake, F::grotesk, 1},
        {"Белый — красный портрет, джинсы", P::white, std::nullopt, 0, L::caps, F::grotesk, 0},
    };
    // The index serves both the table and the menu, so the table must be kept in menu order; the
    // title check inside the loop stops the test if the two drift apart.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The look before is `unusual` with a palette the style does not have, so every field moves.
        CCTV before = unusual();
        before.palette = c.palette == P::white ? P::lilac : P::white;
        // For the lilac style, which sets snake and mono, the look starts with white, caps and
        // grotesk, so all three have to move.
        before.labels = c.labels == L::caps ? L::snake : L::caps;
        before.font = c.font == F::mono ? F::grotesk : F::mono;
        set([&](CCTV& s) { s = before; });
        // Read after set(), so the setup's own signal is left out of the comparison.
        const int was = changes();

        const auto s = rows();
        ASSERT_EQ(row(s, "cctv.style").options[i], c.title);
        row(s, "cctv.style").choose(static_cast<int>(i));

        // Starts as a copy of the earlier look, so a field the style does not name is expected to
        // stay as it was.
        CCTV want = before;
        want.palette = c.palette;
        if (c.second) want.second = *c.second;
        want.secondShare = c.share;
        want.labels = c.labels;
        want.font = c.font;
        want.tags = c.tags;
        EXPECT_EQ(cctv().encode(), want.encode()) << c.title;
        // Five or six fields move here, yet the model must signal once; a style written field by
        // field would raise the count further.
        EXPECT_EQ(changes(), was + 1) << c.title;

        // The pickers show what the style set.
        const auto after = rows();
        // The selected index equals the enum value, so the pickers have to list their options in
        // the order of the enum's cases.
        EXPECT_EQ(row(after, "cctv.palette").selected, static_cast<int>(c.palette));
        EXPECT_EQ(row(after, "cctv.labels").selected, static_cast<int>(c.labels));

        // The look already equals the style, so the counter must stay at was + 1.
        row(after, "cctv.style").choose(static_cast<int>(i));
        EXPECT_EQ(changes(), was + 1) << c.title << ": the same style again";
    }
    // Salmon then lilac: the share drops to 0 and the second colour stays blue.
    row(rows(), "cctv.style").choose(2);
    row(rows(), "cctv.style").choose(0);
    EXPECT_EQ(cctv().second, CCTV::Second::blue);
    EXPECT_EQ(cctv().secondShare, 0);
    // Index 0 is "Синий": the picker goes on showing the stored colour even with a share of 0.
    EXPECT_EQ(row(rows(), "cctv.second").selected, 0);
}

// Every row other than the style menu writes its own field and nothing else.
TEST_F(CctvGroupTest, EachControlWritesOnlyItsField) {
    const auto all = rows();
    for (const auto& r : all[0].rows) {
        // Neither id ends in the name of a field, so the comparison at the end of the loop cannot
        // apply to these two rows.
        if (r.id == "cctv.about" || r.id == "cctv.style") continue;
        // Encoded anew for each row, because the rows handled before it have already changed the
        // look.
        const Json before = cctv().encode();
        // A control that could not be moved is reported by its id, and the loop goes on so the
        // remaining rows are still tried.
        if (!testing::moveControl(r)) {
            ADD_FAILURE() << r.id;
            continue;
        }
        const Json after = cctv().encode();
        const std::set<std::string> changed = testing::changedKeys(before, after);
        // Cutting "cctv." from "cctv.hold" leaves "hold", which must be the one key that differs
        // in the encoded look.
        EXPECT_EQ(changed, (std::set<std::string>{r.id.substr(std::string("cctv.").size())})) << r.id;
    }
}

TEST_F(CctvGroupTest, TheObjectsModelRowStandsUnderObjectsOnlyWhileItIsOn) {
    // The library stands over a new, empty folder. It is put into services before the first build,
    // because the model's rows are made from services.
    QTemporaryDir models;
    ModelLibrary library(ModelLibrary::Settings{models.path().toStdString(), ModelLibrary::catalogue()});
    services.models = &library;
    set([](CCTV& c) { c.objects = false; });
    EXPECT_TRUE(between(rows(), "cctv.objects", "cctv.face").empty());
    // The on/off switch is the row's own.
    row(rows(), "cctv.objects").setOn(true);
    // Compared with what modelRow() builds by itself, so the group must insert exactly those rows,
    // in that order, with nothing else between objects and face.
    EXPECT_EQ(between(rows(), "cctv.objects", "cctv.face"),
              ids(panel::modelRow(services, ModelLibrary::Model::objects)));
    for (const auto& id : between(rows(), "cctv.objects", "cctv.face"))
        EXPECT_EQ(id.rfind("model.objects.", 0), 0u) << id;
}

// Drawn in the form, the rows write nothing back, whatever the stored values.
TEST_F(CctvGroupTest, ShowingTheRowsInTheFormWritesNothing) {
    set([](CCTV& c) {
        // 60.4 and 0.0123 lie outside the ranges of blockSize and hold, and 0.333333 would be
        // altered by rounding to a coarser step.
        c.blockSize = 60.4;
        c.hold = 0.0123;
        c.secondShare = 1.5;
        c.tags = 0.333333;
    });
    const int was = changes();
    const MotionSettings before = model->motion();
    panel::SectionForm form;
    // The first call creates the controls and the second, after fit(), meets controls that already
    // exist; neither path may write.
    form.setSections(rows());
    form.fit();
    form.setSections(rows());
    EXPECT_EQ(changes(), was);
    EXPECT_EQ(model->motion(), before);

    // The style menu is a button that keeps its title; its items apply the looks.
    auto* button = qobject_cast<QPushButton*>(form.control("cctv.style"));
    // qobject_cast gives null for another widget type, so the test stops here before the pointer
    // is used.
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    const auto items = button->menu()->actions();
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items[2]->text(), "Лососевый с синими блоками — очки");
    // Triggering the action takes the same path as a user's click in the menu, and the whole style
    // must again arrive as one change.
    items[2]->trigger();
    EXPECT_EQ(cctv().palette, CCTV::Palette::salmon);
    EXPECT_EQ(changes(), was + 1);
    // `button` is used once more after this update, so the form has to keep the same widget for
    // the row. Its text must still be the row's title and not the style just chosen.
    form.setSections(rows());
    EXPECT_EQ(button->text(), "Стиль из референса");
}

}  // namespace
}  // namespace orvane
