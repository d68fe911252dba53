#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/panel_rows.h"
#include "core/base/numeric.h"

namespace orvane::panel {

// A slider over a stored fraction whose value box shows the whole percent; the slider itself
// moves the fraction, nothing is scaled on the way into the look.
inline Row percentSlider(std::string id, std::string title, std::string hint, double fraction, double low,
                         double high, std::function<void(double)> set) {
    Row r =
        slider(std::move(id), std::move(title), std::move(hint), fraction, low, high, "%.0f", std::move(set));
    r.valueText = cFormat("%.0f%%", fraction * 100);
    return r;
}

// A stored trail count as the stepper takes it; a count past the int range shows its end.
inline int trailCount(std::int64_t stored) { return saturatingNarrow<int>(stored); }

}  // namespace orvane::panel
