#pragma once

#include <QColor>
#include <optional>
#include <utility>
#include <vector>

#include "app/ui/kit/binding.h"
#include "app/ui/kit/plate_button.h"

namespace orvane {

// The value a fill slider takes from the pointer at `x` on a control `width` wide: x / width
// clamped to 0...1, or x itself clamped when the control is no wider than 1.
double sliderValue(double x, double width);

// A capsule filled from the left to the value, with an optional symbol at its left end.
class CapsuleSlider : public KitControl {
    Q_OBJECT

public:
    CapsuleSlider(Binding<double> value, const QString& icon, double height, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {160, static_cast<int>(height_)}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    void follow(double x);

    Binding<double> value_;
    QString icon_;
    double height_;
};

// The maths of a colour track `width` wide and `height` high.
struct TrackMaths {
    // How far the knob's centre travels: width − height, or 1 when that is 1 or less.
    static double travel(double width, double height);
    // The value under the pointer at `x`.
    static double valueAt(double x, double width, double height);
    // `v` pulled onto the nearest snap point (the first listed on a tie) within `range`;
    // `tick` when the knob lands on a snap point it was not already at.
    struct Snapped {
        double value;
        bool tick;
    };
    static Snapped snap(double v, double current, const std::vector<double>& snaps, double range);
    // One step of assistive adjustment, kept in 0...1.
    static double adjust(double value, double step, bool up);
};

// A gradient track with a round knob: shaded stretches, snap points with a haptic tick, and
// a spoken value for screen readers (arrow keys adjust it by `step`).
class ColourTrack : public KitControl {
    Q_OBJECT

public:
    struct Options {
        std::vector<QColor> colours;
        QColor knob;
        std::vector<std::pair<double, double>> shaded;
        std::vector<double> snaps;
        double snapRange = 0;
        QString spoken;
        double step = 0.05;
        double height = 22;
    };
    ColourTrack(Binding<double> value, Options options, QWidget* parent = nullptr);
    // The host's new knob colour and spoken text after a change.
    void setKnob(const QColor& knob, const QString& spoken);
    QSize sizeHint() const override { return {200, static_cast<int>(options_.height)}; }
    bool held() const { return held_; }
    // One assistive step up or down, without snapping or animation.
    Q_INVOKABLE void adjust(bool up);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void drag(double x, bool moved);
    void setHeld(bool held);

    Binding<double> value_;
    Options options_;
    bool held_ = false;
    double pressX_ = 0;
    AnimatedValue shown_;
    AnimatedValue grow_{1};
};

}  // namespace orvane
