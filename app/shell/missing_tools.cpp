/*
 * Checks the parsed options for switches whose tools are absent, here only the tour's snapshot
 * switch, and words their error line; `skipped` stays empty.
 */
#include "app/shell/missing_tools.h"

namespace orvane {

MissingTools MissingTools::of(const Options& o) {
    MissingTools m;
    const auto refuse = [&m](bool asked, std::string_view name) {
        if (asked) m.refused.push_back(name);
    };
    // Launch-time run of the tour.
    refuse(o.snapshotOnboarding.has_value(), "--snapshot-onboarding");
    return m;
}

std::string MissingTools::message(std::string_view switchName) {
    return std::string(switchName) + ": not available in this build";
}

}  // namespace orvane
