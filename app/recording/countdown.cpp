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
    state_.observe([this](int) { numberChanged(); });
}

CountdownDisc::~CountdownDisc() = default;

void CountdownDisc::numberChanged() {
    const double now = clock_.mediaTime();
    const bool still = reduceMotion_ && reduceMotion_();
    // The old number gives way to the new one; `previousN_` is the old one until this ends.
    numberFade_ = Fade{0, 1, now, 0.3, TimingCurve::easeOut()};
    if (!still) {
        Keyframes bump;
        bump.values = {1.0, 1.08, 1.0};
        bump.keyTimes = {0, 0.08 / 0.3, 1};
        bump.curves = {TimingCurve::easeOut(), TimingCurve::easeInOut()};
        bump.duration = 0.3;
        bump.begin = now;
        bump_ = bump;
    }
    keepTicking();
    update();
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

double CountdownDisc::numberScale() const { return bump_ ? bump_->valueAt(clock_.mediaTime()) : 1; }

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
    done(numberFade_);
    done(bump_);
    done(rim_);
    if (!numberFade_) previousN_ = state_.n();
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
    number.setPixelSize(132);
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

    const auto drawNumber = [&](int n, double opacity) {
        if (opacity <= 0) return;
        p.save();
        p.setOpacity(opacity);
        const double s = numberScale();
        p.translate(numberBox.center());
        p.scale(s, s);
        p.translate(-numberBox.center());
        p.setFont(number);
        p.setPen(Qt::white);
        // Tabular digits keep the number from shifting as it counts.
        const QString text = QString::number(n);
        p.drawText(numberBox, Qt::AlignCenter, text);
        p.restore();
    };
    const double q = numberFade_ ? numberFade_->valueAt(clock_.mediaTime()) : 1;
    if (q < 1) drawNumber(previousN_, 1 - q);
    drawNumber(state_.n(), q);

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
