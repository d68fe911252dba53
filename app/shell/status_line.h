#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/gauges.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

// The figures of the once-a-second status line; the gauges print first, the rest after.
struct StatusLine {
    std::string mode;
    Gauges gauges;
    double width = 0;
    double width90 = 0;
    double birthsPerSecond = 0;
    double faceBirthsPerSecond = 0;
    std::string parts = "-";
    double life = 1;
    double coverage = 0;
    double echoMB = 0;
    double gpuMB = 0;
    // " sound=… open=… hits=… floor=…dB" in the modes that hear sound, else empty.
    std::string sound;
    // With `--screen-fps`: the rate the screen really showed and whether layers are shown.
    std::optional<double> screenFps;
    bool layers = false;
    // How many times a second the effect pictures were updated; none without an effect engine.
    std::optional<double> effectsPerSecond;

    std::string text() const;
    // "effectRate=…/s", printed after the status line; empty without an effect engine.
    std::string effectRateText() const;

    // "eye:2,mouth:1" in the fixed part order; "-" when no part was born.
    static std::string partsText(const std::map<WindowLifecycle::Kind, int>& births);
    static std::string soundText(double level, bool open, std::int64_t hits, double floor);
};

// The notices of load shedding, for the user.
struct LoadNotice {
    static std::string slow(double fps, double latencyMs, std::int64_t cap);
    static std::string hot(std::int64_t cap);
    static std::string lifted();
    static std::string eased(std::int64_t cap);
    static std::string stress(double fps, std::int64_t from, std::int64_t to);
};

}  // namespace orvane
