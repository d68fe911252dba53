/*
 * Turns sound readings into plans of how much motion to start and how large and long-lived it is,
 * using tokens that drive earns over time and bursts top up. plan() folds the chosen triggers into
 * one drive, decides whether the gate is open, then fills one shared balance or lets planRoles()
 * keep a balance per role under a common pool. Neither deducts the granted budget from these
 * balances; spend() does, and without it the same tokens are offered again. Balances and the last
 * sounding state carry over between calls, so readings must come in time order.
 */
#include "core/sound/sound_conductor.h"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.h"

namespace orvane {

namespace {

// A key with no reading counts as zero, and the lookup adds no entry to the map.
template <class K, class V>
V valueOr0(const std::map<K, V>& m, const K& k) {
    const auto it = m.find(k);
    return it == m.end() ? V{} : it->second;
}

// Token counts are built from finite values only; a reading that breaks that leaves none.
double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

SoundConductor::SoundConductor() : SoundConductor(Settings()) {}

// Stops at zero, so overspending leaves no debt for later calls to work off.
void SoundConductor::spend(int windows) { tokens_ = std::max(tokens_ - windows, 0.0); }

// Charges the role's own balance and the total alike; the pool was already charged in planRoles().
void SoundConductor::spend(int windows, InstrumentRole role) {
    double& own = roleTokens_[role];
    own = std::max(own - windows, 0.0);
    tokens_ = std::max(tokens_ - windows, 0.0);
}

SoundConductor::Plan SoundConductor::plan(const SoundReactor::State& s, double seconds) {
    const SoundConductor::Settings& c = settings;
    // An unusable duration earns no tokens, but onsets in the same reading can still add a burst.
    const double t = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    Plan p;
    double drive = 0;
    double strength = 0;
    long long onsets = 0;
    const double loud = c.version <= 1 ? s.level : s.accent;

    static const std::set<Trigger> kDefaultTriggers = {Trigger::loudness};
    const std::set<Trigger>& triggers = c.triggers.empty() ? kDefaultTriggers : c.triggers;
    // Drive and strength take the largest contribution. Onsets are added up, yet later only tested
    // for at least one, so a sound counted by two triggers does not enlarge the burst.
    for (const Trigger trigger : triggers) {
        switch (trigger) {
            case Trigger::loudness:
                onsets += s.onsets;
                drive = std::max(drive, loud);
                strength = std::max(strength, s.onsetStrength);
                break;
            case Trigger::bass:
            case Trigger::voice:
            case Trigger::high:
            case Trigger::custom: {
                const auto band = trigger == Trigger::bass    ? SoundBand::bass
                                  : trigger == Trigger::voice ? SoundBand::voice
                                  : trigger == Trigger::high  ? SoundBand::high
                                                              : SoundBand::custom;
                const double level = band == SoundBand::bass    ? s.bass
                                     : band == SoundBand::voice ? s.voice
                                     : band == SoundBand::high  ? s.high
                                                                : s.custom;
                drive = std::max(drive, c.version >= 2 ? valueOr0(s.bandAccent, band) : level);
                onsets += valueOr0(s.bandOnsets, band);
                strength = std::max(strength, valueOr0(s.bandStrength, band));
                break;
            }
            case Trigger::instrument: {
                double highest = 0;
                bool any = false;
                bool allHaveBands = true;
                std::set<SoundBand> bands;
                for (const Instrument i : c.instruments) {
                    const double presence = valueOr0(s.instruments, i);
                    // Written as a negation so that a presence that is not a number is skipped
                    // too.
                    if (!(presence >= c.presence)) continue;
                    highest = any ? std::max(highest, presence) : presence;
                    any = true;
                    const auto own = instrumentBands(i);
                    if (own.empty()) allHaveBands = false;
                    bands.insert(own.begin(), own.end());
                }
                if (!any) break;
                // An instrument just at the presence threshold passes half the loudness, and one
                // at twice the threshold passes all of it: with a threshold of 0.3, a presence of
                // 0.45 gives r = 0.75. A zero threshold makes r infinite or not a number, which
                // fails r < 1 and so gives full loudness.
                const double r = highest / (2 * c.presence);
                drive = std::max(drive, r < 1 ? loud * r : loud);
                // One present instrument without bands of its own is enough to fall back to the
                // overall onsets, since band onsets could not represent it.
                if (allHaveBands) {
                    for (const SoundBand b : bands) {
                        onsets += valueOr0(s.bandOnsets, b);
                        strength = std::max(strength, valueOr0(s.bandStrength, b));
                    }
                } else {
                    onsets += s.onsets;
                    strength = std::max(strength, s.onsetStrength);
                }
                break;
            }
            case Trigger::zones:
                for (const SoundZone z : c.zones) {
                    drive = std::max(drive, valueOr0(s.zones, z));
                    onsets += valueOr0(s.zoneOnsets, z);
                    strength = std::max(strength, valueOr0(s.zoneStrength, z));
                }
                break;
            case Trigger::beat:
                drive = std::max(drive, loud);
                // Without a firm enough beat lock, ordinary onsets stand in for the ticks.
                if (s.beatLock >= c.beatLock) {
                    onsets += s.beatTicks;
                    if (s.beatTicks > 0) strength = 1;
                } else {
                    onsets += s.onsets;
                    strength = std::max(strength, s.onsetStrength);
                }
                break;
            case Trigger::chord:
                if (!s.chord) break;
                onsets += s.chordChanges;
                drive = std::max(drive, loud);
                if (s.chordChanges > 0) strength = 1;
                break;
            case Trigger::roles:
                for (const auto& [role, reading] : s.roles) {
                    if (!reading.present || role == InstrumentRole::silent) continue;
                    drive = std::max(drive, reading.level);
                    if (reading.hit) {
                        onsets += 1;
                        const auto band = roleBand(role);
                        const auto it = band ? s.bandStrength.find(*band) : s.bandStrength.end();
                        // A hit whose role has no band, or whose band has no strength reading,
                        // counts as medium strength.
                        strength = std::max(strength, it != s.bandStrength.end() ? it->second : 0.5);
                    }
                }
                break;
        }
    }
    p.drive = drive;

    // Up to version 1, sounding also ends when drive drops below the threshold. Later versions let
    // it follow the reactor's gate alone, and a drive of zero keeps the plan closed even with a
    // threshold of zero.
    if (c.version <= 1) {
        p.sounding = p.open = s.open && drive >= c.threshold;
    } else {
        p.sounding = s.open;
        p.open = s.open && drive > 0 && drive >= c.threshold;
    }
    // True for just the one call in which sounding ends, so it must be read before wasSounding_ is
    // overwritten.
    p.echo = wasSounding_ && !p.sounding;
    wasSounding_ = p.sounding;

    if (!p.open) {
        // Nothing is saved up across a closed gate. The roles' pool is kept, but does not refill
        // until planRoles() runs again.
        tokens_ = 0;
        roleTokens_.clear();
        return p;
    }

    // With the roles trigger chosen, the other triggers still shape drive, but their onsets and
    // strength no longer affect the budget.
    if (triggers.contains(Trigger::roles)) {
        planRoles(p, s, t);
    } else {
        // Tokens per second; the power favours loud passages, as a drive of 0.25 earns only an
        // eighth of the full rate.
        const double w = c.rate * std::pow(drive, 1.5);
        if (c.onBeat && s.beatLock >= c.beatLock && s.tempo > 0) {
            // At most one beat's worth waits for the next tick.
            const double cap = std::max(w * 60 / s.tempo, 1.0);
            tokens_ = finiteOr0(std::min(tokens_ + t * w, cap));
            if (s.beatTicks >= 1) {
                p.beat = true;
                p.burst = true;
                // Added after the cap, so a burst may exceed it until the next call trims what is
                // left.
                tokens_ = finiteOr0(tokens_ + c.burst * std::max(strength, 0.6));
                p.motionBudget = saturatingCast<int>(tokens_);
            }
        } else {
            // At most a fifth of a second's earnings wait, but at least one token, or a low rate
            // could never reach a whole one: w = 20 caps at 4, w = 2 at 1.
            const double cap = std::max(w * 0.2, 1.0);
            tokens_ = finiteOr0(std::min(tokens_ + t * w, cap));
            if (onsets >= 1) {
                p.burst = true;
                tokens_ = finiteOr0(tokens_ + c.burst * std::max(strength, 0.3));
            }
            p.motionBudget = saturatingCast<int>(tokens_);
        }
    }

    const double level = s.level;
    const double motion = c.version <= 1 ? s.trend : s.wave;
    const double fall = motion <= 0 ? -motion : 0;
    // The swell term fades in with level and has full weight from a level of one third, so near
    // silence motion hardly changes the size.
    const double grow = 1 + c.size * (0.5 * level + 0.5 * s.bass - 0.3 * s.high) +
                        std::min(3 * level, 1.0) * 0.8 * c.swell * motion;
    p.scale = std::max(std::min(grow, 2.2), 0.6);
    // Falling sound stretches both respawn and lifetime: drive 0.5 with motion -0.5 gives 1.0 ×
    // 1.3 = 1.3 here and a lifetime of 1.5.
    p.respawn = std::max((1.4 - 0.8 * drive) * (1 + 0.6 * fall), 0.5);
    p.lifetime = 1 + fall;

    if (c.version <= 1) {
        p.voice = s.voice >= c.voiceThreshold && s.voice >= 0.8 * s.bass;
    } else {
        const double heard = std::max(valueOr0(s.instruments, Instrument::voice),
                                      valueOr0(s.instruments, Instrument::singing));
        p.voice = heard >= c.presence && s.voice >= c.voiceThreshold;
    }
    // planRoles() enters a role only when it is present, and that overrides the thresholds above.
    if (p.roles.contains(InstrumentRole::voice)) p.voice = true;
    return p;
}

void SoundConductor::planRoles(Plan& p, const SoundReactor::State& s, double seconds) {
    struct RoleConstants {
        InstrumentRole role;
        double rateShare;
        double burstShare;
        double scaleBase;
        double scalePerLevel;
        double lifetime;
    };
    // Planned in this order: under load the hit role is served first, the bass role last.
    static constexpr std::array<RoleConstants, 4> kRoles = {{
        {InstrumentRole::hit, 0.35, 1.0, 1.7, 0, 0.5},
        {InstrumentRole::voice, 0.25, 0.5, 1.0, 0, 1.0},
        {InstrumentRole::sparkle, 0.6, 0.6, 0.55, 0, 0.7},
        {InstrumentRole::bass, 0.2, 0.3, 1.2, 0.6, 1.8},
    }};
    const Settings& c = settings;
    const double full = c.rolesRate * c.rolesAllowance;
    // The pool starts full, refills by rolesRate per second and holds rolesAllowance seconds'
    // worth: a rate of 10 and an allowance of 2 cap it at 20.
    double pool = finiteOr0(std::min(seconds * c.rolesRate + rolesAllowance_.value_or(full), full));

    double total = 0;  // a sum of ints may pass the int range with odd settings
    bool burst = false;
    for (const RoleConstants& k : kRoles) {
        const auto entry = s.roles.find(k.role);
        if (entry == s.roles.end() || !entry->second.present) {
            // An absent role loses its savings, so it cannot return with a burst it earned
            // earlier.
            roleTokens_[k.role] = 0;
            continue;
        }
        const RoleLevel& reading = entry->second;
        const double level = reading.level;
        const double w = k.rateShare * c.rate * std::pow(level, 1.5);
        double v = std::min(valueOr0(roleTokens_, k.role) + seconds * w, std::max(0.2 * w, 1.0));
        if (reading.hit) {
            const auto band = roleBand(k.role);
            const auto it = band ? s.bandStrength.find(*band) : s.bandStrength.end();
            const double x = it != s.bandStrength.end() ? std::max(it->second, 0.3) : 0.5;
            v += k.burstShare * c.burst * x;
        }
        v = finiteOr0(v);
        // Earlier roles have already drawn on the pool, so a later one may get less than its own
        // tokens allow.
        const int budget = std::min(saturatingCast<int>(v), saturatingCast<int>(pool));
        // What the pool withheld is dropped beyond one token.
        roleTokens_[k.role] = std::min(budget + 1.0, v);

        RolePlan plan;
        plan.budget = budget;
        plan.burst = reading.hit;
        plan.scale = std::max(std::min(k.scaleBase + k.scalePerLevel * level, 2.2), 0.5);
        plan.lifetime = k.lifetime;
        plan.placement = rolePlacement(k.role);
        p.roles[k.role] = plan;

        // The pool pays for what is granted, whether or not it is later spent.
        pool -= budget;
        total += budget;
        burst = burst || reading.hit;
    }
    rolesAllowance_ = pool;
    p.motionBudget = saturatingCast<int>(total);
    p.burst = burst;
    tokens_ = total;
}

// Scales about the centre, limits the size to the bounds and then shifts the result inside: in
// bounds 0 to 100, a span of 80 to 100 doubled becomes 60 to 100. A factor of exactly 1 skips all
// this, even for a rectangle outside the bounds.
Rect SoundConductor::scaled(const Rect& r, double factor, const Rect& bounds) {
    if (factor == 1) return r;
    const double w = std::min(factor * r.width(), bounds.width());
    const double h = std::min(factor * r.height(), bounds.height());
    const double x = std::max(bounds.minX(), std::min(r.midX() - w / 2, bounds.maxX() - w));
    const double y = std::max(bounds.minY(), std::min(r.midY() - h / 2, bounds.maxY() - h));
    return Rect(x, y, w, h);
}

}  // namespace orvane
