#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/light/keyframes.h"
#include "core/base/spring.h"
#include "platform/clock/clock.h"

class QTimer;

namespace orvane {

// The number the countdown disc shows; tells its observers only of real changes.
class CountdownState {
public:
    int n() const { return n_; }
    void setN(int n);
    void observe(std::function<void(int)> observer) { observers_.push_back(std::move(observer)); }

private:
    int n_ = 0;
    std::vector<std::function<void(int)>> observers_;
};

// The countdown disc: a 220-point rounded square of dark plate with a large number, the hint
// "Esc — отмена" under it and a rim that lights up on every beat. A transparent, click-through
// window of its own; fades in when shown and out when hidden. Main thread only.
class CountdownDisc : public QWidget {
public:
    static constexpr int kSide = 220;
    static constexpr double kRadius = 44;

    CountdownDisc(const Clock& clock, std::function<bool()> reduceMotion);
    ~CountdownDisc() override;

    CountdownState& state() { return state_; }

    // One beat of the rim; the last pulses twice.
    void pulseRim(bool last);
    double rimOpacity() const;
    // The number's scale about its centre: on every change a bump to 1.08 and back, two spring
    // keyframes of 0.08 s and 0.22 s, then 1 again.
    double numberScale() const;
    // How far the change to the current number has gone, driven by a spring: 0 when it began,
    // about 1 from then on (a spring may pass its mark a little), exactly 1 once settled.
    double numberChange() const;
    // The number the change leaves; the current one when no change runs.
    int leavingNumber() const { return numberChanging() ? previousN_ : state_.n(); }

    // The window's alpha at the clock's time and the value a running fade goes to.
    double alpha() const;
    double alphaTarget() const { return fade_ ? fade_->to : alpha_; }
    void setAlpha(double v);
    void fade(double to, double seconds, TimingCurve curve, std::function<void()> then);

    // Ends the animations that are over; true while any still runs.
    bool tick();
    // The disc as it shows at the clock's time, over transparency, at `scale` pixels a point.
    QImage picture(double scale = 1) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintInto(QPainter& painter) const;
    void numberChanged(int n);
    bool numberChanging() const;
    bool bumping() const;
    void keepTicking();

    const Clock& clock_;
    std::function<bool()> reduceMotion_;
    CountdownState state_;
    int previousN_ = 0;
    int shownN_ = 0;
    // When the number last changed; none before the first change.
    std::optional<double> changedAt_;
    bool bumps_ = false;
    std::optional<Keyframes> rim_;
    double alpha_ = 1;
    std::optional<Fade> fade_;
    std::function<void()> fadeThen_;
    QTimer* timer_ = nullptr;
};

}  // namespace orvane
