#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json_fwd.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// Values stored as data holding UTF-8 JSON text under one user default.

// The parsed JSON under `key`, or none when the key is absent, holds no data or the data
// is not JSON.
std::optional<Json> loadJsonData(const UserDefaults& defaults, std::string_view key);

// Stores the value as JSON text; an encoding failure (text that is not UTF-8) writes
// nothing and gives false.
bool saveJsonData(UserDefaults& defaults, std::string_view key, const Json& value);

}  // namespace orvane
