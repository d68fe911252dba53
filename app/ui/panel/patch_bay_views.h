#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ui/panel/panel_rows.h"
#include "app/ui/panel/patch_bay.h"

namespace orvane::panel {

// The bay's own rows, drawn by widgets of its own.

// A thin line across the form.
Row dividerRow(std::string id);

struct BayButton {
    std::string title;
    // A symbol before the title, none when empty.
    std::string symbol;
    // The tooltip, none when empty.
    std::string help;
};
// A row of small buttons; `press(i)` is the i-th button's action (also the row's `choose`).
Row patchBayButtons(std::string id, std::vector<BayButton> buttons, std::vector<bool> enabled,
                    std::function<void(int)> press);

// The patch lines, one under another. Their lamps follow `levels` (patch id → level) at most
// 15 times a second, between evaluations too.
Row patchListRow(std::string id, std::vector<PatchLine> lines,
                 std::function<std::map<std::int64_t, double>()> levels);

}  // namespace orvane::panel
