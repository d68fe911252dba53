/*
 * Checks the sound lab, which turns one sound reading into a row of windows, one for each measure.
 * The static steps are tested first: cells are laid out on the screen, a measure gives a value, a
 * label and sometimes a height, and contentRect turns value and height into a rectangle inside the
 * cell. The later tests drive the same path through a live lab with recording windows. There show
 * has to come first, because update and display make no windows of their own. The last test covers
 * the mannequin, whose random boxes come from a draw function passed in by the test.
 */
#include "app/lab/sound_lab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/stage/stage_window_fakes.h"

namespace orvane {
namespace {

using testing::FakeStageWindow;
using testing::fake;
using State = SoundReactor::State;

constexpr double kTitle = FakeStageWindow::kTitleHeight;

// The order must match SoundLabMode::measures(), since these names index the measures, the cells
// and the windows alike. The enum is unscoped so that they convert to an index without a cast.
enum Index { loudness, bass, voice, highs, hits, brightness, singing, noisiness, beat, chord, pitch };

// The lab on a 1440 × 900 visible frame with recording windows; the mannequin's draws are
// recorded and give the middle of their range.
struct Lab {
    Lab()
        : lab(Rect(0, 0, 1440, 900), [] { return std::make_shared<FakeStageWindow>(); },
              [this](double lo, double hi) {
                  ranges.push_back({lo, hi});
                  return (lo + hi) / 2;
              }) {}

    // Valid only after show has made the windows; before that the list is empty and the index
    // would run past its end.
    FakeStageWindow& window(int i) { return fake(lab.windows()[static_cast<std::size_t>(i)]); }
    // Takes the title bar off the window's frame, because cells and contentRect speak of content
    // only.
    Rect content(int i) { return window(i).contentRect(window(i).frame()); }

