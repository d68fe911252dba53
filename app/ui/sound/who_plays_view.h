#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "core/sound/instrument.h"
#include "core/sound/sound_reactor.h"
#include "core/sound/stem_set.h"

namespace orvane {

class AppModel;

// What the who-plays panel shows of the model: the switch, then instrument rows or (with a
// stems folder) role groups, then the hint. Pure data, so it is tested without a display.
namespace whoplays {

// The order of role groups, of the instrument list and of every role picker.
inline constexpr std::array<InstrumentRole, 5> kRoleOrder{InstrumentRole::hit, InstrumentRole::bass,
                                                          InstrumentRole::voice, InstrumentRole::sparkle,
                                                          InstrumentRole::silent};

// A score from this on means the instrument is heard; from `kFullScore` on the meter is not scaled down.
inline constexpr double kHeardScore = 0.3;
inline constexpr double kFullScore = 0.6;

// All fifteen instruments grouped by their role in `kRoleOrder`, each group in declaration order.
std::vector<Instrument> instrumentOrder(const RoleMap& roles);

struct InstrumentLine {
    Instrument instrument;
    InstrumentRole role;
    bool heard = false;
    bool lit = false;  // heard while its role struck: the row's background shows
    double meter = 0;  // 0…1
    std::string look;  // raw effect kind, "" for none
    bool lookEnabled = true;

    bool operator==(const InstrumentLine&) const = default;
};

InstrumentLine instrumentLine(Instrument instrument, const SoundReactor::State& sound, const RoleMap& roles);

struct TrackLine {
    std::string file;
    std::string name;
    InstrumentRole role;

    bool operator==(const TrackLine&) const = default;
};

struct RoleGroup {
    InstrumentRole role;
    bool sounding = false;
    bool lit = false;
    double meter = 0;
    std::string look;
    bool lookEnabled = true;
    bool open = false;
    std::vector<TrackLine> tracks;

    bool operator==(const RoleGroup&) const = default;
};

// The role a stem plays: its file's entry in the set, else its own.
InstrumentRole stemRole(const StemSet& stems, const Stem& stem);

// One group per role of `kRoleOrder` that holds at least one stem, tracks in stored order.
std::vector<RoleGroup> roleGroups(const StemSet& stems, const SoundReactor::State& sound,
                                  const RoleMap& roles, const std::set<InstrumentRole>& open);

struct Content {
    bool rolesOn = false;
    bool stems = false;  // role groups instead of instrument rows
    std::vector<InstrumentLine> instruments;
    std::vector<RoleGroup> groups;
    std::string hint;

    bool operator==(const Content&) const = default;
};

Content content(const AppModel& model, const std::set<InstrumentRole>& open);

// The meter's fill width: a silent meter still shows a 2-point sliver.
double meterFillWidth(double level, double width);

// A drawn value that moves to its target over a fixed time instead of jumping: the lit
// background's strength and the chevron's turn ease out over 0.15 s, the meter moves linearly
// over 0.06 s. Times are seconds on any steady clock.
class Eased {
public:
    enum class Curve { easeOut, linear };
    static Eased light() { return Eased(0.15, Curve::easeOut); }
    static Eased meter() { return Eased(0.06, Curve::linear); }

    Eased(double seconds, Curve curve) : seconds_(seconds), curve_(curve) {}

    // Stands at `value` at once (a row's first showing, a hidden panel).
    void jump(double value);
    // Moves from where it stands at `now` to `target`; a target it already heads for changes nothing.
    void head(double target, double now);
    double at(double now) const;
    bool moving(double now) const { return now < start_ + seconds_ && from_ != to_; }
    double target() const { return to_; }

private:
    double seconds_;
    Curve curve_;
    double from_ = 0;
    double to_ = 0;
    double start_ = -1e9;
};

// The writes of the panel's controls, each through the model's setters.
// On: exactly {"roles"}; off: exactly {"loudness"}.
void setRolesTrigger(AppModel& model, bool on);
void setInstrumentRole(AppModel& model, Instrument instrument, InstrumentRole role);
// "" removes the role's look.
void setRoleLook(AppModel& model, InstrumentRole role, const std::string& look);
void setStemRole(AppModel& model, const std::string& file, InstrumentRole role);

}  // namespace whoplays
}  // namespace orvane
