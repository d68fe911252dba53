#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/plate_button.h"
#include "app/ui/tour/onboarding_state.h"

namespace orvane::tour {

// The platform's standard green and orange on dark surfaces.
QColor green();
QColor orange();

// A tour control that runs one action when pressed. Return is left to the window: the page's
// main button answers it wherever the focus is.
class TourControl : public KitControl {
    Q_OBJECT
public:
    TourControl(std::function<void()> action, QWidget* parent)
        : KitControl(parent), action_(std::move(action)) {}

protected:
    void stateChanged() override { update(); }
    void activate() override;
    void keyPressEvent(QKeyEvent*) override;

private:
    std::function<void()> action_;
};

// The tour's button: a white capsule with black text for a page's main button, a faint one
// otherwise; `small` for the permission block.
class CapsuleButton : public TourControl {
    Q_OBJECT
public:
    CapsuleButton(const QString& title, bool primary, bool small, std::function<void()> action,
                  QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& title() const { return title_; }
    bool primary() const { return primary_; }
    // What the button does; the same as a click.
    void press() { activate(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    bool primary_;
    bool small_;
};

// "Закрыть": a plain text button.
class PlainButton : public TourControl {
    Q_OBJECT
public:
    PlainButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
};

// One look's chip, full size on the look page or compact over the picture.
class LookChip : public TourControl {
    Q_OBJECT
public:
    LookChip(OnboardingState::Look look, bool compact, bool selected, std::function<void()> action,
             QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const OnboardingState::Look& look() const { return look_; }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    OnboardingState::Look look_;
    bool compact_;
    bool selected_;
};

// Five capsules, the current step's wide and bright.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit StepIndicator(int position, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18 + 4 * 6 + 4 * 6, 6}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int position_;
};

// The camera housing hanging from the window's top edge, with its light.
class CameraNotch : public QWidget {
    Q_OBJECT
public:
    explicit CameraNotch(QWidget* parent = nullptr);
    void setLit(bool lit);
    bool lit() const { return lit_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool lit_ = false;
    AnimatedValue glow_;
    MotionTicker* ticker_;
};

// The three keys of the pause hot key; their fill follows the lesson's pause, their border its
// first press.
class Keycaps : public QWidget {
    Q_OBJECT
public:
    Keycaps(bool paused, bool tried, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    static QStringList keys();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool paused_;
    bool tried_;
};

// A text that wraps at `maxWidth` and keeps its full height.
QWidget* tourText(const QString& text, double points, KitWeight weight, const QColor& colour, int maxWidth,
                  QWidget* parent = nullptr, double lineSpacing = 0);

// A symbol in a `box`-wide cell beside a text, aligned on the first line.
QWidget* symbolRow(const QString& symbol, double symbolPoints, int box, QWidget* text,
                   const QColor& symbolColour, int spacing, QWidget* parent = nullptr);

}  // namespace orvane::tour