    // Declared before the lab, whose draw function writes here: members are built in order and
    // destroyed in reverse, so the vector exists for as long as the lab does.
    std::vector<std::pair<double, double>> ranges;
    SoundLabMode lab;
};

TEST(SoundLabTest, CellsFormOneRowAlongTheTopWithTwelvePointMargins) {
    struct Case {
        Rect screen;
        double height;  // of a cell before its inset
    };
    // A margin of 12 points on both sides leaves 1416 of 1440 points, so each of the 11 cells gets
    // about 128.7. At 1.3 times that the height is about 167.3, well under the cap of 0.3 × 860 =
    // 258. On the wide screen 1.3 × 346.9 would be 451, so the cap of 0.3 × 400 = 120 decides.
    const double w1440 = (1440.0 - 24) / 11;
    for (const Case& c : {Case{Rect(0, 40, 1440, 860), 1.3 * w1440},
                          // A wide, low screen: the height is capped at 0.3 of it.
                          Case{Rect(-3840, 0, 3840, 400), 120}}) {
        SCOPED_TRACE(c.screen.width());
        const auto cells = SoundLabMode::layOut(c.screen, 11);
        ASSERT_EQ(cells.size(), 11u);
        const double w = (c.screen.width() - 24) / 11;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Each cell is inset by 6 points at the sides and 14 at top and bottom, so neighbours
            // stand 12 points apart and the cell loses 28 points of height.
            EXPECT_NEAR(cells[i].minX(), c.screen.minX() + 12 + static_cast<double>(i) * w + 6, 1e-9);
            EXPECT_NEAR(cells[i].width(), w - 12, 1e-9);
            EXPECT_NEAR(cells[i].maxY(), c.screen.maxY() - 14, 1e-9);
            EXPECT_NEAR(cells[i].height(), c.height - 28, 1e-9);
        }
        EXPECT_NEAR(cells.back().maxX(), c.screen.maxX() - 12 - 6, 1e-9);
    }
    EXPECT_TRUE(SoundLabMode::layOut(Rect(0, 0, 1440, 900), 0).empty());
}

TEST(SoundLabTest, EveryMeasureHasItsTitleAndReadsItsValues) {
    State s;
    s.level = 0.5;
    s.bass = 0.25;
    s.voice = 0.75;
    s.high = 1;
    s.sharpness = 0.1;
    s.brightness = 0.3;
    s.centroid = 2345;
    s.singing = 0.6;
    s.voiced = 0.42;
    s.noisiness = 0.2;
    s.tempo = 120;
    s.beatLock = 0.9;
    s.chord = Harmony::Chord{9, true};
    s.chordConfidence = 0.8;
    s.key = Harmony::Key{0, false};
    s.pitch = 440;
    // A reading left at its defaults stands for silence. Measures with nothing to name then show a
    // dash instead of a made-up tempo, chord or note.
    const State silent;
    State chordOnly;
    chordOnly.chord = Harmony::Chord{7, false};

    struct Row {
        const char* title;
        const char* heard;
        const char* silent;
    };
    const std::vector<Row> rows = {
        {"громкость", "громкость 0.50", "громкость 0.00"},
        {"бас", "бас 0.25", "бас 0.00"},
        {"голос", "голос 0.75", "голос 0.00"},
        {"высокие", "высокие 1.00", "высокие 0.00"},
        {"удар", "удар 0.10", "удар 0.00"},
        {"яркость", "яркость 0.30 · 2.3 кГц", "яркость 0.00 · 0.0 кГц"},
        {"пение", "пение 0.60 · голос 42%", "пение 0.00 · голос 0%"},
        {"шумность", "шумность 0.20", "шумность 0.00"},
        {"доля", "доля 120 BPM · 90%", "доля —"},
        {"аккорд", "аккорд Am · C мажор", "аккорд —"},
        {"тон", "тон A4 · 440 Гц", "тон —"},
    };
    const auto& measures = SoundLabMode::measures();
    ASSERT_EQ(measures.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        EXPECT_EQ(measures[i].title, rows[i].title);
        EXPECT_EQ(measures[i].label(s), rows[i].heard);
        EXPECT_EQ(measures[i].label(silent), rows[i].silent);
        EXPECT_DOUBLE_EQ(measures[i].value(silent), 0);
        // Only the pitch measure has a height function; the empty ones have to be tested before a
        // call, and their windows stay centred in the cell.
        EXPECT_EQ(static_cast<bool>(measures[i].height), i == pitch);
    }
    // A chord without a key has no key part.
    EXPECT_EQ(measures[chord].label(chordOnly), "аккорд G");
    // The value is the confidence, not the presence of a chord: this reading names a chord but
    // leaves the confidence at 0.
    EXPECT_DOUBLE_EQ(measures[chord].value(chordOnly), 0);
    EXPECT_DOUBLE_EQ(measures[chord].value(s), 0.8);
}

TEST(SoundLabTest, BeatAndPitchValuesAndThePitchHeight) {
    const auto& m = SoundLabMode::measures();
    State s;
    s.beatLock = 0.4;
    s.beatPhase = 0;
    EXPECT_DOUBLE_EQ(m[beat].value(s), 0) << "not locked: smallest whatever the phase";
    s.beatLock = 0.9;
    EXPECT_DOUBLE_EQ(m[beat].value(s), 1) << "locked: full on the beat";
    s.beatPhase = 0.5;
    // Half way through the beat the value is 0.25, as (1 - 0.5) squared gives, so the window
    // shrinks quickly at first.
    EXPECT_DOUBLE_EQ(m[beat].value(s), 0.25) << "and shrinking over it";

    struct Case {
        double pitch;
        double level;
        double value;
        std::optional<double> height;
    };
    // The height is logarithmic, from 80 Hz at 0 to 1000 Hz at 1, so equal musical steps move the
    // window equally. At 2000 Hz it is log2(25) / log2(12.5), about 1.27: the measure does not
    // clamp, contentRect does. A heard pitch keeps a value of at least 0.25 however low the level,
    // while no pitch gives 0 and no height.
    for (const Case& c : {Case{0, 0.7, 0, std::nullopt}, Case{80, 0.1, 0.25, 0.0}, Case{1000, 0.6, 0.6, 1.0},
                          Case{2000, 0, 0.25, std::log2(25.0) / std::log2(12.5)}}) {
        SCOPED_TRACE(c.pitch);
        State p;
        p.pitch = c.pitch;
        p.level = c.level;
        EXPECT_DOUBLE_EQ(m[pitch].value(p), c.value);
        const auto h = m[pitch].height(p);
        ASSERT_EQ(h.has_value(), c.height.has_value());
        if (h) {
            EXPECT_NEAR(*h, *c.height, 1e-12);
        }
    }
}

TEST(SoundLabTest, ContentGrowsFromFortyEightPointsToTheWidestFourByThreeBox) {
    const Rect cell(100, 500, 120, 150);  // 4:3 of the height is 200: the width limits
    struct Case {
        double value;
        std::optional<double> height;
        Rect content;
    };
    // The width runs from 48 to 120 points: a value of 0.5 gives 48 + 0.5 × 72 = 84, and three
    // quarters of that, 63, is the height. Values outside 0 to 1 are clamped first. With a height
    // of 0.5 the content rises by half of the free 150 - 90 = 60 points.
    for (const Case& c : {
             Case{0, std::nullopt, Rect(160 - 24, 575 - 18, 48, 36)},
             Case{-3, std::nullopt, Rect(160 - 24, 575 - 18, 48, 36)},
             Case{1, std::nullopt, Rect(100, 575 - 45, 120, 90)},
             Case{7, std::nullopt, Rect(100, 575 - 45, 120, 90)},
             Case{0.5, std::nullopt, Rect(160 - 42, 575 - 31.5, 84, 63)},
             // Placed by height: 0 at the bottom of the cell, 1 at the top, clamped.
             Case{0, 0.0, Rect(136, 500, 48, 36)},
             Case{0, 1.0, Rect(136, 650 - 36, 48, 36)},
             Case{0, 1.8, Rect(136, 650 - 36, 48, 36)},
             Case{1, 0.5, Rect(100, 500 + 0.5 * 60, 120, 90)},
         }) {
        SCOPED_TRACE(c.value);
        const Rect r = SoundLabMode::contentRect(cell, c.value, c.height);
        EXPECT_NEAR(r.minX(), c.content.minX(), 1e-9);
        EXPECT_NEAR(r.minY(), c.content.minY(), 1e-9);
        EXPECT_NEAR(r.width(), c.content.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.content.height(), 1e-9);
    }
    // A cell narrower than 48 points: the window takes the whole width.
    EXPECT_DOUBLE_EQ(SoundLabMode::contentRect(Rect(0, 0, 30, 100), 0, std::nullopt).width(), 30);
}

TEST(SoundLabTest, UpdateSizesAndTitlesEveryWindowFromTheReading) {
    Lab t;
    t.lab.update(State{});
    EXPECT_TRUE(t.lab.windows().empty()) << "never shown: no window made yet";

    t.lab.show();
    t.lab.update(State{});
    ASSERT_EQ(t.lab.windows().size(), 11u);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        const Rect cell = t.lab.cells()[static_cast<std::size_t>(i)];
        const Rect content = t.content(i);
        EXPECT_DOUBLE_EQ(content.width(), 48);
        EXPECT_DOUBLE_EQ(content.height(), 36);
        EXPECT_NEAR(content.midX(), cell.midX(), 1e-9);
        EXPECT_NEAR(content.midY(), cell.midY(), 1e-9);
        EXPECT_DOUBLE_EQ(t.window(i).frame().height(), 36 + kTitle) << "the title bar is added";
    }
    EXPECT_EQ(t.window(loudness).title(), "громкость 0.00");
    EXPECT_EQ(t.window(beat).title(), "доля —");
    EXPECT_EQ(t.window(pitch).title(), "тон —");
    EXPECT_EQ(t.window(chord).title(), "аккорд —");

