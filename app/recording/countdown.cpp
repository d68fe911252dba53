#include "app/recording/countdown.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

namespace orvane {

namespace {

// The two curves of a beat: a quick rise and a slow fall.
constexpr TimingCurve kRise{0.2, 0, 0, 1};
constexpr TimingCurve kFall{0.25, 0.1, 0.25, 1};

// The number changes on a spring of response 0.3 s and damping fraction 0.8.
constexpr Spring kChange{0.3, 0.8};
// Where the spring of a change counts as settled.
constexpr double kRestDistance = 0.0005;
constexpr double kRestSpeed = 0.005;
// How far the numbers roll while one gives way to the next, as a share of the number's size.
constexpr double kRoll = 0.4;
constexpr int kNumberSize = 132;

// The bump on each change: spring keyframes to 1.08 for 0.08 s and back to 1 for 0.22 s, both
// on a spring of 0.5 s without bounce (critically damped).
struct SpringKeyframe {
    double to;
    double duration;
};
constexpr Spring kBumpSpring{0.5, 1.0};
constexpr SpringKeyframe kBump[] = {{1.08, 0.08}, {1.0, 0.22}};
constexpr double kBumpLength = kBump[0].duration + kBump[1].duration;

// The scale `t` seconds into the bump. Each keyframe springs toward its value from the value
// and speed the one before left; past the last one the scale rests on its value.
double bumpAt(double t) {
    double x = 1, v = 0;
    if (t <= 0) return x;
    for (const SpringKeyframe& k : kBump) {
        const SpringState s = springAt(kBumpSpring, x - k.to, v, std::min(t, k.duration));
        x = k.to + s.x;
        v = s.v;
        if (t <= k.duration) return x;
        t -= k.duration;
    }
    return kBump[std::size(kBump) - 1].to;
}

}  // namespace

void CountdownState::setN(int n) {
    if (n == n_) return;
    n_ = n;
    for (const auto& observer : observers_) observer(n);
}

CountdownDisc::CountdownDisc(const Clock& clock, std::function<bool()> reduceMotion)
    : clock_(clock), reduceMotion_(std::move(reduceMotion)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(kSide, kSide);
    timer_ = new QTimer(this);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!tick()) timer_->stop();
    });
    state_.observe([this](int n) { numberChanged(n); });
}

CountdownDisc::~CountdownDisc() = default;

void CountdownDisc::numberChanged(int n) {
    const double now = clock_.mediaTime();
    // The number on screen gives way to the new one; a change in the middle of another starts
    // from the one that was arriving.
    previousN_ = shownN_;
    shownN_ = n;
    changedAt_ = now;
    bumps_ = !(reduceMotion_ && reduceMotion_());
    keepTicking();
    update();
}

bool CountdownDisc::numberChanging() const {
    if (!changedAt_) return false;
    const SpringState s = springAt(kChange, -1, 0, clock_.mediaTime() - *changedAt_);
    return std::abs(s.x) > kRestDistance || std::abs(s.v) > kRestSpeed;
}

double CountdownDisc::numberChange() const {
    return numberChanging() ? 1 + springAt(kChange, -1, 0, clock_.mediaTime() - *changedAt_).x : 1;
}

void CountdownDisc::pulseRim(bool last) {
    Keyframes rim;
    if (!last) {
        rim.values = {0, 1, 0};
        rim.keyTimes = {0, 0.133, 1};
        rim.curves = {kRise, kFall};
        rim.duration = 0.6;
    } else {
        rim.values = {0, 1, 0.12, 1, 0};
        rim.keyTimes = {0, 0.08, 0.24, 0.347, 1};
        rim.curves = {kRise, kFall, kRise, kFall};
        rim.duration = 0.75;
    }
    rim.begin = clock_.mediaTime();
    rim_ = rim;
    keepTicking();
    update();
}

double CountdownDisc::rimOpacity() const { return rim_ ? rim_->valueAt(clock_.mediaTime()) : 0; }

bool CountdownDisc::bumping() const {
    return bumps_ && changedAt_ && clock_.mediaTime() - *changedAt_ < kBumpLength;
}

double CountdownDisc::numberScale() const { return bumping() ? bumpAt(clock_.mediaTime() - *changedAt_) : 1; }

