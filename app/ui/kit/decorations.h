#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "app/ui/kit/chrome.h"
#include "app/ui/kit/motion.h"

namespace orvane {

// A key name on a small cap, for the choosers' hints ("Enter", "Esc", "Shift").
class KeyCap : public QWidget {
    Q_OBJECT

public:
    explicit KeyCap(const QString& key, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString key_;
};

// Covers `bounds` except `hole`; fill it with the odd-even rule, for drawing and hit tests.
QPainterPath holePath(const QRectF& bounds, const QRectF& hole);

// The fixed scatter of ghost windows over a display, in unit coordinates (origin top left):
// twenty rectangles clear of the centre, computed once.
const std::vector<QRectF>& ghostLayout();

// When ghost `index` starts moving as its display becomes active (`appearing`) or not: a sweep
// from the side the pointer came from, and leaving faster.
double ghostDelay(const QRectF& unit, int index, bool fromLeft, bool appearing);

// Paints one ghost window filling `rect`: a clear plate with three coloured dots.
void paintGhost(QPainter& painter, const QRectF& rect);

// The ghost windows of a display, rising into place while it is the active one.
class GhostWindows : public QWidget {
    Q_OBJECT

public:
    GhostWindows(QSizeF size, QWidget* parent = nullptr);
    // The display became active (or not), entered from the left or the right.
    void setAlive(bool alive, bool fromLeft, double now);
    bool alive() const { return alive_; }
    // Where ghost `index` is drawn at `now`, and its opacity.
    struct Placed {
        QRectF rect;
        double opacity;
        double scale;
    };
    Placed placed(int index, double now) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSizeF size_;
    bool alive_ = false;
    std::vector<AnimatedValue> shown_;
    MotionTicker* ticker_;
};

// The scheme a capsule with a black tint of `dark` (0...1) puts its content in: none (the
// inherited one) only without tint under the system look; dark otherwise.
std::optional<Scheme> plateScheme(double dark, GlassLook look = currentGlassLook());

// A capsule of glass with a black tint of `dark` under its content; the content gets the
// scheme `plateScheme` gives.
class GlassCapsule : public QWidget {
    Q_OBJECT

public:
    GlassCapsule(QWidget* content, double dark, QWidget* parent = nullptr);
    void setDark(double dark);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double dark_;
};

}  // namespace orvane
