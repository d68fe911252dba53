#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/ui/panel/panel_rows.h"
#include "core/sound/sound_bands.h"
#include "core/sound/sound_conductor.h"

namespace orvane::panel {

std::string triggerTitle(SoundConductor::Trigger trigger);

// The trigger set after switching one trigger: "any sound" on stands alone, any other on
// pushes "any sound" out, and a set switched empty falls back to "any sound".
std::set<std::string> switchTrigger(std::set<std::string> triggers, SoundConductor::Trigger trigger, bool on);

// A frequency's short text: "250 Гц", "2 кГц", "2.5 кГц".
std::string hertz(double hz);
// "середина · 500 Гц–2 кГц".
std::string zoneLabel(SoundZone zone);

// The custom band's slider runs logarithmically over 20 Hz to 16 kHz.
double frequencyPosition(double hz);
// The whole hertz at a slider position in 0…1.
double frequencyAt(double position);
Row frequencySlider(std::string id, std::string title, double hz, std::function<void(double)> set);

// The triggers block of the sound section. `unchanged` runs when a switch was pressed but the
// look stays as it is (the lone "any sound" switched off), so the switch is drawn back on.
std::vector<Row> soundTriggerRows(AppModel& model, std::function<void()> unchanged);

}  // namespace orvane::panel