double CountdownDisc::alpha() const { return fade_ ? fade_->valueAt(clock_.mediaTime()) : alpha_; }

void CountdownDisc::setAlpha(double v) {
    fade_.reset();
    fadeThen_ = nullptr;
    alpha_ = v;
    setWindowOpacity(v);
}

void CountdownDisc::fade(double to, double seconds, TimingCurve curve, std::function<void()> then) {
    fade_ = Fade{alpha(), to, clock_.mediaTime(), seconds, curve};
    alpha_ = to;
    fadeThen_ = std::move(then);
    keepTicking();
}

bool CountdownDisc::tick() {
    const double now = clock_.mediaTime();
    bool moving = false;
    if (fade_) {
        if (fade_->finished(now)) {
            fade_.reset();
            setWindowOpacity(alpha_);
            auto then = std::move(fadeThen_);
            fadeThen_ = nullptr;
            if (then) then();
        } else {
            setWindowOpacity(alpha());
            moving = true;
        }
    }
    const auto done = [&](auto& animation) {
        if (animation && animation->finished(now)) animation.reset();
        if (animation) moving = true;
    };
    done(rim_);
    if (numberChanging() || bumping()) moving = true;
    update();
    return moving;
}

void CountdownDisc::keepTicking() {
    if (!timer_->isActive()) timer_->start();
}

void CountdownDisc::paintInto(QPainter& p) const {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRectF(0, 0, kSide, kSide), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF disc(0, 0, kSide, kSide);
    const QRectF edge = disc.adjusted(0.5, 0.5, -0.5, -0.5);
    // The plate: a dark blur stand-in, then the tint with its faint border.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 34, 200));
    p.drawRoundedRect(disc, kRadius, kRadius);
    p.setBrush(QColor(0, 0, 0, int(std::lround(0.45 * 255))));
    p.setPen(QPen(QColor(255, 255, 255, int(std::lround(0.25 * 255))), 1));
    p.drawRoundedRect(edge, kRadius, kRadius);
    const double rim = rimOpacity();
    if (rim > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, int(std::lround(0.6 * 255 * std::min(1.0, rim)))), 1));
        p.drawRoundedRect(edge, kRadius, kRadius);
    }

    QFont number;
    number.setPixelSize(kNumberSize);
    number.setBold(true);
    number.setStyleHint(QFont::SansSerif);
    QFont hint;
    hint.setPixelSize(15);
    hint.setWeight(QFont::Medium);
    const QFontMetricsF nm(number), hm(hint);
    const double stack = nm.height() + hm.height();
    const double top = (kSide - stack) / 2;
    const QRectF numberBox(0, top, kSide, nm.height());
    const QRectF hintBox(0, top + nm.height(), kSide, hm.height());

    // The old number rolls down and out while the new one comes down from above, as a count
    // down does; with less motion they only cross-fade.
    const bool rolls = !(reduceMotion_ && reduceMotion_());
    const auto drawNumber = [&](int n, double opacity, double roll) {
        if (opacity <= 0) return;
        p.save();
        // A rolling number stays above the hint.
        p.setClipRect(numberBox);
        p.setOpacity(std::min(1.0, opacity));
        const double s = numberScale();
        p.translate(numberBox.center());
        p.scale(s, s);
        p.translate(-numberBox.center());
        if (rolls) p.translate(0, roll * kRoll * kNumberSize);
        p.setFont(number);
        p.setPen(Qt::white);
        // Tabular digits keep the number from shifting as it counts.
        const QString text = QString::number(n);
        p.drawText(numberBox, Qt::AlignCenter, text);
        p.restore();
    };
    const double q = numberChange();
    // Nothing was shown before the first number.
    if (q < 1 && previousN_ != 0) drawNumber(previousN_, 1 - q, q);
    drawNumber(state_.n(), q, q - 1);

    p.setFont(hint);
    p.setPen(QColor(255, 255, 255, int(std::lround(0.6 * 255))));
    p.drawText(hintBox, Qt::AlignCenter, QString::fromUtf8("Esc — отмена"));
}

QImage CountdownDisc::picture(double scale) const {
    QImage out(int(std::lround(kSide * scale)), int(std::lround(kSide * scale)), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.scale(scale, scale);
    paintInto(p);
    return out;
}

void CountdownDisc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintInto(p);
}

}  // namespace orvane
