#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/ui/panel/panel_rows.h"

namespace orvane::panel {

// An orange warning row with the triangle before its text, which wraps and is never cut; the
// button titled `button` calls `press` (none: no control on the row).
Row warningRow(std::string id, std::string text, std::optional<std::string> button = std::nullopt,
               std::function<void()> press = nullptr);

}  // namespace orvane::panel
