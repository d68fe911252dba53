#pragma once

#include <string>
#include <vector>

#include "core/base/json_fwd.h"

namespace orvane {

// Versioning, merging and comparison of stored settings objects (JSON objects keyed by
// field name).
struct SettingsFormat {
    SettingsFormat() = delete;

    // Written with every stored look; a look stored without a version is version 1.
    static constexpr int currentVersion = 2;

    // Brings a stored object of `version` up to `currentVersion`.
    static Json migrate(Json stored, int version);

    // One version step; only the step from version 1 changes anything.
    static Json upgrade(Json stored, int version);

    // Lays `stored` over `defaults`: nested objects merge key by key at any depth, any other
    // stored value (lists included) replaces the default whole.
    static Json merge(const Json& stored, const Json& defaults);

    // Sorted dotted key paths whose values differ between `current` and `base`. Lists compare
    // as sets of their elements' text forms; numbers compare by value.
    static std::vector<std::string> changes(const Json& current, const Json& base);
};

}  // namespace orvane
