#pragma once

#include <string>
#include <vector>

#include "app/stage/emulated_desk.h"

class QWidget;

namespace orvane {

// What a take's window map needs to know of one top-level window.
struct MapWindow {
    const QWidget* widget = nullptr;
    bool visible = false;
    int level = 0;
    double opacity = 1;
    bool overlayPanel = false;  // the panel layer windows are drawn on
    std::string className;
    Rect frame;  // model points
    bool titleBar = false;
};

// The stage's windows at this moment as a keyed take sees them: every visible window at the
// floating level or above, seen (opacity above 0.001) and not skipped, except the layer
// overlay panels and the menus and status items; then the layer windows drawn on those
// panels. Radius 16 for a window with a title bar, else 0.
std::vector<DeskMapEntry> stageMapEntries(const std::vector<MapWindow>& windows,
                                          const std::vector<const QWidget*>& skipping,
                                          const std::vector<DeskMapEntry>& layerWindows);

// The same over this process's top-level windows and the shared desk. Main thread.
std::vector<DeskMapEntry> stageMapEntries(const std::vector<const QWidget*>& skipping);

}  // namespace orvane
