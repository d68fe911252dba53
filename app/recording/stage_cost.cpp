/*
 * Formats a step's totals as one log line; snprintf cuts text longer than 95 characters.
 */
#include "app/recording/stage_cost.h"

#include <cstdio>

namespace orvane {

std::string StageCost::text(const char* name) const {
    char line[96];
    std::snprintf(line, sizeof line, "%s %.1f/%.1f ms ×%lld", name, meanMs(), worstMs(),
                  static_cast<long long>(count()));
    return line;
}

}  // namespace orvane
