#include "app/ui/sound/sound_panel_view.h"

#include <QDataStream>
#include <QEvent>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "app/sound/sound_scope.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/sound/sound_panel_blocks.h"

namespace orvane {

namespace {

using Sample = SoundListener::Sample;

QColor foreground() { return QColor::fromRgbF(1, 1, 1, 0.92f); }
QColor secondary() { return QColor::fromRgbF(1, 1, 1, 0.55f); }

// Whether what is drawn in `box` can show in the part being repainted (a widget's paint has the
// repainted part as its system clip; a picture drawn whole has none).
bool repainted(QPainter& p, const QRectF& box, int reach) {
    const QRegion part = p.paintEngine() ? p.paintEngine()->systemClip() : QRegion();
    if (part.isEmpty()) return true;
    return part.intersects(p.deviceTransform().mapRect(box).toAlignedRect().adjusted(-reach, -reach, reach, reach));
}

// A text of one line in `box`; a still label outside the repainted part is not drawn again.
void text(QPainter& p, const QRectF& box, const QString& s, double points, const QColor& colour,
          int flags = Qt::AlignLeft | Qt::AlignVCenter, KitWeight weight = KitWeight::regular) {
    const QFont font = kitFont(points, weight);
    const double width = textWidth(font, s);
    const double x = (flags & Qt::AlignRight)     ? box.right() - width
                     : (flags & Qt::AlignHCenter) ? box.center().x() - width / 2
                                                  : box.left();
    if (!repainted(p, QRectF(x, box.top(), width, box.height()), 2)) return;
    p.setFont(font);
    p.setPen(colour);
    drawTextLine(p, box, flags, s);
}

void track(QPainter& p, const QRectF& bar, const QColor& colour) {
    // On whole pixels: an antialiased bar then fills one run a row but at its corners. Qt hands a
    // fill of more than about a hundred runs to its thread pool, which costs far more than a
    // bar's pixels.
    const QRectF r(QPointF(std::round(bar.left()), std::round(bar.top())),
                   QPointF(std::round(bar.right()), std::round(bar.bottom())));
    if (r.width() <= 0 || r.height() <= 0 || !repainted(p, r, 1)) return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The same shape as the kit's rounded path, without building a path for each of the bars.
    const double radius = std::min({2.0, r.width() / 2, r.height() / 2});
    p.drawRoundedRect(r, radius, radius);
}

QPen strokePen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::FlatCap,
               Qt::PenJoinStyle join = Qt::MiterJoin) {
    QPen pen(colour, width, Qt::SolidLine, cap, join);
    pen.setMiterLimit(10);
    return pen;
}

void dashed(QPen& pen, double on, double off) {
    // Qt's dash lengths are in pen widths.
    pen.setDashPattern({on / pen.widthF(), off / pen.widthF()});
}

void baseline(QPainter& p, const QRectF& r) {
    p.setPen(strokePen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
    p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
}

void referenceLine(QPainter& p, const QRectF& r, double y) {
    QPen pen = strokePen(QColor::fromRgbF(1, 1, 1, 0.25f), 1);
    dashed(pen, 3, 3);
    p.setPen(pen);
    p.drawLine(QPointF(r.left(), r.top() + y), QPointF(r.right(), r.top() + y));
}

constexpr double kWhole = -std::numeric_limits<double>::infinity();

// One plot's moving part, kept as a picture from paint to paint. The recorded data never
// changes, so a refresh moves the picture on by whole device pixels (at most half a pixel from
// where the time puts it) and draws again only the columns from where the new data begins.
// The picture lies on the device's pixel grid, so drawing it copies it unchanged.
class PlotCache {
public:
    // Paints the plot's moving part from time `from` on (everything at kWhole) with the plot's
    // clip and the plot's top left at the origin; false when it cannot draw only a part.
    using Draw = std::function<bool(QPainter&, const PlotAxes&, double from)>;

    // Draws the picture of the plot `box` in `p`; `keepBefore` is the time before which what it
    // drew last time still holds (none: draw it all).
    void paint(QPainter& p, const QRectF& box, double now, double lower, double upper,
               std::optional<double> keepBefore, const Draw& draw) {
        const double dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
        const QRectF clip = box.adjusted(0, -1, 0, 1);
        const QRect device = QRectF(clip.topLeft() * dpr, clip.size() * dpr).toAlignedRect();
        const double pixel = SoundScope::kWindow / (box.width() * dpr);  // seconds a device pixel
        const bool same =
            !image_.isNull() && dpr == dpr_ && box == box_ && lower == lower_ && upper == upper_;
        bool whole = !same || !keepBefore || !(pixel > 0);
        if (!whole) {
            const double steps = std::round((now - SoundScope::kWindow - origin_) / pixel);
            whole = !(steps >= 0 && steps < image_.width());
            if (!whole) {
                shiftLeft(int(steps));
                origin_ += steps * pixel;
                const double left = box.left() * dpr - device.left();  // the plot's x = 0 in the picture
                // Lines and dots reach about two pixels round their points.
                const int margin = 3 * int(std::ceil(dpr));
                const int column =
                    std::max(0, int(std::floor(left + (*keepBefore - origin_) / pixel)) - margin);
                if (column < image_.width()) {
                    clearFrom(column);
                    const double from = origin_ + (column - left - 2 * margin) * pixel;
                    const QRectF redraw(QPointF(device.left() + column, device.top()) / dpr,
                                        QPointF(device.right() + 1, device.bottom() + 1) / dpr);
                    whole = !render(device, clip & redraw, box, from, draw);
                }
            }
        }
        if (whole) {
            image_ = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
            image_.setDevicePixelRatio(dpr);
            image_.fill(Qt::transparent);
            dpr_ = dpr;
            box_ = box;
            lower_ = lower;
            upper_ = upper;
            origin_ = now - SoundScope::kWindow;
            render(device, clip, box, kWhole, draw);
        }
        p.drawImage(QPointF(device.topLeft()) / dpr, image_);
    }

private:
    bool render(const QRect& device, const QRectF& clip, const QRectF& box, double from, const Draw& draw) {
        QPainter q(&image_);
        q.translate(-QPointF(device.topLeft()) / dpr_);
        q.setClipRect(clip);
        q.translate(box.topLeft());
        return draw(q, PlotAxes{origin_ + SoundScope::kWindow, lower_, upper_, box.size()}, from);
    }

    void shiftLeft(int steps) {
        if (steps <= 0) return;
        const int width = image_.width();
        for (int y = 0; y < image_.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(image_.scanLine(y));
            std::memmove(row, row + steps, sizeof(quint32) * std::size_t(width - steps));
        }
        clearFrom(width - steps);
    }

    void clearFrom(int column) {
        const int width = image_.width();
        for (int y = 0; y < image_.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(image_.scanLine(y));
            std::fill(row + column, row + width, 0u);
        }
    }

    QImage image_;
    double dpr_ = 0;
    QRectF box_;
    double lower_ = 0;
    double upper_ = 0;
    double origin_ = 0;  // the time at the plot's x = 0
};

// What a trace plot drew last, to tell whether it still holds.
struct TraceMemo {
    PlotCache cache;
    std::int64_t lastIndex = -1;  // of the newest sample drawn
    Sample last;
    std::vector<double> marks;
    // Of each dashed line, where each of its points last drawn lies in the pattern.
    std::vector<std::vector<std::pair<std::int64_t, double>>> dashes;
};

struct PlanMemo {
    PlotCache cache;
    std::optional<SoundScope::Plan> last;  // the newest plan drawn
};

std::vector<double> marksIn(const std::vector<double>& marks, double from, double to) {
    std::vector<double> in;
    for (const double t : marks)
        if (from <= t && t < to) in.push_back(t);
    return in;
}

// Where the drawn picture of the trace stops holding: the newest point drawn, when the same
// samples go on and the marks before it stayed.
std::optional<double> traceKeeps(const TraceMemo& memo, const TraceGraph& g, const SoundPanelModel& m) {
    const std::int64_t at = memo.lastIndex - m.firstIndex;
    if (memo.lastIndex < 0 || at < 0 || at >= std::int64_t(m.samples.size())) return std::nullopt;
    if (!(m.samples[std::size_t(at)] == memo.last)) return std::nullopt;
    const std::int64_t point = at - ((memo.lastIndex & 1) ? 1 : 0);  // the newest point drawn
    if (point < 0) return std::nullopt;
    const double keep = m.samples[std::size_t(point)].time;
    const double shown = m.now - SoundScope::kWindow - 1;
    if (marksIn(memo.marks, shown, keep) != marksIn(g.marks, shown, keep)) return std::nullopt;
    return keep;
}

// Dash lengths of the dashed trace lines.
constexpr std::pair<double, double> kTraceDash{3.0, 2.0};

bool drawTrace(QPainter& p, const PlotAxes& axes, double from, const TraceGraph& g, const SoundPanelModel& m,
               TraceMemo& memo) {
    const double height = axes.size.height();
    if (g.shade) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.07f));
        for (const auto& [start, end] : shadedSpans(m.samples, g.shade))
            if (end >= from) p.drawRect(QRectF(axes.x(start), 0, axes.x(end) - axes.x(start), height));
    }
    // The samples from `from` on, and the one before for the lines that come in from the left.
    const auto begin = std::lower_bound(m.samples.begin(), m.samples.end(), from,
                                        [](const Sample& s, double t) { return s.time < t; });
    const std::span<const Sample> newer(begin, m.samples.end());
    if (g.ticks) {
        p.setPen(strokePen(QColor::fromRgbF(1, 1, 1, 0.6f), 1));
        for (const Sample& s : newer)
            if (g.ticks(s)) p.drawLine(QPointF(axes.x(s.time), 0), QPointF(axes.x(s.time), height));
    }
    p.setPen(strokePen(SoundPalette::three(), 2));
    for (const double t : g.marks)
        if (t >= from) p.drawLine(QPointF(axes.x(t), height - 6), QPointF(axes.x(t), height));
    std::size_t start = std::size_t(begin - m.samples.begin());
    start = start >= 2 ? start - 2 : 0;
    const std::int64_t startIndex = m.firstIndex + std::int64_t(start);
    const auto points = tracePoints(m.samples.subspan(start), startIndex, start == 0);
    const auto indexOf = [&](const Sample* s) { return m.firstIndex + (s - m.samples.data()); };
    p.setRenderHint(QPainter::Antialiasing);
    std::vector<std::vector<std::pair<std::int64_t, double>>> dashes(g.lines.size());
    for (std::size_t k = 0; k < g.lines.size(); ++k) {
        const TraceLine& l = g.lines[k];
        if (points.empty()) continue;
        QPolygonF poly;
        poly.reserve(qsizetype(points.size()));
        for (const Sample* s : points) poly << QPointF(axes.x(s->time), axes.y(l.value(*s)));
        if (l.filled) {
            QPolygonF area = poly;
            area << QPointF(poly.back().x(), height) << QPointF(poly.front().x(), height);
            QPainterPath under;
            under.addPolygon(area);
            under.closeSubpath();
            p.setBrush(withOpacity(l.colour, 0.25));
            // The area's many antialiased spans would go to Qt's worker threads, and the wait
            // for them costs more than the fill.
            fillInBands(p, under);
        }
        double into = 0;
        if (l.dashed) {
            // The pattern goes on from where the picture has the first point.
            if (from != kWhole) {
                const std::int64_t first = indexOf(points.front());
                if (k >= memo.dashes.size()) return false;
                const auto& was = memo.dashes[k];
                const auto found =
                    std::find_if(was.begin(), was.end(), [&](const auto& d) { return d.first == first; });
                if (found == was.end()) return false;
                into = found->second;
            }
            double along = into;
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (i > 0) along += QLineF(poly[qsizetype(i - 1)], poly[qsizetype(i)]).length();
                dashes[k].emplace_back(indexOf(points[i]),
                                       std::fmod(along, kTraceDash.first + kTraceDash.second));
            }
        }
        drawGraphLine(p, poly, l.colour, 1.5, l.dashed ? std::optional(kTraceDash) : std::nullopt, into);
    }
    for (const TraceDots& d : g.dots) {
        p.setPen(Qt::NoPen);
        p.setBrush(d.colour);
        for (const Sample* s : points)
            if (const auto v = d.value(*s)) p.drawEllipse(QPointF(axes.x(s->time), axes.y(*v)), 1.5, 1.5);
    }
    memo.dashes = std::move(dashes);
    return true;
}

