#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/ui/cards/galleries.h"
#include "app/ui/cards/record_language_sample.h"
#include "app/ui/cards/record_setup_cards.h"
#include "app/ui/cards/record_sound_card.h"
#include "app/ui/kit/rows.h"
#include "app/ui/kit/ui_text.h"

namespace orvane {

namespace {

// Holds the light card's place in the row, at its width, until the light card is built:
// its first row, the switch, bound to the model.
std::unique_ptr<QWidget> lightCardFor(AppModel& model) {
    auto card = std::make_unique<QWidget>();
    card->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(card.get());
    column->setContentsMargins(14, 14, 14, 14);
    auto* on = new SwitchRow(uiText("Свет"), {},
                             {[&model] { return model.light().on; },
                              [&model](bool v) {
                                  LightSettings light = model.light();
                                  light.on = v;
                                  model.setLight(light);
                              }});
    column->addWidget(on);
    card->setFixedWidth(320);
    chromeScheme(*card);
    return card;
}

}  // namespace

std::unique_ptr<QWidget> makeSetupCards(AppModel& model) {
    return std::make_unique<SetupCards>(model, lightCardFor(model));
}

std::unique_ptr<QWidget> makeSoundCardSamples() { return SoundCard::samples(); }

std::unique_ptr<QWidget> makeLanguageSample() { return std::make_unique<LanguageSample>(); }

}  // namespace orvane
