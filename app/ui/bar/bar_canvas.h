#pragma once

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/bar/bar_state.h"

class QWindow;

namespace orvane {

// The content of the control bar's panel. It carries the bar's layout (filling it exactly, so
// its coordinates are those of the space "bar"), feeds the pointer over the bar into the
// state, keeps clicks outside the bar away from the bar, and steps the hover glow once a
// frame while it moves, and not at all while it rests. Main thread only.
class BarCanvas : public QWidget {
    Q_OBJECT

public:
    explicit BarCanvas(ControlBarState& state, QWidget* parent = nullptr);
    ~BarCanvas() override;

    ControlBarState& bar() const { return bar_; }

    // Puts the layout into the canvas, pinned to its four edges.
    void setHosting(QWidget* hosting);
    QWidget* hosting() const { return hosting_; }

    // The deepest widget of the canvas under `point` (canvas coordinates) when the point lies
    // within the bar's frame grown by 1 point; null in the transparent margins.
    QWidget* hitTest(QPointF point) const;
    // The pixels of the canvas that take clicks: the bar's frame grown by 1 point, rounded
    // outwards. Empty before the layout reported the bar.
    static QRect inputRect(const QRectF& barFrame);

    // The clock: on while the glow moves.
    bool clockRunning() const { return clock_.isActive(); }
    // One tick of the clock at media time `t` (seconds); the timer calls it, tests may too.
    void tick(double t);
    // The step handed to the springs: 1/60 s on the first tick after a start, else the time
    // since the previous tick, never more than 1/30 s.
    static double tickStep(std::optional<double> lastStep, double t);
    // Replaces the clock's time source (tests).
    void setTimeSource(std::function<double()> now) { now_ = std::move(now); }

protected:
    bool event(QEvent* event) override;
    // The panel's shadow around the bar, where the window shows its margins.
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void animate();
    // The canvas entered a window: watch its pointer and restart the clock when something shows.
    void windowChanged();
    // A pointer move at `point` in canvas coordinates.
    void moved(QPointF point);
    void exited();

    ControlBarState& bar_;
    QPointer<QWidget> hosting_;
    QPointer<QWindow> watched_;
    QTimer clock_;
    std::optional<double> lastStep_;
    std::function<double()> now_;
};

}  // namespace orvane
