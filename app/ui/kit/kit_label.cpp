/*
 * Draws the kit's texts, symbols, card header and divider. Colours are worked out from the scheme
 * at each paint rather than stored, so a repaint is enough to follow a scheme change. In KitLabel
 * the line mode steers size policy, size hints and painting together, and the wrapped height and
 * the wrapped painting share one line breaker so that they agree. ChangingLabel holds the old and
 * the new text and draws both from a single progress value.
 */
#include "app/ui/kit/kit_label.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/symbols.h"

namespace orvane {

namespace {

// Lines of `text` broken to `width`, at most `maxLines` (0: all); the last kept line takes the rest.
QStringList wrapLines(const QString& text, const QFont& font, double width, int maxLines) {
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less, as before the first layout, is raised to 1 so that the breaker
        // still has room to work with.
        line.setLineWidth(std::max(1.0, width));
        // A break leaves the space before it on the line; trimming keeps that from shifting
        // right-aligned or centred text.
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (maxLines > 0 && out.size() > maxLines) {
        // With maxLines 2 and four lines, the first stays and lines two to four are joined and
        // shortened to the width, so the ellipsis shows that text is left out.
        QString rest = out.mid(maxLines - 1).join(QLatin1Char(' '));
        out = out.mid(0, maxLines - 1);
        out << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
    }
    return out;
}

}  // namespace

// Only `ink` reads the tone's opacity and only `fixed` reads its colour; the other kinds take
// theirs from the scheme.
QColor toneColour(const KitLabel::Tone& tone, Scheme scheme) {
    switch (tone.kind) {
        case KitLabel::Tone::Kind::ink:
            return Chrome::inkAt(scheme, tone.opacity);
        case KitLabel::Tone::Kind::sub:
            return Chrome::sub(scheme);
        case KitLabel::Tone::Kind::warning:
            return Chrome::warningOnGlass(scheme);
        case KitLabel::Tone::Kind::fixed:
            return tone.colour;
    }
    return Chrome::ink(scheme);
}

KitLabel::KitLabel(const QString& text, double points, KitWeight weight, Tone tone, Lines lines,
                   QWidget* parent)
    : QWidget(parent), text_(text), font_(kitFont(points, weight)), tone_(tone), lines_(lines) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessible(*this, text_, QAccessible::StaticText);
    applyPolicy();
}

void KitLabel::applyPolicy() {
    // A wrapping text grows to the lines its width needs.
    QSizePolicy policy(lines_ == Lines::one ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                       lines_ == Lines::wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    // Has to agree with hasHeightForWidth(), which gives the same answer from `lines_`; that is
    // why setLines() calls this again.
    policy.setHeightForWidth(lines_ == Lines::wrap);
    setSizePolicy(policy);
}

void KitLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    // The layout must learn of the new width, and the repaint is asked for separately because the
    // size may turn out the same.
    updateGeometry();
    update();
}

void KitLabel::setTone(Tone tone) {
    tone_ = tone;
    update();
}

void KitLabel::setAlignment(Qt::Alignment a) {
    align_ = a;
    update();
}

void KitLabel::setLines(Lines lines) {
    lines_ = lines;
    applyPolicy();
    updateGeometry();
    update();
}

void KitLabel::setMaxLines(int lines) {
    maxLines_ = lines;
    updateGeometry();
}

QColor KitLabel::colour() const { return toneColour(tone_, schemeOf(this)); }

