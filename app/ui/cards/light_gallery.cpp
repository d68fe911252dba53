/*
 * Builds a row of light cards from the samples in LightCardRules, each on its own plate and
 * aligned to the top so that cards of different heights start level; the caller owns the returned
 * widget.
 */
#include <QHBoxLayout>

#include "app/ui/cards/card_plate.h"
#include "app/ui/cards/galleries.h"
#include "app/ui/cards/light_card.h"

namespace orvane {

std::unique_ptr<QWidget> makeLightCardSamples() {
    auto view = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(view.get());
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    for (const LightCardRules::Sample& sample : LightCardRules::samples()) {
        // Bound to a constant: edits in the gallery change nothing.
        const LightSettings light = sample.light;
        auto* card = new LightCard({[light] { return light; }, [](LightSettings) {}}, sample.note);
        row->addWidget(new CardPlate(card), 0, Qt::AlignTop);
    }
    return view;
}

}  // namespace orvane
