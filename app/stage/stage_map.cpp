/*
 * Lists the frames, opacities and corner radii of what floats on the stage. The one-argument
 * overload takes a snapshot of Qt's top-level widgets and the shared desk's entries; the other
 * filters plain values, so it needs no live windows. Widgets come first in the result, layer
 * windows after them.
 */
#include "app/stage/stage_map.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"

namespace orvane {

namespace {

constexpr double kSeen = 0.001;
constexpr double kMapTitledRadius = 16;

}  // namespace

std::vector<DeskMapEntry> stageMapEntries(const std::vector<MapWindow>& windows,
                                          const std::vector<const QWidget*>& skipping,
                                          const std::vector<DeskMapEntry>& layerWindows) {
    std::vector<DeskMapEntry> out;
    for (const MapWindow& w : windows) {
        if (!w.visible || w.level < levelNumber(WindowLevel::floating) || w.opacity <= kSeen) continue;
        if (std::find(skipping.begin(), skipping.end(), w.widget) != skipping.end()) continue;
        if (w.overlayPanel) continue;
        // A case-sensitive search anywhere in the class name, so QMenu and QStatusBar both match.
        if (w.className.find("StatusBar") != std::string::npos ||
            w.className.find("Menu") != std::string::npos)
            continue;
        out.push_back({w.frame, static_cast<float>(w.opacity), w.titleBar ? kMapTitledRadius : 0.0});
    }
    // Layer windows pass only the opacity test. The cast compares float with float, so an alpha
    // stored from 0.001 is dropped, as a widget at that opacity is.
    for (const DeskMapEntry& e : layerWindows)
        if (e.alpha > static_cast<float>(kSeen)) out.push_back(e);
    return out;
}

std::vector<DeskMapEntry> stageMapEntries(const std::vector<const QWidget*>& skipping) {
    std::vector<MapWindow> windows;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        // Includes the window manager's frame, which geometry() would leave out.
        const QRect g = w->frameGeometry();
        const Qt::WindowFlags flags = w->windowFlags();
        const Qt::WindowType type = w->windowType();
        windows.push_back({w, w->isVisible(), WindowStacking::levelOf(w), w->windowOpacity(),
                           dynamic_cast<const EmulatedOverlayPanel*>(w) != nullptr,
                           w->metaObject()->className(),
                           AppScreen::fromQt(Rect(g.x(), g.y(), g.width(), g.height())),
                           !(flags & Qt::FramelessWindowHint) && (type == Qt::Window || type == Qt::Dialog)});
    }
    std::vector<DeskMapEntry> layers;
    if (const auto desk = EmulatedDesk::shared()) layers = desk->mapEntries();
    return stageMapEntries(windows, skipping, layers);
}

}  // namespace orvane
