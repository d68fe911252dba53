/*
 * Chooses an effect by configured chances, either at random or dealt out in proportion. The
 * chances are first turned into shares that add up to about 1, with a reserved name standing for
 * "keep the base effect". The random generator and the running credits carry over from call to
 * call.
 */
#include "core/window/effect_mix.h"

#include <algorithm>
#include <cmath>

namespace orvane {

const std::string& EffectMix::restName() {
    // The explicit length keeps the leading NUL, where a plain C string would end.
    static const std::string name("\0rest", 5);
    return name;
}

std::vector<EffectMix::Option> EffectMix::options(const std::map<std::string, double>& chances) {
    std::vector<Option> out;
    double sum = 0;
    double largest = 0;
    for (const auto& [name, weight] : chances) {
        if (!(weight > 0)) continue;
        out.push_back({name, weight});
        sum += weight;
        largest = std::max(largest, weight);
    }
    // Huge weights can overflow the sum; shares only depend on the ratios, so rescale.
    if (!std::isfinite(sum)) {
        sum = 0;
        for (Option& o : out) {
            o.share = o.share / largest;
            sum += o.share;
        }
    }
    if (!(sum > 0)) return {};
    // Chances of 0.2 and 0.3 stay as they are and leave 0.5 for the rest; 2 and 3 become 0.4 and
    // 0.6 with no rest.
    const double divisor = std::max(sum, 1.0);
    for (Option& o : out) o.share /= divisor;
    if (sum < 1) out.push_back({restName(), 1 - sum});
    return out;
}

const std::string& EffectMix::draw(const std::vector<Option>& options) {
    double u = random_.uniform();
    for (const Option& o : options) {
        if (u < o.share) return o.name;
        u -= o.share;
    }
    // Reached when rounding leaves u past the last share; the list must not be empty.
    return options.back().name;
}

const std::string& EffectMix::dealEvenly(const std::vector<Option>& options) {
    const Option* pick = nullptr;
    double best = 0;
    for (const Option& o : options) {
        // Each option earns its share per call and the winner pays 1. Shares of 0.6 and 0.4,
        // starting from no credit, give first, second, first, second, first.
        const double c = credit_[o.name] += o.share;
        if (!pick || c > best) {
            pick = &o;
            best = c;
        }
    }
    credit_[pick->name] -= 1;
    return pick->name;
}

std::optional<std::string> EffectMix::effect(const std::optional<std::string>& base,
                                             const std::optional<Parent>& parent, const Settings& settings,
                                             std::optional<InstrumentRole> role, const RoleMap& roles) {
    // A role's own effect comes before everything else, even when the mix is disabled.
    if (role && !roles.effects.empty())
        if (auto e = roles.effect(*role)) return e;

    if (!settings.enabled) return base;
    const std::vector<Option> opts = options(settings.chances);
    if (opts.empty()) return base;
    // Following the parent takes no draw and no credit, so only trail starts use up the mix.
    if (settings.perTrail && parent) return parent->effect;
    const std::string& pick = settings.regular ? dealEvenly(opts) : draw(opts);
    if (pick == restName()) return base;
    return pick;
}

}  // namespace orvane
