#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"
#include "core/base/geometry.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"
#include "core/sound/sound_bands.h"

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

template <>
struct Choice<Instrument> {
    using I = Instrument;
    static constexpr std::array<ChoiceCase<I>, 15> cases{{
        {I::voice, "voice"},       {I::singing, "singing"}, {I::shout, "shout"},     {I::laughter, "laughter"},
        {I::clapping, "clapping"}, {I::whistling, "whistling"}, {I::drums, "drums"}, {I::cymbals, "cymbals"},
        {I::guitar, "guitar"},     {I::bassGuitar, "bassGuitar"}, {I::keys, "keys"}, {I::synth, "synth"},
        {I::strings, "strings"},   {I::winds, "winds"},     {I::music, "music"},
    }};
};

inline constexpr auto kAllInstruments = allCases<Instrument>();

// Classifier label identifiers that count as the instrument.
std::span<const std::string_view> instrumentClasses(Instrument i);
// Analysis bands on which the instrument's hits are heard (may be empty).
std::span<const SoundBand> instrumentBands(Instrument i);
// Classifier confidences (label identifier → 0…1) as presence of all fifteen instruments:
// the highest confidence among each instrument's classes, 0 when none was heard.
std::map<Instrument, double> instrumentPresence(const std::map<std::string, double>& confidences);

// The roles instruments play on the stage; stored as case names.
enum class InstrumentRole { hit, bass, voice, sparkle, silent };

template <>
struct Choice<InstrumentRole> {
    using R = InstrumentRole;
    static constexpr std::array<ChoiceCase<R>, 5> cases{
        {{R::hit, "hit"}, {R::bass, "bass"}, {R::voice, "voice"}, {R::sparkle, "sparkle"}, {R::silent, "silent"}}};
};

inline constexpr auto kAllInstrumentRoles = allCases<InstrumentRole>();

// Where the windows of a role are born.
enum class RolePlacement { centre, low, mouth, edges, none };

template <>
struct Choice<RolePlacement> {
    using P = RolePlacement;
    static constexpr std::array<ChoiceCase<P>, 5> cases{
        {{P::centre, "centre"}, {P::low, "low"}, {P::mouth, "mouth"}, {P::edges, "edges"}, {P::none, "none"}}};
};

inline constexpr auto kAllRolePlacements = allCases<RolePlacement>();

// Up to `count` birth rectangles picked from candidates in the unit square (origin top left).
std::vector<Rect> choose(RolePlacement placement, std::span<const Rect> candidates, int count);

// Short word of a role ("kick", "bass", "voice", "hat", "pad").
std::string_view roleWord(InstrumentRole r);
RolePlacement rolePlacement(InstrumentRole r);
std::optional<SoundBand> roleBand(InstrumentRole r);
// Raw name of the effect kind a role calls up by default, if any.
std::optional<std::string_view> standardEffect(InstrumentRole r);
InstrumentRole standardRole(Instrument i);
// The role a stem file's name suggests ("Kick_01.wav" → hit); takes a name or a path.
InstrumentRole standardRoleForFileName(std::string_view fileName);

// One role's reading.
struct RoleLevel {
    double level = 0;
    bool hit = false;      // the role struck since the reading was last taken
    bool present = false;  // the role is heard at all
    bool operator==(const RoleLevel&) const = default;
};

// The user's choice of role per instrument and of effect per role.
struct RoleMap {
    std::map<Instrument, InstrumentRole> roles;
    // A role without an entry has no effect.
    std::map<InstrumentRole, std::string> effects;

    // The standard map.
    RoleMap();
    // The standard map, built once and shared.
    static const RoleMap& standard();

    // The map's entry, else the instrument's standard role.
    InstrumentRole role(Instrument i) const;
    // The map's entry only; no fall-back to the standard effect.
    std::optional<std::string> effect(InstrumentRole r) const;
    // Instruments playing the role, in the order of `kAllInstruments`.
    std::vector<Instrument> instruments(InstrumentRole r) const;

    // {"instruments": {instrument: role}, "effects": {role: effect or ""}} with all five roles.
    Json encode() const;
    // Starts from the standard map; unknown instrument or role names are skipped, a wrong
    // type fails.
    static Result<RoleMap, JsonError> decode(const Json& j, const std::string& path = "$");

    bool operator==(const RoleMap&) const = default;
};

}  // namespace orvane
