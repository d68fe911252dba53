/*
 * Paints key caps, ghost windows and a tinted glass capsule, and builds a path with a hole. The
 * ghosts start from one fixed layout in unit coordinates: setAlive gives each an animated target
 * and kicks the ticker, and every paint asks placed for the rectangle, opacity and scale at the
 * current time. The layout and the animated values share their indices, so the two must keep the
 * same length and order. The capsule forces a scheme on itself, which its content finds through
 * the parent chain.
 */
#include "app/ui/kit/decorations.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/kit_paint.h"

namespace orvane {

KeyCap::KeyCap(const QString& key, QWidget* parent) : QWidget(parent), key_(key) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setAccessible(*this, key, QAccessible::StaticText);
}

QSize KeyCap::sizeHint() const {
    // Measured in the font paintEvent draws with, plus 5 on either side and at least 22: a text 30
    // wide gives 40, one 8 wide gives 22.
    const double w = std::max(22.0, textWidth(kitFont(11, KitWeight::semibold), key_) + 10);
    return QSize(static_cast<int>(std::ceil(w)), 18);
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme s = schemeOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::keyCap(s));
    p.drawPath(roundedPath(rect(), 5));
    p.setFont(kitFont(11, KitWeight::semibold));
    p.setPen(Chrome::ink(s));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, key_);
}

QPainterPath holePath(const QRectF& bounds, const QRectF& hole) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(bounds);
    // A point in the hole lies in both rectangles, so the odd-even rule leaves it out. The hole
    // has to stay within the bounds, since a part beyond them would be filled.
    if (!hole.isEmpty()) path.addRect(hole);
    return path;
}

const std::vector<QRectF>& ghostLayout() {
    static const std::vector<QRectF> layout = [] {
        // The fixed seed gives the same scatter on every run; the unsigned multiplication below is
        // meant to wrap at 64 bits.
        std::uint64_t s = 0x9E3779B97F4A7C15ull;
        auto draw = [&s] {
            s = s * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
            // The top 31 bits over 2^31 give a value from 0 up to, but not including, 1.
            return static_cast<double>(s >> 33) / 2147483648.0;
        };
        const QRectF centre(0.36, 0.38, 0.28, 0.24);
        std::vector<QRectF> out;
        for (int i = 0; i < 40; ++i) {
            // All four numbers are drawn before a candidate can be rejected, so a rejection does
            // not shift the numbers later candidates get. Changing the order of the draws moves
            // the ghosts.
            const double u1 = draw(), u2 = draw(), u3 = draw(), u4 = draw();
            const double angle = u1 * 2 * std::numbers::pi;
            const double radius = u2 * 0.3 + 0.08;
            const double w = u3 * 0.13 + 0.07;
            double x = std::cos(angle) * radius * 1.25 + 0.5 - w / 2;
            // Odd candidates are mirrored left to right: x 0.1 with width 0.1 becomes 0.8.
            if (i % 2 == 1) x = 1 - x - w;
            const double h = w * (u4 * 0.9 + 0.7);
            const double y = std::sin(angle) * radius * 0.8 + 0.48 - h / 2;
            const QRectF candidate(x, y, w, h);
            if (candidate.intersects(centre)) continue;
            if (out.size() < 20) out.push_back(candidate);
        }
        return out;
    }();
    return layout;
}

double ghostDelay(const QRectF& unit, int index, bool fromLeft, bool appearing) {
    const double middle = unit.center().x();
    const double m = fromLeft ? middle : 1 - middle;
    // Entering from the left, a ghost centred at 0.2 with index 4 waits 0.03 + 0.09 = 0.12; on
    // leaving, 0.4 of that, 0.048. The index term keeps neighbours from moving in step.
    const double d = (index % 3) * 0.03 + 0.45 * m;
    return appearing ? d : 0.4 * d;
}

