#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app/ui/kit/binding.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/motion.h"

namespace orvane {

// What a plate shows for one state of its button.
struct PlateLook {
    // The raised selected fill (with its shadow) instead of an ink fill.
    bool selectedFill = false;
    // The ink fill's opacity when there is no selected fill.
    double inkOpacity = 0;
    // Label in full ink, else dimmed at 0.62.
    bool fullInk = false;
    double scale = 1;
    bool operator==(const PlateLook&) const = default;
};
PlateLook plateLook(bool on, bool pressed, bool hover, double rest);

// The outline of a plate: a rounded rectangle or, with `capsule`, a capsule.
struct PlateShape {
    double radius = 8;
    bool capsule = false;
    // The plate leaves a point and a half below it for the selected plate's shadow; without,
    // it fills its frame and the shadow is cut off at the frame's foot.
    bool shadowRoom = true;
};

// A painted control that follows the pointer: hover, press, click (also Space and Return when
// focused), with animations stepped only while something moves.
class KitControl : public QWidget {
    Q_OBJECT

public:
    explicit KitControl(QWidget* parent = nullptr);

    bool hovered() const { return hover_; }
    bool pressed() const { return pressed_; }
    Scheme scheme() const { return schemeOf(this); }
    // What a click does, as the keyboard and assistive tools ask for it.
    void press();

signals:
    void clicked();

protected:
    // Called after hover or press changed; retarget animations here.
    virtual void stateChanged() {}
    // Called on a click, before `clicked` is sent.
    virtual void activate() {}

    // Gives `value` a new target and keeps the repaints going while it moves.
    void animate(AnimatedValue& value, double target, const Motion& motion);
    // Registers a value whose motion keeps the repaints going.
    void track(AnimatedValue& value) { animated_.push_back(&value); }
    static double now() { return motionNow(); }

    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void setHover(bool h);
    void setPressed(bool p);

    bool hover_ = false;
    bool pressed_ = false;
    std::vector<AnimatedValue*> animated_;
    MotionTicker* ticker_;
};

// The press look of the bar's record and choose slots and of the take-music sample's start
// button: while pressed the label shrinks to 0.95 about its centre and each of its colours is
// 0.06 darker, both following the press on the spring.
class PressControl : public KitControl {
    Q_OBJECT

public:
    static constexpr double kPressedScale = 0.95;
    static constexpr double kPressedDarkening = 0.06;

    // How far the press look has gone at `now`: 0 at rest, 1 fully pressed.
    double pressAmount(double now) const { return press_.value(now); }
    // The label's scale and a colour of the label as the press leaves them at `now`.
    double pressScale(double now) const;
    QColor pressTint(const QColor& colour, double now) const;

protected:
    explicit PressControl(QWidget* parent = nullptr);
    void stateChanged() override;
    // Scales the painter about the centre of `rect` for the press at `now`.
    void applyPress(QPainter& painter, const QRectF& rect, double now) const;

private:
    AnimatedValue press_{0};
};

// A painted button with the press look; `paint` darkens its colours through the tint it is given.
class PressButton : public PressControl {
    Q_OBJECT

public:
    using Tint = std::function<QColor(const QColor&)>;
    using Paint = std::function<void(QPainter&, const QRectF&, const Tint&)>;
    PressButton(const QString& name, QSize size, Paint paint, std::function<void()> action,
                QWidget* parent = nullptr);
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;

private:
    QSize size_;
    Paint paint_;
    std::function<void()> action_;
};

// A button on a plate that lightens under the pointer, darkens while pressed and turns into
// the raised selected plate while on. Subclasses paint the label.
class PlateButton : public KitControl {
    Q_OBJECT

public:
    PlateButton(PlateShape shape, double rest, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent*) override;
    void stateChanged() override;
    // The label in `rect` in `colour` (full ink or dimmed as the state wants).
    virtual void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) = 0;
    void paintPlate(QPainter& painter, const QRectF& rect);
    QColor labelColour() const;
    // Called with the painter before the plate is drawn, to fade or scale the whole button.
    virtual void preparePaint(QPainter&, const QRectF&) {}

private:
    void retarget(bool animated);

    PlateShape shape_;
    double rest_;
    bool on_ = false;
    AnimatedValue ink_;
    AnimatedValue selected_;
    AnimatedValue full_;
    AnimatedValue scale_{1};
};

// A plain button of the kit: a title that keeps its full width, 26 high.
class CardButton : public PlateButton {
    Q_OBJECT

public:
    // The kit's button looks: the plain one, and the capsule of an empty card's action.
    struct Look {
        double points = 12;
        KitWeight weight = KitWeight::medium;
        double margin = 10;
        double height = 26;
        PlateShape shape{8, false};
        double rest = 0.07;
        static Look capsule() { return {12, KitWeight::semibold, 12, 28, PlateShape{0, true}, 0.2}; }
    };
    CardButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    CardButton(const QString& title, std::function<void()> action, Look look, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) override;
    void activate() override;

private:
    QString title_;
    std::function<void()> action_;
    Look look_;
};

// A plain button: it draws its own look, which pressing leaves as it is.
class PlainButton : public KitControl {
    Q_OBJECT

public:
    using Paint = std::function<void(QPainter&, const QRectF&, Scheme)>;
    // `name` is what a screen reader says for it: the control's label or its tool tip.
    PlainButton(const QString& name, QSize size, Paint paint, std::function<void()> action,
                QWidget* parent = nullptr);
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void activate() override;
    // The scale its look is drawn at, about its centre.
    virtual double drawnScale() { return 1; }

private:
    QSize size_;
    Paint paint_;
    std::function<void()> action_;
};

// A control that draws its own look and only shrinks a little while pressed.
class PressSign : public PlainButton {
    Q_OBJECT

public:
    PressSign(const QString& name, QSize size, Paint paint, std::function<void()> action,
              QWidget* parent = nullptr);

protected:
    void stateChanged() override;
    double drawnScale() override { return scale_.value(now()); }

private:
    AnimatedValue scale_{1};
};

// A drop-down chip: an icon and a short text with a chevron that turns while its card or menu
// is open. The host owns whether it is open.
class BarChip : public PlateButton {
    Q_OBJECT

public:
    BarChip(const QString& icon, const QString& text, const QString& help, Binding<bool> open,
            QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Call when the host changed `open` itself.
    void refresh();

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& colour) override;
    void activate() override;

private:
    QString icon_;
    QString text_;
    Binding<bool> open_;
    AnimatedValue turn_;
};

}  // namespace orvane
