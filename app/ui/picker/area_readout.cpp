/*
 * Turns the take settings and the state of an area edit into a few short texts and shows them in
 * one row. A new state enters through present(), which derives the texts, starts the animations,
 * lays out the row and then steps the slot; the ticker repeats that last step until the three
 * animated values are at rest. The texts are painted from rectangles that layOut() stores, and the
 * tooltip test reads the same rectangles. The Shift hint and the centre button are child widgets
 * that share one slot and cross-fade in it.
 */
#include "app/ui/picker/area_readout.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLayout>
#include <QLocale>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/ui/cards/record_file_label.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/kit_label.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/plate_button.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

using RecordFrame = RecordSettings::Frame;

constexpr double kReadoutHeight = 32;
constexpr double kReadoutGap = 8;
// Four less than the capsule's height, so layOut() leaves 2 points above and below the slot.
constexpr double kSlotHeight = 28;
constexpr Ease kSlotFade{0.12, Ease::Curve::easeInOut};

QFont sizeFont() { return kitFont(13, KitWeight::semibold); }
QFont smallFont(KitWeight w = KitWeight::medium) { return kitFont(11, w); }


QString freeWord() { return uiText("свободно"); }
QString lockWord() { return uiText("пропорции"); }

// The key cap with Shift and a word beside it.
class KeyHint : public QWidget {
public:
    // The stretches on both sides keep the cap and the word centred when the slot is wider than
    // the current word needs.
    explicit KeyHint(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(5);
        row->addStretch();
        cap_ = new KeyCap(QStringLiteral("⇧"), this);
        row->addWidget(cap_, 0, Qt::AlignVCenter);
        text_ = new KitLabel(freeWord(), 11, KitWeight::medium, KitLabel::Tone::ink(0.62));
        row->addWidget(text_, 0, Qt::AlignVCenter);
        row->addStretch();
    }
    KitLabel* text() const { return text_; }
    // The width of the hint with `word`, padded 10 points each side.
    double widthWith(const QString& word) const {
        // Repeats the constructor's numbers: the spacing of 5 and the two margins of 10. They must
        // change together, or the slot is measured for a different row than the one shown.
        return cap_->sizeHint().width() + 5 + std::ceil(textWidth(smallFont(), word)) + 20;
    }

private:
    KeyCap* cap_;
    KitLabel* text_;
};

// "В центр": a capsule plate button whose title keeps the readout's ink.
class CentreButton : public PlateButton {
public:
    CentreButton(std::function<void()> action, QWidget* parent)
        : PlateButton(PlateShape{0, true}, 0.07, parent), action_(std::move(action)) {
        setAccessible(*this, uiText("В центр"), QAccessible::Button);
        setToolTip(uiText("В середину экрана, во всю высоту (двойной щелчок по области)"));
    }
    void setOnLight(bool on) {
        // present() calls this for each new state, so an unchanged value returns before asking for
        // a repaint.
        if (on == onLight_) return;
        onLight_ = on;
        update();
    }

protected:
    void paintLabel(QPainter& p, const QRectF& r, const QColor&) override {
        p.setFont(smallFont(KitWeight::semibold));
        p.setPen(Chrome::inkAt(scheme(), onLight_ ? 0.85 : 1));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, uiText("В центр"));
    }
    void activate() override {
        if (action_) action_();
    }

private:
    std::function<void()> action_;
    bool onLight_ = false;
};

}  // namespace

// Derives the texts from the two arguments and the current locale alone, without touching a
// widget, so present() can compare the result with the values still on show.
ReadoutValues ReadoutValues::of(const RecordSettings& stored, const ReadoutInput& in) {
    ReadoutValues v;
    const Size px = in.region.pixels;
    // Fractions are cut off, not rounded: 1080.9 pixels read as 1080.
    v.size = QStringLiteral("%1 × %2")
                 .arg(static_cast<long long>(std::trunc(px.width)))
                 .arg(static_cast<long long>(std::trunc(px.height)));
    // The shape of an edit under way wins over the stored frame, so the proportions and the hint's
    // word follow the edit. The slot below goes by the stored frame alone.
    const RecordFrame frame = in.shape.value_or(stored.frame);
    if (frame == RecordFrame::free) {
        const std::string sep = QString(QLocale().decimalPoint()).toStdString();
        v.aspect = QString::fromStdString(RecordSettings::ratioText(in.shown.size, sep));
    }
    // The rectangle is in points, so it is scaled to screen pixels first, and one pixel of excess
    // is tolerated. A rectangle 400 wide at scale 2 holds 800 pixels: a file 801 wide is not
    // stretched, one 802 wide is.
    v.stretched =
        px.width > in.region.rect.width() * in.scale + 1 && stored.quality != RecordSettings::Quality::native;
    if (v.stretched) {
        v.weight = uiText("растянуто");
    } else {
        const bool alpha = stored.stage == RecordSettings::Stage::alpha;
        v.weight = RecordFormat::weight(RecordSettings::megabytesPerMinute(px, stored.fps, alpha));
    }
    v.slot = stored.frame != RecordFrame::full;
    // Only a held corner brings up the hint; with an edge held the text stays empty and the centre
    // button remains.
    if (v.slot && in.held && isCorner(*in.held)) v.hint = hasFixedRatio(frame) ? freeWord() : lockWord();
    return v;
}