void paintGhost(QPainter& p, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedPath(r, 18);
    paintShadow(p, shape, QColor::fromRgbF(0, 0, 0, 0.3), 18, {0, 8});
    paintPlate(p, r, 18, PlateKind::clear);
    const QColor dots[] = {QColor::fromRgbF(1.0, 0.37, 0.34), QColor::fromRgbF(1.0, 0.74, 0.18),
                           QColor::fromRgbF(0.16, 0.78, 0.25)};
    p.setPen(Qt::NoPen);
    double x = r.left() + 12;
    for (const QColor& c : dots) {
        p.setBrush(withOpacity(c, 0.9));
        p.drawEllipse(QRectF(x, r.top() + 11, 9, 9));
        x += 9 + 6;
    }
    QLinearGradient edge(r.topLeft(), r.bottomLeft());
    edge.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.65));
    edge.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.08));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(edge), 1));
    // Inset by half the pen's width so the outline stays inside the rectangle; the radius shrinks
    // by the same half.
    p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), 17.5));
    p.restore();
}

GhostWindows::GhostWindows(QSizeF size, QWidget* parent)
    : QWidget(parent),
      size_(size),
      shown_(ghostLayout().size()),
      ticker_(new MotionTicker(this, [this](double t) {
          for (const AnimatedValue& v : shown_) {
              if (v.moving(t)) return true;
          }
          return false;
      })) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(size.toSize());
}

void GhostWindows::setAlive(bool alive, bool fromLeft, double now) {
    // A repeated call with the same state must not restart the animations.
    if (alive == alive_) return;
    alive_ = alive;
    const bool reduce = ReducedMotion::isOn();
    const auto& layout = ghostLayout();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (reduce) {
            shown_[i].set(alive ? 1 : 0, now, Ease{0.25, Ease::Curve::easeInOut});
        } else {
            shown_[i].setLater(alive ? 1 : 0, now,
                               ghostDelay(layout[i], static_cast<int>(i), fromLeft, alive),
                               Spring{0.45, 0.72});
        }
    }
    ticker_->kick();
}

GhostWindows::Placed GhostWindows::placed(int index, double now) const {
    const QRectF& u = ghostLayout()[index];
    const QRectF r(u.x() * size_.width(), u.y() * size_.height(), u.width() * size_.width(),
                   u.height() * size_.height());
    const double share = shown_[index].value(now);
    if (ReducedMotion::isOn()) return {r, std::clamp(share, 0.0, 1.0), 1};
    // At share 0 a ghost sits 18 lower at scale 0.86, at share 1 exactly in place. Only the
    // opacity is clamped: a share of 1.05 lifts it 0.9 above its place at scale 1.007.
    const double lift = 18 * (1 - share);
    const double scale = 0.86 + 0.14 * share;
    return {r.translated(0, lift), std::clamp(share, 0.0, 1.0), scale};
}

void GhostWindows::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double t = motionNow();
    for (int i = 0; i < static_cast<int>(shown_.size()); ++i) {
        const Placed g = placed(i, t);
        if (g.opacity <= 0.001) continue;
        p.save();
        p.setOpacity(g.opacity);
        // The scaling changes the painter's transform, so each ghost is wrapped in save and
        // restore to keep it from adding up.
        scaleAbout(p, g.rect, g.scale);
        paintGhost(p, g.rect);
        p.restore();
    }
}

std::optional<Scheme> plateScheme(double dark, GlassLook look) {
    if (dark <= 0 && look == GlassLook::system) return std::nullopt;
    return Scheme::dark;
}

GlassCapsule::GlassCapsule(QWidget* content, double dark, QWidget* parent) : QWidget(parent), dark_(dark) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the capsule, which is how it comes under the scheme
    // forced below.
    if (content) row->addWidget(content);
    if (auto s = plateScheme(dark)) forceScheme(*this, *s);
}

void GlassCapsule::setDark(double dark) {
    dark_ = dark;
    if (auto s = plateScheme(dark)) forceScheme(*this, *s);
    update();
}

void GlassCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    paintPlate(p, r, r.height() / 2, PlateKind::card);
    p.setPen(Qt::NoPen);
    // The stored tint may lie outside 0 to 1, so it is clamped here, where a valid opacity is
    // needed.
    p.setBrush(QColor::fromRgbF(0, 0, 0, std::clamp(dark_, 0.0, 1.0)));
    p.drawPath(capsulePath(r));
}

}  // namespace orvane