// The still lines under a plot's picture: white on white, so the order does not show.
template <class Graph>
void stillLines(QPainter& p, const QRectF& r, const Graph& g, double now) {
    p.save();
    p.setClipRect(r.adjusted(0, -1, 0, 1));
    p.translate(r.topLeft());
    const QRectF box(QPointF(0, 0), r.size());
    baseline(p, box);
    if (g.reference) referenceLine(p, box, PlotAxes{now, g.lower, g.upper, r.size()}.y(*g.reference));
    p.restore();
}

void paintTrace(QPainter& p, const QRectF& r, const TraceGraph& g, const SoundPanelModel& m,
                TraceMemo& memo) {
    stillLines(p, r, g, m.now);
    memo.cache.paint(
        p, r, m.now, g.lower, g.upper, traceKeeps(memo, g, m),
        [&](QPainter& q, const PlotAxes& at, double from) { return drawTrace(q, at, from, g, m, memo); });
    memo.lastIndex = m.samples.empty() ? -1 : m.firstIndex + std::int64_t(m.samples.size()) - 1;
    if (!m.samples.empty()) memo.last = m.samples.back();
    memo.marks = g.marks;
}

std::optional<double> planKeeps(const PlanMemo& memo, const SoundPanelModel& m) {
    if (!memo.last) return std::nullopt;
    for (auto it = m.plans.rbegin(); it != m.plans.rend(); ++it) {
        if (it->time < memo.last->time) break;
        if (*it == *memo.last) return it->time;
    }
    return std::nullopt;
}

