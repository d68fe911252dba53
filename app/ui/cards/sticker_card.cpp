#include "app/ui/cards/sticker_card.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

// The selection colour of the picker's cards.

constexpr double kPad = 8;
constexpr double kPileInset = 52;  // card height minus pile height
constexpr double kPicture = 62;

struct Slot {
    double shift;
    double angle;
};
constexpr Slot kSlots[4] = {{-48, -9}, {-16, 5}, {16, -4}, {48, 8}};

QImage grey(const QImage& image) {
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
    const QSize size = image.size().scaled(kPicture, kPicture, Qt::KeepAspectRatio);
    QImage mask(size + QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(4, 4, size.width(), size.height()), image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), Qt::black);
    }
    return mask.scaled(mask.size() / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(mask.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QString StickerCardRow::tooltip() const {
    return on ? uiText("Нажми, чтобы выключить") : uiText("Нажми, чтобы включить");
}

QString StickerCardRow::toggleTitle() const { return on ? uiText("Выключить") : uiText("Включить"); }

QString StickerCardRow::animatedTooltip() const {
    if (animated < 1) return {};
    return uiText("Анимированных: %1", {QString::number(animated)});
}

StickerPileSpot stickerPileSpot(int k, int m, double fan) {
    // The quotient truncates toward zero, as the slot rule wants.
    const int slot = (((k + (4 - m) / 2) % 4) + 4) % 4;
    const Slot s = kSlots[slot];
    return {slot, s.shift * (1 + 0.08 * fan), s.angle * (1 + 0.3 * fan)};
}

StickerCard::StickerCard(StickerCardRow row, Actions actions, QWidget* parent)
    : KitControl(parent), row_(std::move(row)), actions_(std::move(actions)) {
    track(fan_);
    setAttribute(Qt::WA_Hover);
    applyRow();
}

void StickerCard::setRow(StickerCardRow row, Actions actions) {
    actions_ = std::move(actions);
    if (row == row_) return;
    row_ = std::move(row);
    applyRow();
}

void StickerCard::applyRow() {
    setToolTip(row_.tooltip());
    setAccessible(*this, row_.title, QAccessible::CheckBox);
    setAccessibleChecked(*this, row_.on);
    showPills();
    update();
}

void StickerCard::setPile(std::vector<QImage> pile) {
    if (pile.size() == pile_.size() &&
        std::equal(pile.begin(), pile.end(), pile_.begin(),
                   [](const QImage& a, const QImage& b) { return a.cacheKey() == b.cacheKey(); }))
        return;
    pile_ = std::move(pile);
    greys_.clear();
    shadows_.clear();
    // Made once a pile: the switched-off look and the soft shadow follow each picture's shape.
    for (const QImage& image : pile_) {
        greys_.push_back(image.isNull() ? QImage() : grey(image));
        shadows_.push_back(image.isNull() ? QImage() : shadow(image));
    }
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
    for (StickerPill* pill : {bin_, only_}) {
        if (pill == bin_ && !row_.removable) continue;
        const QSize s = pill->sizeHint();
        pill->setGeometry(static_cast<int>(right - s.width()), static_cast<int>(pileBottom - 6 - s.height()),
                          s.width(), s.height());
        right -= s.width() + 4;
    }
}

void StickerCard::stateChanged() {
    animate(fan_, hovered() ? 1 : 0, fade(0.15));
    showPills();
    update();
}

void StickerCard::showPills() {
    // Made on the first hover: a large library opens without two buttons a card.
    if (!only_ && hovered()) {
        only_ = new StickerPill(uiText("Только этот"), {}, this);
        bin_ = new StickerPill({}, QStringLiteral("trash"), this);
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
    only_->setVisible(hovered());
    bin_->setVisible(hovered() && row_.removable);
    placePills();
}

void StickerCard::activate() {
    if (actions_.toggle) actions_.toggle();
}

std::unique_ptr<QMenu> StickerCard::menu() {
    auto menu = std::make_unique<QMenu>();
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
        QObject::connect(menu->addAction(uiText("Удалить")), &QAction::triggered, call(&Actions::remove));
    }
    return menu;
}

void StickerCard::contextMenuEvent(QContextMenuEvent* e) {
    std::unique_ptr<QMenu> m = menu();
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
    p.fillPath(shape, Chrome::inkAt(scheme, hovered() ? 0.1 : 0.05));

    // The pile.
    const QRectF pile(kPad, kPad, width() - 2 * kPad, kHeight - kPileInset);
    const QPainterPath pileShape = roundedPath(pile, 10);
    p.save();
    p.setClipPath(pileShape);
    p.fillPath(pileShape, QColor::fromRgbF(0, 0, 0, 0.25));
    if (pile_.empty()) {
        // Loading: a small ring.
        const QRectF ring(pile.center().x() - 8, pile.center().y() - 8, 16, 16);
        p.setPen(QPen(Chrome::inkAt(scheme, 0.25), 2));
        p.drawEllipse(ring);
        p.setPen(QPen(Chrome::inkAt(scheme, 0.7), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, 90 * 16, -100 * 16);
    } else {
        p.setOpacity(row_.on ? 1 : 0.45);
        const int m = static_cast<int>(pile_.size());
        for (int k = 0; k < m; ++k) {
            const auto at_ = static_cast<std::size_t>(k);
            const QImage& source = pile_[at_];
            if (source.isNull()) continue;
            const QImage& image = row_.on ? source : greys_[at_];
            const QSizeF fitted = QSizeF(image.size()).scaled(kPicture, kPicture, Qt::KeepAspectRatio);
            const StickerPileSpot spot = stickerPileSpot(k, m, fan);
            p.save();
            p.translate(pile.center().x() + spot.shift, pile.center().y());
            p.rotate(spot.angle);
            const QRectF at(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height());
            const double fade = p.opacity();
            p.setOpacity(fade * 0.35);
            p.drawImage(at.adjusted(-4, -3, 4, 5), shadows_[at_]);
            p.setOpacity(fade);
            p.drawImage(at, image);
            p.restore();
        }
        p.setOpacity(1);
    }
    p.restore();

    // Title and count.
    const double textTop = pile.bottom() + 8;
    const QFont title = kitFont(12.5, KitWeight::semibold);
    p.setFont(title);
    p.setPen(Chrome::inkAt(scheme, 1));
    const double textLeft = kPad + 2;
    const double textWidth_ = width() - 2 * kPad - 4;
    const double titleHeight = lineHeight(title);
    p.drawText(QRectF(textLeft, textTop, textWidth_, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               elidedText(title, row_.title, Qt::ElideRight, textWidth_));
    const QFont small = kitFont(11);
    p.setFont(small);
    p.setPen(Chrome::sub(scheme));
    const QRectF countBox(textLeft, textTop + titleHeight + 1, textWidth_, lineHeight(small));
    p.drawText(countBox, Qt::AlignLeft | Qt::AlignVCenter, row_.count);
    if (row_.animated > 0) {
        double x = textLeft + textWidth(small, row_.count) + 6;
        const double icon = 9;
        Symbols::paint(p, QRectF(x, countBox.center().y() - icon / 2, icon, icon),
                       QStringLiteral("play.fill"), Chrome::sub(scheme));
        x += icon + 3;
        p.drawText(QRectF(x, countBox.top(), textWidth_, countBox.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(row_.animated));
    }

    // Frame.
    if (row_.on) {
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

StickerPill::StickerPill(const QString& text, const QString& symbol, QWidget* parent)
    : KitControl(parent), text_(text), symbol_(symbol) {
    setCursor(Qt::PointingHandCursor);
}

QSize StickerPill::sizeHint() const {
    const QFont f = kitFont(10.5, KitWeight::semibold);
    const double inner = text_.isEmpty() ? 11 : textWidth(f, text_);
    return {static_cast<int>(std::ceil(inner + 16)), static_cast<int>(std::ceil(lineHeight(f) + 8))};
}

void StickerPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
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