// Members are initialised in the order the header declares them, so hint_ and centre_ exist before
// the effects that take them as parents. The closing stepSlot() hides both, because no slot is
// wanted until present() has run.
AreaReadout::AreaReadout(AppModel& model, QWidget* parent)
    : GlassCapsule(nullptr, 0, parent),
      model_(model),
      hint_(new KeyHint(this)),
      centre_(new CentreButton(
          [this] {
              // A copy of the settings is changed and handed back whole, so the model gets the
              // cleared area through its ordinary setter.
              RecordSettings s = model_.recordSettings();
              s.area.reset();
              model_.setRecordSettings(std::move(s));
          },
          this)),
      hintFade_(new QGraphicsOpacityEffect(hint_)),
      centreFade_(new QGraphicsOpacityEffect(centre_)),
      ticker_(new MotionTicker(this, [this](double t) {
          stepSlot(t);
          return roll_.moving(t) || hintShown_.moving(t) || centreShown_.moving(t);
      })) {
    hintText_ = static_cast<KeyHint*>(hint_)->text();
    hint_->setGraphicsEffect(hintFade_);
    centre_->setGraphicsEffect(centreFade_);
    setAccessible(*this, {}, QAccessible::StaticText);
    stepSlot(0);
}

AreaReadout::~AreaReadout() = default;

// The new texts are compared with the old ones before values_ is overwritten, as both the roll and
// the cross-fade start from a difference. layOut() and stepSlot() read in_ and values_, so they
// come after the assignment.
void AreaReadout::present(const ReadoutInput& in) {
    const ReadoutValues v = ReadoutValues::of(model_.recordSettings(), in);
    const double t = motionNow();
    // The first state has no predecessor to roll from, so it appears at once.
    if (presented_ && v.size != values_.size) {
        // A settled size counts up to its new value; during an edit it follows at once.
        if (!in.editing && !ReducedMotion::isOn()) {
            oldSize_ = values_.size;
            // Going back to 0 first restarts the roll even if an earlier one is still running;
            // oldSize_ is then the text that was last set, not the one before it.
            roll_.reset(0);
            roll_.set(1, t, Chrome::spring);
        } else {
            roll_.reset(1);
        }
    }
    const bool hintNow = !v.hint.isEmpty();
    // The word is replaced only by another word. When the hint ends, its label keeps the last one,
    // which stays readable while it fades out.
    if (hintNow) hintText_->setText(v.hint);
    const bool wasHint = !values_.hint.isEmpty();
    in_ = in;
    values_ = v;
    if (!presented_) {
        hintShown_.reset(hintNow ? 1 : 0);
        centreShown_.reset(hintNow ? 0 : 1);
    } else if (hintNow != wasHint) {
        hintShown_.set(hintNow ? 1 : 0, t, kSlotFade);
        centreShown_.set(hintNow ? 0 : 1, t, kSlotFade);
    }
    presented_ = true;
    setDark(in.plate);
    static_cast<CentreButton*>(centre_)->setOnLight(in.onLight);
    setAccessibleName(v.size + QStringLiteral(", ") + v.weight);
    layOut();
    stepSlot(t);
    // Wakes the ticker, whose callback keeps it going for as long as one of the three values
    // moves.
    ticker_->kick();
    update();
}

// Walks x from left to right, storing a rectangle for each part and leaving those of absent parts
// empty. With a size text 90 wide, its rectangle runs from 12 to 102 and the next part starts at
// 110.
void AreaReadout::layOut() {
    double x = 12;
    const double sizeW = std::ceil(textWidth(sizeFont(), values_.size));
    sizeRect_ = QRectF(x, 0, sizeW, kReadoutHeight);
    x += sizeW + kReadoutGap;
    aspectRect_ = QRectF();
    if (values_.aspect) {
        // Never narrower than "1 : 0,00", so the row keeps still while the ratio changes.
        const double w = std::ceil(std::max(textWidth(smallFont(), *values_.aspect),
                                            textWidth(smallFont(), QStringLiteral("1 : 0,00"))));
        aspectRect_ = QRectF(x, 0, w, kReadoutHeight);
        x += w + kReadoutGap;
    }
    // Must choose the same weight of font as paintEvent(), or the text would be measured in one
    // width and drawn in another.
    const QFont wf = smallFont(values_.stretched && in_.onLight ? KitWeight::semibold : KitWeight::medium);
    const double weightW = std::ceil(textWidth(wf, values_.weight));
    weightRect_ = QRectF(x, 0, weightW, kReadoutHeight);
    x += weightW;
    dividerRect_ = QRectF();
    slotRect_ = QRectF();
    if (values_.slot) {
        x += kReadoutGap;
        dividerRect_ = QRectF(x, (kReadoutHeight - 16) / 2, 1, 16);
        x += 1 + kReadoutGap;
        const auto* hint = static_cast<KeyHint*>(hint_);
        // Room for the wider of the two words, so the capsule keeps its width when the hint
        // replaces the button or its word changes.
        const double slotW = std::max(hint->widthWith(freeWord()), hint->widthWith(lockWord()));
        slotRect_ = QRectF(x, (kReadoutHeight - kSlotHeight) / 2, slotW, kSlotHeight);
        x += slotW + 2;
        hint_->setGeometry(slotRect_.toAlignedRect());
        // Places the cap and the word now instead of waiting for the event loop to deliver a
        // layout request.
        hint_->layout()->activate();
        centre_->setGeometry(slotRect_.toAlignedRect());
    } else {
        x += 12;
    }
    width_ = std::ceil(x);
    // sizeHint() reads width_, so the width has to be stored before this call.
    setFixedSize(sizeHint());
}