void paintPlan(QPainter& p, const QRectF& r, const PlanGraph& g, const SoundPanelModel& m, PlanMemo& memo) {
    stillLines(p, r, g, m.now);
    memo.cache.paint(
        p, r, m.now, g.lower, g.upper, planKeeps(memo, m), [&](QPainter& q, const PlotAxes& at, double from) {
            const double height = at.size.height();
            const auto begin =
                std::lower_bound(m.plans.begin(), m.plans.end(), from,
                                 [](const SoundScope::Plan& plan, double t) { return plan.time < t; });
            q.setPen(strokePen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
            for (auto it = begin; it != m.plans.end(); ++it)
                if (it->burst) q.drawLine(QPointF(at.x(it->time), 0), QPointF(at.x(it->time), height));
            const auto first = begin == m.plans.begin() ? begin : begin - 1;
            if (first != m.plans.end()) {
                QPolygonF poly;
                for (auto it = first; it != m.plans.end(); ++it)
                    poly << QPointF(at.x(it->time), at.y(g.value(*it)));
                q.setRenderHint(QPainter::Antialiasing);
                drawGraphLine(q, poly, g.colour, 1.5);
            }
            return true;
        });
    if (m.plans.empty())
        memo.last.reset();
    else
        memo.last = m.plans.back();
}

// What a plot draws reaches one pixel round its box (its lines' edges, the baseline).
QRect plotBox(const QRectF& plot) { return plot.adjusted(-1, -1, 1, 1).toAlignedRect(); }

// Where a block's header row puts its parts: the title with the legend, and the value on the right.
struct HeaderBoxes {
    QRectF head;
    double legendEnd = 0;  // the title's and legend's right end
    QRectF plot;
};

HeaderBoxes headerBoxes(const QRectF& r, const GraphBlock& b) {
    const double h = soundPanelLine(11);
    double x = r.left() + textWidth(kitFont(11), b.title);
    for (const auto& [name, colour] : b.legend) x += 8 + 8 + 3 + textWidth(kitFont(9), name);
    return {QRectF(r.left(), r.top(), r.width(), h), x, QRectF(r.left(), r.top() + h + 3, r.width(), kSoundPanelPlot)};
}

// The block's header row (what of it shows in the repainted part); returns the plot's box.
QRectF graphHeader(QPainter& p, const QRectF& r, const GraphBlock& b) {
    const HeaderBoxes boxes = headerBoxes(r, b);
    const QRectF& head = boxes.head;
    const double h = head.height();
    text(p, head, b.title, 11, secondary());
    double x = r.left() + textWidth(kitFont(11), b.title) + 8;
    for (const auto& [name, colour] : b.legend) {
        const QRectF mark(x, head.center().y() - 1, 8, 2);
        if (repainted(p, mark, 2)) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPath(roundedPath(mark, 1));
        }
        x += 8 + 3;
        text(p, QRectF(x, head.top(), 200, h), name, 9, secondary());
        x += textWidth(kitFont(9), name) + 8;
    }
    text(p, head, b.value, 11, foreground(), Qt::AlignRight | Qt::AlignVCenter);
    return boxes.plot;
}

