/*
 * Turns the readings in a HUDData into a column of items and paints them. hudLayout picks the
 * items for the current level, and HUDView::rebuild measures them, fixes the widget's size and
 * notes where the frame graph lies. paintEvent then walks the same items with the same gaps and
 * heights, so measuring and painting have to stay in step. Texts are frozen into the layout at
 * each rebuild, while both graphs read their samples from the data at paint time. That lets a
 * timer refresh the frame graph alone, without a new layout.
 */
#include "app/ui/hud/hud_view.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/ui_text.h"

namespace orvane::hud {

namespace {

using Level = HUDData::Level;
using Kind = HUDItem::Kind;

constexpr double kTextPoints = 11;
constexpr double kSectionPoints = 9;
constexpr double kLineSpacing = 6;
constexpr double kRowGap = 8;
constexpr double kCompactWidth = 220;
constexpr double kDetailedWidth = 240;
constexpr double kCompactSpacing = 6;
constexpr double kDetailedSpacing = 8;
constexpr double kSectionSpacing = 3;
constexpr double kHeaderSpacing = 4;
// Integer division gives 66 ms, so the timer runs slightly faster than 15 ticks a second.
constexpr int kGraphIntervalMs = 1000 / 15;

// The graph's scale: 50 ms on the top edge, a red dot above 25 ms.
constexpr double kGraphTopMs = 50;
constexpr double kSlowFrameMs = 25;
constexpr double kRecentFrames = 60;
// At the detailed width of 240 a slot is 8 points wide.
constexpr double kCameraSlots = 30;
constexpr double kCameraTopFps = 60;

QString fmt(const char* format, double value) { return QString::asprintf(format, value); }

Span dot() { return {QStringLiteral("·"), Tint::secondary}; }

// Always two spans, label then value: paintEvent reads them by index, the first aligned left and
// the second right.
HUDItem row(const QString& label, const QString& value, Health health) {
    HUDItem item;
    item.kind = Kind::row;
    item.spans = {{label, Tint::secondary}, {value, Tint::health, health}};
    return item;
}

// The title is passed through uiText before it is put in capitals, so the lookup sees the text as
// written here.
HUDItem section(const char* title) {
    HUDItem item;
    item.kind = Kind::section;
    item.spans = {{uiText(title).toUpper(), Tint::secondary}};
    return item;
}

// Graph items carry no spans. Their size alone gives the height in itemHeight and the rectangle
// they are painted in.
HUDItem graph(Kind kind, double width, double height) {
    HUDItem item;
    item.kind = kind;
    item.size = QSizeF(width, height);
    return item;
}

// An unknown heat comes back with Health::good, which would paint it green. Its value is therefore
// switched to the dimmed tint, so that a missing reading does not look like a good one.
HUDItem thermalRow(const HUDData::Reading& r) {
    const ThermalText t = thermalText(r.thermal);
    HUDItem item = row(uiText("Нагрев компьютера"), t.text, t.health);
    if (!t.known) item.spans.back().tint = Tint::secondary;
    return item;
}

QString kindRowText(const HUDData::Reading& r) {
    if (!r.layers) return uiText("настоящие");
    return r.layersLikeReal ? uiText("лёгкие, как настоящие") : uiText("лёгкие, точно");
}

// The pause notice, or the window cap in force; nothing otherwise.
std::optional<HUDItem> notices(const HUDData::Reading& r) {
    HUDItem item;
    item.kind = Kind::notice;
    // The pause goes first: with both a pause and a window cap in force, only the pause is told.
    if (r.paused) {
        item.spans = {{uiText("На паузе: камера выключена"), Tint::secondary}};
    } else if (r.windowCap) {
        item.spans = {
            {uiText("Окон не больше ") + QString::number(*r.windowCap) + uiText(": компьютер не успевал"),
             Tint::health, Health::warn}};
    } else {
        return std::nullopt;
    }
    return item;
}

// Builds the big rate and its unit, in that order. The compact layout appends the frame time as a
// third span, which paintEvent looks for by count, so nothing else may be added at that index.
HUDItem header(double fps, double points) {
    HUDItem item;
    item.kind = Kind::header;
    item.points = points;
    item.spans = {{rounded(fps), Tint::health, displayRateHealth(fps)},
                  {QStringLiteral("fps"), Tint::secondary}};
    return item;
}

// Gives a single item and leaves the layout's width at 0, which makes rebuild measure the spans
// instead. The dots between figures are spans of their own, so each gets the usual spacing on both
// sides.
void minimal(const HUDData& data, std::vector<HUDItem>& items) {
    const HUDData::Reading& r = data.reading();
    const Gauges& g = r.gauges;
    HUDItem line;
    line.kind = Kind::line;
    line.spans.push_back(
        {rounded(g.displayFps) + QStringLiteral(" fps"), Tint::health, displayRateHealth(g.displayFps)});
    line.spans.push_back(dot());
    line.spans.push_back(
        {uiText("камера ") + rounded(g.cameraFps), Tint::health, cameraRateHealth(g.cameraFps)});
    line.spans.push_back(dot());
    line.spans.push_back({QString::number(g.windows) + uiText(" окон")});
    line.spans.push_back(dot());
    if (!r.layers)
        line.spans.push_back({uiText("настоящие окна")});
    else
        line.spans.push_back(
            {r.layersLikeReal ? uiText("лёгкие окна · как настоящие") : uiText("лёгкие окна · точно"),
             Tint::orange});
    // The screen rate is optional. Its dot is added along with it, so that the line never ends in
    // a separator.
    if (r.screenFps) {
        line.spans.push_back(dot());
        line.spans.push_back({uiText("экран ") + rounded(*r.screenFps)});
    }
    items.push_back(std::move(line));
}

void compact(const HUDData& data, std::vector<HUDItem>& items) {
    const HUDData::Reading& r = data.reading();
    const Gauges& g = r.gauges;
    HUDItem head = header(g.displayFps, 26);
    // The rate beside it comes from the gauges, but this time is averaged here from the latest
    // frame samples, so the two need not be exact inverses of each other.
    head.spans.push_back({uiText("кадр %1 мс", {QString::asprintf("%.1f", recentFrameMs(data.frameTimes()))}),
                          Tint::secondary});
    items.push_back(std::move(head));
    items.push_back(graph(Kind::frameGraph, kCompactWidth, 40));
    items.push_back(row(uiText("Камера"), fmt("%.0f fps", g.cameraFps), cameraRateHealth(g.cameraFps)));
    items.push_back(row(uiText("Окон"), QString::number(g.windows), Health::good));
    items.push_back(row(uiText("Вид окон"), kindRowText(r), Health::good));
    if (r.screenFps)
        items.push_back(
            row(uiText("На экране"), fmt("%.0f fps", *r.screenFps), displayRateHealth(*r.screenFps)));
    items.push_back(
        row(uiText("Задержка"), uiText("%1 мс", {fmt("%.0f", g.latencyMs)}), latencyHealth(g.latencyMs)));
    items.push_back(thermalRow(r));
    if (auto n = notices(r)) items.push_back(std::move(*n));
    // Starts at 1 so that the first item keeps a gap of 0 and only the view's inset lies above it.
    for (std::size_t i = 1; i < items.size(); ++i) items[i].gap = kCompactSpacing;
}

void detailed(const HUDData& data, std::vector<HUDItem>& items) {
    const HUDData::Reading& r = data.reading();
    const Gauges& g = r.gauges;
    // Each section's items are 3 points apart; sections and the notices 8.
    std::vector<std::vector<HUDItem>> groups;
    // Starts a new group with its title. It has to run before the first add, which appends to the
    // last group and would have none to append to.
    const auto open = [&groups](const char* title) {
        groups.emplace_back();
        groups.back().push_back(section(title));
    };
    const auto add = [&groups](HUDItem item) { groups.back().push_back(std::move(item)); };

    open("Экран");
    add(header(g.displayFps, 22));
    add(graph(Kind::frameGraph, kDetailedWidth, 40));
    // Quick frames get a second decimal so they do not all read alike: a maximum of 0.42 ms shows
    // as 0.42, one of 3.42 ms as 3.4. The maximum sets the precision for the average too.
    const char* work = g.maxWorkMs < 1 ? "%.2f · макс %.2f мс" : "%.1f · макс %.1f мс";
    add(row(uiText("Работа за кадр"),
            QString::asprintf(uiText(work).toUtf8().constData(), g.averageWorkMs, g.maxWorkMs),
            workHealth(g.maxWorkMs)));
    add(row(uiText("Рывков в секунду"), QString::number(g.hitches), hitchesHealth(g.hitches)));

    open("Камера");
    add(row(uiText("Кадров"), fmt("%.0f fps", g.cameraFps), cameraRateHealth(g.cameraFps)));
    add(graph(Kind::cameraGraph, kDetailedWidth, 22));
    add(row(uiText("Задержка до экрана"), uiText("%1 мс", {fmt("%.0f", g.latencyMs)}),
            latencyHealth(g.latencyMs)));
    add(row(uiText("Пропущено"), QString::number(g.dropped), droppedHealth(g.dropped)));

    open("Окна");
    add(row(uiText("Сейчас"), QString::number(g.windows), Health::good));
    add(row(uiText("Вид окон"), kindRowText(r), Health::good));
    if (r.screenFps)
        add(row(uiText("На экране"), fmt("%.0f fps", *r.screenFps), displayRateHealth(*r.screenFps)));
    add(row(uiText("Снимки эха"), uiText("%1 мс/с", {fmt("%.1f", g.freezeMs)}), echoHealth(g.freezeMs)));

    open("Распознавание");
    add(row(uiText("Лица"), uiText("%1 · %2 мс", {QString::number(g.faces), fmt("%.1f", g.faceMs)}),
            analysisHealth(g.faceMs)));
    add(row(uiText("Движение"),
            uiText("%1 обл./с · %2 мс", {fmt("%.0f", g.regionsPerSecond), fmt("%.1f", g.detectMs)}),
            analysisHealth(g.detectMs)));

    // The whole section, title included, depends on the effect time being there, so an empty
    // heading is never shown.
    if (g.effectMs) {
        open("Эффекты");
        add(row(uiText("Видеокарта на кадр"), uiText("%1 мс", {fmt("%.2f", *g.effectMs)}),
                analysisHealth(*g.effectMs)));
    }

    open("Система");
    add(row(uiText("Процессор"), fmt("%.0f%%", r.cpu), cpuHealth(r.cpu)));
    add(row(uiText("Память"), uiText("%1 МБ", {fmt("%.0f", r.memoryMB)}), memoryHealth(r.memoryMB)));
    add(thermalRow(r));

    // The notice forms a group without a title, which gives it the wider gap of a section.
    if (auto n = notices(r)) groups.push_back({std::move(*n)});

    for (std::size_t s = 0; s < groups.size(); ++s) {
        for (std::size_t i = 0; i < groups[s].size(); ++i) {
            HUDItem& item = groups[s][i];
            // The very first item gets 0, the first of each later group 8, and the rest 3. A
            // second group of three items so gets gaps of 8, 3 and 3.
            item.gap = i > 0 ? kSectionSpacing : (s > 0 ? kDetailedSpacing : 0);
            items.push_back(std::move(item));
        }
    }
}

QFont textFont() { return kitFont(kTextPoints); }
QFont headerFont(double points) { return kitFont(points, KitWeight::semibold); }
QFont sectionFont() { return kitFont(kSectionPoints, KitWeight::semibold); }

QColor plainColour() { return grey(1, 0.92); }
QColor secondaryColour() { return grey(1, 0.55); }


// Adds the text widths and one spacing between neighbours: seven spans get six gaps, 36 points.
// The max keeps an empty list from wrapping the unsigned count below zero. The paint of a line
// advances by the same spacing.
double lineWidth(const std::vector<Span>& spans) {
    const QFont font = textFont();
    double w = 0;
    for (const Span& s : spans) w += textWidth(font, s.text);
    return w + kLineSpacing * double(std::max<std::size_t>(spans.size(), 1) - 1);
}

// The box is made far taller than any notice so that only the width limits the wrapping. Font and
// wrap flag must match those used to paint the notice, or its last lines could fall outside the
// height reserved here.
double noticeHeight(const QString& text, double width) {
    const QFontMetricsF metrics(textFont());
    return metrics.boundingRect(QRectF(0, 0, width, 1e5), Qt::TextWordWrap, text).height();
}

// Used both by rebuild to size the view and by paintEvent to step down it. A new kind needs its
// height here, or it would take up no space and the next item would be drawn over it.
double itemHeight(const HUDItem& item, double width) {
    switch (item.kind) {
        case Kind::line:
        case Kind::row:
            return lineHeight(textFont());
        case Kind::header:
            return lineHeight(headerFont(item.points));
        case Kind::section:
            return lineHeight(sectionFont());
        case Kind::notice:
            return noticeHeight(item.spans.front().text, width);
        case Kind::frameGraph:
        case Kind::cameraGraph:
            return item.size.height();
    }
    return 0;
}

void paintFrameGraph(QPainter& p, const QRectF& rect, const std::vector<double>& frameTimes) {
    p.save();
    // The shape is computed from a zero origin, so the painter is moved to the graph's corner. The
    // save and restore around it keep this from shifting the items painted afterwards.
    p.translate(rect.topLeft());
    p.setPen(Qt::NoPen);
    p.setBrush(grey(1, 0.06));
    p.drawPath(roundedPath(QRectF(QPointF(), rect.size()), 4));
    const FrameGraphShape shape = frameGraphShape(frameTimes, rect.size());
    QPen dashed(grey(1, 0.25), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in pen widths. With a pen 1 wide that is 3 points on and 3 off.
    dashed.setDashPattern({3, 3});
    dashed.setMiterLimit(10);
    p.setPen(dashed);
    p.drawLine(QPointF(0, shape.referenceY), QPointF(rect.width(), shape.referenceY));
    // With fewer than two samples only the plate and the dashed reference line are drawn. The
    // shape's line colour is not set in that case, so it must not be used.
    if (!shape.line.empty()) {
        drawGraphLine(p, shape.line, shape.lineColour, 1.2);
        p.setPen(Qt::NoPen);
        p.setBrush(healthColour(Health::bad));
        // Drawn after the line so that the dots lie on top of it.
        for (const QPointF& d : shape.dots) p.drawEllipse(d, 1.5, 1.5);
    }
    p.restore();
}

void paintCameraGraph(QPainter& p, const QRectF& rect, const std::vector<double>& rates) {
    p.save();
    p.translate(rect.topLeft());
    p.setPen(Qt::NoPen);
    for (const CameraBar& bar : cameraBars(rates, rect.size())) p.fillRect(bar.rect, bar.colour);
    p.restore();
}

}  // namespace

// The span's health counts only under Tint::health. With the other tints it is ignored, so its
// default of good does no harm.
QColor spanColour(const Span& span) {
    switch (span.tint) {
        case Tint::plain:
            return plainColour();
        case Tint::secondary:
            return secondaryColour();
        case Tint::health:
            return healthColour(span.health);
        case Tint::orange:
            return warningOrange();
    }
    return plainColour();
}

// Section heads are painted in this colour directly, slightly dimmer than the secondary tint that
// their span carries.
QColor sectionColour() { return grey(1, 0.45); }

QColor healthColour(Health health) {
    switch (health) {
        case Health::good:
            return QColor::fromRgbF(0.45, 0.9, 0.5);
        case Health::warn:
            return QColor::fromRgbF(1.0, 0.8, 0.3);
        case Health::bad:
            return QColor::fromRgbF(1.0, 0.4, 0.35);
    }
    return QColor::fromRgbF(0.45, 0.9, 0.5);
}

// Each comparison is false for a value that is not a number, which so falls to the worst step.
Health displayRateHealth(double fps) {
    return fps >= 55 ? Health::good : fps >= 40 ? Health::warn : Health::bad;
}
Health cameraRateHealth(double fps) {
    return fps >= 24 ? Health::good : fps >= 15 ? Health::warn : Health::bad;
}
Health latencyHealth(double ms) { return ms <= 40 ? Health::good : ms <= 80 ? Health::warn : Health::bad; }
Health workHealth(double ms) { return ms <= 10 ? Health::good : ms <= 16.7 ? Health::warn : Health::bad; }
Health hitchesHealth(std::int64_t n) { return n <= 0 ? Health::good : n <= 2 ? Health::warn : Health::bad; }
Health analysisHealth(double ms) { return ms <= 8 ? Health::good : ms <= 14 ? Health::warn : Health::bad; }
Health echoHealth(double ms) { return ms < 30 ? Health::good : Health::warn; }
Health droppedHealth(std::int64_t n) { return n <= 0 ? Health::good : Health::warn; }
// The steps lie at 100 and 200, so 150 percent is a warning and not an impossible value.
Health cpuHealth(double percent) {
    return percent < 100 ? Health::good : percent < 200 ? Health::warn : Health::bad;
}
Health memoryHealth(double mib) { return mib < 800 ? Health::good : Health::warn; }

ThermalText thermalText(HUDData::ThermalState state) {
    using T = HUDData::ThermalState;
    switch (state) {
        case T::unknown:
            // Only this case sets the known flag to false; the others leave it at its default of
            // true.
            return {uiText("неизвестно"), Health::good, false};
        case T::nominal:
            return {uiText("норма"), Health::good};
        case T::fair:
            return {uiText("тепло"), Health::warn};
        case T::serious:
            return {uiText("горячо"), Health::bad};
        case T::critical:
            return {uiText("перегрев"), Health::bad};
    }
    return {QStringLiteral("—"), Health::good};
}

QString rounded(double value) {
    // Checked before rounding, because llround has no defined result for infinity or for a value
    // that is not a number.
    if (!std::isfinite(value)) return QStringLiteral("—");
    return QString::number(static_cast<long long>(std::llround(value)));
}

double recentFrameMs(const std::vector<double>& frameTimes) {
    if (frameTimes.empty()) return 0;
    const std::size_t n = std::min<std::size_t>(frameTimes.size(), std::size_t(kRecentFrames));
    double sum = 0;
    // Sums only the tail, where the newest samples are. With 100 samples it starts at index 40;
    // with 20 it starts at 0 and the mean is over 20.
    for (std::size_t i = frameTimes.size() - n; i < frameTimes.size(); ++i) sum += frameTimes[i];
    return sum / double(n);
}

// The width stays 0 for the off and minimal levels. Users of the layout take 0 to mean that the
// width comes from the text, so a level with a fixed column must set it here.
HUDLayout hudLayout(const HUDData& data) {
    HUDLayout layout;
    layout.level = data.level();
    switch (data.level()) {
        case Level::off:
            break;
        case Level::minimal:
            minimal(data, layout.items);
            break;
        case Level::compact:
            layout.width = kCompactWidth;
            compact(data, layout.items);
            break;
        case Level::detailed:
            layout.width = kDetailedWidth;
            detailed(data, layout.items);
            break;
    }
    return layout;
}

FrameGraphShape frameGraphShape(const std::vector<double>& frameTimes, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    FrameGraphShape shape;
    // On a scale of 50 ms, two thirds of the way down stands for 16.7 ms, the time of one frame at
    // 60 a second. In a graph 40 high the line lies at 26.7.
    shape.referenceY = h * 2 / 3;
    const std::size_t n = frameTimes.size();
    if (n < 2) return shape;
    // The step depends on the full capacity and not on the samples at hand, so a short history
    // fills only the right part of the graph and grows leftwards without being stretched.
    const double step = w / double(HUDData::kMaxFrameTimes - 1);
    // Turns a time into a distance from the top. At a height of 40, 25 ms gives 20, and 80 ms is
    // cut to 50 and gives 0, so spikes stay inside the graph.
    const auto y = [h](double v) { return h * (1 - std::min(v, kGraphTopMs) / kGraphTopMs); };
    shape.line.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The last sample has i equal to n - 1, which cancels the offset and puts it exactly at w.
        // Earlier ones lie one step further left each.
        const QPointF point(w - step * double(n - 1) + step * double(i), y(frameTimes[i]));
        shape.line.push_back(point);
        // Tests the time itself and not the cut height, so a sample beyond the scale still gets
        // its dot on the top edge.
        if (frameTimes[i] > kSlowFrameMs) shape.dots.push_back(point);
    }
    // The mean frame time is turned back into a rate to reuse that rule: 20 ms is 50 fps, a
    // warning. The floor of 1 ms avoids a division by zero.
    shape.lineColour = healthColour(displayRateHealth(1000 / std::max(recentFrameMs(frameTimes), 1.0)));
    return shape;
}

std::vector<CameraBar> cameraBars(const std::vector<double>& rates, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    const double slot = w / kCameraSlots;
    const double n = double(rates.size());
    std::vector<CameraBar> bars;
    bars.reserve(rates.size());
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const double rate = rates[i];
        // In a graph 22 high, 30 fps gives a bar of 11, and anything from 60 up fills it. The
        // floor of 1 keeps a rate of zero visible as a thin mark.
        const double height = std::max(h * std::min(rate, kCameraTopFps) / kCameraTopFps, 1.0);
        // The slots are counted back from the right edge. With 3 rates in a width of 240 they
        // start at 216, 224 and 232.
        const double x = w - slot * n + slot * double(i);
        QColor colour = healthColour(cameraRateHealth(rate));
        colour.setAlphaF(0.8f);
        // Each bar is one point narrower than its slot, which leaves a gap between neighbours, but
        // never thinner than one point.
        bars.push_back({QRectF(x, h - height, std::max(slot - 1, 1.0), height), colour});
    }
    return bars;
}

