#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/ui/panel/panel_rows.h"

namespace orvane::panel {

// The panel's services on the desktop: its questions and confirmations are dialogs modal to
// `window` (the panel's window) only, the stems folder comes from `pickStemsFolder`, and a file
// is revealed by opening its folder in the file manager.
PanelServices desktopPanelServices(QWidget* window,
                                   std::function<std::optional<std::filesystem::path>()> pickStemsFolder);

// Cancels every question or confirmation open over `window`, so each answer reaches its
// section while the section still exists.
void closePanelDialogs(QWidget* window);

}  // namespace orvane::panel