void row(QPainter& p, const QRectF& r, const QString& label, const QString& value) {
    text(p, r, label, 11, secondary());
    text(p, r, value, 11, foreground(), Qt::AlignRight | Qt::AlignVCenter);
}

void paintHeader(QPainter& p, const QRectF& r, const SoundPanelModel& m) {
    const SoundReactor::State& st = *m.state;
    const double first = soundPanelLine(13, KitWeight::semibold);
    const double room = r.width() - 80;
    text(p, QRectF(r.left(), r.top(), room, first),
         elidedText(kitFont(13, KitWeight::semibold), m.sourceName, Qt::ElideRight, room), 13, foreground(),
         Qt::AlignLeft | Qt::AlignVCenter, KitWeight::semibold);
    const QString word = st.open ? uiText("звук") : uiText("тишина");
    const QColor tint = st.open ? QColor(Qt::white) : secondary();
    const double wordWidth = textWidth(kitFont(11), word);
    text(p, QRectF(r.right() - wordWidth, r.top(), wordWidth, first), word, 11, tint);
    Symbols::paint(p, QRectF(r.right() - wordWidth - 4 - 12, r.top() + (first - 12) / 2, 12, 12),
                   st.open ? "waveform" : "speaker.slash", tint);
    text(p, QRectF(r.left(), r.top() + first + 4, r.width(), soundPanelLine(11)), headerDetail(st), 11,
         secondary());
}

void paintAccuracy(QPainter& p, const QRectF& r, const SoundScope::Accuracy& a) {
    p.setPen(Qt::NoPen);
    p.setBrush(SoundPalette::grid());
    p.setRenderHint(QPainter::Antialiasing);
    fillInBands(p, roundedPath(r, 8));
    const QRectF in = r.adjusted(8, 8, -8, -8);
    const AccuracyText t = accuracyText(a);
    double y = in.top();
    const double title = soundPanelLine(12, KitWeight::semibold);
    text(p, QRectF(in.left(), y, in.width(), title), t.title, 12, foreground(),
         Qt::AlignLeft | Qt::AlignVCenter, KitWeight::semibold);
    y += title;
    for (const auto& [label, value] : t.rows) {
        y += 4;
        row(p, QRectF(in.left(), y, in.width(), soundPanelLine(11)), label, value);
        y += soundPanelLine(11);
    }
    y += 4;
    text(p, QRectF(in.left(), y, in.width(), soundPanelLine(9)),
         uiText("Отметки сыгранных ударов — на графике «Удары», снизу."), 9, secondary());
}

