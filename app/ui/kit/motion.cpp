#include "app/ui/kit/motion.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <cmath>
#include <mutex>
#include <numbers>

namespace orvane {

namespace {

constexpr double kRestDistance = 0.0005;
constexpr double kRestSpeed = 0.005;

std::optional<bool>& testAnswer() {
    static std::optional<bool> answer;
    return answer;
}

bool readGnomeSetting() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty()) return false;
    QProcess p;
    p.start(tool, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                   QStringLiteral("enable-animations")});
    if (!p.waitForFinished(1000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        return false;
    }
    return ReducedMotion::fromGnomeSetting(p.readAllStandardOutput().toStdString());
}

}  // namespace

double easeAt(const Ease& ease, double t) {
    if (ease.duration <= 0 || t >= ease.duration) return 1;
    if (t <= 0) return 0;
    const double u = t / ease.duration;
    switch (ease.curve) {
        case Ease::Curve::linear:
            return u;
        case Ease::Curve::easeIn:
            return u * u;
        case Ease::Curve::easeOut:
            return 1 - (1 - u) * (1 - u);
        case Ease::Curve::easeInOut:
            return u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u);
    }
    return 1;
}

void AnimatedValue::set(double target, double now, const Motion& motion) {
    if (target == to_) return;
    if (!motion) {
        reset(target);
        return;
    }
    const double current = value(now);
    velocity0_ = std::holds_alternative<Spring>(*motion) ? velocity(now) : 0;
    from_ = current;
    to_ = target;
    start_ = now;
    motion_ = motion;
}

void AnimatedValue::setLater(double target, double now, double delay, const Motion& motion) {
    if (target == to_) return;
    if (!motion) {
        reset(target);
        return;
    }
    from_ = value(now);
    velocity0_ = 0;
    to_ = target;
    start_ = now + std::max(0.0, delay);
    motion_ = motion;
}

void AnimatedValue::reset(double target) {
    from_ = to_ = target;
    velocity0_ = 0;
    motion_.reset();
}

double AnimatedValue::value(double now) const {
    if (!motion_) return to_;
    const double t = now - start_;
    if (const auto* spring = std::get_if<Spring>(&*motion_)) {
        return to_ + springAt(*spring, from_ - to_, velocity0_, t).x;
    }
    return from_ + (to_ - from_) * easeAt(std::get<Ease>(*motion_), t);
}

double AnimatedValue::velocity(double now) const {
    if (!motion_) return 0;
    if (const auto* spring = std::get_if<Spring>(&*motion_)) {
        return springAt(*spring, from_ - to_, velocity0_, now - start_).v;
    }
    return 0;
}

bool AnimatedValue::moving(double now) const {
    if (!motion_) return false;
    const double t = now - start_;
    if (const auto* spring = std::get_if<Spring>(&*motion_)) {
        const SpringState s = springAt(*spring, from_ - to_, velocity0_, t);
        const double scale = std::max(1.0, std::abs(from_ - to_));
        return std::abs(s.x) > kRestDistance * scale || std::abs(s.v) > kRestSpeed * scale;
    }
    return t < std::get<Ease>(*motion_).duration;
}

bool ReducedMotion::isOn() {
    if (testAnswer()) return *testAnswer();
    static const bool answer = readGnomeSetting();
    return answer;
}

void ReducedMotion::setForTesting(std::optional<bool> on) { testAnswer() = on; }

bool ReducedMotion::fromGnomeSetting(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.remove_suffix(1);
    return output == "false";
}

double motionNow() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1e9;
}

MotionTicker::MotionTicker(QWidget* widget, std::function<bool(double now)> moving,
                           std::function<void(double now)> step)
    : QObject(widget), widget_(widget), moving_(std::move(moving)), step_(std::move(step)) {
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        const double now = motionNow();
        if (step_) step_(now);
        widget_->update();
        if (!moving_(now)) timer_.stop();
    });
}

void MotionTicker::kick() {
    widget_->update();
    if (!timer_.isActive() && moving_(motionNow())) timer_.start();
}

}  // namespace orvane
