#include "core/sound/instrument.h"

namespace orvane {

namespace {
constexpr std::array<std::string_view, 15> kInstrumentNames = {
    "voice", "singing", "shout", "laughter", "clapping", "whistling", "drums", "cymbals",
    "guitar", "bassGuitar", "keys", "synth", "strings", "winds", "music"};
constexpr std::array<std::string_view, 5> kRoleNames = {"hit", "bass", "voice", "sparkle", "silent"};
}  // namespace

std::string_view toString(Instrument i) { return kInstrumentNames[static_cast<size_t>(i)]; }

std::optional<Instrument> parseInstrument(std::string_view s) {
    for (size_t k = 0; k < kInstrumentNames.size(); ++k)
        if (kInstrumentNames[k] == s) return static_cast<Instrument>(k);
    return std::nullopt;
}

std::string_view toString(InstrumentRole r) { return kRoleNames[static_cast<size_t>(r)]; }

std::optional<InstrumentRole> parseInstrumentRole(std::string_view s) {
    for (size_t k = 0; k < kRoleNames.size(); ++k)
        if (kRoleNames[k] == s) return static_cast<InstrumentRole>(k);
    return std::nullopt;
}

}  // namespace orvane
