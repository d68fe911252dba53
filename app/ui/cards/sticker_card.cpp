/*
 * Draws one sticker set as a card and turns clicks on the card, its pills and its context menu
 * into callbacks. The card does not flip its own on/off state: the owner answers a callback by
 * passing a new row to setRow, while pictures arrive separately through setPile. One animated
 * value, fan_, follows the hover and drives the spread of the pile, the card's tint and the pills'
 * opacity together. stateChanged sets its target, showPills keeps the pills up while it falls, and
 * paintEvent queues the last showPills that hides them. Painting and tooltip hit-testing share
 * textBoxes, so the two agree on where the play label is.
 */
#include "app/ui/cards/sticker_card.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_menu.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

// The selection colour of the picker's cards.

constexpr double kPad = 8;
// With a 150-high card the pile is 98 high and ends at y = 106; the text starts 8 below that.
constexpr double kPileInset = 52;  // card height minus pile height
constexpr double kPicture = 62;

struct Slot {
    double shift;
    double angle;
};
// Resting places from left to right, 32 points apart and mirrored about the pile's centre; the
// tilt changes sign from one slot to the next.
constexpr Slot kSlots[4] = {{-48, -9}, {-16, 5}, {16, -4}, {48, 8}};

QImage greyedPicture(const QImage& image) {
    // ARGB32 is not premultiplied, so the grey comes from the true colour and the alpha can be
    // copied over unchanged.
    QImage g = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < g.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(g.scanLine(y));
        for (int x = 0; x < g.width(); ++x) {
            const int v = qGray(line[x]);
            line[x] = qRgba(v, v, v, qAlpha(line[x]));
        }
    }
    return g;
}