QSize KitLabel::sizeHint() const {
    const double h = std::ceil(lineHeight(font_));
    // Rounded up with a pixel to spare, so a label at its hint is wider than its text: 57.3
    // becomes 59.
    const double w = std::ceil(textWidth(font_, text_)) + 1;
    if (lines_ == Lines::wrap) return QSize(static_cast<int>(w), heightForWidth(static_cast<int>(w)));
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

QSize KitLabel::minimumSizeHint() const {
    if (lines_ == Lines::one) return sizeHint();
    // Shortened and wrapping labels may shrink to 40 pixels, or to their own width when that is
    // less, so short texts are not padded.
    return QSize(std::min(40, sizeHint().width()), static_cast<int>(std::ceil(lineHeight(font_))));
}

int KitLabel::heightForWidth(int width) const {
    if (lines_ != Lines::wrap) return sizeHint().height();
    const auto lines = wrapLines(text_, font_, width, maxLines_);
    // At least one line is counted, so an empty label keeps its row. Three lines at a spacing of
    // 16.5 make 49.5, rounded up to 50 so the last one is not clipped.
    return static_cast<int>(
        std::ceil(std::max<qsizetype>(1, lines.size()) * QFontMetricsF(font_).lineSpacing()));
}

void KitLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    p.setPen(colour());
    const QRectF r = rect();
    switch (lines_) {
        case Lines::one:
            drawTextLine(p, r, align_ | Qt::TextSingleLine, text_);
            break;
        case Lines::oneElided:
        case Lines::oneElidedMiddle:
            // Shortened at paint time against the width actually given; `text_` stays whole, so a
            // wider label shows more again.
            drawTextLine(
                p, r, align_ | Qt::TextSingleLine,
                elidedText(font_, text_, lines_ == Lines::oneElided ? Qt::ElideRight : Qt::ElideMiddle,
                           r.width()));
            break;
        case Lines::wrap: {
            const double step = QFontMetricsF(font_).lineSpacing();
            double y = 0;
            for (const QString& line : wrapLines(text_, font_, r.width(), maxLines_)) {
                // Lines stack from the top at the spacing heightForWidth() counted. Only the
                // horizontal part of `align_` applies; vertically each line is centred in its own
                // step.
                p.drawText(QRectF(0, y, r.width(), step),
                           (align_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
                y += step;
            }
            break;
        }
    }
}

ChangingLabel::ChangingLabel(double points, KitWeight weight, KitLabel::Tone tone, Change change, QWidget* parent)
    : QWidget(parent),
      font_(kitFont(points, weight)),
      tone_(tone),
      change_(change),
      ticker_(new MotionTicker(this, [this](double now) { return shown_.moving(now); })) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessible(*this, {}, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ChangingLabel::setText(const QString& text) {
    // `first_` lets the first text through even when it is empty and so equal to the initial one.
    if (text == text_ && !first_) return;
    const double now = motionNow();
    const bool seen = !first_ && isVisible() && !ReducedMotion::isOn();
    // A change that interrupts another starts from whichever text is the stronger on screen. Going
    // from A to B and then C, at progress 0.3 the outgoing text stays A, and at 0.7 it becomes B.
    // This has to come before `text_` is overwritten and the progress is reset.
    old_ = progress(now) < 0.5 ? old_ : text_;
    text_ = text;
    first_ = false;
    setAccessible(*this, text_, QAccessible::StaticText);
    if (seen) {
        shown_.reset(0);
        shown_.set(1, now, Ease{kDuration, Ease::Curve::easeInOut});
    } else {
        // Going straight to 1 leaves the old text undrawn.
        shown_.reset(1);
    }
    updateGeometry();
    // Kicked last, because the ticker's callback reads `shown_`, which must already hold the new
    // run.
    ticker_->kick();
}

void ChangingLabel::setAlignment(Qt::Alignment a) {
    align_ = a;
    update();
}

// Clamped because the paint uses it as an opacity and as a share of the roll.
double ChangingLabel::progress(double now) const { return std::clamp(shown_.value(now), 0.0, 1.0); }

QSize ChangingLabel::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(textWidth(font_, text_))) + 1,
                 static_cast<int>(std::ceil(lineHeight(font_))));
}

void ChangingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    const QColor colour = toneColour(tone_, schemeOf(this));
    // Read once, so both texts are drawn for the same moment and their opacities add up to 1.
    const double t = progress(motionNow());
    const QRectF r = rect();
    // A figure rolls by half a line: far enough to read as counting, not so far it leaves the row.
    const double roll = change_ == Change::count ? r.height() / 2 : 0;
    const int flags = static_cast<int>(align_) | Qt::TextSingleLine;
    // In a row 20 high a figure rolls by 10: at t = 0.25 the old text is 2.5 up at opacity 0.75,
    // and the new one 7.5 below its place at 0.25.
    if (t < 1 && !old_.isEmpty()) {
        p.setPen(withOpacity(colour, 1 - t));
        drawTextLine(p, r.translated(0, -roll * t), flags, old_);
    }
    p.setPen(withOpacity(colour, t));
    drawTextLine(p, r.translated(0, roll * (1 - t)), flags, text_);
}

SymbolView::SymbolView(const QString& name, double points, KitLabel::Tone tone, QWidget* parent)
    : QWidget(parent), name_(name), points_(points), tone_(tone) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Needs `points_` to be set already. The size depends on nothing else, so setName() only has
    // to repaint.
    setFixedSize(sizeHint());
}

void SymbolView::setName(const QString& name) {
    name_ = name;
    update();
}

QSize SymbolView::sizeHint() const {
    // A box a fifth larger than the point size, in whole pixels: 13 points give 15.6, so 16.
    const int side = static_cast<int>(std::ceil(points_ * 1.2));
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Symbols::paint(p, rect(), name_, toneColour(tone_, schemeOf(this)),
                   points_ >= 20 ? Symbols::Weight::light : Symbols::Weight::medium);
}

CardHeader::CardHeader(const QString& title, const QString& value, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* t = new KitLabel(title, 13, KitWeight::semibold, KitLabel::Tone::ink(), KitLabel::Lines::one, this);
    // The title and the value differ in size, 13 and 11 points, so they are aligned by baseline
    // rather than by centre.
    row->addWidget(t, 0, Qt::AlignBaseline);
    row->addStretch(1);
    // Parented before it is shown: a label shown on its own is a window of its own, whose
    // showing closes every open popup (the card's own among them).
    value_ =
        new KitLabel(value, 11, KitWeight::medium, KitLabel::Tone::sub(), KitLabel::Lines::oneElided, this);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A hidden label is skipped by the layout, so an empty value takes neither width nor spacing;
    // setValue() keeps to the same rule.
    value_->setVisible(!value.isEmpty());
    row->addWidget(value_, 0, Qt::AlignBaseline);
}

void CardHeader::setValue(const QString& value) {
    value_->setText(value);
    value_->setVisible(!value.isEmpty());
}

CardDivider::CardDivider(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CardDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The ink is laid on at 0.08, so the plate beneath shows through the line.
    p.fillRect(rect(), Chrome::inkAt(schemeOf(this), 0.08));
}

}  // namespace orvane
