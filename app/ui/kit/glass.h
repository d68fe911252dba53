#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

namespace orvane {

// The plates behind cards and the bar. There is no live blur: a plate is a rounded dark fill
// with a one-point outline. Without a compositing window manager the window is cut to the
// plate and the plate shows opaque.

enum class PlateKind {
    // The plate behind a card or popover.
    card,
    // The same, thinner: ghost windows and capsules over the picture.
    clear,
    // The bar's darker plate.
    bar,
    // The bar with the opaque-bar optimisation: grey 0.11, no translucency.
    opaqueBar,
};

QColor plateFill(PlateKind kind);
QColor plateOutline(PlateKind kind);
// Fills `rect` as a plate of corner `radius`, outline included; `opaque` where the window
// cannot show translucency.
void paintPlate(QPainter& painter, const QRectF& rect, double radius, PlateKind kind, bool opaque = false);

// The soft shadow a floating window casts around its plate, drawn in the window's transparent
// margins and never under the plate itself. It reaches `kWindowShadowReach` points out from the
// plate (further down than up). Drawn from a cached nine-part picture, so a repaint every frame
// while the plate changes its size costs little.
inline constexpr int kWindowShadowReach = 13;
void paintWindowShadow(QPainter& painter, const QRectF& plate, double radius);

// A top-level window that shows only its plate. With a compositing manager its margins are
// translucent; without one its shape is cut to the plate (rounded, row by row) and its plates
// are drawn opaque, which the log says once. Main thread only.
class PlateWindow {
public:
    static void fit(QWidget& window, const QRect& plate, double radius);
    // Whether windows show translucency here (a compositing manager runs, or not X at all).
    static bool translucent();
    // Whether plates in `widget`'s window are drawn opaque.
    static bool opaque(const QWidget* widget);
    // The rows of pixels that make up a rounded plate, for cutting a window's shape.
    static std::vector<QRect> plateRows(const QRect& plate, double radius);
};

// The plate behind cards.
class GlassPlate : public QWidget {
    Q_OBJECT

public:
    GlassPlate(double radius, bool clear, QWidget* parent = nullptr);
    double radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
    bool clear_;
};

// Lets a press anywhere on a widget drag its whole window: by the window manager where it
// answers, by hand otherwise.
class WindowDrag : public QObject {
    Q_OBJECT

public:
    explicit WindowDrag(QWidget* handle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* handle_;
    QPoint grab_;
    bool byHand_ = false;
};

// Whether `area` reaches into one of the rounded corners of `plate` (squares of side `radius`, grown
// by a pixel for antialiasing): only such repaints need the plate's rounded outline.
bool touchesCorners(const QRect& area, const QRect& plate, double radius);
// The straight parts of a plate's one-pixel outline within `area`, which touches no corner: what the
// rounded outline draws there, without stroking the whole shape.
void fillStraightOutline(QPainter& painter, const QRect& area, const QRect& plate, const QColor& colour);

// The plate behind the bar; a press on it drags the bar's window.
class BarGlass : public QWidget {
    Q_OBJECT

public:
    BarGlass(double radius, bool opaque = false, QWidget* parent = nullptr);
    void setOpaque(bool opaque);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
    bool opaque_;
};

// A strip that draws nothing and drags its window.
class BarHandle : public QWidget {
    Q_OBJECT

public:
    explicit BarHandle(QWidget* parent = nullptr);
};

// Tells `report` whether the glass under `host` renders dark: once when the host is first
// shown (or at once when it is already visible), and again whenever its scheme changes.
void reportsGlass(QWidget& host, std::function<void(bool dark)> report);

}  // namespace orvane
