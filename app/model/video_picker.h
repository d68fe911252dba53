#pragma once

#include <optional>

#include "app/model/source_choice.h"

namespace orvane {

// Shows a modal open panel for one movie file. The confirmed file as a video choice, or none
// when the user cancels; it neither stores the choice nor remembers the video.
std::optional<SourceChoice> pickVideo();

}  // namespace orvane