void AreaReadout::settle() {
    // Each value jumps to its own target, so whichever of the hint and the button was fading in
    // ends up fully shown; stepSlot() then carries that over to the widgets.
    for (AnimatedValue* v : {&roll_, &hintShown_, &centreShown_}) v->reset(v->target());
    stepSlot(motionNow());
    update();
}

QSize AreaReadout::sizeHint() const {
    return QSize(static_cast<int>(width_), static_cast<int>(kReadoutHeight));
}

// Applies both fades to the child widgets at the time `now`. The values are clamped because they
// serve as opacities, and without a slot both widgets are hidden whatever their fade says.
void AreaReadout::stepSlot(double now) {
    const double h = std::clamp(hintShown_.value(now), 0.0, 1.0);
    const double c = std::clamp(centreShown_.value(now), 0.0, 1.0);
    // An effect only while fading: the full and the hidden states draw plainly.
    hintFade_->setOpacity(h);
    hintFade_->setEnabled(h > 0 && h < 1);
    hint_->setVisible(values_.slot && h > 0);
    centreFade_->setOpacity(c);
    centreFade_->setEnabled(c > 0 && c < 1);
    centre_->setVisible(values_.slot && c > 0);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The button takes the mouse only from half strength on: at 0.4 a press passes through it, at
    // 0.5 it counts.
    centre_->setAttribute(Qt::WA_TransparentForMouseEvents, c < 0.5);
}

void AreaReadout::paintEvent(QPaintEvent* e) {
    GlassCapsule::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Scheme s = schemeOf(this);
    const double t = motionNow();
    const double dim = in_.onLight ? 0.7 : 0.5;

    // The size, rolling up from below when a settled value changes.
    p.setFont(sizeFont());
    // A spring can overshoot its target; the clamp keeps the opacities and shifts below within
    // their range.
    const double roll = std::clamp(roll_.value(t), 0.0, 1.0);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (roll < 1 && !oldSize_.isEmpty()) {
        // The two texts travel 14.4 points in all. At a roll of 0.25 the old one stands 3.6 higher
        // at opacity 0.75, while the new one is still 10.8 below its place at 0.25.
        const double shift = kReadoutHeight * 0.45;
        p.setOpacity(1 - roll);
        p.setPen(Chrome::ink(s));
        // The rectangle was measured for the new text, so the old one gets 40 points more in case
        // it is longer.
        p.drawText(sizeRect_.translated(0, -shift * roll).adjusted(0, 0, 40, 0), flags, oldSize_);
        p.setOpacity(roll);
        p.drawText(sizeRect_.translated(0, shift * (1 - roll)).adjusted(0, 0, 1, 0), flags, values_.size);
        p.setOpacity(1);
    } else {
        p.setPen(Chrome::ink(s));
        p.drawText(sizeRect_.adjusted(0, 0, 1, 0), flags, values_.size);
    }

    if (values_.aspect) {
        p.setFont(smallFont());
        p.setPen(Chrome::inkAt(s, dim));
        p.drawText(aspectRect_.adjusted(0, 0, 1, 0), flags, *values_.aspect);
    }

    if (values_.stretched) {
        p.setFont(smallFont(in_.onLight ? KitWeight::semibold : KitWeight::medium));
        p.setPen(in_.onLight ? QColor::fromRgbF(1, 0.76, 0.3) : Chrome::warningOnGlass(s));
    } else {
        p.setFont(smallFont());
        p.setPen(Chrome::inkAt(s, dim));
    }
    p.drawText(weightRect_.adjusted(0, 0, 1, 0), flags, values_.weight);

    if (values_.slot) {
        p.setPen(Qt::NoPen);
        p.fillRect(dividerRect_, Chrome::inkAt(s, 0.14));
    }
}

bool AreaReadout::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Only the weight text has an explanation; elsewhere on the capsule a tooltip still open
        // is taken away. Both cases return true, so the base class gets no tooltip events.
        if (weightRect_.contains(help->pos())) {
            const QString tip =
                values_.stretched
                    ? uiText(
                          "Файл больше, чем пикселей в этой части экрана: картинка растянута. Чётче — "
                          "«Как на экране» или область побольше")
                    : uiText("Сколько места займёт минута записи");
            QToolTip::showText(help->globalPos(), tip, this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return GlassCapsule::event(e);
}

}  // namespace orvane
