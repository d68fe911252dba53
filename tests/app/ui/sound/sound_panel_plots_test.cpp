#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>
#include <set>

#include "app/sound/sound_listener.h"
#include "app/sound/sound_scope.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/sound/sound_panel_blocks.h"
#include "app/ui/sound/sound_panel_view.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

using Sample = SoundListener::Sample;

// The plots keep their pictures from paint to paint and draw only what the new data changes:
// whatever they kept must look as a panel that draws it all at once.

// Seconds a pixel of the 376-pixel plots: two samples (one point) a pixel.
constexpr double kPixel = SoundScope::kWindow / (kSoundPanelWidth - 2 * kSoundPanelInset);

double noise(int i, int k) {
    const unsigned h = (unsigned(i) * 2654435761u) ^ (unsigned(k) * 40503u);
    return double((h >> 8) % 2001) / 1000.0 - 1;
}

std::vector<Sample> history(int count, int seed) {
    std::vector<Sample> samples;
    for (int i = 0; i < count; ++i) {
        Sample s;
        // A quarter pixel off the grid, so that no sample sits on the window's edge.
        s.time = 50 + (i + 0.5) * kPixel / 2;
        s.level = 0.5 + 0.4 * std::sin(i / (20.0 + seed));
        s.open = (i / 90) % 2;
        s.bass = 0.4 + 0.3 * noise(i, 1 + seed);
        s.voice = 0.3 + 0.2 * noise(i, 2 + seed);
        s.high = 0.5 + 0.3 * noise(i, 3 + seed);
        s.flux = i % 47 == 0 ? 0.8 : 0.1 + 0.05 * noise(i, 4 + seed);
        // Flat, so that where the dashes fall depends only on where the line began.
        s.fluxThreshold = 0.3;
        s.trend = 0.5 * noise(i, 6 + seed);
        s.brightness = 0.5 + 0.3 * noise(i, 7 + seed);
        s.noisiness = 0.4 + 0.3 * noise(i, 8 + seed);
        s.onset = i % 47 == 0;
        s.pitch = i % 3 ? 220 + 100 * noise(i, 9 + seed) : 0;
        samples.push_back(s);
    }
    return samples;
}

struct Live {
    std::vector<Sample> samples = history(3000, 0);
    std::int64_t base = 0;  // the history's index of samples[0]
    int pixels = 400;       // how far on, from the history's start
    SoundReactor::State state;
    SoundScope::Accuracy accuracy;
    std::vector<SoundScope::Plan> plans;
    std::vector<double> bands = std::vector<double>(kSpectrumBandCount, -60.0);

    Live() {
        state.open = true;
        for (int i = 0; i < 80; ++i) accuracy.played.push_back(50 + i * 0.5);
        for (int i = 0; i < 1500; ++i) {
            SoundScope::Plan p;
            p.time = 50 + (i + 0.3) / 60.0;  // off the pixel grid too
            p.drive = 0.5 + 0.4 * noise(i, 20);
            p.rate = i % 12;
            p.scale = 1.2 + 0.5 * noise(i, 21);
            p.burst = i % 50 == 0;
            plans.push_back(p);
        }
    }

    double now() const { return 50 + pixels * kPixel; }

    SoundPanelModel model() const {
        SoundPanelModel m;
        m.now = now();
        const auto from = std::lower_bound(samples.begin(), samples.end(), m.now - SoundScope::kWindow,
                                           [](const Sample& s, double t) { return s.time < t; });
        const auto to = std::upper_bound(samples.begin(), samples.end(), m.now,
                                         [](double t, const Sample& s) { return t < s.time; });
        m.samples = std::span(from, to);
        m.firstIndex = base + (from - samples.begin());
        m.state = &state;
        m.sourceName = "Тестовый сигнал: барабаны";
        m.accuracy = &accuracy;
        const auto plan = std::lower_bound(plans.begin(), plans.end(), m.now - SoundScope::kWindow,
                                           [](const SoundScope::Plan& p, double t) { return p.time < t; });
        const auto planEnd = std::upper_bound(plans.begin(), plans.end(), m.now,
                                              [](double t, const SoundScope::Plan& p) { return t < p.time; });
        m.plans = std::span(plan, planEnd);
        m.threshold = 0.3;
        m.bands = bands;
        return m;
    }
};

QImage picture(SoundPanelView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Repaints `changed` of `view` over `image`, the last picture, as the window does: its
// background first, then the view, the region landing at its own top left.
void repaint(SoundPanelView& view, const QRegion& changed, QImage& image) {
    {
        QPainter p(&image);
        p.setClipRegion(changed);
        p.fillRect(image.rect(), Qt::black);
    }
    view.render(&image, changed.boundingRect().topLeft(), changed, QWidget::DrawChildren);
}

// Pixels that differ by more than antialiasing does, leaving out the plots' first pixels, where a
// kept picture has the line come in from the left and a whole one starts it at the first point.
// (A line's straight runs may be cut at other points, which moves its edges by a twentieth of a
// pixel; a dash drawn a pixel off, or a picture at the old scale, differs by far more.)
int differing(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = int(kSoundPanelInset) + 2; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q))});
            if (most > 48) ++count;
        }
    return count;
}

