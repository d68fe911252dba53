#pragma once

class QWidget;

namespace orvane {

// Stacking bands of top-level windows, higher above lower. The named cases are the bands the
// application uses by name; any other integer is a valid band too (`WindowLevel{7}`).
enum class WindowLevel : int {
    normal = 0,
    floating = 3,
    modalPanel = 8,
    mainMenu = 24,
    statusBar = 25,
    popUpMenu = 101,
    screenSaver = 1000,
};

constexpr int levelNumber(WindowLevel level) { return static_cast<int>(level); }
constexpr WindowLevel windowLevel(int number) { return static_cast<WindowLevel>(number); }

// The one place that orders real top-level windows by level on the X server. Every window is
// kept above all windows of lower levels and below all windows of higher levels; within a
// level the window shown last is on top. Windows under the status-bar level stay below the
// desktop's panels and trays (dock windows). Main thread only.
class WindowStacking {
public:
    // Marks the window as kept above ordinary windows on every desktop (_NET_WM_STATE_ABOVE
    // and _NET_WM_STATE_STICKY) before it is mapped; under a window manager a frameless window
    // bypasses it and is stacked here alone. Call after the native window exists; showing
    // through here asks again.
    static void prepare(QWidget* window);
    // Shows the window (without activating it) at the top of its level.
    static void showAtLevel(QWidget* window, WindowLevel level);
    // Shows a window that stands for the desktop itself (an era's wallpaper and icons) under
    // every other window, just above the desktop's own windows, so that other programs' windows
    // stay within the window manager's reach. It is kept out of the level order.
    static void showAsDesktop(QWidget* window);
    // From now on every dialog the program shows (file, colour and text choosers, alerts) is
    // kept at the top of the levels its owner and the modal panels stand at, above the stage's
    // windows and those born while it is open, until it is hidden. Main thread, once a run.
    static void keepDialogsAbove();
    // A shown window changed level: it moves to the top of its new level.
    static void setLevel(QWidget* window, WindowLevel level);
    // Hides the window and forgets it.
    static void hideWindow(QWidget* window);
    // Forgets a window that is being destroyed.
    static void forget(QWidget* window);
    // The level a window was shown at through here; normal for any other window.
    static int levelOf(const QWidget* window);
    // Whether a compositing manager runs, without which translucent windows show opaque.
    static bool compositing();
    // Logs, once a run, that translucent windows show opaque when no compositing manager runs.
    static void noteTranslucency();
    // Whether a window manager that follows the extended hints runs (asked once); without one a
    // titled window has no frame and no close button. False off X.
    static bool windowManagerRuns();
};

}  // namespace orvane
