#include "app/model/motion_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/model/settings_fields.h"
#include "core/base/numeric.h"

namespace orvane {

namespace {
std::set<WindowLifecycle::Kind> kindsNamed(const std::set<std::string>& names) {
    std::set<WindowLifecycle::Kind> kinds;
    for (const std::string& n : names)
        if (auto k = parseChoice<WindowLifecycle::Kind>(n)) kinds.insert(*k);
    return kinds;
}
}  // namespace

std::set<std::string> MotionSettings::allKindNames() {
    std::set<std::string> names;
    for (WindowLifecycle::Kind k : WindowLifecycle::allKinds) names.emplace(toString(k));
    return names;
}

MotionDetector::Settings MotionSettings::detector() const {
    MotionDetector::Settings s;
    // Higher sensitivity lowers the change a cell needs; the limits keep it meaningful.
    double t = 80 - 0.75 * sensitivity;
    if (std::isnan(t)) t = 80;
    s.threshold = saturatingCast<std::uint8_t>(std::clamp(t, 4.0, 80.0));
    s.dilation = saturatingNarrow<int>(merge);
    // Stored sizes can be anything; the conversion saturates instead of overflowing.
    s.minimumPixels = saturatingCast<int>(minimumSize);
    s.maximumSize = splitLarge ? maxWindowSize : 1.0;
    s.maximumChangedShare = 0.6;
    return s;
}

double MotionSettings::motionLifetime() const { return motionRespawn * motionTrail + 0.02; }

WindowLifecycle::Settings MotionSettings::windowSettings(std::int64_t windowLimit) const {
    WindowLifecycle::Settings s;
    s.lifetime = motionLifetime();
    s.fade = fade;
    s.refreshAge = motionRespawn;
    s.coverOverlap = 0.2;
    // The window model needs a limit of at least 0.
    s.maxWindows = saturatingNarrow<int>(std::max<std::int64_t>(windowLimit, 0));
    // Enough births to fill the limit within one lifetime, and never fewer than 150 a
    // second; a lifetime of 0 or less (stored nonsense) leaves the floor.
    double rate = 150.0;
    if (s.lifetime > 0 && std::isfinite(s.lifetime)) rate = std::max(s.maxWindows / s.lifetime, 150.0);
    s.maxSpawnsPerSecond = rate;
    s.freezeCovered = echo;
    return s;
}

std::set<WindowLifecycle::Kind> MotionSettings::stretchKinds() const { return kindsNamed(stretchTargets); }

std::set<WindowLifecycle::Kind> MotionSettings::partKinds() const { return kindsNamed(parts); }

Json MotionSettings::encode() const { return encodeFields(*this); }

Result<MotionSettings, JsonError> MotionSettings::decode(const Json& j, std::string path) {
    return decodeFields<MotionSettings>(j, std::move(path));
}

}  // namespace orvane
