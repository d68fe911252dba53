#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// The recognised instruments, in their fixed order.
enum class Instrument {
    voice,
    singing,
    shout,
    laughter,
    clapping,
    whistling,
    drums,
    cymbals,
    guitar,
    bassGuitar,
    keys,
    synth,
    strings,
    winds,
    music,
};

inline constexpr std::array<Instrument, 15> kAllInstruments = {
    Instrument::voice,    Instrument::singing, Instrument::shout,      Instrument::laughter,
    Instrument::clapping, Instrument::whistling, Instrument::drums,    Instrument::cymbals,
    Instrument::guitar,   Instrument::bassGuitar, Instrument::keys,    Instrument::synth,
    Instrument::strings,  Instrument::winds,   Instrument::music,
};

std::string_view toString(Instrument i);
std::optional<Instrument> parseInstrument(std::string_view s);

// The roles instruments play on the stage; stored as case names.
enum class InstrumentRole { hit, bass, voice, sparkle, silent };

inline constexpr std::array<InstrumentRole, 5> kAllInstrumentRoles = {
    InstrumentRole::hit, InstrumentRole::bass, InstrumentRole::voice, InstrumentRole::sparkle,
    InstrumentRole::silent};

std::string_view toString(InstrumentRole r);
std::optional<InstrumentRole> parseInstrumentRole(std::string_view s);

}  // namespace orvane
