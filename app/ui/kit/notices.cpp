/*
 * Builds three small widgets: a progress line, a notice card with one action button, and a
 * one-line text field. The progress line keeps its share in two animated values, clamped for the
 * bar and unclamped for the number; setFraction retargets both and kicks the ticker, whose
 * callback rewrites the number while paintEvent samples the bar. The text field passes edits
 * straight to its binding, and the host calls refresh to bring a change made elsewhere back into
 * the editor. Backgrounds are painted here, with child widgets laid out on top.
 */
#include "app/ui/kit/notices.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_label.h"

namespace orvane {

namespace {
// The number counts without overshooting, so it never shows more than it will end on.
constexpr Ease kCountUp{0.3, Ease::Curve::easeOut};
}  // namespace

QString progressPercent(double fraction) {
    // NaN and the infinities have to leave here, because casting them to an integer below would be
    // undefined.
    if (!std::isfinite(fraction)) return QStringLiteral("— %");
    // 0.125 gives 12.5 and reads 13 %, and 1.2 reads 120 %. The integer cast also turns the
    // negative zero that -0.001 rounds to into a plain 0.
    return QString::number(static_cast<long long>(std::round(fraction * 100))) + QStringLiteral(" %");
}

// The ticker's callback reads percent_, which is created only in the body, so the ticker must not
// be kicked before the label exists.
ProgressLine::ProgressLine(const QString& title, double fraction, QWidget* parent)
    : QWidget(parent),
      fraction_(fraction),
      shown_(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0),
      counted_(std::isfinite(fraction) ? fraction : 0),
      ticker_(new MotionTicker(this, [this](double t) {
          // Each frame of the motion also steps the counting number.
          if (const QString text = percentText(t); text != percent_->text()) percent_->setText(text);
          // The bar and the number may finish at different times, so this stays true until both
          // have settled.
          return shown_.moving(t) || counted_.moving(t);
      })) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    // The bottom margin keeps clear the 3-high strip in which paintEvent draws the bar; change the
    // two together.
    column->setContentsMargins(0, 0, 0, 3);
    column->setSpacing(5);
    auto* row = new QHBoxLayout;
    row->addWidget(new KitLabel(title, 11, KitWeight::medium, KitLabel::Tone::ink(0.85)));
    row->addStretch(1);
    // The stretch can shrink to nothing, so this fixed gap keeps a long title off the number.
    row->addSpacing(8);
    percent_ = new KitLabel(progressPercent(fraction), 11, KitWeight::medium, KitLabel::Tone::sub());
    row->addWidget(percent_);
    column->addLayout(row);
    setAccessible(*this, title, QAccessible::ProgressBar);
    setAccessibleValue(*this, percent_->text());
}

void ProgressLine::setFraction(double fraction) {
    const double now = motionNow();
    // Nothing moves before the line is seen; with reduced motion the bar eases and the number
    // jumps.
    const bool moves = isVisible();
    const bool reduced = ReducedMotion::isOn();
    // Stored before percentText runs below, which looks at fraction_ to choose between the number
    // and the dash.
    fraction_ = fraction;
    // Assistive tools get the final percentage at once, not the steps of the count.
    setAccessibleValue(*this, progressPercent(fraction));
    // A share of 1.3 fills the bar exactly while the number goes on to 130 %; a share that is no
    // number empties the bar.
    shown_.set(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0, now,
               !moves    ? Motion()
               : reduced ? Motion(fade(0.15))
                         : Motion(Chrome::spring));
    // A share that is no number leaves counted_ at its last finite target, since the label shows
    // the dash meanwhile.
    if (std::isfinite(fraction)) counted_.set(fraction, now, moves && !reduced ? Motion(kCountUp) : Motion());
    // Writes the label without waiting for a tick, which matters when the number jumps instead of
    // counting.
    percent_->setText(percentText(now));
    // Kicked last, as the callback asks both values whether they move and they need their new
    // targets by then.
    ticker_->kick();
}

QString ProgressLine::percentText(double now) const {
    // A share that is no number says so at once.
    if (!std::isfinite(fraction_)) return progressPercent(fraction_);
    // On the way from 0.2 to 0.6, a counted value of 0.4 reads 40 %.
    return progressPercent(counted_.value(now));
}

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Scheme s = schemeOf(this);
    const QRectF bar(0, height() - 3, width(), 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(s, 0.11));
    p.drawPath(capsulePath(bar));
    const double share = shown_.value(motionNow());
    // Skips an empty bar and also a value that a spring has carried slightly below zero, which
    // would give a negative width.
    if (share > 0) {
        p.setBrush(Chrome::inkAt(s, 0.85));
        p.drawPath(capsulePath(QRectF(bar.left(), bar.top(), bar.width() * share, 3)));
    }
}

EmptyCard::EmptyCard(const QString& icon, const QString& title, const QString& text, const QString& action,
                     std::function<void()> start, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 18, 12, 18);
    column->setSpacing(8);
    column->addWidget(new SymbolView(icon, 24, KitLabel::Tone::ink(0.62)), 0, Qt::AlignHCenter);
    auto* t = new KitLabel(title, 13, KitWeight::semibold);
    column->addWidget(t, 0, Qt::AlignHCenter);
    auto* body = new KitLabel(text, 11, KitWeight::medium, KitLabel::Tone::sub(), KitLabel::Lines::wrap);
    body->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(body);
    column->addSpacing(4);
    // The button takes over the callback, so `start` must not be used after this. An empty one is
    // fine: the button tests it before calling.
    column->addWidget(new CardButton(action, std::move(start), CardButton::Look::capsule()), 0,
                      Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessible(*this, title, QAccessible::Grouping);
}

void EmptyCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(schemeOf(this), 0.04));
    p.drawPath(roundedPath(rect(), 14));
}

SetupField::SetupField(const QString& prompt, Binding<QString> text, std::function<void()> onSubmit,
                       QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), text_(std::move(text)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(edit_);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit_->setFrame(false);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setFont(kitFont(12.5, KitWeight::medium));
    edit_->setPlaceholderText(prompt);
    edit_->setAccessibleName(prompt);
    // The parameter has been moved from, so the text is read through the member.
    edit_->setText(text_());
    applyColours();
    // textEdited fires for the user's edits but not for setText, so refresh never writes back into
    // the binding.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) { text_(t); });
    connect(edit_, &QLineEdit::returnPressed, this, [submit = std::move(onSubmit)] {
        if (submit) submit();
    });
}

void SetupField::showEvent(QShowEvent* e) {
    applyColours();
    QWidget::showEvent(e);
}

void SetupField::refresh() {
    // Setting equal text would still move the cursor to the end and drop the selection and undo
    // history, so it is skipped.
    if (edit_->text() != text_()) edit_->setText(text_());
}

void SetupField::applyColours() {
    const Scheme s = schemeOf(this);
    QPalette pal = edit_->palette();
    // The transparent base lets the capsule from paintEvent show through the editor.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Chrome::ink(s));
    pal.setColor(QPalette::PlaceholderText, Chrome::inkAt(s, 0.4));
    edit_->setPalette(pal);
}

void SetupField::changeEvent(QEvent* e) {
    // The scheme is looked up from this widget and may differ under a new parent, so the stored
    // palette is rebuilt.
    if (e->type() == QEvent::ParentChange) applyColours();
    QWidget::changeEvent(e);
}

void SetupField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Chrome::inkAt(schemeOf(this), 0.07));
    p.drawPath(capsulePath(rect()));
}

}  // namespace orvane
