#pragma once

#include <array>
#include <string>

#include "app/ui/panel/panel_rows.h"
#include "core/sound/sound_reactor.h"

namespace orvane::panel {

// What the sound section's level meter shows of one sound reading.
struct LevelMeterReading {
    enum class Tint { green, grey, orange, blue, purple };
    struct Bar {
        std::string title;
        double fill = 0;  // 0…1
        Tint tint = Tint::grey;
    };
    std::string sourceTitle;
    std::string source;
    std::array<Bar, 4> bars;  // loudness, bass, voice, highs
    std::string status;

    bool operator==(const LevelMeterReading&) const = default;
};

// A bar's fill: the value held to 0…1, and full for a value that is no number.
double meterFill(double value);
LevelMeterReading levelMeterReading(const SoundReactor::State& sound, const std::string& sourceName);

// The meter as one custom row: a source line, four level bars and a status line.
Row levelMeterRow(std::string id, LevelMeterReading reading);

}  // namespace orvane::panel
