/*
 * Draws a capsule of segments, measures them, and turns clicks into writes of the bound index. All
 * geometry comes from `segmentWidths`: the fixed size, the hit test, the plate and the painting
 * build on it, so they agree. `placePlate` compares the binding with the index the plate last went
 * to and moves it only on a difference; both `refresh` and painting call it. The accessible texts
 * change only in `refresh`, so a host that changes the value itself should call that.
 */
#include "app/ui/kit/segment.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>
#include <numeric>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"

namespace orvane {

namespace {
// Side of the drawn symbol. `iconWidth` may reserve a different width for it, and the symbol is
// then centred in that.
constexpr double kIcon = 13;
}

CapsuleSegment::CapsuleSegment(std::vector<SegmentOption> options, Binding<int> selection, Metrics metrics,
                               QWidget* parent)
    : KitControl(parent), options_(std::move(options)), selection_(std::move(selection)), metrics_(metrics) {
    track(plateX_);
    track(plateW_);
    track(plateShown_);
    // The size is fixed once, from the options and metrics given here, neither of which changes
    // later.
    setFixedSize(sizeHint());
    setAccessible(*this, {}, QAccessible::PageTabList);
    // `plateAt_` starts at -2, which is neither an index nor the -1 for no choice, so this first
    // call places the plate, and without a glide.
    refresh();
}

// With a title 40.3 wide and an icon, a segment needs 20 + 13 + 5 + 41 = 79; a `minWidth` of 80
// raises that to 80. The 5 is added only between an icon and a title.
std::vector<double> CapsuleSegment::segmentWidths() const {
    std::vector<double> out;
    const QFont bold = kitFont(12.5, KitWeight::semibold);
    for (const SegmentOption& o : options_) {
        double w = 20;
        if (!o.icon.isEmpty()) w += metrics_.iconWidth.value_or(kIcon);
        if (!o.icon.isEmpty() && !o.title.isEmpty()) w += 5;
        if (!o.title.isEmpty()) w += std::ceil(textWidth(bold, o.title));
        out.push_back(std::max(w, metrics_.minWidth));
    }
    return out;
}

QSize CapsuleSegment::sizeHint() const {
    const auto widths = segmentWidths();
    // The 4 is the capsule's edge of 2 on either side of the segments.
    const double w = std::accumulate(widths.begin(), widths.end(), 0.0) + 4;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(metrics_.height + 4)));
}

// `i` must be a valid index, as it is not checked here. The first segment starts at 2, inside the
// capsule's edge.
QRectF CapsuleSegment::segmentRect(int i) const {
    const auto widths = segmentWidths();
    double x = 2;
    for (int k = 0; k < i; ++k) x += widths[k];
    return QRectF(x, 2, widths[i], metrics_.height);
}

int CapsuleSegment::segmentAt(double x) const {
    for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
        const QRectF r = segmentRect(i);
        // The right edge is excluded, so an x on the border of two segments belongs to the right
        // one alone. The capsule's own edge of 2 belongs to none.
        if (x >= r.left() && x < r.right()) return i;
    }
    return -1;
}

void CapsuleSegment::refresh() {
    const int sel = selection_();
    const bool valid = sel >= 0 && sel < static_cast<int>(options_.size());
    setAccessibleName(valid ? options_[sel].title : QString());
    setAccessibleValue(*this, valid ? options_[sel].title : QString());
    placePlate(true);
    update();
}

void CapsuleSegment::placePlate(bool animated) {
    const int sel = selection_();
    // Painting calls this each time, so an unchanged selection must return here or a running glide
    // would be restarted.
    if (sel == plateAt_) return;
    const bool valid = sel >= 0 && sel < static_cast<int>(options_.size());
    const bool wasShown = plateAt_ >= 0;
    plateAt_ = sel;
    if (!valid) {
        // Only the visibility drops to 0; place and width stay as they were, and the next valid
        // choice sets them.
        animate(plateShown_, 0, std::nullopt);
        return;
    }
    const QRectF r = segmentRect(sel);
    // A plate that was not there appears where it belongs; one that was glides over.
    const Motion m = animated && wasShown ? Motion(Chrome::spring) : std::nullopt;
    animate(plateX_, r.left(), m);
    animate(plateW_, r.width(), m);
    animate(plateShown_, 1, std::nullopt);
}

