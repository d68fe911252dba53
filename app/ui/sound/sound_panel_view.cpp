#include "app/ui/sound/sound_panel_view.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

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

void text(QPainter& p, const QRectF& box, const QString& s, double points, const QColor& colour,
          int flags = Qt::AlignLeft | Qt::AlignVCenter, KitWeight weight = KitWeight::regular) {
    p.setFont(kitFont(points, weight));
    p.setPen(colour);
    drawTextLine(p, box, flags, s);
}

void track(QPainter& p, const QRectF& r, const QColor& colour) {
    if (r.width() <= 0 || r.height() <= 0) return;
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

void paintTrace(QPainter& p, const QRectF& r, const TraceGraph& g, const SoundPanelModel& m) {
    p.save();
    p.setClipRect(r.adjusted(0, -1, 0, 1));
    p.translate(r.topLeft());
    const QRectF box(QPointF(0, 0), r.size());
    const PlotAxes axes{m.now, g.lower, g.upper, r.size()};
    baseline(p, box);
    if (g.shade) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.07f));
        for (const auto& [from, to] : shadedSpans(m.samples, g.shade))
            p.drawRect(QRectF(axes.x(from), 0, axes.x(to) - axes.x(from), box.height()));
    }
    if (g.reference) referenceLine(p, box, axes.y(*g.reference));
    if (g.ticks) {
        p.setPen(strokePen(QColor::fromRgbF(1, 1, 1, 0.6f), 1));
        for (const Sample& s : m.samples)
            if (g.ticks(s)) p.drawLine(QPointF(axes.x(s.time), 0), QPointF(axes.x(s.time), box.height()));
    }
    p.setPen(strokePen(SoundPalette::three(), 2));
    for (const double t : g.marks)
        p.drawLine(QPointF(axes.x(t), box.height() - 6), QPointF(axes.x(t), box.height()));
    const auto points = tracePoints(m.samples);
    p.setRenderHint(QPainter::Antialiasing);
    for (const TraceLine& l : g.lines) {
        if (points.empty()) continue;
        QPolygonF poly;
        poly.reserve(qsizetype(points.size()));
        for (const Sample* s : points) poly << QPointF(axes.x(s->time), axes.y(l.value(*s)));
        if (l.filled) {
            QPolygonF area = poly;
            area << QPointF(poly.back().x(), box.height()) << QPointF(poly.front().x(), box.height());
            QPainterPath under;
            under.addPolygon(area);
            under.closeSubpath();
            p.setBrush(withOpacity(l.colour, 0.25));
            // The area's many antialiased spans would go to Qt's worker threads, and the wait
            // for them costs more than the fill.
            fillInBands(p, under);
        }
        drawGraphLine(p, poly, l.colour, 1.5, l.dashed ? std::optional(std::pair(3.0, 2.0)) : std::nullopt);
    }
    for (const TraceDots& d : g.dots) {
        p.setPen(Qt::NoPen);
        p.setBrush(d.colour);
        for (const Sample* s : points)
            if (const auto v = d.value(*s)) p.drawEllipse(QPointF(axes.x(s->time), axes.y(*v)), 1.5, 1.5);
    }
    p.restore();
}

void paintPlan(QPainter& p, const QRectF& r, const PlanGraph& g, const SoundPanelModel& m) {
    p.save();
    p.setClipRect(r.adjusted(0, -1, 0, 1));
    p.translate(r.topLeft());
    const QRectF box(QPointF(0, 0), r.size());
    const PlotAxes axes{m.now, g.lower, g.upper, r.size()};
    baseline(p, box);
    if (g.reference) referenceLine(p, box, axes.y(*g.reference));
    p.setPen(strokePen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
    for (const auto& plan : m.plans)
        if (plan.burst) p.drawLine(QPointF(axes.x(plan.time), 0), QPointF(axes.x(plan.time), box.height()));
    if (!m.plans.empty()) {
        QPolygonF poly;
        for (const auto& plan : m.plans) poly << QPointF(axes.x(plan.time), axes.y(g.value(plan)));
        p.setRenderHint(QPainter::Antialiasing);
        drawGraphLine(p, poly, g.colour, 1.5);
    }
    p.restore();
}

// The block's header row; returns the plot's box.
QRectF graphHeader(QPainter& p, const QRectF& r, const GraphBlock& b) {
    const double h = soundPanelLine(11);
    const QRectF head(r.left(), r.top(), r.width(), h);
    text(p, head, b.title, 11, secondary());
    double x = r.left() + textWidth(kitFont(11), b.title) + 8;
    for (const auto& [name, colour] : b.legend) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(roundedPath(QRectF(x, head.center().y() - 1, 8, 2), 1));
        x += 8 + 3;
        text(p, QRectF(x, head.top(), 200, h), name, 9, secondary());
        x += textWidth(kitFont(9), name) + 8;
    }
    text(p, head, b.value, 11, foreground(), Qt::AlignRight | Qt::AlignVCenter);
    return {r.left(), r.top() + h + 3, r.width(), kSoundPanelPlot};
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
        const double x0 = r.left() + spectrumX(low, r.width());
        const double x1 = r.left() + spectrumX(high, r.width());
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

void paintPlans(QPainter& p, const QRectF& r, const SoundPanelModel& m) {
    const double title = soundPanelLine(12, KitWeight::semibold);
    text(p, QRectF(r.left(), r.top(), r.width(), title), uiText("Что звук говорит окнам"), 12, foreground(),
         Qt::AlignLeft | Qt::AlignVCenter, KitWeight::semibold);
    double y = r.top() + title;
    const PlansText t = plansText(m);
    for (const auto& [block, graph] : t.graphs) {
        y += 10;
        const QRectF plot =
            graphHeader(p, QRectF(r.left(), y, r.width(), soundPanelLine(11) + 3 + kSoundPanelPlot), block);
        paintPlan(p, plot, graph, m);
        y = plot.bottom();
    }
    for (const auto& [label, value] : t.rows) {
        y += 10;
        row(p, QRectF(r.left(), y, r.width(), soundPanelLine(11)), label, value);
        y += soundPanelLine(11);
    }
}

}  // namespace

SoundPanelView::SoundPanelView(const SoundScope& scope, QWidget* parent)
    : SoundPanelView([&scope] { return SoundPanelModel::of(scope); }, parent) {}

SoundPanelView::SoundPanelView(std::function<SoundPanelModel()> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setFixedSize(sizeHint());
}

QSize SoundPanelView::sizeHint() const {
    const SoundPanelLayout layout = soundPanelLayout(model_());
    return {int(layout.width), int(layout.height)};
}

void SoundPanelView::refit() {
    const QSize size = sizeHint();
    if (size != this->size()) setFixedSize(size);
    update();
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

void SoundPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const SoundPanelModel m = model_();
    const SoundPanelLayout layout = soundPanelLayout(m);
    const double width = kSoundPanelWidth - 2 * kSoundPanelInset;
    const auto traces = traceBlocks(m);
    for (const SectionPlace& place : layout.sections) {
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
                paintTrace(p, graphHeader(p, r, block), graph, m);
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
                paintPlans(p, r, m);
                break;
        }
        p.restore();
    }
}

}  // namespace orvane
