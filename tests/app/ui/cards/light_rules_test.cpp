/*
 * Checks the rules behind the light card as plain functions, without building a widget: wording,
 * notes, warnings, edits, and the arithmetic that turns pointer positions and keys into colours
 * and angles. Most tests walk a table of cases whose values sit on either side of a boundary, so
 * the tables double as a record of where each rule switches. Edits go through a Recorder, which
 * shows both the final settings and how many writes led there. Haptic ticks are read from a shared
 * running count, so tests compare it with the count taken just before the action.
 */
#include "app/ui/cards/light_rules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/cards/light_words.h"
#include "app/ui/kit/haptics.h"

namespace orvane {
namespace {

using Stop = LightSettings::Stop;
using Shape = LightSettings::Shape;

// The expected words are UTF-8 literals, so they are decoded explicitly before being compared with
// a QString.
QString ru(const char* s) { return QString::fromUtf8(s); }

// A binding that keeps the value and every value written, in order.
struct Recorder {
    // Held through shared pointers so that a binding and its copies keep working on the same value
    // and the same list, even if they outlive the Recorder.
    std::shared_ptr<LightSettings> value;
    std::shared_ptr<std::vector<LightSettings>> writes = std::make_shared<std::vector<LightSettings>>();
    explicit Recorder(LightSettings start = {}) : value(std::make_shared<LightSettings>(std::move(start))) {}
    // Each call makes a new binding over the same state. The lambdas capture the shared pointers
    // and not the Recorder itself, so passing the result as a temporary is fine.
    LightBinding binding() const {
        return {[v = value] { return *v; },
                [v = value, w = writes](LightSettings n) {
                    *v = n;
                    // Has to follow the copy into the current value: after this move n no longer
                    // holds the settings.
                    w->push_back(std::move(n));
                }};
    }
};

// Leaves the light off, as a default LightSettings is. A test that later finds it on has therefore
// seen the edit switch it on.
LightSettings colourLight(std::string look, std::vector<Stop> stops = {{280, 0}, {330, 0}},
                          std::optional<double> angle = {}) {
    LightSettings l;
    l.colour = true;
    l.look = std::move(look);
    l.stops = std::move(stops);
    l.angle = angle;
    return l;
}

TEST(ColourWordsTest, NamesStopsPairsAndDirections) {
    struct Name {
        Stop stop;
        const char* word;
    };
    // Lower bounds belong to the next word: 14.9 is still red and 15 is orange, 344.9 is pink and
    // 345 is red again. Hues outside 0 to 360 are held at the ends, not wrapped: 400 stays red,
    // whereas wrapping would make it 40, well past the end of red at 15. A softness of 0.6 adds
    // the word for soft, and 0.55 does not.
    for (const Name& c : std::vector<Name>{{{14.9, 0}, "красный"},
                                           {{15, 0}, "оранжевый"},
                                           {{54.9, 0}, "янтарный"},
                                           {{60, 0}, "жёлтый"},
                                           {{120, 0}, "зелёный"},
                                           {{180, 0}, "бирюзовый"},
                                           {{230, 0}, "синий"},
                                           {{270, 0}, "фиолетовый"},
                                           {{300, 0}, "пурпурный"},
                                           {{344.9, 0}, "розовый"},
                                           {{345, 0}, "красный"},
                                           {{-10, 0}, "красный"},
                                           {{400, 0}, "красный"},
                                           {{200, 0.6}, "мягкий голубой"},
                                           {{200, 0.55}, "голубой"}}) {
        EXPECT_EQ(ColourWords::name(c.stop), ru(c.word)) << c.stop.hue << " " << c.stop.softness;
    }
    EXPECT_EQ(ColourWords::caption({}), QString());
    // Hues 230 and 240 share a name, which is said once instead of being joined to itself.
    EXPECT_EQ(ColourWords::caption({{230, 0}, {240, 0}}), ru("синий"));
    EXPECT_EQ(ColourWords::caption({{230, 0}, {330, 0}}), ru("синий и розовый"));
    // Only the first two stops are named; the green third one leaves the caption unchanged.
    EXPECT_EQ(ColourWords::caption({{230, 0}, {330, 0}, {120, 0}}), ru("синий и розовый"));
    EXPECT_EQ(ColourWords::caption({{340, 0.6}}), ru("мягкий розовый"));

    struct Direction {
        double angle;
        const char* word;
    };
    // Each word covers 45 degrees centred on a multiple of 45, with the lower edge included: 22.4
    // still belongs to 0, and 22.5 already belongs to 45. The sector around 0 spans the wrap, so
    // 337.5 and 350 read like 0, and -90 reads like 270.
    for (const Direction& c : std::vector<Direction>{{22.4, "слева направо"},
                                                     {22.5, "слева сверху"},
                                                     {90, "сверху вниз"},
                                                     {135, "справа сверху"},
                                                     {180, "справа налево"},
                                                     {225, "справа снизу"},
                                                     {270, "снизу вверх"},
                                                     {315, "слева снизу"},
                                                     {337.5, "слева направо"},
                                                     {350, "слева направо"},
                                                     {-90, "снизу вверх"}}) {
        EXPECT_EQ(ColourWords::direction(c.angle), ru(c.word)) << c.angle;
    }
}

TEST(LightCardNoteTest, TheFirstRuleThatAppliesGivesTheNote) {
    using Frame = RecordSettings::Frame;
    using Stage = RecordSettings::Stage;
    // The order of the members matters, because the rows below fill them by position.
    struct Case {
        bool on;
        bool colour;
        std::string look;
        Shape shape;
        Frame frame;
        Stage stage;
        AppMode mode;
        const char* note;
    };
    // The rows follow the precedence. A light that is off wins over everything, then any frame
    // other than full. For a full frame the stage decides: desktop and tidy depend on shape and
    // colour, backdrop switches the light off, and alpha looks at the mode first. In collage or
    // glyphs the light works only around the frame; otherwise a look of several colours, such as
    // dusk, is reduced to one, while ice or white light passes as it is. White light ignores the
    // look, so the last row names dusk without being treated as several colours.
    const std::vector<Case> cases{
        {false, true, "dusk", Shape::ring, Frame::vertical, Stage::alpha, AppMode::glyphs,
         "Экран светит на лицо; после дубля гаснет"},
        {true, false, "sunset", Shape::ring, Frame::vertical, Stage::desktop, AppMode::motion,
         "Свет вокруг кадра — в файл не попадает"},
        {true, false, "sunset", Shape::ring, Frame::square, Stage::alpha, AppMode::glyphs,
         "Свет вокруг кадра — в файл не попадает"},
        {true, true, "dusk", Shape::fill, Frame::full, Stage::desktop, AppMode::motion,
         "На дубль заливка станет кольцом — оно будет в файле"},
        {true, false, "sunset", Shape::fill, Frame::full, Stage::tidy, AppMode::motion,
         "На дубль заливка станет кольцом — оно будет в файле"},
        {true, true, "dusk", Shape::ring, Frame::full, Stage::tidy, AppMode::motion,
         "В файле будет цветная рамка по краю"},
        {true, false, "dusk", Shape::ring, Frame::full, Stage::desktop, AppMode::motion,
         "В файле будет светлая рамка по краю"},
        {true, true, "dusk", Shape::fill, Frame::full, Stage::backdrop, AppMode::motion,
         "«Свой фон» светит сам — на дубль свет выключится"},
        {true, false, "sunset", Shape::ring, Frame::full, Stage::alpha, AppMode::collage,
         "Здесь свет только вокруг кадра — выбери «Область»"},
        {true, true, "dusk", Shape::ring, Frame::full, Stage::alpha, AppMode::glyphs,
         "Здесь свет только вокруг кадра — выбери «Область»"},
        {true, true, "dusk", Shape::ring, Frame::full, Stage::alpha, AppMode::motion,
         "Прозрачный фон — один цвет: берём светлый край"},
        {true, true, "ice", Shape::ring, Frame::full, Stage::alpha, AppMode::motion,
         "Свет — цвет фона, в файл не попадает"},
        {true, false, "dusk", Shape::fill, Frame::full, Stage::alpha, AppMode::sound,
         "Свет — цвет фона, в файл не попадает"},
    };
    for (const Case& c : cases) {
        LightSettings light;
        light.on = c.on;
        light.colour = c.colour;
        light.look = c.look;
        light.shape = c.shape;
        RecordSettings take;
        take.frame = c.frame;
        take.stage = c.stage;
        EXPECT_EQ(LightCardRules::note(light, take, c.mode), ru(c.note)) << c.note;
    }
}

TEST(LightCardWarningTest, GreenThenBrightBelowThenDim) {
    using Kind = LightCardRules::Warning::Kind;
    struct Case {
        LightSettings light;
        Kind kind;
        const char* text;
    };
    // The stops are green, but with colour switched off they are not in use, so no warning is due.
    LightSettings white = colourLight("own", {{120, 0}});
    white.colour = false;
    const char* green = "Зелёный делает кожу серой";
    const char* below = "Яркий снизу — как фонарик под подбородком";
    // Own stops of a pale yellow first and a deep blue second: the first is brighter by far.
    const std::vector<Stop> paleThenDeep{{60, 1}, {240, 0}};
    // The same two stops reversed, so that the angle decides which of them ends up at the bottom.
    const std::vector<Stop> deepThenPale{{240, 0}, {60, 1}};
    // At 90 degrees the light runs downwards and the second stop is at the bottom; at 270 the
    // first one is. The warning about light from below therefore needs the pale stop second at 90
    // or first at 270. Diagonals such as 45 and 135 do not count, and -270 is expected to give
    // none. Green reaches up to hue 170 and a softness of 0.5, but not to 170.5 or 0.6. Having no
    // warning still yields a text of one space.
    const std::vector<Case> cases{
        {white, Kind::none, " "},
        {colourLight("own", {{120, 0.3}, {330, 0}}), Kind::caution, green},
        {colourLight("own", {{120, 0.6}}), Kind::none, " "},
        {colourLight("own", {{170, 0.5}}), Kind::caution, green},
        {colourLight("own", {{170.5, 0.5}}), Kind::none, " "},
        {colourLight("own", {{90, 0}, {60, 1}}, 90), Kind::caution, green},  // green wins over below
        {colourLight("sunset"), Kind::none, " "},
        {colourLight("own", deepThenPale, 90), Kind::caution, below},
        {colourLight("own", paleThenDeep, 270), Kind::caution, below},
        {colourLight("own", deepThenPale, 270), Kind::none, " "},
        {colourLight("own", deepThenPale, 45), Kind::none, " "},
        {colourLight("own", deepThenPale, 135), Kind::none, " "},
        {colourLight("own", deepThenPale, -270), Kind::none, " "},
        {colourLight("own", {{240, 0}}), Kind::dim,
         "Синий светит слабее белого — сделай мягче или прибавь яркость"},
        {colourLight("red"), Kind::none, " "},
    };
    for (const Case& c : cases) {
        const auto w = LightCardRules::warning(c.light);
        // Several rows share the same text, so a failure also prints the angle, with -1 standing
        // for no angle set.
        EXPECT_EQ(w.kind, c.kind) << c.text << " " << c.light.angle.value_or(-1);
        EXPECT_EQ(w.text, ru(c.text));
    }
    // No fixed look is dim.
    for (const auto& look : LightSettings::Look::all())
        EXPECT_FALSE(LightCardRules::dim(colourLight(look.id))) << look.id;
}

TEST(LightCardRulesTest, SummaryCaptionPercentAndSwatches) {
    LightSettings l;
    EXPECT_EQ(LightCardRules::summary(l), ru("Тёплый · кольцо"));
    EXPECT_EQ(LightCardRules::caption(l), ru("3800 K"));
    EXPECT_EQ(LightCardRules::summary(colourLight("dusk")), ru("Неон · кольцо"));
    // The own look is described by its stops, while a fixed look has a name of its own and ignores
    // the stops that colourLight fills in.
    LightSettings own = colourLight("own", {{230, 0}, {330, 0}});
    own.shape = Shape::fill;
    EXPECT_EQ(LightCardRules::summary(own), ru("Свой · заливка"));
    EXPECT_EQ(LightCardRules::caption(own), ru("Свой — синий и розовый"));
    EXPECT_EQ(LightCardRules::caption(colourLight("sunset")), ru("Закат · розовый и золотой"));
    EXPECT_EQ(LightCardRules::caption(colourLight("ice")), ru("Лёд"));

    // The gap before the percent sign is U+202F, a narrow space that does not break, so the number
    // and the sign stay on one line. An ordinary space would fail the comparison.
    EXPECT_EQ(LightCardRules::percent(0.7), QString::fromUtf8("70\u202F%"));
    EXPECT_EQ(LightCardRules::percent(0.2), QString::fromUtf8("20\u202F%"));
    EXPECT_EQ(LightCardRules::percent(1.0), QString::fromUtf8("100\u202F%"));
    // The slider position runs linearly from 2700 to 6500 K, so the middle is 2700 + 3800 * 0.5 =
    // 4600.
    EXPECT_DOUBLE_EQ(LightCardRules::warmthKelvin(0.5), 4600);

    // White mode: four warmths, then empty cells up to the colour row's eight.
    l.kelvin = 3800.4;
    auto cells = LightCardRules::swatches(l);
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[3].kind, LightCardRules::Swatch::Kind::warmth);
    EXPECT_EQ(cells[4].kind, LightCardRules::Swatch::Kind::empty);
    EXPECT_TRUE(cells[1].on);
    EXPECT_EQ(cells[0].help, ru("Свеча · 2700 K"));
    l.kelvin = 3801;
    cells = LightCardRules::swatches(l);
    for (const auto& c : cells) EXPECT_FALSE(c.on);
    ASSERT_EQ(LightCardRules::swatches(colourLight("dusk")).size(), 8u);
    // An own angle turns every look's gradient.
    const auto angled = LightCardRules::swatches(colourLight("dusk", {{280, 0}}, 90));
    // The expected paint uses the first look's colours with the user's angle of 90, although the
    // look in use is dusk: the angle applies to each swatch drawn, not only to the chosen one.
    EXPECT_EQ(angled[0].paint, LightSettings::paint(LightSettings::Look::all()[0].colours, 90, {1, 1}));
    EXPECT_TRUE(angled[7].badge);
}

TEST(LightCardRulesTest, EditsSwitchTheLightOnButEveryScreenDoesNot) {
    Recorder r;
    auto editing = Binding<int>::stored(1);
    LightCardRules::setBrightness(r.binding(), 0.5);
    // The slider covers levels from 0.2 to 1, so its middle is 0.2 + 0.8 * 0.5 = 0.6.
    EXPECT_DOUBLE_EQ(r.value->whiteLevel, 0.6);
    EXPECT_TRUE(r.value->on);
    ASSERT_EQ(r.writes->size(), 2u);
    EXPECT_FALSE((*r.writes)[0].on);  // the level first, then on

    // Each edit starts from a fresh light that is off, so none can pass because an earlier one
    // already switched it on.
    for (auto edit : std::vector<std::function<void(const LightBinding&)>>{
             [](const LightBinding& b) { LightCardRules::setWarmth(b, 0.123); },
             [](const LightBinding& b) { LightCardRules::setColour(b, true); },
             [](const LightBinding& b) { LightCardRules::setShape(b, Shape::fill); },
             [&](const LightBinding& b) {
                 // In white mode cell 1 is a warmth preset, so this covers choosing a preset
                 // swatch.
                 LightCardRules::choose(b, editing, LightCardRules::swatches(b())[1]);
             }}) {
        Recorder off;
        edit(off.binding());
        EXPECT_TRUE(off.value->on);
    }
    Recorder warm;
    LightCardRules::setWarmth(warm.binding(), 0.123);
    // The result is rounded to whole kelvins: 2700 + 467.4 = 3167.4 becomes 3167.
    EXPECT_EQ(warm.value->kelvin, std::round(2700 + 3800 * 0.123));

    // Brightness ends tick once on arrival.
    Recorder level;
    const auto ticks = Haptics::count();
    // Arriving at the lower end ticks. The next call, at -0.01, is held at the same end and must
    // stay silent, so the count has risen by one only. Jumping to the upper end then ticks again.
    LightCardRules::setBrightness(level.binding(), 0);
    EXPECT_DOUBLE_EQ(level.value->whiteLevel, 0.2);
    LightCardRules::setBrightness(level.binding(), -0.01);
    EXPECT_EQ(Haptics::count(), ticks + 1);
    LightCardRules::setBrightness(level.binding(), 1);
    EXPECT_DOUBLE_EQ(level.value->whiteLevel, 1.0);
    EXPECT_EQ(Haptics::count(), ticks + 2);
    // Set directly on the value, past the binding, so that the next call meets colour mode. It
    // writes 0.2 + 0.8 * 0.25 = 0.4 to the colour level and leaves the white level at 1.0: each
    // mode keeps its own brightness.
    level.value->colour = true;
    LightCardRules::setBrightness(level.binding(), 0.25);
    EXPECT_DOUBLE_EQ(level.value->colourLevel, 0.4);
    EXPECT_DOUBLE_EQ(level.value->whiteLevel, 1.0);
}

TEST(LightCardRulesTest, ChoosingTheOwnColourCopiesTheLookShowing) {
    Recorder neon(colourLight("dusk"));
    auto editing = Binding<int>::stored(1);
    const auto own = LightCardRules::swatches(*neon.value).back();
    LightCardRules::choose(neon.binding(), editing, own);
    EXPECT_EQ(neon.value->look, "own");
    // The stops come from the look on show, not from those stored before: the 280 and 330 given by
    // colourLight are overwritten. With no user angle set, the look's own angle is written as
    // well.
    EXPECT_EQ(neon.value->stops, LightSettings::Look::all()[1].stops());
    EXPECT_EQ(neon.value->angle, std::optional<double>(0));
    EXPECT_TRUE(neon.value->on);
    EXPECT_EQ(editing(), 0);
    EXPECT_EQ(neon.writes->size(), 4u);  // stops, angle, look, on
    EXPECT_TRUE(LightCardRules::caption(*neon.value).startsWith(ru("Свой — ")));

    // Starts with a stored stop and an angle of 33 to tell the two apart: the stop is replaced by
    // the single one of ice, and the angle survives.
    Recorder ice(colourLight("ice", {{1, 1}}, 33));
    LightCardRules::chooseOwn(ice.binding(), editing);
    EXPECT_EQ(ice.value->stops.size(), 1u);
    EXPECT_EQ(ice.value->angle, std::optional<double>(33));  // the user's angle is kept

    // Again while own: nothing but the look.
    editing(1);
    LightCardRules::chooseOwn(ice.binding(), editing);
    EXPECT_EQ(editing(), 1);

    // Leaving keeps the own colour among the recents; a fixed look is not kept.
    LightCardRules::leave(ice.binding());
    ASSERT_EQ(ice.value->recents.size(), 1u);
    Recorder fixed(colourLight("dusk"));
    LightCardRules::leave(fixed.binding());
    EXPECT_TRUE(fixed.value->recents.empty());
}

TEST(LightFieldRulesTest, PointerKeysAndAdjustRoundAndClamp) {
    // The hue axis is not even. Hue 110 sits at 100 and hue 130 at 110, so here twenty degrees
    // take only ten units, and the full 360 degrees fit into 320. hueAt undoes axis exactly at the
    // values checked.
    EXPECT_DOUBLE_EQ(LightFieldRules::axis(130), 110);
    EXPECT_DOUBLE_EQ(LightFieldRules::hueAt(110), 130);
    EXPECT_DOUBLE_EQ(LightFieldRules::axis(200), 160);
    EXPECT_DOUBLE_EQ(LightFieldRules::hueAt(160), 200);
    // The handle's centre keeps 9 away from the edges. Hue runs over 274 pixels from x = 9 to 283,
    // and softness runs upwards over 94, from 0 at y = 103 to 1 at y = 9.
    EXPECT_EQ(LightFieldRules::point({0, 1}), QPointF(9, 9));
    EXPECT_EQ(LightFieldRules::point({360, 0}), QPointF(283, 103));

    struct Drag {
        QPointF at;
        double hue;
        double softness;
    };
    // Points outside the field are held at its edges. Hue is rounded to whole degrees and softness
    // to hundredths, with halves going up: 12.5 becomes 13 and 0.125 becomes 0.13. Axis position
    // 100 gives hue 110 because of the compressed stretch.
    for (const Drag& c : std::vector<Drag>{{{9, 9}, 0, 1},
                                           {{-20, 0}, 0, 1},
                                           {{283, 103}, 360, 0},
                                           {{400, 200}, 360, 0},
                                           {{9 + 274 * 12.5 / 320, 9 + 94 * (1 - 0.333)}, 13, 0.33},
                                           {{9 + 274 * 100.0 / 320, 9 + 94 * (1 - 0.125)}, 110, 0.13}}) {
        // Starts from a fixed look with the light off, so the checks below also show that a drag
        // turns the look into an own one and switches the light on.
        Recorder r(colourLight("sunset", {{50, 0.5}}));
        LightFieldRules::drag(r.binding(), 0, c.at);
        ASSERT_EQ(r.value->stops.size(), 1u);
        EXPECT_DOUBLE_EQ(r.value->stops[0].hue, c.hue) << c.at.x();
        EXPECT_NEAR(r.value->stops[0].softness, c.softness, 1e-12) << c.at.y();
        EXPECT_EQ(r.value->look, "own");
        EXPECT_TRUE(r.value->on);
    }

    using Key = LightFieldRules::Key;
    struct Press {
        Stop from;
        Key key;
        bool shift;
        Stop to;
    };
    // Keys stop at the ends and do not wrap: 358 moved right gives 360, not a small hue, and 15
    // moved left with Shift gives 0. A plain step in softness is 0.05.
    for (const Press& c : std::vector<Press>{{{15, 0.5}, Key::left, true, {0, 0.5}},
                                             {{358, 0.5}, Key::right, false, {360, 0.5}},
                                             {{360, 0.5}, Key::right, true, {360, 0.5}},
                                             {{0, 0.5}, Key::left, false, {0, 0.5}},
                                             {{100, 0.98}, Key::up, true, {100, 1}},
                                             {{100, 0.02}, Key::down, false, {100, 0}},
                                             {{100, 0.5}, Key::up, false, {100, 0.55}}}) {
        Recorder r(colourLight("own", {c.from}));
        // The key counts as handled even when the stop is already at the end and its value cannot
        // change.
        EXPECT_TRUE(LightFieldRules::key(r.binding(), 0, c.key, c.shift));
        EXPECT_DOUBLE_EQ(r.value->stops[0].hue, c.to.hue);
        EXPECT_NEAR(r.value->stops[0].softness, c.to.softness, 1e-12);
    }

    // A stop index past the list: inert.
    Recorder one(colourLight("own", {{100, 0.5}}));
    // The list has one stop, so index 1 is out of range. The key reports that it was not handled,
    // and the drag and the adjustment make no write at all, not even one that switches the light
    // on.
    EXPECT_FALSE(LightFieldRules::key(one.binding(), 1, Key::left, false));
    LightFieldRules::drag(one.binding(), 1, {50, 50});
    LightFieldRules::adjust(one.binding(), 1, true);
    EXPECT_TRUE(one.writes->empty());
    EXPECT_EQ(LightFieldRules::spoken(*one.value, 1), QString());
    LightFieldRules::adjust(one.binding(), 0, true);
    // An accessibility adjustment moves the hue by 10, and hue 110 is still called green.
    EXPECT_DOUBLE_EQ(one.value->stops[0].hue, 110);
    EXPECT_EQ(LightFieldRules::spoken(*one.value, 0), ru("зелёный"));
}

TEST(StopChipRulesTest, AddAndRemoveTheSecondColour) {
    struct Case {
        std::vector<Stop> stops;
        std::vector<Stop> added;
    };
    // The new colour lies 40 degrees further on and copies the softness of the first. Hues wrap
    // here: 330 + 40 = 370 becomes 10. An empty list first receives hue 330 with softness 0, so
    // adding always ends with two stops in these cases.
    for (const Case& c : std::vector<Case>{{{{330, 0.4}}, {{330, 0.4}, {10, 0.4}}},
                                           {{}, {{330, 0}, {10, 0}}},
                                           {{{100, 0}}, {{100, 0}, {140, 0}}}}) {
        LightSettings start = colourLight("sunset", c.stops);
        start.colour = false;
        Recorder r(start);
        auto editing = Binding<int>::stored(0);
        EXPECT_FALSE(StopChipRules::isStop(start, 1));
        StopChipRules::add(r.binding(), editing);
        EXPECT_EQ(r.value->stops, c.added);
        EXPECT_EQ(r.value->look, "own");
        EXPECT_TRUE(r.value->on);
        EXPECT_EQ(editing(), 1);
        // One write each for the stops, the look and the light being on; an additional write would
        // fail here.
        EXPECT_EQ(r.writes->size(), 3u);
    }
    LightSettings two = colourLight("dusk", {{10, 0.2}, {50, 0}});
    Recorder r(two);
    auto editing = Binding<int>::stored(1);
    // Removing drops the second stop and moves the selection back to the first, which still
    // exists. Unlike adding, it changes neither the look nor whether the light is on.
    StopChipRules::remove(r.binding(), editing);
    EXPECT_EQ(r.value->stops, (std::vector<Stop>{{10, 0.2}}));
    EXPECT_EQ(r.value->look, "dusk");
    EXPECT_FALSE(r.value->on);
    EXPECT_EQ(editing(), 0);
}

TEST(GradientPreviewRulesTest, HandleDragsSnapToEightStepsUnlessAltIsHeld) {
    // The standard trigonometric functions take radians, so the 20 degrees are converted once for
    // the two cases that share them.
    const double rad = 20 * M_PI / 180;
    struct Case {
        QPointF at;
        int handle;
        bool free;
        double angle;
    };
    // Offsets from the centre (36, 23) are divided by 36 across and 23 down before the angle is
    // taken, so the point built from 20 degrees reads as 20 and not as the flatter angle seen in
    // pixels. Without Alt it snaps to the nearest multiple of 45, here 0. For (10, 40) the scaled
    // offsets are about -0.72 and 0.74, roughly 134 degrees, which snaps to 135. Handle 0 is the
    // opposite end, so the same point gives it 180 where handle 1 gets 0.
    for (const Case& c : std::vector<Case>{
             {{60, 23}, 1, false, 0},
             {{36, 40}, 1, false, 90},
             {{60, 23}, 0, false, 180},
             {{36 + 36 * std::cos(rad), 23 + 23 * std::sin(rad)}, 1, true, 20},
             {{36 + 36 * std::cos(rad), 23 + 23 * std::sin(rad)}, 1, false, 0},
             {{36 + 36 * std::cos(-10 * M_PI / 180), 23 + 23 * std::sin(-10 * M_PI / 180)}, 1, false, 0},
             {{10, 40}, 1, false, 135}}) {
        Recorder r(colourLight("dusk", {{280, 0}}, 90));
        // Begins with the other handle selected, so the check below proves that dragging selects
        // the one being held.
        auto editing = Binding<int>::stored(1 - c.handle);
        // Carries the last snapped step between the calls of one drag; it starts empty, so the
        // first step reached ticks.
        std::optional<int> last;
        const auto ticks = Haptics::count();
        GradientPreviewRules::drag(r.binding(), editing, c.at, c.handle, c.free, last);
        EXPECT_EQ(r.value->angle, std::optional<double>(c.angle)) << c.at.x() << "," << c.at.y();
        EXPECT_TRUE(r.value->on);
        EXPECT_EQ(editing(), c.handle);
        EXPECT_EQ(Haptics::count(), ticks + (c.free ? 0 : 1));
    }
    // A drag that stays in one step ticks once.
    Recorder r(colourLight("dusk"));
    auto editing = Binding<int>::stored(0);
    std::optional<int> last;
    const auto ticks = Haptics::count();
    GradientPreviewRules::drag(r.binding(), editing, {60, 23}, 1, false, last);
    // One pixel lower is only about 4 degrees, still within the step at 0, so there is no second
    // tick.
    GradientPreviewRules::drag(r.binding(), editing, {60, 24}, 1, false, last);
    EXPECT_EQ(Haptics::count(), ticks + 1);

    struct Adjust {
        std::optional<double> angle;
        bool up;
        double to;
    };
    // Each adjustment turns by 45 and wraps within the circle: 315 up gives 0, and 0 down gives
    // 315. It does not snap, so 20 becomes 65. Without a user angle it starts from the look's own:
    // 90 + 45 = 135.
    for (const Adjust& c :
         std::vector<Adjust>{{315, true, 0}, {0, false, 315}, {20, true, 65}, {{}, true, 135}}) {
        Recorder a(colourLight("sunset", {{280, 0}}, c.angle));  // sunset's own angle is 90
        GradientPreviewRules::adjust(a.binding(), c.up);
        EXPECT_EQ(a.value->angle, std::optional<double>(c.to));
        EXPECT_FALSE(a.value->on);
    }
    // White light: one colour, angle 0, direction word of 0.
    LightSettings white;
    // An angle left over from colour mode must not affect white light, which has a single colour
    // and thus no direction.
    white.angle = 90;
    EXPECT_EQ(GradientPreviewRules::colours(white).size(), 1u);
    EXPECT_EQ(GradientPreviewRules::effectiveAngle(white), 0);
    // At angle 0 the two handles lie 29 to either side of the centre at x = 36, which gives 65 and
    // 7.
    EXPECT_EQ(GradientPreviewRules::position(0, 1), QPointF(65, 23));
    EXPECT_EQ(GradientPreviewRules::position(0, 0), QPointF(7, 23));
    Recorder reset(colourLight("dusk", {}, 45));
    GradientPreviewRules::reset(reset.binding());
    // Reset removes the user's angle altogether, so the look's own applies again; storing a 0
    // would override it.
    EXPECT_FALSE(reset.value->angle);
}

TEST(RecentLooksRulesTest, ShowsSixAndBringsAColourBack) {
    LightSettings l = colourLight("own");
    // Eight different colours, two more than are shown, to prove that the list is cut for display.
    for (int i = 0; i < 8; ++i) l.recents.push_back({{i * 10.0, 0}});
    EXPECT_EQ(RecentLooksRules::shown(l).size(), 6u);
    l.on = false;
    Recorder r(l);
    auto editing = Binding<int>::stored(1);
    // The entry is taken from l and not from the Recorder's copy, so the writes made while
    // choosing cannot change the argument.
    RecentLooksRules::choose(r.binding(), editing, l.recents[2]);
    EXPECT_TRUE(RecentLooksRules::current(*r.value, l.recents[2]));
    EXPECT_TRUE(r.value->on);
    EXPECT_EQ(editing(), 0);
    Recorder empty(colourLight("own", {{230, 0}, {330, 0}}));
    // Remembering stores the stops in use, so the new entry is at once the current one.
    RecentLooksRules::remember(empty.binding());
    ASSERT_EQ(empty.value->recents.size(), 1u);
    EXPECT_TRUE(RecentLooksRules::current(*empty.value, empty.value->recents[0]));
}

TEST(LightCardRulesTest, SamplesAreTheFiveStates) {
    // The third and fifth samples carry the notes that the gallery test looks for on its third and
    // fifth cards. The fourth has no note, which is distinct from an empty one because the field
    // is optional.
    const auto samples = LightCardRules::samples();
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_FALSE(samples[0].light.on);
    EXPECT_TRUE(samples[1].light.on);
    EXPECT_EQ(samples[2].note, ru("В файле будет цветная рамка по краю"));
    EXPECT_EQ(samples[3].light.angle, std::optional<double>(45));
    EXPECT_FALSE(samples[3].note);
    EXPECT_EQ(samples[4].light.shape, Shape::fill);
    EXPECT_EQ(samples[4].note, ru("Свет вокруг кадра — в файл не попадает"));
}

}  // namespace
}  // namespace orvane
