/*
 * Puts the setup cards on one model, wraps each in a plate and lays the plates out in a row that
 * fixes its own size.
 */
#include "app/ui/cards/record_setup_cards.h"

#include <QHBoxLayout>

#include "app/ui/cards/card_plate.h"
#include "app/ui/cards/record_file_card.h"
#include "app/ui/cards/record_sound_card.h"
#include "app/ui/cards/record_stage_card.h"

namespace orvane {

SetupCards::SetupCards(AppModel& model, std::unique_ptr<QWidget> lightCard, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    // After release() the unique_ptr owns nothing. A null light card keeps its slot as a null
    // entry, which the loop skips.
    cards_ = {new StageCard(model), lightCard.release(), new FileCard(model), new SoundCard(model)};
    for (QWidget* card : cards_) {
        if (card) row->addWidget(new CardPlate(card), 0, Qt::AlignTop);
    }
    row->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace orvane
