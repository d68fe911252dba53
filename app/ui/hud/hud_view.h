#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "app/model/hud_data.h"

namespace orvane::hud {

// How good a figure is.
enum class Health { good, warn, bad };

QColor healthColour(Health health);

// The rules of the figures that can be good or bad. A value that is not a number counts as the
// worst step of its rule.
Health displayRateHealth(double fps);  // also the screen rate
Health cameraRateHealth(double fps);
Health latencyHealth(double ms);
Health workHealth(double maxMs);
Health hitchesHealth(std::int64_t hitches);
// Face, motion or GPU effect time per picture.
Health analysisHealth(double ms);
Health echoHealth(double msPerSecond);
Health droppedHealth(std::int64_t dropped);
Health cpuHealth(double percent);
Health memoryHealth(double mib);

// The heat's word and colour; a heat that no sensor gave is said in the dimmed colour.
struct ThermalText {
    QString text;
    Health health;
    bool known = true;
};
ThermalText thermalText(HUDData::ThermalState state);

// A value rounded to the nearest whole number, halves away from zero; "—" when it is not finite.
QString rounded(double value);

// The mean of the last 60 frame intervals (all when there are fewer; 0 with none).
double recentFrameMs(const std::vector<double>& frameTimes);

// How a piece of text is coloured.
enum class Tint { plain, secondary, health, orange };

struct Span {
    QString text;
    Tint tint = Tint::plain;
    Health health = Health::good;
};

// The colour a span is drawn in, and that of the section heads.
QColor spanColour(const Span& span);
QColor sectionColour();

// One line of the HUD, top to bottom.
struct HUDItem {
    enum class Kind {
        // `spans` left to right: the one-line layout.
        line,
        // `spans`: the big rate, "fps" and, in the compact layout, the frame time.
        header,
        // `spans`: label and value.
        row,
        // A section's title (already in capitals) in `spans`.
        section,
        // `spans`: one text free to wrap.
        notice,
        frameGraph,
        cameraGraph,
    };
    Kind kind = Kind::row;
    std::vector<Span> spans;
    // Of graphs.
    QSizeF size;
    // Of the header's big rate.
    double points = 0;
    // Space above this item.
    double gap = 0;
};

// What the HUD shows for `data`, as a list of items in a column `width` points wide (0: the
// one-line layout, as wide as its texts). Level `off` gives no items.
struct HUDLayout {
    HUDData::Level level = HUDData::Level::off;
    double width = 0;
    std::vector<HUDItem> items;
};
HUDLayout hudLayout(const HUDData& data);

// The frame-time graph of `size`, y from the top: 0 ms on the bottom edge, 50 ms or more on the
// top edge, 300 samples across the width, the newest on the right edge.
struct FrameGraphShape {
    double referenceY = 0;
    // Empty with fewer than 2 samples.
    std::vector<QPointF> line;
    // Samples above 25 ms.
    std::vector<QPointF> dots;
    QColor lineColour;
};
FrameGraphShape frameGraphShape(const std::vector<double>& frameTimes, QSizeF size);

// The camera graph: one bar per rate in 30 slots, the newest touching the right edge.
struct CameraBar {
    QRectF rect;
    QColor colour;
};
std::vector<CameraBar> cameraBars(const std::vector<double>& rates, QSizeF size);

// The HUD's figures drawn over `data` at its natural size; transparent around the text so the
// glass behind shows. The frame-time graph redraws 15 times a second while shown and not paused.
// Main thread only.
class HUDView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kInset = 10;

    explicit HUDView(HUDData& data, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    const HUDLayout& layout() const { return layout_; }
    // Where the frame-time graph is drawn; empty when none is shown.
    QRectF frameGraphRect() const { return frameGraphRect_; }
    bool graphTicking() const { return graphTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void rebuild();
    void updateTimer();

    HUDData& data_;
    HUDLayout layout_;
    QSize size_;
    QRectF frameGraphRect_;
    QTimer graphTimer_;
};

}  // namespace orvane::hud
