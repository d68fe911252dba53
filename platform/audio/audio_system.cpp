/*
 * Picks the microphones and the system sound source out of the lists an implementation gives.
 */
#include "platform/audio/audio_system.h"

namespace orvane {

std::vector<AudioDevice> AudioSystem::microphones() const {
    std::vector<AudioDevice> out;
    for (auto& d : sources())
        if (!d.isMonitor()) out.push_back(std::move(d));
    return out;
}

std::optional<std::string> AudioSystem::systemSoundSource() const {
    const auto sink = defaultSink();
    if (!sink) return std::nullopt;
    // A default that names no listed sink gives none.
    for (const auto& d : sinks())
        if (d.name == *sink && !d.monitorSource.empty()) return d.monitorSource;
    return std::nullopt;
}

}  // namespace orvane
