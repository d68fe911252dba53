#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/ui/picker/keyboard_grab.h"
#include "platform/screens/screens.h"

class QKeyEvent;
class QMouseEvent;

namespace orvane {

class PickerScreen;

// The frameless window that carries one display's picker view, at level 26 over everything
// but the bar. It takes keys (the picker grabs the keyboard while open) and hands each one to
// `keys`; a key it answers false for goes on. Without a compositing manager the window shows
// no translucency: its shape leaves open what the view's veil would let through, which the log
// says once. Main thread only.
class PickerPanel : public QWidget {
    Q_OBJECT

public:
    using Keys = std::function<bool(const QKeyEvent&)>;

    // `view` becomes the panel's content, framed to the display.
    PickerPanel(const ScreenInfo& screen, PickerScreen* view, Keys keys);
    ~PickerPanel() override;

    const ScreenInfo& screen() const { return screen_; }
    PickerScreen& view() const { return *view_; }
    // Shows the panel at its level: fading in over 0.25 s when `fadeIn` (and translucency is
    // shown), at once otherwise.
    void present(bool fadeIn);
    // Takes the keyboard for this panel (tried again for a moment while the window is not yet
    // mapped), and gives it back.
    void grabKeys() { grab_.take(); }
    void releaseKeys() { grab_.release(); }
    // Whether the window shows translucency; when not, it is cut to its view's look.
    bool translucent() const { return translucent_; }
    // Takes every click of the pointer, also those in what the window leaves open, and hands
    // each one over at its place in Qt's global coordinates; until `releaseClicks`.
    void grabClicks(std::function<void(QPoint global)> clicked);
    void releaseClicks();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void cut();

    ScreenInfo screen_;
    PickerScreen* view_;
    Keys keys_;
    bool translucent_ = true;
    KeyboardGrab grab_;
    std::function<void(QPoint)> clicked_;
    bool pressed_ = false;
    // The window above the picker that a press went to, for the rest of that click.
    QPointer<QWidget> passedTo_;
    bool cutPending_ = false;
};

}  // namespace orvane
