#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "core/base/geometry.h"
#include "core/sound/instrument.h"
#include "core/sound/sound_bands.h"
#include "core/sound/sound_reactor.h"

#include "core/base/choice.h"

namespace orvane {

// Turns the sound reading of one moment into a plan of window births: how strongly the
// chosen triggers drive the stage, how many windows may be born now, bursts and beats, and
// the size, renewal and life of new windows; per instrument role when roles drive. Carries
// the birth rate from one call to the next in a few accumulators.
class SoundConductor {
public:
    enum class Trigger { loudness, bass, voice, high, custom, instrument, zones, beat, chord, roles };

    struct Settings {
        std::set<Trigger> triggers = {Trigger::loudness};  // empty acts as {loudness}
        double threshold = 0.05;                           // drive at or above which births are allowed
        std::set<Instrument> instruments;                  // followed by the instrument trigger
        std::set<SoundZone> zones = {SoundZone::subBass, SoundZone::bass};  // followed by the zones trigger
        double beatLock = 0.5;        // lock at or above which the beat counts as locked
        bool onBeat = false;          // release births on beat ticks while locked
        double presence = 0.3;        // presence at or above which an instrument is heard
        double rate = 90.0;           // births per second at full drive
        double burst = 10.0;          // extra births on a full-strength onset
        double size = 0.6;            // how much level and bands enlarge new windows
        double swell = 0.6;           // how much the rise of the sound enlarges them
        double voiceThreshold = 0.2;  // voice band level at which a voice can be heard
        double echo = 1.5;            // seconds live windows stay longer when the sound stops
        int version = 1;              // 1: levels drive; 2 or more: accents drive
        RoleMap roleMap;
        double rolesRate = 150.0;     // births per second all roles together may draw
        double rolesAllowance = 0.2;  // seconds of rolesRate the shared pool holds

        bool operator==(const Settings&) const = default;
    };

    struct RolePlan {
        int budget = 0;
        bool burst = false;
        double scale = 1.0;
        double lifetime = 1.0;
        RolePlacement placement = RolePlacement::none;
        bool operator==(const RolePlan&) const = default;
    };

    struct Plan {
        bool sounding = false;
        bool open = false;
        double drive = 0;
        int motionBudget = 0;
        bool burst = false;
        double scale = 1.0;     // 0.6 ... 2.2 while open
        double respawn = 1.0;   // at least 0.5 while open
        double lifetime = 1.0;  // at least 1
        bool voice = false;
        bool echo = false;  // the sound stopped since the previous plan
        bool beat = false;  // births were released on a beat tick
        std::map<InstrumentRole, RolePlan> roles;
        bool operator==(const Plan&) const = default;
    };

    SoundConductor();
    explicit SoundConductor(Settings settings) : settings(std::move(settings)) {}

    // `seconds` since the previous call (0 on the first); a span that is not a finite
    // positive number counts as 0. The plan spends nothing: callers `spend` what they use.
    Plan plan(const SoundReactor::State& s, double seconds);
    void spend(int windows);
    // After births by role: takes the windows from the role's and the shared tokens.
    void spend(int windows, InstrumentRole role);

    // The rectangle scaled about its centre by `factor`, no larger than `bounds` and pushed
    // back inside them.
    static Rect scaled(const Rect& r, double factor, const Rect& bounds);

    // May be replaced between calls; the accumulators stay.
    Settings settings;

private:
    void planRoles(Plan& p, const SoundReactor::State& s, double seconds);

    double tokens_ = 0;
    bool wasSounding_ = false;
    std::map<InstrumentRole, double> roleTokens_;
    std::optional<double> rolesAllowance_;
};

template <>
struct Choice<SoundConductor::Trigger> {
    using T = SoundConductor::Trigger;
    static constexpr std::array<ChoiceCase<T>, 10> cases{{{T::loudness, "loudness"},
                                                          {T::bass, "bass"},
                                                          {T::voice, "voice"},
                                                          {T::high, "high"},
                                                          {T::custom, "custom"},
                                                          {T::instrument, "instrument"},
                                                          {T::zones, "zones"},
                                                          {T::beat, "beat"},
                                                          {T::chord, "chord"},
                                                          {T::roles, "roles"}}};
};

inline constexpr auto kAllSoundConductorTriggers = allCases<SoundConductor::Trigger>();

}  // namespace orvane
