#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ui/panel/panel_rows.h"

namespace orvane::panel {

// "Запись 1:05 · услышано хлопков: 7": whole seconds since the start (a negative span reads
// as 0) and the claps heard since.
std::string clapRecordingStatus(std::chrono::system_clock::duration elapsed, std::int64_t claps);

// The calibration recording line as data: idle (a record button, a reveal button once a
// recording exists) or recording (the status and a stop button).
struct ClapRecordingLine {
    bool recording = false;
    // The buttons in line order and what pressing each does.
    std::vector<std::string> buttons;
    std::function<void(int)> press;
    // While recording: the status now, redrawn every 0.5 s.
    std::function<std::string()> status;
};

// The line as a row of its own; `choose` presses its buttons, `valueText` is the status.
Row clapRecordingRow(std::string id, ClapRecordingLine line);

}  // namespace orvane::panel
