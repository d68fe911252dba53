#pragma once

#include <filesystem>

namespace orvane {

class AppModel;

// Draws the who-plays panel over `model` into `file` (PNG, one pixel per point); false when
// the picture could not be written.
bool writeWhoPlaysPicture(AppModel& model, const std::filesystem::path& file);

}  // namespace orvane
