#include "core/window/settings_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/base/json.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {

// Version 1 stored a window lifetime in seconds; version 2 stores how many windows a trail
// holds at one birth per respawn interval.
void convertLifetime(Json& object, const char* lifetimeKey, const char* trailKey, const char* respawnKey,
                     double defaultRespawn) {
    const auto found = object.find(lifetimeKey);
    if (found == object.end()) return;
    const std::optional<double> lifetime = jsonDouble(*found);
    object.erase(found);
    if (!lifetime || object.contains(trailKey)) return;

    double respawn = defaultRespawn;
    if (const auto r = object.find(respawnKey); r != object.end())
        if (const auto v = jsonDouble(*r)) respawn = *v;

    // A quotient without a sound trail (a respawn of 0, enormous values) writes none, so the
    // default trail applies; a trail past the integer range would fail the whole look.
    const double trail = std::round(*lifetime / respawn);
    if (!std::isfinite(trail) || trail > std::numeric_limits<int>::max()) return;
    object[trailKey] = std::max(saturatingCast<int>(trail), 1);
}

// The text form of a list element; integral numbers read the same whether stored as 1 or 1.0.
std::string textForm(const Json& v) {
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return std::to_string(static_cast<std::int64_t>(d));
    }
    if (v.is_array()) {
        std::string out = "[";
        for (const Json& e : v) out += textForm(e) + ",";
        return out + "]";
    }
    if (v.is_object()) {
        std::string out = "{";
        for (const auto& [k, e] : v.items()) out += Json(k).dump() + ":" + textForm(e) + ",";
        return out + "}";
    }
    return v.dump();
}

void collectChanges(const Json& a, const Json& b, const std::string& prefix, std::vector<std::string>& out) {
    std::set<std::string> keys;
    for (const auto& [k, v] : a.items()) keys.insert(k);
    for (const auto& [k, v] : b.items()) keys.insert(k);
    for (const std::string& key : keys) {
        const auto ia = a.find(key);
        const auto ib = b.find(key);
        const std::string path = prefix + key;
        if (ia == a.end() || ib == b.end()) {
            out.push_back(path);
        } else if (ia->is_object() && ib->is_object()) {
            collectChanges(*ia, *ib, path + ".", out);
        } else if (ia->is_array() && ib->is_array()) {
            std::set<std::string> sa, sb;
            for (const Json& e : *ia) sa.insert(textForm(e));
            for (const Json& e : *ib) sb.insert(textForm(e));
            if (sa != sb) out.push_back(path);
        } else if (*ia != *ib) {
            out.push_back(path);
        }
    }
}

}  // namespace

Json SettingsFormat::upgrade(Json stored, int version) {
    if (version != 1 || !stored.is_object()) return stored;
    convertLifetime(stored, "lifetime", "motionTrail", "motionRespawn", 0.15);
    convertLifetime(stored, "faceLifetime", "faceTrail", "faceRespawn", 0.08);
    return stored;
}

Json SettingsFormat::migrate(Json stored, int version) {
    // Only the step from version 1 changes anything, so every older version takes just that.
    if (version < currentVersion) stored = upgrade(std::move(stored), 1);
    return stored;
}

Json SettingsFormat::merge(const Json& stored, const Json& defaults) {
    if (!stored.is_object() || !defaults.is_object()) return stored;
    Json out = defaults;
    for (const auto& [key, value] : stored.items()) {
        const auto d = out.find(key);
        if (d != out.end() && d->is_object() && value.is_object())
            *d = merge(value, *d);
        else
            out[key] = value;
    }
    return out;
}

std::vector<std::string> SettingsFormat::changes(const Json& current, const Json& base) {
    std::vector<std::string> out;
    if (current.is_object() && base.is_object()) collectChanges(current, base, "", out);
    // Nested paths are built in key order, but "a.b" and "a0" need the plain text order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace orvane