// The data is kept by reference and read at each paint, so it must outlive the view.
HUDView::HUDView(HUDData& data, QWidget* parent) : QWidget(parent), data_(data) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    graphTimer_.setInterval(kGraphIntervalMs);
    connect(&graphTimer_, &QTimer::timeout, this, [this] {
        // Repaints only the graph, with no new layout. The margin of 2 covers what spills over its
        // edge: a dot of radius 1.5 centred on the top or right edge reaches outside the
        // rectangle.
        if (!frameGraphRect_.isEmpty()) update(frameGraphRect_.toAlignedRect().adjusted(-2, -2, 2, 2));
    });
    connect(&data_, &HUDData::levelChanged, this, &HUDView::rebuild);
    connect(&data_, &HUDData::readingChanged, this, &HUDView::rebuild);
    // The layout does not depend on the camera rates, but rebuild ends with a repaint, and that is
    // what brings the new bars to the screen.
    connect(&data_, &HUDData::cameraRatesChanged, this, &HUDView::rebuild);
    // Gives the view a size before any signal arrives, since HUDWindow asks for the size hint.
    rebuild();
}

QSize HUDView::sizeHint() const { return size_; }

void HUDView::rebuild() {
    layout_ = hudLayout(data_);
    // Cleared first, so that changing to a level without a frame graph also stops the timer.
    frameGraphRect_ = QRectF();
    QSize size(0, 0);
    if (!layout_.items.empty()) {
        const double width = layout_.width > 0 ? layout_.width : lineWidth(layout_.items.front().spans);
        double height = 0;
        for (const HUDItem& item : layout_.items) {
            // The gap is added before the graph's place is noted and the height after it, the same
            // order as in paintEvent. Any other order would send the timer's repaints to the wrong
            // strip.
            height += item.gap;
            if (item.kind == Kind::frameGraph)
                frameGraphRect_ = QRectF(QPointF(kInset, kInset + height), item.size);
            height += itemHeight(item, width);
        }
        // Rounded up so that a fraction of a point is not cut off. The compact column becomes 240
        // wide, 220 plus an inset of 10 on each side.
        size = QSize(int(std::ceil(width + 2 * kInset)), int(std::ceil(height + 2 * kInset)));
    }
    // New readings often leave the size as it was, and then the surrounding layouts are not
    // disturbed.
    if (size != size_) {
        size_ = size;
        setFixedSize(size_);
        updateGeometry();
    }
    // Comes after the loop because it tests the graph's rectangle found there.
    updateTimer();
    update();
}

