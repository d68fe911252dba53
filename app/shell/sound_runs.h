#pragma once

#include <optional>

#include "app/shell/configuration.h"
#include "app/shell/options.h"

namespace orvane {

// The sound developer runs: offline benches that need no window, tried before anything else
// starts. Only the first one asked for runs; it prints to standard output and gives the exit
// status the process ends with. None when no sound run was asked for.
std::optional<int> runSoundBenches(const Options& options, const EnvironmentVariables& environment);

}  // namespace orvane