// The picture's silhouette in black, softened by a small down-and-up scale.
QImage shadow(const QImage& image) {
    // The mask has a 4-point margin on each side for the blur to spread into: a 2:1 picture fits
    // as 62 × 31 and gets a 70 × 39 mask. paintEvent widens the target by the same 8 points, so
    // both margins must change together.
    const QSize size = image.size().scaled(kPicture, kPicture, Qt::KeepAspectRatio);
    QImage mask(size + QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(4, 4, size.width(), size.height()), image);
        // SourceIn keeps the alpha already drawn and replaces the colour, leaving a black
        // silhouette. The block ends the painter before the mask is read for scaling.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), Qt::black);
    }
    return mask.scaled(mask.size() / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(mask.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// Tells what a click will do, not the present state, so a set that is on gets the text for
// switching off.
QString StickerCardRow::tooltip() const {
    return on ? uiText("Нажми, чтобы выключить") : uiText("Нажми, чтобы включить");
}

QString StickerCardRow::toggleTitle() const { return on ? uiText("Выключить") : uiText("Включить"); }

QString StickerCardRow::animatedTooltip() const {
    if (animated < 1) return {};
    return uiText("Анимированных: %1", {QString::number(animated)});
}

// Centres small piles on the four slots: one picture takes slot 1, two take 1 and 2, three take 0
// to 2, four take all. Larger piles wrap round, so the fifth picture of five shares slot 0 with
// the first. From six pictures the offset is negative (k = 0, m = 6 gives -1), and the added 4
// brings it back into range as slot 3.
StickerPileSpot stickerPileSpot(int k, int m, double fan) {
    // The quotient truncates toward zero, as the slot rule wants.
    const int slot = (((k + (4 - m) / 2) % 4) + 4) % 4;
    const Slot s = kSlots[slot];
    // At fan 0 the slot is used as it stands; at fan 1 slot 0 moves from -48 to -51.84 and tilts
    // from -9 to -11.7 degrees.
    return {slot, s.shift * (1 + 0.08 * fan), s.angle * (1 + 0.3 * fan)};
}

StickerCard::StickerCard(StickerCardRow row, Actions actions, QWidget* parent)
    : KitControl(parent), row_(std::move(row)), actions_(std::move(actions)) {
    track(fan_);
    setAttribute(Qt::WA_Hover);
    // The loading ring turns while the card is on screen without its pile.
    spinner_ = new MotionTicker(this, [this](double) { return pile_.empty() && isVisible(); });
    applyRow();
}

void StickerCard::showEvent(QShowEvent* e) {
    KitControl::showEvent(e);
    // The ticker's condition is false while the card is hidden, so the ring has to be started
    // again on showing.
    spinner_->kick();
}

double StickerCard::spinnerAngle(double now) {
    // One turn a second, clockwise.
    return std::fmod(now, 1.0) * 360;
}

double StickerCard::pillOpacity(double now) const { return std::clamp(fan_.value(now), 0.0, 1.0); }

void StickerCard::setRow(StickerCardRow row, Actions actions) {
    // Replaced even when the row is equal: callbacks cannot be compared, and the new ones may
    // capture different state. Pills and menu entries look actions_ up when clicked, so they need
    // no reconnecting.
    actions_ = std::move(actions);
    if (row == row_) return;
    row_ = std::move(row);
    applyRow();
}

void StickerCard::applyRow() {
    setToolTip(row_.tooltip());
    setAccessible(*this, row_.title, QAccessible::CheckBox);
    setAccessibleChecked(*this, row_.on);
    // A new row may change `removable`, which decides whether the bin shows and where the other
    // pill sits.
    showPills();
    update();
}

void StickerCard::setPile(std::vector<QImage> pile) {
    // Compares image identity, not pixels: copies sharing the same data have equal keys, so
    // handing over the same pile again skips the costly grey and shadow work.
    if (pile.size() == pile_.size() &&
        std::equal(pile.begin(), pile.end(), pile_.begin(),
                   [](const QImage& a, const QImage& b) { return a.cacheKey() == b.cacheKey(); }))
        return;
    pile_ = std::move(pile);
    greys_.clear();
    shadows_.clear();
    // Made once a pile: the switched-off look and the soft shadow follow each picture's shape.
    for (const QImage& image : pile_) {
        // A null picture still gets empty entries, which keeps the three vectors the same length
        // for paintEvent's shared index.
        greys_.push_back(image.isNull() ? QImage() : greyedPicture(image));
        shadows_.push_back(image.isNull() ? QImage() : shadow(image));
    }
    spinner_->kick();
    update();
}

QSize StickerCard::sizeHint() const { return {194, static_cast<int>(kHeight)}; }
QSize StickerCard::minimumSizeHint() const { return {10, static_cast<int>(kHeight)}; }

void StickerCard::resizeEvent(QResizeEvent* e) {
    KitControl::resizeEvent(e);
    placePills();
}

void StickerCard::placePills() {
    if (!only_) return;
    // Bottom-trailing corner of the pile, 6 points in.
    const double pileBottom = kPad + kHeight - kPileInset;
    double right = width() - kPad - 6;
    // Runs from right to left, so the bin takes the corner and the text pill stands 4 points
    // before it. Without a removable set the bin is skipped and the text pill moves into the
    // corner.
    for (StickerPill* pill : {bin_, only_}) {
        if (pill == bin_ && !row_.removable) continue;
        const QSize s = pill->sizeHint();
        pill->setGeometry(static_cast<int>(right - s.width()), static_cast<int>(pileBottom - 6 - s.height()),
                          s.width(), s.height());
        right -= s.width() + 4;
    }
}

void StickerCard::stateChanged() {
    // The target must be set before showPills, which reads it to tell a fade-out from a fade-in.
    animate(fan_, hovered() ? 1 : 0, fade(0.15));
    showPills();
    update();
}

void StickerCard::showPills() {
    // Made on the first hover: a large library opens without two buttons a card.
    if (!only_ && hovered()) {
        only_ = new StickerPill(uiText("Только этот"), {}, this);
        // Made even for a set that cannot be removed, since a later row may be removable. Both
        // pills are created together, so testing only_ answers for both.
        bin_ = new StickerPill({}, QStringLiteral("trash"), this);
        for (StickerPill* pill : {only_, bin_}) pill->opacity = [this] { return pillOpacity(now()); };
        setAccessible(*only_, uiText("Только этот"), QAccessible::Button);
        setAccessible(*bin_, uiText("Удалить"), QAccessible::Button);
        connect(only_, &KitControl::clicked, this, [this] {
            if (actions_.only) actions_.only();
        });
        connect(bin_, &KitControl::clicked, this, [this] {
            if (actions_.remove) actions_.remove();
        });
    }
    if (!only_) return;
    // The pills fade with the hover; they take clicks only while the pointer is over the card, and
    // go once faded out.
    const bool fading = fan_.moving(now()) && fan_.target() < 1;
    for (StickerPill* pill : {only_, bin_}) {
        const bool wanted = pill == only_ || row_.removable;
        pill->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered());
        pill->setVisible(wanted && (hovered() || fading));
    }
    placePills();
}

void StickerCard::activate() {
    if (actions_.toggle) actions_.toggle();
}

// The menu has no parent, so the caller owns it and it may outlive the card. Each entry therefore
// holds a guarded pointer and looks its callback up when triggered, doing nothing if the card is
// gone or the callback is unset.
std::unique_ptr<QMenu> StickerCard::menu() {
    std::unique_ptr<QMenu> menu = std::make_unique<KitMenu>();
    QPointer<StickerCard> self(this);
    const auto call = [self](std::function<void()> StickerCard::Actions::*which) {
        return [self, which] {
            if (self && self->actions_.*which) (self->actions_.*which)();
        };
    };
    QObject::connect(menu->addAction(row_.toggleTitle()), &QAction::triggered, call(&Actions::toggle));
    QObject::connect(menu->addAction(uiText("Только этот")), &QAction::triggered, call(&Actions::only));
    QObject::connect(menu->addAction(uiText("Показать в папке")), &QAction::triggered,
                     call(&Actions::reveal));
    if (row_.removable && actions_.remove) {
        menu->addSeparator();
        QAction* remove = menu->addAction(uiText("Удалить"));
        KitMenu::markDestructive(*remove);
        QObject::connect(remove, &QAction::triggered, call(&Actions::remove));
    }
    return menu;
}

void StickerCard::contextMenuEvent(QContextMenuEvent* e) {
    std::unique_ptr<QMenu> m = menu();
    // exec runs a nested event loop until the menu closes; the local pointer then deletes the
    // menu.
    m->exec(e->globalPos());
}

void StickerCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Scheme scheme = schemeOf(this);
    const double now = KitControl::now();
    const double fan = fan_.value(now);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedPath(card, 14);
    p.fillPath(shape, Chrome::inkAt(scheme, 0.05 + 0.05 * std::clamp(fan, 0.0, 1.0)));
    // Faded out: the pills go.
    if (only_ && !hovered() && only_->isVisible() && !fan_.moving(now))
        QTimer::singleShot(0, this, [this] { showPills(); });

    // The pile.
    const QRectF pile(kPad, kPad, width() - 2 * kPad, kHeight - kPileInset);
    const QPainterPath pileShape = roundedPath(pile, 10);
    p.save();
    // Keeps tilted and fanned-out pictures inside the rounded plate.
    p.setClipPath(pileShape);
    p.fillPath(pileShape, QColor::fromRgbF(0, 0, 0, 0.25));
    if (pile_.empty()) {
        // Loading: a small turning ring.
        const QRectF ring(pile.center().x() - 8, pile.center().y() - 8, 16, 16);
        p.setPen(QPen(Chrome::inkAt(scheme, 0.25), 2));
        p.drawEllipse(ring);
        p.setPen(QPen(Chrome::inkAt(scheme, 0.7), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Subtracting
        // from 90 starts the ring at the top and turns it clockwise; the negative span draws 100
        // degrees in the same direction.
        p.drawArc(ring, static_cast<int>(std::lround((90 - spinnerAngle(now)) * 16)), -100 * 16);
    } else {
        p.setOpacity(row_.on ? 1 : 0.45);
        const int m = static_cast<int>(pile_.size());
        for (int k = 0; k < m; ++k) {
            const auto at_ = static_cast<std::size_t>(k);
            const QImage& source = pile_[at_];
            // A null picture is skipped but still counts in m, so the others keep their slots.
            if (source.isNull()) continue;
            const QImage& image = row_.on ? source : greys_[at_];
            const QSizeF fitted = QSizeF(image.size()).scaled(kPicture, kPicture, Qt::KeepAspectRatio);
            const StickerPileSpot spot = stickerPileSpot(k, m, fan);
            p.save();
            p.translate(pile.center().x() + spot.shift, pile.center().y());
            p.rotate(spot.angle);
            const QRectF at(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height());
            const double fade = p.opacity();
            // The shadow scales with the pile's own opacity: 0.35 for a set that is on, about 0.16
            // for one that is off.
            p.setOpacity(fade * 0.35);
            // Grows the box by the mask's 8 points in both directions and sits 1 point lower, so
            // the shadow falls below the picture.
            p.drawImage(at.adjusted(-4, -3, 4, 5), shadows_[at_]);
            p.setOpacity(fade);
            p.drawImage(at, image);
            p.restore();
        }
        p.setOpacity(1);
    }
    p.restore();

    // Title and count.
    const TextBoxes boxes = textBoxes();
    const QFont title = kitFont(12.5, KitWeight::semibold);
    p.setFont(title);
    p.setPen(Chrome::inkAt(scheme, 1));
    p.drawText(boxes.title, Qt::AlignLeft | Qt::AlignVCenter,
               elidedText(title, row_.title, Qt::ElideRight, boxes.title.width()));
    const QFont small = kitFont(11);
    p.setFont(small);
    p.setPen(Chrome::sub(scheme));
    p.drawText(boxes.count, Qt::AlignLeft | Qt::AlignVCenter, row_.count);
    if (!boxes.play.isEmpty()) {
        const double icon = 9;
        const QRectF& play = boxes.play;
        Symbols::paint(p, QRectF(play.left(), play.center().y() - icon / 2, icon, icon),
                       QStringLiteral("play.fill"), Chrome::sub(scheme));
        p.drawText(play.adjusted(icon + 3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(row_.animated));
    }

    // Frame.
    if (row_.on) {
        // Inset by half the 1.5 pen so the stroke stays within the widget; the radius shrinks by
        // the same amount to follow the card's corner.
        const QRectF inside = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(withOpacity(Chrome::accent, 0.9), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(inside, 14 - 0.75));
    } else {
        p.setPen(QPen(Chrome::inkAt(scheme, 0.08), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }

    // Check mark, top-trailing.
    const double mark = 17;
    const QRectF markBox(width() - 13 - mark, 13, mark, mark);
    if (row_.on) {
        p.setPen(Qt::NoPen);
        p.setBrush(Chrome::accent);
        p.drawEllipse(markBox.adjusted(1, 1, -1, -1));
        Symbols::paint(p, markBox.adjusted(4, 4, -4, -4), QStringLiteral("checkmark"), Qt::white,
                       Symbols::Weight::semibold);
    } else {
        Symbols::paint(p, markBox, QStringLiteral("circle"), Qt::white);
    }
}

// Measures with the same fonts paintEvent draws with; a font changed in one place must change in
// the other.
StickerCard::TextBoxes StickerCard::textBoxes() const {
    TextBoxes b;
    const double textTop = kPad + kHeight - kPileInset + 8;
    const double textLeft = kPad + 2;
    const double width_ = width() - 2 * kPad - 4;
    const double titleHeight = lineHeight(kitFont(12.5, KitWeight::semibold));
    b.title = QRectF(textLeft, textTop, width_, titleHeight);
    const QFont small = kitFont(11);
    b.count = QRectF(textLeft, textTop + titleHeight + 1, width_, lineHeight(small));
    // The label follows the count text after a 6-point gap; its width is a 9-point icon, a 3-point
    // gap and the number, as painted. Otherwise the box stays empty, which turns off both its
    // drawing and its tooltip.
    if (row_.animated > 0) {
        const double x = textLeft + textWidth(small, row_.count) + 6;
        b.play = QRectF(x, b.count.top(), 9 + 3 + textWidth(small, QString::number(row_.animated)),
                        b.count.height());
    }
    return b;
}

QRectF StickerCard::playLabelRect() const { return textBoxes().play; }

bool StickerCard::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The play label has its own tooltip; the rest of the card says what a click does.
        const QRectF play = playLabelRect();
        // Two points of slack on each side make the small label easier to hit.
        const bool overPlay = !play.isEmpty() && play.adjusted(-2, -2, 2, 2).contains(help->pos());
        QToolTip::showText(help->globalPos(), overPlay ? row_.animatedTooltip() : toolTip(), this,
                           overPlay ? play.toAlignedRect() : QRect());
        // Handled here, so the base class does not show the plain tooltip over this one.
        return true;
    }
    return KitControl::event(e);
}

StickerPill::StickerPill(const QString& text, const QString& symbol, QWidget* parent)
    : KitControl(parent), text_(text), symbol_(symbol) {
    setCursor(Qt::PointingHandCursor);
}

QSize StickerPill::sizeHint() const {
    const QFont f = kitFont(10.5, KitWeight::semibold);
    // 11 is the width left for a symbol. The added 16 and 8 are the insets paintEvent takes off
    // again around it: 8 at each side, 4 above and below.
    const double inner = text_.isEmpty() ? 11 : textWidth(f, text_);
    return {static_cast<int>(std::ceil(inner + 16)), static_cast<int>(std::ceil(lineHeight(f) + 8))};
}

void StickerPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Asked on each paint, so the pill follows the card's fade without storing an opacity.
    if (opacity) p.setOpacity(opacity());
    const QRectF r = QRectF(rect());
    // A thin translucent plate: no live blur here.
    p.fillPath(capsulePath(r), QColor::fromRgbF(0.12, 0.12, 0.12, hovered() ? 0.9 : 0.75));
    const QColor ink = Qt::white;
    if (!text_.isEmpty()) {
        p.setFont(kitFont(10.5, KitWeight::semibold));
        p.setPen(ink);
        p.drawText(r, Qt::AlignCenter, text_);
    } else if (!symbol_.isEmpty()) {
        Symbols::paint(p, r.adjusted(8, 4, -8, -4), symbol_, ink, Symbols::Weight::semibold);
    }
}

}  // namespace orvane