void HUDView::updateTimer() {
    const bool ticking = isVisible() && !frameGraphRect_.isEmpty() && !data_.reading().paused;
    // Starting a running timer would begin its interval anew. As each rebuild comes through here,
    // frequent readings could then keep putting off the next tick.
    if (ticking && !graphTimer_.isActive()) graphTimer_.start();
    if (!ticking) graphTimer_.stop();
}

void HUDView::showEvent(QShowEvent*) { updateTimer(); }
void HUDView::hideEvent(QHideEvent*) { updateTimer(); }

void HUDView::paintEvent(QPaintEvent* event) {
    if (layout_.items.empty()) return;
    // The frame graph ticks 15 times a second on its own: the texts around it are not drawn again.
    const QRect dirty = event->rect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = textFont();
    // For the one-line layout the width is taken back from the view's size, already rounded up in
    // rebuild.
    const double width = layout_.width > 0 ? layout_.width : size_.width() - 2 * kInset;
    double y = kInset;
    for (const HUDItem& item : layout_.items) {
        y += item.gap;
        const double height = itemHeight(item, width);
        const QRectF box(kInset, y, width, height);
        // Glyphs reach a little beyond their advance, not beyond their line.
        if (!dirty.intersects(box.toAlignedRect().adjusted(-2, 0, 2, 0))) {
            // A skipped item still takes up its height, or all the items below it would be drawn
            // too high.
            y += height;
            continue;
        }
        switch (item.kind) {
            case Kind::line: {
                p.setFont(font);
                double x = kInset;
                for (const Span& s : item.spans) {
                    const double w = textWidth(font, s.text);
                    p.setPen(spanColour(s));
                    // One point wider than measured, to leave room for rounding. The advance below
                    // uses the measured width, so the slack does not add up.
                    drawTextLine(p, QRectF(x, y, w + 1, height), Qt::AlignLeft | Qt::AlignVCenter, s.text);
                    x += w + kLineSpacing;
                }
                break;
            }
            case Kind::header: {
                // The small texts share the big rate's first baseline.
                const QFont big = headerFont(item.points);
                // Text drawn at a point sits on its baseline, so the top of the line plus the big
                // font's ascent gives a height that all three texts can use despite their
                // different sizes.
                const double baseline = y + QFontMetricsF(big).ascent();
                p.setFont(big);
                p.setPen(spanColour(item.spans[0]));
                p.drawText(QPointF(kInset, baseline), item.spans[0].text);
                double x = kInset + textWidth(big, item.spans[0].text) + kHeaderSpacing;
                p.setFont(font);
                p.setPen(spanColour(item.spans[1]));
                p.drawText(QPointF(x, baseline), item.spans[1].text);
                // Present only in the compact layout. It is measured and set back from the right
                // end of the column, since drawing at a point has no alignment of its own.
                if (item.spans.size() > 2) {
                    const Span& frame = item.spans[2];
                    p.setPen(spanColour(frame));
                    p.drawText(QPointF(kInset + width - textWidth(font, frame.text), baseline), frame.text);
                }
                break;
            }
            case Kind::row:
                p.setFont(font);
                p.setPen(spanColour(item.spans[0]));
                drawTextLine(p, box, Qt::AlignLeft | Qt::AlignVCenter, item.spans[0].text);
                p.setPen(spanColour(item.spans[1]));
                drawTextLine(p, box, Qt::AlignRight | Qt::AlignVCenter, item.spans[1].text);
                break;
            case Kind::section:
                p.setFont(sectionFont());
                p.setPen(sectionColour());
                drawTextLine(p, box, Qt::AlignLeft | Qt::AlignVCenter, item.spans[0].text);
                break;
            case Kind::notice:
                p.setFont(font);
                p.setPen(spanColour(item.spans[0]));
                // Wraps in the box that noticeHeight measured, with the same font and width.
                p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, item.spans[0].text);
                break;
            case Kind::frameGraph:
                // The samples are fetched now and not kept in the layout, which is how a timer
                // tick shows new frames without a rebuild.
                paintFrameGraph(p, QRectF(QPointF(kInset, y), item.size), data_.frameTimes());
                break;
            case Kind::cameraGraph:
                paintCameraGraph(p, QRectF(QPointF(kInset, y), item.size), data_.cameraRates());
                break;
        }
        y += height;
    }
}

}  // namespace orvane::hud