void paintSpectrum(QPainter& p, const QRectF& r, const SoundPanelModel& m) {
    const double label = soundPanelLine(11);
    text(p, QRectF(r.left(), r.top(), r.width(), label), uiText("Спектр"), 11, secondary());
    const QRectF canvas(r.left(), r.top() + label + 3, r.width(), 50);
    p.save();
    p.translate(canvas.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    if (m.customRange) {
        const QRectF band = customBandRect(*m.customRange, canvas.size());
        p.fillRect(band, QColor::fromRgbF(1, 1, 1, 0.12f));
        text(p, QRectF(band.center().x() - 30, 0, 60, 12), uiText("свой"), 9, QColor::fromRgbF(1, 1, 1, 0.7f),
             Qt::AlignCenter);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(SoundPalette::one());
    for (const QRectF& bar : spectrumBars(m.bands, canvas.size())) track(p, bar, SoundPalette::one());
    p.restore();
    const double strip = canvas.bottom() + 3;
    const std::tuple<const char*, double, double> labels[] = {
        {"бас", 30, 150}, {"голос", 300, 3000}, {"высокие", 4000, 12000}};
    for (const auto& [name, low, high] : labels) {
        const auto [from, to] = spectrumLabelSpan(low, high, r.width());
        const double x0 = r.left() + from;
        const double x1 = r.left() + to;
        p.fillRect(QRectF(x0, strip, x1 - x0, 1), SoundPalette::grid());
        text(p, QRectF(x0, strip, x1 - x0, 12), uiText(name), 9, secondary(), Qt::AlignCenter);
    }
}

std::vector<QRectF> zoneBoxes(const QRectF& r) {
    std::vector<QRectF> boxes;
    const double w = (r.width() - 6 * 6) / 7;
    for (int i = 0; i < 7; ++i) boxes.emplace_back(r.left() + i * (w + 6), r.top(), w, r.height());
    return boxes;
}

void paintZones(QPainter& p, const QRectF& r, const SoundPanelModel& m) {
    const double label = soundPanelLine(11);
    text(p, QRectF(r.left(), r.top(), r.width(), label), uiText("7 полос"), 11, secondary());
    const auto columns = zoneColumns(m);
    const auto boxes = zoneBoxes(QRectF(r.left(), r.top() + label + 3, r.width(), r.height() - label - 3));
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ZoneColumn& c = columns[i];
        const QRectF& b = boxes[i];
        const QRectF bar(b.left(), b.top(), b.width(), 34);
        track(p, bar, SoundPalette::grid());
        const double h = 34 * c.fill;
        track(p, QRectF(b.left(), bar.bottom() - h, b.width(), h),
              c.hit ? SoundPalette::two() : SoundPalette::one());
        const double y = bar.bottom() + 2;
        text(p, QRectF(b.left(), y, b.width(), soundPanelLine(9)), c.shortTitle, 9, secondary(),
             Qt::AlignCenter);
        text(p, QRectF(b.left(), y + soundPanelLine(9) + 2, b.width(), soundPanelLine(9)), c.count, 9,
             foreground(), Qt::AlignCenter);
    }
}

void paintHarmony(QPainter& p, const QRectF& r, const SoundReactor::State& st) {
    const double label = soundPanelLine(11);
    row(p, QRectF(r.left(), r.top(), r.width(), label), uiText("Аккорд · тональность"), harmonyText(st));
    const auto columns = chromaColumns(st);
    const double w = (r.width() - 11 * 3) / 12;
    const double top = r.top() + label + 3;
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double x = r.left() + double(i) * (w + 3);
        track(p, QRectF(x, top, w, 24), SoundPalette::grid());
        const double h = 24 * columns[i].fill;
        track(p, QRectF(x, top + 24 - h, w, h),
              columns[i].inChord ? SoundPalette::two() : SoundPalette::one());
        text(p, QRectF(x - 4, top + 24 + 2, w + 8, soundPanelLine(8)), columns[i].name, 8, secondary(),
             Qt::AlignCenter);
    }
}

void paintInstruments(QPainter& p, const QRectF& r, const SoundPanelModel& m) {
    const InstrumentsText t = instrumentsText(m);
    const double h = soundPanelLine(11);
    const QRectF head(r.left(), r.top(), r.width(), h);
    row(p, head, uiText("Что звучит"), t.empty);
    double y = head.bottom();
    p.setRenderHint(QPainter::Antialiasing);
    for (const InstrumentRow& entry : t.rows) {
        y += 4;
        text(p, QRectF(r.left(), y, 110, h), entry.title, 11, foreground());
        const QRectF bar(r.left() + 110 + 8, y + (h - 6) / 2, r.width() - 110 - 38 - 16, 6);
        track(p, bar, SoundPalette::grid());
        track(p, QRectF(bar.left(), bar.top(), std::min(entry.score, 1.0) * bar.width(), 6),
              SoundPalette::one());
        text(p, QRectF(r.right() - 38, y, 38, h), entry.percent, 11, foreground(),
             Qt::AlignRight | Qt::AlignVCenter);
        y += h;
    }
    if (!t.footer.isEmpty()) {
        y += 4;
        const QRectF box(r.left(), y, r.width(), soundPanelFooterHeight(t.footer, r.width()));
        p.save();
        p.setClipRect(box);
        p.setFont(kitFont(9));
        p.setPen(secondary());
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, t.footer);
        p.restore();
    }
}