    // A pitch of 1000 Hz puts the pitch window at the top of its cell.
    State s;
    s.pitch = 1000;
    // A full level gives the value 1 and so the widest content, which still has to end exactly at
    // the top of the cell.
    s.level = 1;
    t.lab.update(s);
    const Rect cell = t.lab.cells()[pitch];
    EXPECT_NEAR(t.content(pitch).maxY(), cell.maxY(), 1e-9);
    EXPECT_NEAR(t.content(pitch).width(), std::min(cell.height() * 4 / 3, cell.width()), 1e-9);
    // The name is that of the nearest note: B5 lies at about 988 Hz, while the number shown stays
    // the measured one.
    EXPECT_EQ(t.window(pitch).title(), "тон B5 · 1000 Гц");
}

TEST(SoundLabTest, FramesChangeOnlyBeyondHalfAPointAndFollowTheScreen) {
    Lab t;
    t.lab.show();
    State s;
    s.level = 0.5;
    t.lab.update(s);
    const int writes = t.window(loudness).frameWrites;
    const Rect before = t.window(loudness).frame();
    // A width change of under half a point is not applied.
    const double full = std::min(t.lab.cells()[0].height() * 4 / 3, t.lab.cells()[0].width());
    // Dividing by the span of the width turns points into level: this reading would widen the
    // content by 0.4 points.
    s.level = 0.5 + 0.4 / (full - 48);
    t.lab.update(s);
    EXPECT_EQ(t.window(loudness).frameWrites, writes);
    // This is only 0.2 points past the previous reading but 0.6 past the frame in place. The write
    // that follows shows that the comparison is with the applied frame, so slow changes add up
    // instead of being lost.
    s.level = 0.5 + 0.6 / (full - 48);
    t.lab.update(s);
    EXPECT_EQ(t.window(loudness).frameWrites, writes + 1);

    // A stage screen of the same size beside the first: same widths and bottoms, new places.
    t.lab.setScreen(Rect(1440, 0, 1440, 900));
    t.lab.update(s);
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(t.lab.cells()[static_cast<std::size_t>(i)].contains(t.content(i))) << i;
    EXPECT_NEAR(t.window(loudness).frame().minX(), before.minX() + 1440, 1);
}