// Remembers where the press began, for the comparison on release.
void CapsuleSegment::mousePressEvent(QMouseEvent* e) {
    pressedSegment_ = segmentAt(e->position().x());
    KitControl::mousePressEvent(e);
}

void CapsuleSegment::mouseReleaseEvent(QMouseEvent* e) {
    const int at = segmentAt(e->position().x());
    KitControl::mouseReleaseEvent(e);
    // A click counts only if press and release fall on the same segment, so sliding off it
    // cancels. The test for `at >= 0` is needed because -1 would equal -1 when both miss.
    if (at >= 0 && at == pressedSegment_) {
        selection_(at);
        refresh();
    }
    // Cleared in either case, so an old press cannot match a later release.
    pressedSegment_ = -1;
}

bool CapsuleSegment::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int at = segmentAt(help->pos().x());
        if (at >= 0) {
            const SegmentOption& o = options_[at];
            QToolTip::showText(help->globalPos(), o.help.isEmpty() ? o.title : o.help, this);
        } else {
            QToolTip::hideText();
        }
        // The event is handled here in both cases, so the base class does not show a tip of its
        // own.
        return true;
    }
    return KitControl::event(e);
}

void CapsuleSegment::paintEvent(QPaintEvent*) {
    // Catches a selection that the host changed without calling `refresh`.
    placePlate(isVisible());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme s = scheme();
    const double t = now();
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(s, 0.07));
    p.drawPath(capsulePath(QRectF(rect())));
    const double shown = plateShown_.value(t);
    if (shown > 0) {
        const QRectF plate(plateX_.value(t), 2, plateW_.value(t), metrics_.height);
        paintShadow(p, capsulePath(plate), withOpacity(Chrome::selectedShadow(s), shown), 2, {0, 1});
        p.setBrush(withOpacity(Chrome::selected(s), shown));
        p.drawPath(capsulePath(plate));
    }
    const int sel = selection_();
    for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
        const SegmentOption& o = options_[i];
        const bool chosen = i == sel;
        const QColor colour = chosen ? Chrome::ink(s) : Chrome::dim(s, 0.62);
        const QRectF r = segmentRect(i);
        const QFont bold = kitFont(12.5, KitWeight::semibold);
        // Must add up the same parts as `segmentWidths`. In the segment 80 wide with 13 + 5 + 41 =
        // 59 of content, drawing starts 10.5 from its left edge.
        double content = 0;
        const double iconW = o.icon.isEmpty() ? 0 : metrics_.iconWidth.value_or(kIcon);
        if (!o.icon.isEmpty()) content += iconW;
        if (!o.icon.isEmpty() && !o.title.isEmpty()) content += 5;
        const double titleW = o.title.isEmpty() ? 0 : std::ceil(textWidth(bold, o.title));
        content += titleW;
        double x = r.center().x() - content / 2;
        if (!o.icon.isEmpty()) {
            Symbols::paint(p, QRectF(x + (iconW - kIcon) / 2, r.center().y() - kIcon / 2, kIcon, kIcon),
                           o.icon, colour, Symbols::Weight::medium);
            x += iconW + 5;
        }
        if (!o.title.isEmpty()) {
            p.setFont(chosen ? bold : kitFont(12.5, KitWeight::medium));
            p.setPen(colour);
            // The box has the semibold width even for the medium font, and the text is centred in
            // it, so the title stays centred on the same spot when it is chosen.
            p.drawText(QRectF(x, r.top(), titleW + 1, r.height()), Qt::AlignCenter | Qt::TextSingleLine,
                       o.title);
        }
    }
}

}  // namespace orvane
