#pragma once

#include <QPoint>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui/panel/panel_rows.h"
#include "core/base/geometry.h"
#include "platform/screens/screens.h"

class QWidget;

namespace orvane {
class CollageLibrary;
class ModelLibrary;
}  // namespace orvane

namespace orvane::panel {

class ControlPanel;

// The fine-tuning panel's window: a decorated, resizable window titled "Тонкая настройка
// (старая панель)" at level 5 holding the control panel, hidden (not destroyed) when closed.
// Main thread only.
class PanelWindow {
public:
    static constexpr int kLevel = 5;
    // The content's height at most, and what the controls screen keeps free below it.
    static constexpr double kMaxHeight = 1000;
    static constexpr double kHeightMargin = 60;
    // The window's top-left corner from the left and top edges of the visible frame.
    static constexpr double kLeft = 40;
    static constexpr double kTop = 20;

    // The panel's rows over the model and collage libraries follow their states; either may be null.
    PanelWindow(AppModel& model, std::function<std::optional<std::filesystem::path>()> pickStemsFolder,
                ModelLibrary* models = nullptr, CollageLibrary* collage = nullptr);
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    // The window's content frame in model points on the visible frame of `controls` (1200 x 800
    // at the origin when there is none): `contentWidth` wide, min(visible height - 60, 1000)
    // tall, its top-left corner 40 points right of the left edge and 20 below the top.
    static Rect placement(const std::optional<ScreenInfo>& controls, double contentWidth);

    // Sizes and places the window on the controls screen, shows it at its level, and makes it
    // the active window.
    void show();
    // Brings the window over to the controls screen when it is elsewhere, shows it at its level
    // and activates it, keeping its size and place otherwise.
    void bringForward();

    QWidget* window() const;
    ControlPanel& panel() { return *panel_; }

private:
    void showAtLevel();
    void placeFrame(QPoint corner, int tries);

    PanelServices services_;
    ControlPanel* panel_ = nullptr;
};

}  // namespace orvane::panel
