/*
 * Turns the state of the sound scope into what a sound panel shows: texts, bar rectangles, graph
 * descriptions and section heights, with no painting of its own. `SoundPanelModel::of` takes the
 * values for one pass, and the block functions derive their content from that model or from its
 * state. `soundPanelLayout` calls some of the same text functions to count their rows, so the
 * heights follow the content; the numbers of trace graphs and plan rows are written into it by
 * hand and must be kept in step. Samples are expected oldest first, with times on the same clock
 * as `now`.
 */
#include "app/ui/sound/sound_panel_blocks.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/display_titles.h"
#include "core/sound/harmony.h"
#include "core/sound/pitch_finder.h"
#include "core/sound/test_signal.h"

namespace orvane {

namespace {

// `format` must hold exactly one conversion for a double.
QString num(const char* format, double value) { return QString::asprintf(format, value); }

// Takes a share from 0 to 1: 0.87 gives "87%".
QString percent(double share) { return QString::asprintf("%.0f%%", share * 100); }

// Already in percent, unlike the shares given to `percent`: 9 found of 12 played is 75. With
// nothing played it is 100, which also avoids dividing by zero.
double recall(const SoundScore::Hits& hits) {
    return hits.played < 1 ? 100.0 : double(hits.found) / hits.played * 100;
}

// The samples of the last second, oldest first.
std::span<const SoundListener::Sample> lastSecond(const SoundPanelModel& m) {
    // A binary search, so it needs the samples in order of time. A sample exactly one second old
    // is left out. The result is a view into the model's samples and lives no longer than they do.
    const auto from = std::upper_bound(m.samples.begin(), m.samples.end(), m.now - 1,
                                       [](double t, const SoundListener::Sample& s) { return t < s.time; });
    return {from, m.samples.end()};
}

}  // namespace

// The state and the accuracy are kept as pointers into the scope, not as copies, so the model must
// not outlive the scope. A null `accuracy` means that nothing is being measured, and the blocks
// that depend on it are left out.
SoundPanelModel SoundPanelModel::of(const SoundScope& scope) {
    SoundPanelModel m;
    m.samples = scope.samples();
    m.firstIndex = scope.firstIndex();
    m.bands = scope.bands();
    m.state = &scope.state();
    m.now = scope.now();
    m.sourceName = modelText(scope.sourceName());
    m.accuracy = scope.accuracy() ? &*scope.accuracy() : nullptr;
    m.customRange = scope.customRange();
    m.classes = scope.classes();
    m.plans = scope.plans();
    m.threshold = scope.threshold();
    return m;
}

// In the bands graph one, two and three stand for bass, voice and high; the other graphs reuse the
// first two for their own lines, so a change of colour reaches several legends.
QColor SoundPalette::one() { return QColor::fromRgbF(57 / 255.f, 135 / 255.f, 229 / 255.f); }
QColor SoundPalette::two() { return QColor::fromRgbF(217 / 255.f, 89 / 255.f, 38 / 255.f); }
QColor SoundPalette::three() { return QColor::fromRgbF(25 / 255.f, 158 / 255.f, 112 / 255.f); }
QColor SoundPalette::neutral() { return QColor::fromRgbF(1, 1, 1, 0.75f); }
QColor SoundPalette::grid() { return QColor::fromRgbF(1, 1, 1, 0.10f); }

// Within 0.15 of zero, ends included, the trend counts as level, which keeps the word from
// flipping on small changes. The sign is printed in any case: 0.2 reads "+0.20".
QString trendWord(double x) {
    const char* word = x > 0.15 ? "нарастает" : x < -0.15 ? "затихает" : "ровно";
    return uiText(word) + QString::asprintf(" %+.2f", x);
}

QString headerDetail(const SoundReactor::State& s) {
    return uiText("шум комнаты %1 дБ · порог %2 · пик %3",
                  {num("%.0f", s.floor), num("%.0f", s.gate), num("%.0f", s.peak)});
}

// Rows without data are left out, so their number varies; `soundPanelLayout` calls this function
// too and sizes the block by that number.
AccuracyText accuracyText(const SoundScope::Accuracy& a) {
    AccuracyText t;
    t.title = uiText("Точность · ") + modelText(std::string(signalTitle(a.kind)));

    QString latency = "—";
    if (const auto median = a.hits.medianLatency()) {
        // Seconds become milliseconds, and the jitter is halved to stand on either side of the
        // median: a median of 0.034 with a jitter of 0.012 reads 34 ± 6. Without a median the dash
        // stays.
        latency = uiText("%1 мс", {num("%.0f", *median * 1000)});
        if (const auto jitter = a.hits.jitter()) latency += num(" ± %.0f", *jitter * 500);
    }
    // Extra hits alone are enough for the row, which then reads 0/0 and 100%.
    if (a.hits.played > 0 || a.hits.extra > 0)
        t.rows.push_back({uiText("Удары"), QString("%1/%2 · %3 · %4")
                                               .arg(a.hits.found)
                                               .arg(a.hits.played)
                                               .arg(num("%.0f%%", recall(a.hits)))
                                               .arg(uiText("задержка ") + latency)});
    // Present in every case. Six extra hits in 20 seconds give 0.3; before any time has passed the
    // rate is 0.
    t.rows.push_back({uiText("Лишние удары"),
                      uiText("%1 в с", {num("%.1f", a.seconds > 0 ? a.hits.extra / a.seconds : 0.0)})});
    QStringList bands;
    const std::pair<SoundReactor::Band, const char*> names[] = {{SoundReactor::Band::bass, "бас"},
                                                                {SoundReactor::Band::voice, "голос"},
                                                                {SoundReactor::Band::high, "высокие"}};
    // Goes by the list above and not by the map, so the order on screen is fixed; a band that was
    // not measured is skipped.
    for (const auto& [band, name] : names) {
        const auto it = a.bands.find(band);
        if (it == a.bands.end()) continue;
        bands << uiText(name) + " " + num("%.0f%%", recall(it->second));
    }
    if (!bands.isEmpty()) t.rows.push_back({uiText("По полосам"), bands.join(" · ")});
    if (a.pitch) {
        const SoundScore::Pitch& p = *a.pitch;
        // The share of played tones that were given a name, by the same rule as `recall`: none
        // played counts as 100%.
        QString value =
            uiText("назван ") + num("%.0f%%", p.played < 1 ? 100.0 : double(p.called) / p.played * 100);
        if (const auto cents = p.medianCents()) value += uiText(" · ошибка %1¢", {num("%.0f", *cents)});
        value += uiText(" · мимо ") + QString::number(p.wrong());
        t.rows.push_back({uiText("Тон"), value});
    }
    if (a.trend) t.rows.push_back({uiText("Нарастание / спад"), uiText("верно ") + percent(*a.trend)});
    return t;
}

// A logarithmic axis, on which equal ratios take equal widths: were the edges 20 and 20000 Hz, 200
// Hz would lie at a third of the width. `hz` must be above zero. The result is not clamped, so a
// frequency below the first edge comes out negative.
double spectrumX(double hz, double width) {
    const auto& edges = SoundReactor::spectrumEdges();
    return width * std::log(hz / edges.front()) / std::log(edges.back() / edges.front());
}

// Both ends are held inside the plot, unlike those of `customBandRect`.
std::pair<double, double> spectrumLabelSpan(double lowHz, double highHz, double width) {
    return {std::clamp(spectrumX(lowHz, width), 0.0, width), std::clamp(spectrumX(highHz, width), 0.0, width)};
}

// Maps -100…0 onto the full height: a band of -40 in a plot 50 high gives a bar of 30, and values
// beyond either end are clamped. Bars hang from the bottom edge, hence the top at height minus h.
// No bands give no bars.
std::vector<QRectF> spectrumBars(std::span<const double> bands, QSizeF size) {
    std::vector<QRectF> bars;
    const double n = double(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const double h = size.height() * std::clamp((bands[i] + 100) / 100, 0.0, 1.0);
        const double w = size.width() / n;
        // One point is left free on both sides, so a slot 10 wide holds a bar of 8 and neighbours
        // stand 2 apart.
        bars.emplace_back(w * double(i) + 1, size.height() - h, w - 2, h);
    }
    return bars;
}

// At least 2 wide, so that a very narrow range can still be seen.
QRectF customBandRect(const FrequencyRange& range, QSizeF size) {
    const double lower = spectrumX(range.lower, size.width());
    const double upper = spectrumX(range.upper, size.width());
    return {lower, 0, std::max(upper - lower, 2.0), size.height()};
}

// One column for each zone in the fixed order of `kAllSoundZones`, whether or not the zone was
// heard.
std::vector<ZoneColumn> zoneColumns(const SoundPanelModel& m) {
    std::vector<ZoneColumn> columns;
    for (const SoundZone zone : kAllSoundZones) {
        ZoneColumn c;
        c.shortTitle = uiText(std::string(zoneShortTitle(zone)).c_str());
        // A zone missing from the map counts as silent.
        const auto level = m.state->zones.find(zone);
        c.fill = std::min(level == m.state->zones.end() ? 0.0 : level->second, 1.0);
        int count = 0;
        for (const auto& s : lastSecond(m)) {
            if (!s.zoneHits.contains(zone)) continue;
            // Keeps the column lit for 0.15 s after a hit; a single sample would pass too quickly
            // to notice.
            if (s.time > m.now - 0.15) c.hit = true;
            if (s.time > m.now - 1) ++count;
        }
        c.count = count >= 1 ? QString::number(count) + uiText("/с") : QString("·");
        // The limits are cut to whole hertz, not rounded: 62.5 shows as 62.
        const FrequencyRange r = zoneRange(zone);
        c.help = uiText(std::string(zoneTitle(zone)).c_str()) +
                 QString(", %1–%2 ").arg(qint64(r.lower)).arg(qint64(r.upper)) + uiText("Гц");
        columns.push_back(c);
    }
    return columns;
}

// The window is one second long, so the count is also the rate per second.
int onsetsInLastSecond(const SoundPanelModel& m) {
    const auto recent = lastSecond(m);
    return int(std::count_if(recent.begin(), recent.end(), [](const auto& s) { return s.onset; }));
}

// Leaves a tenth of headroom above the strongest flux: 0.4 gives 0.44. The floor of 0.05 keeps
// near silence from being stretched to full height and the axis from having no range, which
// `PlotAxes::y` could not divide by.
double fluxTop(std::span<const SoundListener::Sample> samples) {
    double most = 0;
    for (const auto& s : samples) most = std::max(most, s.flux);
    return std::max(1.1 * most, 0.05);
}

// `now` falls on the right edge and `now - kWindow` on the left. Older times come out negative, as
// nothing is clamped here.
double PlotAxes::x(double time) const {
    return size.width() * (time - (now - SoundScope::kWindow)) / SoundScope::kWindow;
}

// Upside down, because y grows downwards: on an axis of -1…1 and 40 high, 0.25 is 0.625 of the way
// up and gives 15. Values off the axis stick to its edge. `upper` must differ from `lower`.
double PlotAxes::y(double value) const {
    const double n = (value - lower) / (upper - lower);
    return size.height() * (1 - std::clamp(n, 0.0, 1.0));
}

// Joins neighbouring samples that satisfy `shade` into spans of time. A span ends at the first
// sample outside it, so a lone sample still has width: at 1.0, 1.1 and 1.2 with just 1.1 shaded,
// the span is 1.1 to 1.2.
std::vector<std::pair<double, double>> shadedSpans(
    std::span<const SoundListener::Sample> samples,
    const std::function<bool(const SoundListener::Sample&)>& shade) {
    std::vector<std::pair<double, double>> spans;
    bool open = false;
    double start = 0;
    for (const auto& s : samples) {
        const bool in = shade(s);
        if (in && !open) {
            open = true;
            start = s.time;
        }
        if (!in && open) {
            spans.emplace_back(start, s.time);
            open = false;
        }
    }
    // Still open at the end, the span closes at the newest sample. `open` can only have been set
    // inside the loop, so `samples` is not empty here.
    if (open) spans.emplace_back(start, samples.back().time);
    return spans;
}

// Keeps every second sample, chosen by its running number and not by its place in the span. As old
// samples drop off the front, the same ones stay chosen and the line does not shimmer. With
// `firstIndex` 7 the places 1, 3, 5 are kept, numbers 8, 10, 12. The pointers lead into `samples`
// and live as long as its data.
std::vector<const SoundListener::Sample*> tracePoints(std::span<const SoundListener::Sample> samples,
                                                      std::int64_t firstIndex, bool oldest) {
    std::vector<const SoundListener::Sample*> points;
    points.reserve(samples.size() / 2 + 2);
    const std::size_t even = std::size_t(firstIndex & 1);
    // With an odd start the oldest sample would be skipped; `oldest` adds it so that the line
    // begins where the data does.
    if (even == 1 && oldest && !samples.empty()) points.push_back(&samples[0]);
    for (std::size_t i = even; i < samples.size(); i += 2)
        points.push_back(&samples[i]);
    return points;
}

// Six blocks, in the order of the indexes 0 to 5 that `soundPanelLayout` gives its trace sections;
// adding or removing one means changing the loop there. Headings show the current state, while the
// graphs read the samples through functions that capture nothing.
std::vector<std::pair<GraphBlock, TraceGraph>> traceBlocks(const SoundPanelModel& m) {
    using S = SoundListener::Sample;
    const SoundReactor::State& st = *m.state;
    const QColor one = SoundPalette::one(), two = SoundPalette::two(), three = SoundPalette::three();
    std::vector<std::pair<GraphBlock, TraceGraph>> blocks;

    TraceGraph loud{0, 1, {{one, true, false, [](const S& s) { return s.level; }}}, {}, [](const S& s) {
                        return s.open;
                    }};
    blocks.push_back({{uiText("Громкость"),
                       QString::asprintf("%.2f · ", st.level) + uiText("%1 дБ", {num("%.0f", st.decibels)}),
                       {}},
                      loud});

    TraceGraph bands{0,
                     1,
                     {{one, false, false, [](const S& s) { return s.bass; }},
                      {two, false, false, [](const S& s) { return s.voice; }},
                      {three, false, false, [](const S& s) { return s.high; }}}};
    blocks.push_back({{uiText("Полосы"),
                       QString::asprintf("%.2f · %.2f · %.2f", st.bass, st.voice, st.high),
                       {{uiText("бас"), one}, {uiText("голос"), two}, {uiText("высокие"), three}}},
                      bands});

    // The top follows the samples on hand, so this graph rescales as loud moments enter and leave.
    TraceGraph hits{0,
                    fluxTop(m.samples),
                    {{SoundPalette::neutral(), false, false, [](const S& s) { return s.flux; }},
                     {two, false, true, [](const S& s) { return s.fluxThreshold; }}}};
    hits.ticks = [](const S& s) { return s.onset; };
    // Ticks are the onsets that were detected, marks the hits that were really played; the latter
    // are known only while accuracy is measured.
    if (m.accuracy) hits.marks = m.accuracy->played;
    blocks.push_back(
        {{uiText("Удары"),
          uiText("%1 в с · резкость %2", {QString::number(onsetsInLastSecond(m)), num("%.2f", st.sharpness)}),
          {{uiText("поток спектра"), SoundPalette::neutral()}, {uiText("порог"), two}}},
         hits});

    TraceGraph trend{-1, 1, {{one, false, false, [](const S& s) { return s.trend; }}}};
    trend.reference = 0;
    blocks.push_back({{uiText("Нарастание / спад"), trendWord(st.trend), {}}, trend});

    TraceGraph timbre{0,
                      1,
                      {{one, false, false, [](const S& s) { return s.brightness; }},
                       {two, false, false, [](const S& s) { return s.noisiness; }}}};
    // A centroid of 2400 reads as 2.4 kHz; zero means there is none, and a dash is shown.
    blocks.push_back(
        {{uiText("Тембр"),
          st.centroid > 0 ? uiText("центр %1 кГц", {num("%.1f", st.centroid / 1000)}) : QString("—"),
          {{uiText("яркость"), one}, {uiText("шумность"), two}}},
         timbre});

    // The axis is in log2 of hertz, so an octave is equally tall everywhere: 110 to 220 takes as
    // much room as 220 to 440. The values drawn on it must be converted in the same way, as the
    // dots below are.
    TraceGraph pitch{std::log2(80.0), std::log2(1000.0)};
    pitch.dots.push_back({one, [](const S& s) -> std::optional<double> {
                              // No pitch gives no dot; the logarithm of zero would be minus
                              // infinity.
                              if (s.pitch > 0) return std::log2(s.pitch);
                              return std::nullopt;
                          }});
    blocks.push_back(
        {{uiText("Тон"),
          st.pitch > 0 ? modelText(PitchFinder::note(st.pitch)) + uiText(" · %1 Гц", {num("%.0f", st.pitch)})
                       : uiText("нет тона"),
          {}},
         pitch});
    return blocks;
}

// Silence takes precedence over a chord still held in the state. The key does not depend on it and
// stays on show between sounds.
QString harmonyText(const SoundReactor::State& st) {
    QString chord;
    if (!st.open)
        chord = uiText("тишина");
    else if (st.chord)
        chord = modelText(st.chord->name()) + " · " + percent(st.chordConfidence);
    else
        chord = "—";
    const QString key =
        st.key ? modelText(st.key->name()) + num(" · %.2f", st.keyConfidence) : uiText("слушаю");
    return chord + "  ·  " + key;
}

std::vector<ChromaColumn> chromaColumns(const SoundReactor::State& st) {
    std::vector<ChromaColumn> columns;
    // -1 matches none of the twelve indexes, so without a chord no column is marked.
    std::array<int, 3> notes{-1, -1, -1};
    if (st.chord) notes = st.chord->notes();
    for (int i = 0; i < 12; ++i) {
        ChromaColumn c;
        c.name = modelText(std::string(Harmony::names()[std::size_t(i)]));
        // Levels are shown as empty in silence and held within 0…1; the chord marks do not depend
        // on `open`.
        c.fill = st.open ? std::min(double(st.chroma[std::size_t(i)]), 1.0) : 0;
        c.fill = std::max(c.fill, 0.0);
        c.inChord = std::find(notes.begin(), notes.end(), i) != notes.end();
        columns.push_back(c);
    }
    return columns;
}

QString tempoText(const SoundReactor::State& st) {
    // A tempo of zero or below means that none has been found yet.
    if (st.tempo <= 0) return uiText("мало ударов");
    return uiText("≈ %1 BPM · уверенность %2", {num("%.0f", st.tempo), percent(st.tempoConfidence)});
}

// Exactly 0.5 already counts as locked.
bool beatLocked(const SoundReactor::State& st) { return st.beatLock >= 0.5; }

QString beatText(const SoundReactor::State& st) { return uiText("уверенно %1", {percent(st.beatLock)}); }

// Up to four instruments, the strongest first, and none at all in silence. Scores of 0.3, 0.05 and
// 0.6 give rows for 0.6 and 0.3. `soundPanelLayout` calls this as well to learn the number of rows
// and the footer.
InstrumentsText instrumentsText(const SoundPanelModel& m) {
    const SoundReactor::State& st = *m.state;
    std::vector<std::pair<Instrument, double>> heard;
    if (st.open)
        for (const auto& [instrument, score] : st.instruments)
            if (score >= 0.1) heard.emplace_back(instrument, score);
    // Stable, so that equal scores keep the order of the state and rows do not swap places.
    std::stable_sort(heard.begin(), heard.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // The check matters: `resize` on a shorter list would add blank entries.
    if (heard.size() > 4) heard.resize(4);
    InstrumentsText t;
    for (const auto& [instrument, score] : heard)
        t.rows.push_back({modelText(instrumentTitle(instrument)), score, percent(score)});
    // Tells sound in which nothing scored enough from no sound at all.
    if (t.rows.empty()) t.empty = st.open ? uiText("не разобрать") : uiText("тишина");
    if (st.open && !m.classes.empty()) {
        QStringList labels;
        for (const auto& label : m.classes) labels << modelText(label.name) + " " + percent(label.confidence);
        t.footer = labels.join(" · ");
    }
    return t;
}

// Three graphs and two rows, present even without plans; the layout reserves room for exactly
// these. With no plan yet the drive reads 0, the factors 1 and the voice "no".
PlansText plansText(const SoundPanelModel& m) {
    using P = SoundScope::Plan;
    const P* last = m.plans.empty() ? nullptr : &m.plans.back();
    const QColor one = SoundPalette::one();
    PlansText t;
    t.graphs.push_back({{uiText("Сила триггера"),
                         num("%.2f", last ? last->drive : 0.0),
                         {{uiText("порог"), QColor::fromRgbF(1, 1, 1, 0.5f)}}},
                        {0, 1, [](const P& p) { return p.drive; }, one, m.threshold}});
    int births = 0;
    double mostRate = 0;
    for (const P& p : m.plans) {
        // Births are summed over the last second, while the highest rate is taken over all the
        // plans, since the graph shows them all.
        if (p.time > m.now - 1) births += p.births;
        mostRate = std::max(mostRate, p.rate);
    }
    // The axis reaches at least 20, so low rates look low; a highest rate of 30 makes it 33.
    const double top = m.plans.empty() ? 20 : std::max(20.0, 1.1 * mostRate);
    t.graphs.push_back({{uiText("Окон движения в секунду"), QString::number(births), {}},
                        {0, top, [](const P& p) { return p.rate; }, one, std::nullopt}});
    t.graphs.push_back({{uiText("Размер окна"), num("×%.2f", last ? last->scale : 1.0), {}},
                        {0.5, 2.3, [](const P& p) { return p.scale; }, one, 1.0}});
    t.rows.push_back(
        {uiText("Обновление · жизнь"),
         QString::asprintf("×%.2f · ×%.2f", last ? last->respawn : 1.0, last ? last->lifetime : 1.0)});
    t.rows.push_back({uiText("Голос → рот"), last && last->voice ? uiText("да") : uiText("нет")});
    return t;
}

double soundPanelLine(double points, KitWeight weight) { return lineHeight(kitFont(points, weight)); }

namespace {

constexpr double kGap = 10;

// A heading line, a gap of 3 and the plot; shared by the traces and the plan graphs.
double graphHeight() { return soundPanelLine(11) + 3 + kSoundPanelPlot; }

}  // namespace

// The box is given practically endless height so that the text wraps by width alone, and the
// result is then cut to two lines. An empty footer takes no room.
double soundPanelFooterHeight(const QString& footer, double width) {
    if (footer.isEmpty()) return 0;
    const QFontMetricsF metrics(kitFont(9));
    const QRectF box = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, footer);
    return std::min(box.height(), 2 * metrics.lineSpacing());
}

// Stacks the sections from top to bottom and returns their places and the full height. Positions
// start at 0 inside the inset; the inset enters only the total at the end.
SoundPanelLayout soundPanelLayout(const SoundPanelModel& m) {
    const double width = kSoundPanelWidth - 2 * kSoundPanelInset;
    SoundPanelLayout layout;
    layout.width = kSoundPanelWidth;
    double y = 0;
    // The gap goes before a section and is skipped for the first, so none is left over at the
    // bottom. After a header 34 high the next section starts at 44.
    const auto add = [&](SoundSection section, double height, int index = 0) {
        if (!layout.sections.empty()) y += kGap;
        layout.sections.push_back({section, index, y, height});
        y += height;
    };
    add(SoundSection::header, soundPanelLine(13, KitWeight::semibold) + 4 + soundPanelLine(11));
    // Without accuracy the section is absent, gap included, and everything below moves up.
    if (m.accuracy) {
        const std::size_t rows = accuracyText(*m.accuracy).rows.size();
        add(SoundSection::accuracy, 8 + soundPanelLine(12, KitWeight::semibold) +
                                        double(rows) * (4 + soundPanelLine(11)) + 4 + soundPanelLine(9) + 8);
    }
    add(SoundSection::spectrum, soundPanelLine(11) + 3 + 50 + 3 + 12);
    add(SoundSection::zones, soundPanelLine(11) + 3 + 34 + 2 + soundPanelLine(9) + 2 + soundPanelLine(9));
    for (int i = 0; i < 6; ++i) add(SoundSection::trace, graphHeight(), i);
    add(SoundSection::harmony, soundPanelLine(11) + 3 + 24 + 2 + soundPanelLine(8));
    const InstrumentsText instruments = instrumentsText(m);
    double heard = soundPanelLine(11) + double(instruments.rows.size()) * (4 + soundPanelLine(11));
    // The footer is measured at the width inside the insets, as its wrapping decides the height.
    if (!instruments.footer.isEmpty()) heard += 4 + soundPanelFooterHeight(instruments.footer, width);
    add(SoundSection::instruments, heard);
    add(SoundSection::tempo, soundPanelLine(11));
    add(SoundSection::beat, soundPanelLine(11));
    add(SoundSection::divider, 1);
    // A title, then three graphs and two rows, each with its gap, to match what `plansText`
    // returns.
    add(SoundSection::plans, soundPanelLine(12, KitWeight::semibold) + 3 * (kGap + graphHeight()) +
                                 2 * (kGap + soundPanelLine(11)));
    // Rounded up, since line heights may be fractional and rounding down would cut the last row.
    layout.height = std::ceil(y + 2 * kSoundPanelInset);
    return layout;
}

}  // namespace orvane
