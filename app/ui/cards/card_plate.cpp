/*
 * Wraps a card in a margin-free layout and paints a rounded plate behind it.
 */
#include "app/ui/cards/card_plate.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/kit/kit_paint.h"

namespace orvane {

CardPlate::CardPlate(QWidget* card, QWidget* parent) : QWidget(parent), card_(card) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    // Ties the plate to the layout's size hint, so it follows the card when that hint changes and
    // can't be resized from outside.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CardPlate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(QRectF(rect()), 14), QColor::fromRgbF(0.2, 0.2, 0.2, 1));
}

}  // namespace orvane
