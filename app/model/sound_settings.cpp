/*
 * Derives the reactor's and the conductor's inputs from the stored sound settings, and codes those
 * settings as JSON. Trigger, instrument and zone entries stay raw in the settings and are checked
 * only on conversion.
 */
#include "app/model/sound_settings.h"

#include <algorithm>

#include "app/model/settings_fields.h"
#include "core/base/numeric.h"

namespace orvane {

FrequencyRange SoundSettings::customBand() const {
    // The low edge yields first, then the floor of 20 may push the high edge up: 100 and 50 give
    // 40 to 50, while 5 and 8 give 20 to 30.
    const double low = std::max(std::min(customLow, customHigh - 10), 20.0);
    const double high = std::max(customHigh, low + 10);
    return {low, high};
}

SoundReactor::Settings SoundSettings::reactor() const {
    SoundReactor::Settings s;
    // Higher sensitivity lowers the gate: 60 gives 10, and 100 gives 2.
    s.gate = 22 - 0.2 * sensitivity;
    s.version = saturatingNarrow<int>(analysis);
    s.customRange = customBand();
    s.roleMap = roles;
    return s;
}

SoundConductor::Settings SoundSettings::conductor() const {
    SoundConductor::Settings s;
    s.triggers.clear();
    for (const std::string& name : triggers)
        if (auto t = parseChoice<SoundConductor::Trigger>(name)) s.triggers.insert(*t);
    // Counted after unknown names are dropped, so loudness beside one unknown name stays.
    if (s.triggers.size() >= 2) s.triggers.erase(SoundConductor::Trigger::loudness);
    s.threshold = threshold;
    s.instruments.clear();
    for (const std::string& name : instruments)
        if (auto i = parseChoice<Instrument>(name)) s.instruments.insert(*i);
    s.zones.clear();
    // The range is tested before the cast, so a large 64-bit value cannot narrow into a valid
    // zone.
    for (std::int64_t raw : zones)
        if (raw >= 0 && raw <= 6)
            if (auto z = soundZoneFromRawValue(static_cast<int>(raw))) s.zones.insert(*z);
    s.onBeat = onBeat;
    s.rate = rate;
    s.burst = burst;
    s.size = size;
    s.swell = swell;
    s.version = saturatingNarrow<int>(analysis);
    s.roleMap = roles;
    return s;
}

std::string_view title(SoundSettings::Rest r) {
    switch (r) {
        case SoundSettings::Rest::nothing:
            return "Ничего";
        case SoundSettings::Rest::face:
            return "Лицо";
        case SoundSettings::Rest::eyesMouth:
            break;
    }
    return "Глаза и рот";
}

Json SoundSettings::encode() const { return encodeFields(*this); }

Result<SoundSettings, JsonError> SoundSettings::decode(const Json& j, std::string path) {
    return decodeFields<SoundSettings>(j, std::move(path));
}

}  // namespace orvane
