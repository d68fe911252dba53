/*
 * Checks the words, shapes and rendered size of the sound panel against fixed inputs. Some cases
 * fill a Fixture, turn it into a SoundPanelModel with model(), and compare what builders such as
 * zoneColumns, instrumentsText and plansText return; others pass plain values straight to the
 * helpers. The last test alone draws: it takes the layout height, then renders a SoundPanelView
 * that pulls its model through a callback. Ages are measured from the fixture's now of 100, so a
 * sample at 99.9 is 0.1 s old. The expected strings hold the panel's exact Russian wording,
 * separators and rounding, so a change to those must be made here too.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/sound/sound_panel_blocks.h"
#include "app/ui/sound/sound_panel_view.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

using Sample = SoundListener::Sample;

// Sets the time alone; the other fields keep their defaults, so a test states just the ones it
// depends on.
Sample sample(double time) {
    Sample s;
    s.time = time;
    return s;
}

// Owns the data a SoundPanelModel describes. The model receives the address of state, and of
// accuracy when there is one, so the fixture has to outlive each model it makes. Left untouched,
// it stands for a quiet panel: no samples, classes or plans, and 32 bands at -120.
struct Fixture {
    std::vector<Sample> samples;
    std::vector<double> bands = std::vector<double>(32, -120.0);
    SoundReactor::State state;
    std::optional<SoundScope::Accuracy> accuracy;
    std::vector<SoundListener::Label> classes;
    std::vector<SoundScope::Plan> plans;
    double now = 100;

    SoundPanelModel model() const {
        SoundPanelModel m;
        m.samples = samples;
        m.bands = bands;
        m.state = &state;
        m.now = now;
        m.sourceName = "Тестовый сигнал: барабаны";
        // A null pointer says that there is no score, and the layout then leaves out the accuracy
        // block.
        m.accuracy = accuracy ? &*accuracy : nullptr;
        m.classes = classes;
        m.plans = plans;
        m.threshold = 0.3;
        return m;
    }
};

// A slope of exactly 0.15 still reads as level, while 0.2 in either direction already gets a word
// for rising or falling. The number keeps its sign, plus included.
TEST(SoundPanelTexts, trendWordBoundsBelongToLevel) {
    EXPECT_EQ(trendWord(0.15), "ровно +0.15");
    EXPECT_EQ(trendWord(-0.2), "затихает -0.20");
    EXPECT_EQ(trendWord(0.2), "нарастает +0.20");
}

TEST(SoundPanelTexts, accuracyRows) {
    SoundScope::Accuracy a;
    a.kind = TestSignal::Kind::drums;
    a.seconds = 10;
    // Nothing played nor extra: no "Удары" row, extra reads 0.
    AccuracyText t = accuracyText(a);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0].first, "Лишние удары");
    EXPECT_EQ(t.rows[0].second, "0.0 в с");

    // 9 found of 10 played gives 90%, and 3 extra hits over the 10 seconds set above give 0.3 per
    // second.
    a.hits.played = 10;
    a.hits.found = 9;
    a.hits.extra = 3;
    // The row names 44 ms, the larger of the two latencies, and not their mean of 42.
    a.hits.latencies = {0.040, 0.044};
    // A band with nothing played scores 100% and avoids a division by zero; bass finds 3 of 4, so
    // 75%. Voice is stored first here, yet the row must list bass first.
    a.bands[SoundReactor::Band::voice] = SoundScore::Hits(0);
    a.bands[SoundReactor::Band::bass] = SoundScore::Hits(4);
    a.bands[SoundReactor::Band::bass].found = 3;
    a.pitch = SoundScore::Pitch{};
    a.trend = 0.8;
    t = accuracyText(a);
    ASSERT_EQ(t.rows.size(), 5u);
    EXPECT_EQ(t.rows[0].second, "9/10 · 90% · задержка 44 мс");  // two latencies: no spread
    EXPECT_EQ(t.rows[1].second, "0.3 в с");
    EXPECT_EQ(t.rows[2].second, "бас 75% · голос 100%");
    EXPECT_EQ(t.rows[3].second, "назван 100% · мимо 0");
    EXPECT_EQ(t.rows[4].second, "верно 80%");
    EXPECT_TRUE(t.title.startsWith("Точность · "));

    // Four latencies are enough for the row to add a spread after the ± sign.
    a.hits.latencies = {0.030, 0.040, 0.050, 0.060};
    EXPECT_TRUE(accuracyText(a).rows[0].second.contains(" ± "))
        << accuracyText(a).rows[0].second.toStdString();
}

TEST(SoundPanelShapes, spectrumBarsAndCustomBand) {
    // Four bands over 400 points get slots of 100, each bar inset by 1 on both sides: bar 1 starts
    // at 101 and is 98 wide. The heights fit a linear scale from -100 to 0 over 50 points, so -50
    // gives 25, and the values outside it, -130 and 20, are clamped to 0 and 50.
    const std::vector<double> bands = {-130, -50, 0, 20};
    const auto bars = spectrumBars(bands, QSizeF(400, 50));
    EXPECT_EQ(bars[0].height(), 0);
    EXPECT_DOUBLE_EQ(bars[1].height(), 25);
    EXPECT_DOUBLE_EQ(bars[2].height(), 50);
    EXPECT_DOUBLE_EQ(bars[3].height(), 50);
    EXPECT_DOUBLE_EQ(bars[1].left(), 101);
    EXPECT_DOUBLE_EQ(bars[1].width(), 98);
    // The frequency axis runs from 50 to 16000 Hz, which map to the left and right edges.
    EXPECT_NEAR(spectrumX(50, 376), 0, 1e-9);
    EXPECT_NEAR(spectrumX(16000, 376), 376, 1e-9);
    // The bass word's range begins below the axis: its span starts at the axis, not left of it.
    EXPECT_EQ(spectrumLabelSpan(30, 150, 376).first, 0);
    EXPECT_NEAR(spectrumLabelSpan(30, 150, 376).second, spectrumX(150, 376), 1e-9);
    EXPECT_NEAR(spectrumLabelSpan(4000, 12000, 376).first, spectrumX(4000, 376), 1e-9);
    EXPECT_EQ(spectrumLabelSpan(4000, 20000, 376).second, 376);
    // One hertz at 1000 is far narrower than a point on this axis, so the rectangle is held at a
    // minimum width of 2.
    EXPECT_DOUBLE_EQ(customBandRect({1000, 1001}, QSizeF(376, 50)).width(), 2);
}

TEST(SoundPanelShapes, zonesHitsAndCounts) {
    Fixture f;
    // Both samples hit bass, so it counts 2 per second and is lit. Mid was hit just in the older
    // one: it still counts 1, but its light is already out.
    Sample recent = sample(f.now - 0.1);
    recent.zoneHits = {SoundZone::bass};
    Sample older = sample(f.now - 0.2);
    older.zoneHits = {SoundZone::bass, SoundZone::mid};
    f.samples = {older, recent};
    // A level above 1 must not overfill the column: 1.7 is drawn as 1.
    f.state.zones[SoundZone::air] = 1.7;
    const auto columns = zoneColumns(f.model());
    ASSERT_EQ(columns.size(), 7u);
    EXPECT_TRUE(columns[1].hit);
    EXPECT_EQ(columns[1].count, "2/с");
    EXPECT_FALSE(columns[3].hit);
    EXPECT_EQ(columns[3].count, "1/с");
    EXPECT_EQ(columns[0].count, "·");
    EXPECT_EQ(columns[6].fill, 1);
    EXPECT_EQ(columns[1].help, "бас, 60–250 Гц");
}

TEST(SoundPanelShapes, traceAxesSpansAndPoints) {
    // With now at 100 the plot covers ten seconds: 90 is the left edge and 100 the right one.
    // Values beyond the 0 to 1 range stick to the top (0) or bottom (38) edge, since y grows
    // downward.
    const PlotAxes axes{100, 0, 1, QSizeF(200, 38)};
    EXPECT_DOUBLE_EQ(axes.x(90), 0);
    EXPECT_DOUBLE_EQ(axes.x(100), 200);
    EXPECT_DOUBLE_EQ(axes.y(2), 0);
    EXPECT_DOUBLE_EQ(axes.y(-1), 38);

    std::vector<Sample> samples;
    for (int i = 0; i < 6; ++i) {
        Sample s = sample(91 + i);
        // The open samples fall at 92, 93 and 96. A span ends at the first closed sample after its
        // run, hence 92 to 94; the run at 96 has no successor and ends on itself with zero length.
        s.open = i == 1 || i == 2 || i == 5;
        samples.push_back(s);
    }
    const auto spans = shadedSpans(samples, [](const Sample& s) { return s.open; });
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], std::make_pair(92.0, 94.0));
    EXPECT_EQ(spans[1], std::make_pair(96.0, 96.0));  // a run of the last sample only
    const auto points = tracePoints(samples);
    // Six samples are thinned to three points, and the second being 93 fits taking every other one
    // from the first: 91, 93, 95.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1]->time, 93);
}

TEST(SoundPanelTexts, graphValuesWithoutData) {
    Fixture f;
    const auto blocks = traceBlocks(f.model());
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[2].first.value, "0 в с · резкость 0.00");
    // With no sharpness to scale by, the upper bound stays at 0.05, which keeps the axis from
    // collapsing to zero height.
    EXPECT_DOUBLE_EQ(blocks[2].second.upper, 0.05);
    EXPECT_TRUE(blocks[2].second.marks.empty());
    EXPECT_EQ(blocks[4].first.value, "—");
    EXPECT_EQ(blocks[5].first.value, "нет тона");
    // A sample without a tone yields no value at all, so no dot is drawn at some false pitch.
    EXPECT_FALSE(blocks[5].second.dots[0].value(sample(1)).has_value());
    EXPECT_EQ(tempoText(f.state), "мало ударов");
}

TEST(SoundPanelTexts, harmonyAndBeat) {
    SoundReactor::State st;
    // Pitch class 9 is A and the flag makes it minor, so the name is Am. Its notes are A, C and E,
    // which is why columns 9 and 0 below are in the chord and column 1 is not.
    st.chord = Harmony::Chord{9, true};
    st.chordConfidence = 0.8;
    st.chroma.fill(0.5);
    // A closed gate empties the bars and reads "тишина" even with a chord held.
    EXPECT_TRUE(harmonyText(st).startsWith("тишина  ·  слушаю"));
    for (const auto& c : chromaColumns(st)) EXPECT_EQ(c.fill, 0);
    st.open = true;
    EXPECT_TRUE(harmonyText(st).startsWith("Am · 80%  ·  ")) << harmonyText(st).toStdString();
    const auto columns = chromaColumns(st);
    EXPECT_TRUE(columns[9].inChord);
    EXPECT_TRUE(columns[0].inChord);
    EXPECT_FALSE(columns[1].inChord);
    EXPECT_EQ(columns[9].fill, 0.5);
    // The limit itself counts as locked: 0.5 passes and 0.49 does not.
    st.beatLock = 0.5;
    EXPECT_TRUE(beatLocked(st));
    st.beatLock = 0.49;
    EXPECT_FALSE(beatLocked(st));
    st.tempo = 120;
    st.tempoConfidence = 0.7;
    EXPECT_EQ(tempoText(st), "≈ 120 BPM · уверенность 70%");
}

TEST(SoundPanelTexts, instruments) {
    Fixture f;
    // Rows need a score of at least 0.1, are sorted from the highest, and stop at four. Here keys,
    // drums, synth and strings fill them; guitar qualifies with 0.1 but comes fifth, and voice at
    // 0.05 fails. The percentage isn't clamped, so 1.3 reads 130%.
    f.state.instruments = {{Instrument::drums, 0.9},  {Instrument::guitar, 0.1}, {Instrument::keys, 1.3},
                           {Instrument::voice, 0.05}, {Instrument::synth, 0.4},  {Instrument::strings, 0.2}};
    f.classes = {{"Drum", 0.5}};
    InstrumentsText t = instrumentsText(f.model());
    // While the gate is closed, neither the stored scores nor the classes may show, so the footer
    // is empty too.
    EXPECT_TRUE(t.rows.empty());
    EXPECT_EQ(t.empty, "тишина");
    EXPECT_TRUE(t.footer.isEmpty());

    f.state.open = true;
    t = instrumentsText(f.model());
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_EQ(t.rows[0].title, "Клавишные");
    EXPECT_EQ(t.rows[0].percent, "130%");
    EXPECT_EQ(t.rows[3].title, "Струнные");
    EXPECT_EQ(t.footer, "Drum 50%");

    f.state.instruments = {{Instrument::drums, 0.1}};
    EXPECT_EQ(instrumentsText(f.model()).rows.size(), 1u);
    // Just under the 0.1 limit nothing is left to list, and with the gate open the text says the
    // sound could not be told apart, not that it is silent.
    f.state.instruments = {{Instrument::drums, 0.09}};
    EXPECT_EQ(instrumentsText(f.model()).empty, "не разобрать");
}

TEST(SoundPanelTexts, plans) {
    Fixture f;
    PlansText t = plansText(f.model());
    EXPECT_EQ(t.graphs[0].first.value, "0.00");
    EXPECT_EQ(t.graphs[1].first.value, "0");
    EXPECT_EQ(t.graphs[1].second.upper, 20);
    EXPECT_EQ(t.graphs[2].first.value, "×1.00");
    EXPECT_EQ(t.rows[0].second, "×1.00 · ×1.00");
    EXPECT_EQ(t.rows[1].second, "нет");

    // Births are summed over the last second without its far end, so edge's 5 are dropped and the
    // value is 2. Its rate still counts for the scale: 30 with a tenth of headroom gives 33, above
    // the floor of 20 seen without plans.
    SoundScope::Plan edge;
    edge.time = f.now - 1;  // exactly a second ago: not counted
    edge.births = 5;
    edge.rate = 30;
    SoundScope::Plan last;
    last.time = f.now - 0.5;
    last.births = 2;
    last.voice = true;
    last.scale = 1.5;
    f.plans = {edge, last};
    t = plansText(f.model());
    EXPECT_EQ(t.graphs[1].first.value, "2");
    EXPECT_NEAR(t.graphs[1].second.upper, 33, 1e-9);
    EXPECT_EQ(t.graphs[2].first.value, "×1.50");
    EXPECT_EQ(t.rows[1].second, "да");
}

TEST(SoundPanelView, accuracyBlockMakesThePanelTaller) {
    // Qt needs its application object before a widget is constructed, so this must come before the
    // view.
    testing::widgetApplication();
    Fixture f;
    const double plain = soundPanelLayout(f.model()).height;
    f.accuracy = SoundScope::Accuracy{};
    const double scored = soundPanelLayout(f.model()).height;
    EXPECT_GT(scored, plain);

    // The callback captures f by reference, so the view sees the accuracy set above and must not
    // outlive the fixture.
    SoundPanelView view([&f] { return f.model(); });
    const QImage picture = renderOffscreen(view);
    EXPECT_EQ(picture.width(), 400);
    EXPECT_EQ(picture.height(), int(scored));
}

}  // namespace
}  // namespace orvane