TEST(SoundPanelPlots, keptPicturesLookAsTheWholeDrawing) {
    testing::widgetApplication();
    const struct {
        const char* what;
        std::function<void(Live&)> change;
    } cases[] = {
        {"the window moves on by half a second at once", [](Live& l) { l.pixels += 20; }},
        {"the window moves on by more than it shows", [](Live& l) { l.pixels += 400; }},
        {"nothing new", [](Live&) {}},
        // Past the first peak of "Удары": its top grows with the new sample.
        {"the scale changes",
         [](Live& l) {
             l.pixels += 5;
             for (Sample& s : l.samples)
                 if (s.time > l.now() - kPixel && s.time <= l.now()) s.flux = 2;
         }},
        {"a new source",
         [](Live& l) {
             l.samples = history(3000, 5);
             l.base += 100000;
         }},
        {"a new source at the same indices", [](Live& l) { l.samples = history(3000, 7); }},
        {"the plans are cleared", [](Live& l) { l.plans.clear(); }},
    };
    Live live;
    SoundPanelView kept([&live] { return live.model(); });
    kept.refit();
    picture(kept);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A run of ordinary refreshes, the change, and refreshes on. A dashed line's pattern begins
        // where a whole drawing begins it: every whole drawing here lies whole patterns of five
        // pixels from the last one.
        for (const int pixels : {1, 3, 2, 4, 5}) {
            live.pixels += pixels;
            picture(kept);
        }
        c.change(live);
        kept.refit();
        picture(kept);
        for (int i = 0; i < 4; ++i)
            for (const int pixels : {2, 3, 1, 4, 5}) {
                live.pixels += pixels;
                picture(kept);
            }
        kept.refit();
        const QImage drawn = picture(kept);
        SoundPanelView whole([&live] { return live.model(); });
        whole.refit();
        const QImage fresh = picture(whole);
        EXPECT_LE(differing(drawn, fresh), 8);
    }
}