void paintBeat(QPainter& p, const QRectF& r, const SoundReactor::State& st) {
    const QString label = uiText("Доля");
    text(p, r, label, 11, secondary());
    const double left = r.left() + textWidth(kitFont(11), label) + 8;
    const QRectF bar(left, r.center().y() - 3, r.right() - 110 - 8 - left, 6);
    p.setRenderHint(QPainter::Antialiasing);
    track(p, bar, SoundPalette::grid());
    const QColor fill = beatLocked(st) ? SoundPalette::one() : withOpacity(SoundPalette::neutral(), 0.4);
    track(p, QRectF(bar.left(), bar.top(), std::clamp(st.beatPhase, 0.0, 1.0) * bar.width(), 6), fill);
    text(p, QRectF(r.right() - 110, r.top(), 110, r.height()), beatText(st), 11, foreground(),
         Qt::AlignRight | Qt::AlignVCenter);
}

void paintPlans(QPainter& p, const QRectF& r, const SoundPanelModel& m, std::array<PlanMemo, 3>& memos) {
    const double title = soundPanelLine(12, KitWeight::semibold);
    text(p, QRectF(r.left(), r.top(), r.width(), title), uiText("Что звук говорит окнам"), 12, foreground(),
         Qt::AlignLeft | Qt::AlignVCenter, KitWeight::semibold);
    double y = r.top() + title;
    const PlansText t = plansText(m);
    for (std::size_t i = 0; i < t.graphs.size() && i < memos.size(); ++i) {
        const auto& [block, graph] = t.graphs[i];
        y += 10;
        const QRectF plot =
            graphHeader(p, QRectF(r.left(), y, r.width(), soundPanelLine(11) + 3 + kSoundPanelPlot), block);
        // A plot that did not move keeps its picture and what it remembers of it.
        if (repainted(p, plot, 1)) paintPlan(p, plot, graph, m, memos[i]);
        y = plot.bottom();
    }
    for (const auto& [label, value] : t.rows) {
        y += 10;
        row(p, QRectF(r.left(), y, r.width(), soundPanelLine(11)), label, value);
        y += soundPanelLine(11);
    }
}

// How far a section's drawing may reach out of its box (antialiased edges, the plots' lines).
constexpr int kSectionBleed = 3;

QRect sectionBox(const SectionPlace& place) {
    const QRectF r(kSoundPanelInset, kSoundPanelInset + place.top, kSoundPanelWidth - 2 * kSoundPanelInset,
                   place.height);
    return r.toAlignedRect().adjusted(-kSectionBleed, -kSectionBleed, kSectionBleed, kSectionBleed);
}

QRectF sectionRect(const SectionPlace& place) {
    return QRectF(kSoundPanelInset, kSoundPanelInset + place.top, kSoundPanelWidth - 2 * kSoundPanelInset,
                  place.height);
}

// Where a section's readings are drawn, for the sections whose still labels stay while the
// readings change; none for the others.
std::vector<QRectF> readingBoxes(const SectionPlace& place, const SoundPanelModel& m) {
    const QRectF r = sectionRect(place);
    const double line = soundPanelLine(11);
    const auto rightOf = [&](const QString& value) {
        const double width = textWidth(kitFont(11), value);
        return QRectF(r.right() - width, r.top(), width, line);
    };
    switch (place.section) {
        case SoundSection::spectrum:
            return {QRectF(r.left(), r.top() + line + 3, r.width(), 50)};
        case SoundSection::zones: {
            // The bars, and the counts under the zones' names.
            const double top = r.top() + line + 3;
            const double counts = top + 34 + 2 + soundPanelLine(9) + 2;
            return {QRectF(r.left(), top, r.width(), 34), QRectF(r.left(), counts, r.width(), soundPanelLine(9))};
        }
        case SoundSection::harmony:
            return {rightOf(harmonyText(*m.state)), QRectF(r.left(), r.top() + line + 3, r.width(), 24)};
        case SoundSection::tempo:
            return {rightOf(tempoText(*m.state))};
        case SoundSection::beat: {
            const double left = r.left() + textWidth(kitFont(11), uiText("Доля")) + 8;
            return {QRectF(left, r.top(), r.right() - left, r.height())};
        }
        default:
            return {};
    }
}

// The plots move with the time and follow the history.
void putHistory(QDataStream& out, const SoundPanelModel& m) {
    out << m.now << qint64(m.firstIndex) << qint64(m.samples.size());
    if (!m.samples.empty()) out << m.samples.front().time << m.samples.back().time;
}

