#pragma once

#include <memory>

namespace orvane {

class EmulatedDesk;

// Gives the layer windows' desk the colour maps of the desktop picture behind the stage (and
// the capture it falls back on), and hands its overlays a new map whenever a desktop program
// sets another root background. Main thread; once per process.
void installDeskWallpaper(const std::shared_ptr<EmulatedDesk>& desk);

}  // namespace orvane