// A refresh repaints only the sections whose content changed; what it repaints over the last
// picture looks as the whole drawing.
TEST(SoundPanelPlots, aRefreshRepaintsOnlyTheChangedSection) {
    testing::widgetApplication();
    const auto box = [](SoundSection section, const SoundPanelModel& m) {
        for (const SectionPlace& place : soundPanelLayout(m).sections)
            if (place.section == section)
                return QRectF(kSoundPanelInset, kSoundPanelInset + place.top,
                              kSoundPanelWidth - 2 * kSoundPanelInset, place.height);
        return QRectF();
    };
    const struct {
        const char* what;
        SoundSection section;
        std::function<void(Live&)> change;
    } cases[] = {
        {"the tempo", SoundSection::tempo, [](Live& l) { l.state.tempo = 121; }},
        {"the beat", SoundSection::beat, [](Live& l) { l.state.beatPhase = 0.7; }},
        {"the spectrum", SoundSection::spectrum, [](Live& l) { l.bands.assign(l.bands.size(), -20.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Live live;
        SoundPanelView view([&live] { return live.model(); });
        EXPECT_EQ(view.changedRegion(), QRegion(view.rect()));
        QImage image = picture(view);
        EXPECT_TRUE(view.changedRegion().isEmpty());
        c.change(live);
        const QRegion changed = view.changedRegion();
        const QRectF section = box(c.section, live.model());
        ASSERT_FALSE(section.isEmpty());
        EXPECT_TRUE(changed.contains(section.toAlignedRect()));
        // Within a few pixels of the section, never reaching the middle of another.
        EXPECT_TRUE(QRegion(section.toAlignedRect().adjusted(-4, -4, 4, 4)).contains(changed.boundingRect()));
        // Each of these sections begins with a still label, which a new reading leaves as it is.
        EXPECT_FALSE(changed.intersects(QRect(int(section.left()) + 2, int(section.top()) + 3, 12, 6)));
        repaint(view, changed, image);
        SoundPanelView whole([&live] { return live.model(); });
        EXPECT_EQ(differing(image, picture(whole)), 0);
    }
}

// A trace's title, its value and its plot repaint apart: a new reading repaints the value, the
// time moving on the plot, neither the title; what is repainted looks as the whole drawing.
TEST(SoundPanelPlots, aTracesValueAndPlotRepaintApart) {
    testing::widgetApplication();
    const struct {
        const char* what;
        std::function<void(Live&)> change;
        bool value, plot;
    } cases[] = {
        {"a new loudness", [](Live& l) { l.state.level = 0.77; }, true, false},
        // Whole dash patterns on, as a whole drawing lays them.
        {"the time moves on", [](Live& l) { l.pixels += 5; }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Live live;
        SoundPanelView view([&live] { return live.model(); });
        view.changedRegion();
        QImage image = picture(view);
        c.change(live);
        const QRegion changed = view.changedRegion();
        QRectF loudness;  // the first trace, "Громкость"
        for (const SectionPlace& place : soundPanelLayout(live.model()).sections)
            if (place.section == SoundSection::trace && place.index == 0)
                loudness = QRectF(kSoundPanelInset, kSoundPanelInset + place.top,
                                  kSoundPanelWidth - 2 * kSoundPanelInset, place.height);
        ASSERT_FALSE(loudness.isEmpty());
        const double line = soundPanelLine(11);
        const QRect title(int(loudness.left()) + 2, int(loudness.top()) + 2, 20, int(line) - 4);
        const QRect value(int(loudness.right()) - 12, int(loudness.top()) + 2, 8, int(line) - 4);
        const QRect plot(int(loudness.center().x()), int(loudness.top() + line + 12), 8, 8);
        EXPECT_FALSE(changed.intersects(title));
        EXPECT_EQ(changed.intersects(value), c.value);
        EXPECT_EQ(changed.intersects(plot), c.plot);
        repaint(view, changed, image);
        SoundPanelView whole([&live] { return live.model(); });
        EXPECT_LE(differing(image, picture(whole)), 8);
    }
}


// A line starts at the history's first sample whatever that sample's index: the thinning to
// every second sample never drops the oldest one. Sparse samples, a quarter second apart, so
// that a line starting one sample late leaves a gap of nine pixels.
TEST(SoundPanelPlots, linesStartAtTheFirstSampleOfAHistoryNotYetFull) {
    testing::widgetApplication();
    for (const std::int64_t first : {7, 8}) {
        SCOPED_TRACE(first);
        std::vector<Sample> samples;
        for (int i = 0; i < 16; ++i) {
            Sample s;
            s.time = 91 + 0.25 * i;  // the window runs from 90 to 100: four seconds heard
            s.level = 0.5;
            samples.push_back(s);
        }
        SoundReactor::State state;
        SoundPanelModel m;
        m.samples = samples;
        m.firstIndex = first;
        m.state = &state;
        m.now = 100;
        m.sourceName = "Микрофон";
        const auto points = tracePoints(m.samples, m.firstIndex);
        ASSERT_FALSE(points.empty());
        EXPECT_EQ(points.front(), &samples.front());
        EXPECT_EQ(points.back()->time, first % 2 ? 94.75 : 94.5);  // index 22 or 23

        SoundPanelView view([&m] { return m; });
        view.refit();
        const QImage image = picture(view);
        QRectF plot;  // "Громкость", a filled line
        for (const SectionPlace& place : soundPanelLayout(m).sections)
            if (place.section == SoundSection::trace && place.index == 0)
                plot = QRectF(kSoundPanelInset, kSoundPanelInset + place.top + place.height - kSoundPanelPlot,
                              kSoundPanelWidth - 2 * kSoundPanelInset, kSoundPanelPlot);
        ASSERT_FALSE(plot.isEmpty());
        const double start = plot.left() + PlotAxes{m.now, 0, 1, plot.size()}.x(91);
        const int under = int(plot.top() + 0.75 * plot.height());  // under the line, in its fill
        const auto filled = [&](double x) { return qBlue(image.pixel(int(x), under)) > 30; };
        EXPECT_FALSE(filled(start - 2));
        EXPECT_TRUE(filled(start + 1));
        EXPECT_TRUE(filled(start + 8));
    }
}

// The listener keeps its history in a ring: once it has gone round, the newest sample is written
// in the middle of it. The panel still gets the last ten seconds oldest first, and its lines
// start at the oldest of them, at either parity of its index.
TEST(SoundPanelPlots, linesStartAtTheOldestSampleOfARingGoneRound) {
    FakeClock clock(0);
    SoundListener listener(clock);
    SoundScope scope(clock);
    std::vector<float> hop(512);
    double time = 0;
    const auto hear = [&](int hops) {
        for (int k = 0; k < hops; ++k) {
            time += 512 / 48000.0;
            for (std::size_t i = 0; i < hop.size(); ++i) hop[i] = float(0.3 * std::sin(double(i) * 0.07 + time * 5));
            clock.setMediaTime(time);
            listener.feed(hop, 1, 48000);
        }
        scope.refresh(listener);
    };
    hear(int(SoundListener::historyLength) + 400);  // round once, and 400 hops into the next round
    std::set<std::int64_t> parities;
    for (int step = 0; step < 4; ++step, hear(1)) {
        const SoundPanelModel m = SoundPanelModel::of(scope);
        ASSERT_GT(m.samples.size(), 900u);
        EXPECT_GE(m.samples.front().time, m.now - SoundScope::kWindow);
        EXPECT_LT(m.samples.front().time, m.now - SoundScope::kWindow + 0.05);
        EXPECT_DOUBLE_EQ(m.samples.back().time, time);
        for (std::size_t i = 1; i < m.samples.size(); ++i)
            ASSERT_NEAR(m.samples[i].time - m.samples[i - 1].time, 512 / 48000.0, 1e-9) << i;
        const auto points = tracePoints(m.samples, m.firstIndex);
        ASSERT_FALSE(points.empty());
        EXPECT_EQ(points.front(), &m.samples.front());
        parities.insert(m.firstIndex % 2);
    }
    EXPECT_EQ(parities.size(), 2u);
}

}  // namespace
}  // namespace orvane