// Everything a section draws, so that equal keys draw equal pictures.
QByteArray sectionKey(const SectionPlace& place, const SoundPanelModel& m) {
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << int(place.section) << place.index << place.top << place.height;
    const SoundReactor::State& st = *m.state;
    switch (place.section) {
        case SoundSection::header:
            out << m.sourceName << st.open << headerDetail(st);
            break;
        case SoundSection::accuracy: {
            const AccuracyText t = accuracyText(*m.accuracy);
            out << t.title;
            for (const auto& [label, value] : t.rows) out << label << value;
            break;
        }
        case SoundSection::spectrum:
            for (const double band : m.bands) out << band;
            out << bool(m.customRange);
            if (m.customRange) out << m.customRange->lower << m.customRange->upper;
            break;
        case SoundSection::zones:
            for (const ZoneColumn& c : zoneColumns(m)) out << c.shortTitle << c.fill << c.hit << c.count;
            break;
        case SoundSection::trace:
        case SoundSection::plans:
            break;  // keyed by their parts (changedRegion)
        case SoundSection::harmony:
            out << harmonyText(st);
            for (const ChromaColumn& c : chromaColumns(st)) out << c.name << c.fill << c.inChord;
            break;
        case SoundSection::instruments: {
            const InstrumentsText t = instrumentsText(m);
            for (const InstrumentRow& r : t.rows) out << r.title << r.score << r.percent;
            out << t.empty << t.footer;
            break;
        }
        case SoundSection::tempo:
            out << tempoText(st);
            break;
        case SoundSection::beat:
            out << std::clamp(st.beatPhase, 0.0, 1.0) << beatLocked(st) << beatText(st);
            break;
        case SoundSection::divider:
            break;
    }
    return key;
}

}  // namespace

struct SoundPanelView::Plots {
    std::array<TraceMemo, 6> traces;
    std::array<PlanMemo, 3> plans;
};

SoundPanelView::~SoundPanelView() = default;

SoundPanelView::SoundPanelView(const SoundScope& scope, QWidget* parent)
    : SoundPanelView([&scope] { return SoundPanelModel::of(scope); }, parent) {}

SoundPanelView::SoundPanelView(std::function<SoundPanelModel()> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), plots_(std::make_unique<Plots>()) {
    setFixedSize(sizeHint());
}

QSize SoundPanelView::sizeHint() const {
    const SoundPanelLayout layout = soundPanelLayout(model_());
    return {int(layout.width), int(layout.height)};
}

void SoundPanelView::refit() {
    const SoundPanelModel m = model_();
    const SoundPanelLayout layout = soundPanelLayout(m);
    const QSize size(int(layout.width), int(layout.height));
    if (size != this->size()) setFixedSize(size);
    // Only what changed: the still labels and the blocks that read the same stay as they are.
    const QRegion changed = changedRegion(m, layout);
    if (!changed.isEmpty()) update(changed);
}

QRegion SoundPanelView::changedRegion() {
    const SoundPanelModel m = model_();
    return changedRegion(m, soundPanelLayout(m));
}

QRegion SoundPanelView::changedRegion(const SoundPanelModel& m, const SoundPanelLayout& layout) {
    const auto traces = traceBlocks(m);
    std::vector<Part> parts;
    parts.reserve(layout.sections.size() + 32);
    const auto keyOf = [](const SectionPlace& place, int item, auto write) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << int(place.section) << place.index << place.top << place.height << item;
        write(out);
        return bytes;
    };
    // A graph's title, its value and its plot change apart: the value with every reading, the
    // plot as the time moves, the title never. `r` is the graph's header and plot, `bottom` the
    // last pixel its plot's part reaches.
    const auto addGraph = [&](const SectionPlace& place, int item, const QRectF& r, int bottom,
                              const GraphBlock& block, auto writePlot) {
        const QRect whole = r.toAlignedRect().adjusted(-kSectionBleed, -kSectionBleed, kSectionBleed, 0);
        const HeaderBoxes boxes = headerBoxes(r, block);
        // The header row down to its last pixel, the plot from the next one on (plotBox).
        const int headBottom = int(std::ceil(boxes.head.bottom() + 1)) - 1;
        // The title and legend end where the value's part begins, a few pixels on; a value too
        // wide for its room reaches further left, and its part with it.
        const int split = int(std::ceil(boxes.legendEnd)) + 3;
        const int valueLeft =
            std::min(split + 1, int(std::floor(boxes.head.right() - textWidth(kitFont(11), block.value))) - 3);
        parts.push_back({QRect(QPoint(whole.left(), whole.top()), QPoint(split, headBottom)),
                         keyOf(place, item, [&](QDataStream& out) {
                             out << block.title;
                             for (const auto& [name, colour] : block.legend) out << name << colour;
                         })});
        parts.push_back({QRect(QPoint(valueLeft, whole.top()), QPoint(whole.right(), headBottom)),
                         keyOf(place, item + 1, [&](QDataStream& out) { out << block.value; })});
        parts.push_back({QRect(QPoint(whole.left(), headBottom + 1), QPoint(whole.right(), bottom)),
                         keyOf(place, item + 2, writePlot)});
    };
    for (const SectionPlace& place : layout.sections) {
        if (place.section == SoundSection::trace) {
            const auto& [block, graph] = traces[std::size_t(place.index)];
            addGraph(place, 0, sectionRect(place), sectionBox(place).bottom(), block, [&](QDataStream& out) {
                out << graph.lower << graph.upper << bool(graph.reference) << graph.reference.value_or(0);
                for (const double t : graph.marks) out << t;
                putHistory(out, m);
            });
            continue;
        }
        if (place.section == SoundSection::plans) {
            // The title and the rows' labels stay; each graph and each row's value change apart.
            const PlansText t = plansText(m);
            const QRectF r = sectionRect(place);
            QByteArray still = keyOf(place, -1, [&](QDataStream& out) {
                for (const auto& [label, value] : t.rows) out << label;
            });
            parts.push_back({sectionBox(place), still});
            double y = r.top() + soundPanelLine(12, KitWeight::semibold);
            for (std::size_t i = 0; i < t.graphs.size(); ++i) {
                const auto& [block, graph] = t.graphs[i];
                y += 10;
                const QRectF graphRect(r.left(), y, r.width(), soundPanelLine(11) + 3 + kSoundPanelPlot);
                addGraph(place, 3 * int(i), graphRect, plotBox(headerBoxes(graphRect, block).plot).bottom(), block,
                         [&](QDataStream& out) {
                             out << graph.lower << graph.upper << bool(graph.reference)
                                 << graph.reference.value_or(0) << m.now << qint64(m.plans.size());
                             if (!m.plans.empty()) out << m.plans.front().time << m.plans.back().time;
                         });
                y = graphRect.bottom();
            }
            for (std::size_t i = 0; i < t.rows.size(); ++i) {
                y += 10;
                const QString& value = t.rows[i].second;
                const double width = textWidth(kitFont(11), value);
                const QRectF box(r.right() - width, y, width, soundPanelLine(11));
                parts.push_back({box.toAlignedRect().adjusted(-3, 0, 3, 0),
                                 keyOf(place, 100 + int(i), [&](QDataStream& out) { out << value; })});
                y += soundPanelLine(11);
            }
            continue;
        }
        const std::vector<QRectF> readings = readingBoxes(place, m);
        if (readings.empty()) {
            parts.push_back({sectionBox(place), sectionKey(place, m)});
            continue;
        }
        // The still labels are drawn again only when the section moves or its names change; a
        // new reading repaints its own boxes.
        parts.push_back({sectionBox(place), keyOf(place, -1, [&](QDataStream& out) {
                             if (place.section == SoundSection::zones)
                                 for (const ZoneColumn& c : zoneColumns(m)) out << c.shortTitle;
                         })});
        const QByteArray reading = sectionKey(place, m);
        for (const QRectF& box : readings) parts.push_back({box.toAlignedRect().adjusted(-2, -1, 2, 1), reading});
    }
    QRegion changed;
    if (parts.size() != shown_.size()) {
        changed = rect();
    } else {
        // Where a part was as well as where it is: a value's part moves with its width.
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i].key != shown_[i].key) changed += parts[i].box | shown_[i].box;
    }
    shown_ = std::move(parts);
    return changed;
}

