/*
 * Builds the setup cards, the sound card samples and the language sample behind plain QWidget
 * pointers, so a caller receives ownership without needing the concrete card types.
 */
#include "app/model/app_model.h"
#include "app/ui/cards/galleries.h"
#include "app/ui/cards/light_card.h"
#include "app/ui/cards/record_language_sample.h"
#include "app/ui/cards/record_setup_cards.h"
#include "app/ui/cards/record_sound_card.h"

namespace orvane {

namespace {

// The light card of the take setup always shows its take note.
std::unique_ptr<QWidget> lightCardFor(AppModel& model) {
    return LightCard::forModel(model, LightCard::NoteWhen::always);
}

}  // namespace

std::unique_ptr<QWidget> makeSetupCards(AppModel& model) {
    // The light card is made here and handed over, so its note setting is chosen outside
    // SetupCards.
    return std::make_unique<SetupCards>(model, lightCardFor(model));
}

std::unique_ptr<QWidget> makeSoundCardSamples(const std::filesystem::path& scratch) {
    return SoundCard::samples(scratch);
}

std::unique_ptr<QWidget> makeLanguageSample() { return std::make_unique<LanguageSample>(); }

}  // namespace orvane