TEST(SoundLabTest, ShowPutsTheWindowsUpOnceAndPicturesAreShared) {
    Lab t;
    const Frame frame = testing::solidFrame(32, 18);
    t.lab.display(frame);
    EXPECT_TRUE(t.lab.windows().empty()) << "never shown: no window made yet";

    t.lab.show();
    t.lab.show();
    ASSERT_EQ(t.lab.windows().size(), 11u) << "made once";
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(t.window(i).isVisible());
        // The second show finds the windows already up and must not raise them again.
        EXPECT_EQ(t.window(i).fronts, 1);
        EXPECT_EQ(t.window(i).chrome(), (WindowChrome{.titleBar = true, .shadow = true, .clear = false}));
        EXPECT_TRUE(t.window(i).hasShadow());
        EXPECT_EQ(t.window(i).imageContentsRect(), Rect(0, 0, 1, 1));
    }
    t.lab.display(frame);
    // Equal references mean that the eleven windows share one buffer.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(t.window(i).imageContents(), frame.pixelBuffer) << i;
    // No picture in the frame: the windows keep theirs.
    t.lab.display(Frame());
    EXPECT_EQ(t.window(3).imageContents(), frame.pixelBuffer);

    t.lab.update(State{});
    const std::string title = t.window(0).title();
    const Rect place = t.window(0).frame();
    t.lab.hide();
    EXPECT_FALSE(t.lab.isShown());
    for (int i = 0; i < 11; ++i) EXPECT_FALSE(t.window(i).isVisible()) << i;
    State loud;
    loud.level = 1;
    // Hidden windows are skipped by update, so the title and frame noted above have to survive a
    // loud reading.
    t.lab.update(loud);
    EXPECT_EQ(t.window(0).title(), title) << "hidden windows keep their last state";
    EXPECT_EQ(t.window(0).frame(), place);
    t.lab.show();
    EXPECT_EQ(t.window(0).fronts, 2);
}

TEST(SoundLabTest, TheMannequinHasEightBoxesInItsRegionAFaceEyesAndAMouth) {
    using Kind = WindowLifecycle::Kind;
    for (const bool high : {false, true}) {
        SCOPED_TRACE(high);
        // Every draw at one end of its range: the boxes at the region's edges.
        const auto draw = [high](double lo, double hi) { return high ? hi : lo; };
        SoundLabMode lab(Rect(0, 0, 1440, 900), [] { return std::make_shared<FakeStageWindow>(); }, draw);
        const MotionPipeline::Result r = lab.dummy();
        ASSERT_EQ(r.boxes.size(), 8u);
        for (const Rect& b : r.boxes) {
            EXPECT_NEAR(b.width(), high ? 0.09 : 0.03, 1e-12);
            // The height is a multiple of the width already drawn: 0.03 × 0.8 = 0.024 at the low
            // end and 0.09 × 1.4 = 0.126 at the high end. The upper limits for x and y then
            // subtract the box's own size, which keeps its far edges at 0.97 and 0.96.
            EXPECT_NEAR(b.height(), b.width() * (high ? 1.4 : 0.8), 1e-12);
            EXPECT_NEAR(b.minX(), high ? 0.97 - b.width() : 0.3, 1e-12);
            EXPECT_NEAR(b.minY(), high ? 0.96 - b.height() : 0.38, 1e-12);
        }
        EXPECT_EQ(r.faces, std::vector<Rect>{Rect(0.58, 0.44, 0.16, 0.38)});
        const std::map<Kind, std::vector<Rect>> parts = {
            {Kind::eye, {Rect(0.61, 0.55, 0.035, 0.03), Rect(0.675, 0.55, 0.035, 0.03)}},
            {Kind::mouth, {Rect(0.625, 0.71, 0.07, 0.045)}}};
        EXPECT_EQ(r.parts, parts);
        EXPECT_TRUE(r.points.empty());
        EXPECT_EQ(r.milliseconds, 0);
        EXPECT_EQ(r.faceMilliseconds, 0);
    }
    // The boxes are drawn anew on every call, in the order width, height factor, x, y.
    Lab t;
    t.lab.dummy();
    t.lab.dummy();
    // Two calls of eight boxes with four draws each give 64, which also shows that building the
    // lab draws nothing.
    ASSERT_EQ(t.ranges.size(), 64u);
    EXPECT_EQ(t.ranges[0], (std::pair<double, double>{0.03, 0.09}));
    EXPECT_EQ(t.ranges[1], (std::pair<double, double>{0.8, 1.4}));
    // The middle draws are a width of 0.06 and a factor of 1.1. The limits depend on them, so the
    // size must be drawn before the place.
    EXPECT_NEAR(t.ranges[2].second, 0.97 - 0.06, 1e-12);
    EXPECT_NEAR(t.ranges[3].second, 0.96 - 0.06 * 1.1, 1e-12);
}

}  // namespace
}  // namespace orvane
