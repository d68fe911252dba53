#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/sound/sound_listener.h"
#include "app/sound/sound_scope.h"
#include "app/ui/kit/kit_paint.h"
#include "core/sound/sound_reactor.h"

namespace orvane {

// The height of a plot in the panel's graphs, and of one line of text at a size, in points.
inline constexpr double kSoundPanelPlot = 38;
double soundPanelLine(double points, KitWeight weight = KitWeight::regular);

// What the sound panel reads of its scope, in one place so that the texts and shapes below can
// be worked out from hand-made values.
struct SoundPanelModel {
    std::span<const SoundListener::Sample> samples;
    // The index of `samples[0]` in the whole history: a sample at the same index and time is the
    // same sample, which lets the plots keep what they drew of it.
    std::int64_t firstIndex = 0;
    std::span<const double> bands;
    const SoundReactor::State* state = nullptr;
    double now = 0;
    QString sourceName;
    const SoundScope::Accuracy* accuracy = nullptr;
    std::optional<FrequencyRange> customRange;
    std::span<const SoundListener::Label> classes;
    std::span<const SoundScope::Plan> plans;
    double threshold = 0;

    static SoundPanelModel of(const SoundScope& scope);
};

// The panel's five colours.
struct SoundPalette {
    static QColor one();
    static QColor two();
    static QColor three();
    static QColor neutral();
    static QColor grid();
};

// "нарастает +0.20", "ровно +0.15", "затихает -0.20".
QString trendWord(double x);

// "шум комнаты … дБ · порог … · пик …".
QString headerDetail(const SoundReactor::State& state);

// The accuracy block's title and rows of label and value.
struct AccuracyText {
    QString title;
    std::vector<std::pair<QString, QString>> rows;
};
AccuracyText accuracyText(const SoundScope::Accuracy& accuracy);

// The logarithmic frequency axis of the spectrum, 50 Hz to 16 kHz over `width`.
double spectrumX(double hz, double width);
std::vector<QRectF> spectrumBars(std::span<const double> bands, QSizeF size);
// The span of a named range under the spectrum ("бас" starts at 30 Hz, below the axis's 50):
// kept on the axis, so neither its rule nor its word runs out of the panel.
std::pair<double, double> spectrumLabelSpan(double lowHz, double highHz, double width);
// The custom band's full-height strip, at least 2 points wide.
QRectF customBandRect(const FrequencyRange& range, QSizeF size);

struct ZoneColumn {
    QString shortTitle;
    double fill = 0;   // share of the bar, 0…1
    bool hit = false;  // an onset in the last 0.15 s
    QString count;     // "3/с" or "·"
    QString help;      // "бас, 60–250 Гц"
};
std::vector<ZoneColumn> zoneColumns(const SoundPanelModel& model);

// Onsets of the last second.
int onsetsInLastSecond(const SoundPanelModel& model);
// The top of the "Удары" plot.
double fluxTop(std::span<const SoundListener::Sample> samples);

// One line of a trace plot.
struct TraceLine {
    QColor colour;
    bool filled = false;
    bool dashed = false;
    std::function<double(const SoundListener::Sample&)> value;
};
struct TraceDots {
    QColor colour;
    std::function<std::optional<double>(const SoundListener::Sample&)> value;
};
struct TraceGraph {
    double lower = 0;
    double upper = 1;
    std::vector<TraceLine> lines{};
    std::vector<TraceDots> dots{};
    std::function<bool(const SoundListener::Sample&)> shade{};
    std::function<bool(const SoundListener::Sample&)> ticks{};
    std::vector<double> marks{};
    std::optional<double> reference{};
};

// One of the six graph blocks of sound samples, or of the three of plans.
struct GraphBlock {
    QString title;
    QString value;
    std::vector<std::pair<QString, QColor>> legend;
};

// The plot axes: the ten seconds up to `now` across, `lower`…`upper` up, values outside pinned.
struct PlotAxes {
    double now = 0;
    double lower = 0;
    double upper = 1;
    QSizeF size;
    double x(double time) const;
    double y(double value) const;
};
// Times of the shaded spans: each run of samples that satisfy `shade`, to the first later sample
// that does not (or to the last sample).
std::vector<std::pair<double, double>> shadedSpans(
    std::span<const SoundListener::Sample> samples,
    const std::function<bool(const SoundListener::Sample&)>& shade);
// Lines and dots go through every second sample: those of even index in the whole history
// (`firstIndex` is the index of `samples[0]`), so that a point stays as the window moves on.
// The history's oldest sample is a point whatever its index, so that a line starts where the
// history does; `oldest` tells whether `samples[0]` is it or only the start of a part.
std::vector<const SoundListener::Sample*> tracePoints(std::span<const SoundListener::Sample> samples,
                                                      std::int64_t firstIndex = 0, bool oldest = true);

// The six blocks "Громкость" … "Тон", in order, with their plots.
std::vector<std::pair<GraphBlock, TraceGraph>> traceBlocks(const SoundPanelModel& model);

struct ChromaColumn {
    QString name;
    double fill = 0;
    bool inChord = false;
};
// "Am · 80%  ·  A минор · 0.60", "тишина  ·  слушаю", …
QString harmonyText(const SoundReactor::State& state);
std::vector<ChromaColumn> chromaColumns(const SoundReactor::State& state);

QString tempoText(const SoundReactor::State& state);
bool beatLocked(const SoundReactor::State& state);
QString beatText(const SoundReactor::State& state);

// The instruments section: up to four rows, the header's word when there is none and the
// classifier footer.
struct InstrumentRow {
    QString title;
    double score = 0;
    QString percent;
};
struct InstrumentsText {
    std::vector<InstrumentRow> rows;
    QString empty;   // "не разобрать", "тишина", or nothing when there are rows
    QString footer;  // classifier labels, empty when none or the gate is closed
};
InstrumentsText instrumentsText(const SoundPanelModel& model);

// One plot of plan records.
struct PlanGraph {
    double lower = 0;
    double upper = 1;
    std::function<double(const SoundScope::Plan&)> value;
    QColor colour;
    std::optional<double> reference;
};
struct PlansText {
    std::vector<std::pair<GraphBlock, PlanGraph>> graphs;  // strength, births a second, size
    std::vector<std::pair<QString, QString>> rows;         // refresh and life, voice to mouth
};
PlansText plansText(const SoundPanelModel& model);

// The sections of the panel top to bottom, in points inside the 12-point inset.
enum class SoundSection {
    header,
    accuracy,
    spectrum,
    zones,
    trace,
    harmony,
    instruments,
    tempo,
    beat,
    divider,
    plans
};
struct SectionPlace {
    SoundSection section;
    int index = 0;  // which trace block
    double top = 0;
    double height = 0;
};
struct SoundPanelLayout {
    std::vector<SectionPlace> sections;
    double width = 0;   // with the inset
    double height = 0;  // with the inset
};
inline constexpr double kSoundPanelWidth = 400;
inline constexpr double kSoundPanelInset = 12;
SoundPanelLayout soundPanelLayout(const SoundPanelModel& model);
// The classifier footer's height at `width`: at most two lines.
double soundPanelFooterHeight(const QString& footer, double width);

}  // namespace orvane
