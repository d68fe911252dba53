#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/shell/options.h"

namespace orvane {

// The developer switches of a command line whose tools come with subsystems this build does
// not have yet. A run that would end having made nothing is refused before anything starts;
// a switch that only adds to a normal run is named once and the run goes on without it.
struct MissingTools {
    // Each ends the process with status 1 before the application starts.
    std::vector<std::string_view> refused;
    // Each is named once on standard error; the run goes on.
    std::vector<std::string_view> skipped;

    static MissingTools of(const Options& options);
    // The line for standard error, without its line break.
    static std::string message(std::string_view switchName);
};

}  // namespace orvane
