#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/panel/panel_rows.h"
#include "core/window/blob_patch.h"

namespace orvane {

class SoundPulse;
struct StemSet;

namespace panel {

// One line of the patch bay as data: what its controls show and the setters they call. The
// setters find their patch in the current look by id, so a line outliving a change still
// edits the right patch.
struct PatchLine {
    std::int64_t id = 0;
    bool on = true;
    // The source picker: keys in display order, their titles, the chosen one.
    std::vector<std::string> sources;
    std::vector<std::string> sourceTitles;
    int source = -1;
    // Indexes into the reactions, places and modes in declaration order.
    int reaction = 0;
    int place = 0;
    int mode = 0;
    double amount = 0;
    double decay = 0;
    std::string decayText;
    // The swatch drawn with the selection ring, -1 when the hue matches none exactly.
    int swatch = -1;
    // The lamp's level, 0 when the scene has published none for this id.
    double level = 0;

    std::function<void(bool)> setOn;
    std::function<void(int)> chooseSource;
    std::function<void(int)> chooseReaction;
    std::function<void(int)> choosePlace;
    std::function<void(int)> chooseMode;
    std::function<void(double)> setAmount;
    std::function<void(double)> setDecay;
    std::function<void(int)> chooseSwatch;
    std::function<void()> play;
    std::function<void()> remove;
};

struct PatchSwatch {
    double hue;
    // The help text; the eight plain hues have none.
    const char* help;
    // A symbol drawn on the swatch, or null.
    const char* symbol;
};

// White, the harmony's colour, then eight hues.
const std::array<PatchSwatch, 10>& patchSwatches();

// "Импульс (бочка или доля)", "Зона: низ", "Дорожка: kick", or an unknown key as it is.
std::string patchSourceTitle(std::string_view key);
// Titles of every reaction, place and mode in declaration order.
const std::vector<std::string>& patchReactionTitles();
const std::vector<std::string>& patchPlaceTitles();
const std::vector<std::string>& patchModeTitles();
// The source picker's keys: the fixed and zone keys, the tracks', then `current` if missing.
std::vector<std::string> patchSources(const std::string& current, const std::vector<std::string>& trackNames);
// The display names of the stems that play.
std::vector<std::string> stemTrackNames(const StemSet& stems);
// The lamp's opacity: 0.15 to 1 by level while on, 0.1 while off.
double lampOpacity(bool on, double level);

// The lines of the bay over the current look, with the lamps at `levels` (patch id → level).
std::vector<PatchLine> patchLines(AppModel& model, SoundPulse& pulse,
                                  const std::map<std::int64_t, double>& levels);

// The bay over a given pulse (the process's own in `makePatchBay(model, services)`).
std::unique_ptr<PanelSection> makePatchBay(AppModel& model, PanelServices& services, SoundPulse& pulse);

}  // namespace panel
}  // namespace orvane
