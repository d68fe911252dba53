/*
 * Turns the model's sound, motion settings and stems into a plain Content value, and writes the
 * panel's choices back to the model. content() fills one of two lists, role groups when there are
 * stems and instrument lines otherwise, and leaves the other empty. Eased stands apart from this:
 * it keeps a start value, a target and a start time, and computes the value for a given moment, so
 * whoever draws it must ask again while moving() is true.
 */
#include "app/ui/sound/who_plays_view.h"

#include <QEasingCurve>
#include <QPointF>
#include <algorithm>

#include "app/model/app_model.h"

namespace orvane::whoplays {

namespace {

const char* const kRolesHint =
    "Роль — поведение окон, вид — их эффект. Вид принадлежит роли: он один на все её инструменты.";
const char* const kLoudnessHint =
    "Включи «Окна по ролям», чтобы роли управляли окнами; пока — только показывают, кто слышен.";

// Null when the sound state has no entry for the role; callers have to check.
const RoleLevel* reading(const SoundReactor::State& sound, InstrumentRole role) {
    auto it = sound.roles.find(role);
    return it == sound.roles.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<Instrument> instrumentOrder(const RoleMap& roles) {
    std::vector<Instrument> out;
    out.reserve(kAllInstruments.size());
    // Roles run outside and instruments inside, which gives the grouping. An instrument has one
    // role at a time and so appears once.
    for (InstrumentRole role : kRoleOrder)
        for (Instrument i : kAllInstruments)
            if (roles.role(i) == role) out.push_back(i);
    return out;
}

InstrumentLine instrumentLine(Instrument instrument, const SoundReactor::State& sound, const RoleMap& roles) {
    InstrumentLine line;
    line.instrument = instrument;
    line.role = roles.role(instrument);
    auto score = sound.instruments.find(instrument);
    line.heard = score != sound.instruments.end() && score->second >= kHeardScore;
    const RoleLevel* role = reading(sound, line.role);
    line.lit = line.heard && role && role->hit;
    // A score of 0.45 with a role level of 0.8 gives min(0.45 / 0.6, 1) * 0.8 = 0.6. Without a
    // reading for the role the overall level stands in; an unheard instrument keeps 0.
    if (line.heard)
        line.meter = std::min(score->second / kFullScore, 1.0) * (role ? role->level : sound.level);
    line.look = roles.effect(line.role).value_or("");
    line.lookEnabled = line.role != InstrumentRole::silent;
    return line;
}

InstrumentRole stemRole(const StemSet& stems, const Stem& stem) {
    return stems.role(stem.file).value_or(stem.role);
}

std::vector<RoleGroup> roleGroups(const StemSet& stems, const SoundReactor::State& sound,
                                  const RoleMap& roles, const std::set<InstrumentRole>& open) {
    std::vector<RoleGroup> out;
    for (InstrumentRole role : kRoleOrder) {
        RoleGroup group;
        group.role = role;
        for (const Stem& stem : stems.stems)
            if (stemRole(stems, stem) == role) group.tracks.push_back({stem.file, stem.name(), role});
        if (group.tracks.empty()) continue;
        const RoleLevel* r = reading(sound, role);
        // True only with a reading, so the next two lines may use `r` without checking it again.
        // The silent role never counts as sounding.
        group.sounding = role != InstrumentRole::silent && r && r->present;
        group.lit = group.sounding && r->hit;
        group.meter = group.sounding ? r->level : 0;
        group.look = roles.effect(role).value_or("");
        group.lookEnabled = role != InstrumentRole::silent;
        group.open = open.contains(role);
        out.push_back(std::move(group));
    }
    return out;
}

Content content(const AppModel& model, const std::set<InstrumentRole>& open) {
    const SoundSettings& settings = model.motion().sound;
    Content c;
    c.rolesOn = settings.triggers.contains("roles");
    c.stems = !model.stems().stems.empty();
    if (c.stems) {
        c.groups = roleGroups(model.stems(), model.sound(), settings.roles, open);
    } else {
        for (Instrument i : instrumentOrder(settings.roles))
            c.instruments.push_back(instrumentLine(i, model.sound(), settings.roles));
    }
    c.hint = c.rolesOn ? kRolesHint : kLoudnessHint;
    return c;
}

// On 84 points a level of 0.01 would be 0.84 wide and is raised to 2. There is no upper limit
// here; paintMeter() cuts the result to the track.
double meterFillWidth(double level, double width) { return std::max(level * width, 2.0); }

void Eased::jump(double value) {
    from_ = to_ = value;
    start_ = -1e9;
}

void Eased::head(double target, double now) {
    if (target == to_) return;
    // Has to come first, because at() reads the old target and start time. If a meter is 0.03 s
    // into its 0.06 s way from 0.2 to 0.8, a new target of 0.1 starts from 0.5, without a jump.
    from_ = at(now);
    to_ = target;
    start_ = now;
}

double Eased::at(double now) const {
    if (!moving(now)) return to_;
    const double t = std::clamp((now - start_) / seconds_, 0.0, 1.0);
    // The ease-out is the cubic Bézier (0, 0), (0.58, 1), (1, 1).
    static const QEasingCurve easeOut = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    const double share = curve_ == Curve::linear ? t : easeOut.valueForProgress(t);
    return from_ + (to_ - from_) * share;
}

void setRolesTrigger(AppModel& model, bool on) {
    // Like the setters below, this edits a full copy, so what it doesn't touch goes back
    // unchanged.
    MotionSettings motion = model.motion();
    motion.sound.triggers = {on ? "roles" : "loudness"};
    model.setMotion(std::move(motion));
}

void setInstrumentRole(AppModel& model, Instrument instrument, InstrumentRole role) {
    MotionSettings motion = model.motion();
    motion.sound.roles.roles[instrument] = role;
    model.setMotion(std::move(motion));
}

void setRoleLook(AppModel& model, InstrumentRole role, const std::string& look) {
    MotionSettings motion = model.motion();
    if (look.empty())
        motion.sound.roles.effects.erase(role);
    else
        motion.sound.roles.effects[role] = look;
    model.setMotion(std::move(motion));
}

void setStemRole(AppModel& model, const std::string& file, InstrumentRole role) {
    StemSet stems = model.stems();
    // StemSet::set() takes the role first, the reverse of this function's order.
    stems.set(role, file);
    model.setStems(std::move(stems));
}

}  // namespace orvane::whoplays