bool SoundPanelView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The zones' help texts.
        const auto* help = static_cast<QHelpEvent*>(event);
        const SoundPanelModel m = model_();
        for (const SectionPlace& place : soundPanelLayout(m).sections) {
            if (place.section != SoundSection::zones) continue;
            const QRectF r(kSoundPanelInset, kSoundPanelInset + place.top,
                           kSoundPanelWidth - 2 * kSoundPanelInset, place.height);
            const auto columns = zoneColumns(m);
            const auto boxes = zoneBoxes(r.adjusted(0, soundPanelLine(11) + 3, 0, 0));
            for (std::size_t i = 0; i < boxes.size(); ++i)
                if (boxes[i].contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), columns[i].help, this);
                    return true;
                }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void SoundPanelView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRegion dirty = event->region();
    const SoundPanelModel m = model_();
    const SoundPanelLayout layout = soundPanelLayout(m);
    const double width = kSoundPanelWidth - 2 * kSoundPanelInset;
    const auto traces = traceBlocks(m);
    for (const SectionPlace& place : layout.sections) {
        // A section reaching into the repainted part is drawn whole under its clip.
        if (!dirty.intersects(sectionBox(place))) continue;
        const QRectF r(kSoundPanelInset, kSoundPanelInset + place.top, width, place.height);
        p.save();
        switch (place.section) {
            case SoundSection::header:
                paintHeader(p, r, m);
                break;
            case SoundSection::accuracy:
                paintAccuracy(p, r, *m.accuracy);
                break;
            case SoundSection::spectrum:
                paintSpectrum(p, r, m);
                break;
            case SoundSection::zones:
                paintZones(p, r, m);
                break;
            case SoundSection::trace: {
                const auto& [block, graph] = traces[std::size_t(place.index)];
                const QRectF plot = graphHeader(p, r, block);
                // A plot that did not move keeps its picture and what it remembers of it.
                if (repainted(p, plot, 1))
                    paintTrace(p, plot, graph, m, plots_->traces[std::size_t(place.index) % 6]);
                break;
            }
            case SoundSection::harmony:
                paintHarmony(p, r, *m.state);
                break;
            case SoundSection::instruments:
                paintInstruments(p, r, m);
                break;
            case SoundSection::tempo:
                row(p, r, uiText("Темп"), tempoText(*m.state));
                break;
            case SoundSection::beat:
                paintBeat(p, r, *m.state);
                break;
            case SoundSection::divider:
                p.fillRect(r, SoundPalette::grid());
                break;
            case SoundSection::plans:
                paintPlans(p, r, m, plots_->plans);
                break;
        }
        p.restore();
    }
}

}  // namespace orvane
