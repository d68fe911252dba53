#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/picker/picker_state.h"
#include "platform/screens/screens.h"

class QKeyEvent;
class QTimer;
class QWidget;

namespace orvane {

class AppModel;

// Lets the user choose a display by pointing at it: the stage choice (the stage flies to the
// display under the pointer as a preview) and the take setup (the area editor on the chosen
// display, a veil and an invitation on the others). One frameless panel per display at level
// 26 while open; keys come through a keyboard grab. Reports only through `hover` and `done`.
// Owned by the shell for the life of the process. Main thread only.
class ScreenPicker : public QObject {
    Q_OBJECT

public:
    using Hover = std::function<void(const ScreenInfo&)>;
    using Done = std::function<void(std::optional<ScreenInfo>)>;

    ScreenPicker();
    ~ScreenPicker() override;

    // Opens over every display, closing an earlier opening silently. `record` is the model for
    // the take setup, none for the stage choice. `done` runs once, after the panels are gone,
    // with the chosen display or none on cancel.
    void pick(std::optional<ScreenInfo> current, const QString& hint, bool sketch, AppModel* record, Hover hover,
              Done done);
    // Tears the picker down without calling `done`.
    void close();
    bool isOpen() const;
    // Takes `done`, closes, then calls it with `screen`: the setup card's start and cancel and
    // the record command while the setup is open.
    void finish(std::optional<ScreenInfo> screen);

    // The display whose id is the active one; none when none is.
    std::optional<ScreenInfo> activeScreen() const;
    // The stage-choice picture on one display only, without input (developer preview).
    void preview(const ScreenInfo& on, bool sketch);

    // One display's picture in the named state, off screen; the model's take and light
    // settings are as they were afterwards. None when no picture could be made.
    static std::optional<QImage> snapshot(const std::string& name, QSizeF size, AppModel& model);
    // The names `--snapshot-picker` renders, in order.
    static const std::vector<std::string>& snapshotNames();

    PickerState& state() { return state_; }
    // The panels while open (one per display; one in the preview).
    std::vector<QWidget*> panels() const;

    // A key while open, as the keyboard grab hands it over: answers whether it was used
    // (swallowed). Other keys go on.
    bool key(const QKeyEvent& event);
    // Keys the picker does not use, while its keyboard grab keeps them from the system-wide
    // hot keys; answers whether one was used.
    std::function<bool(const QKeyEvent&)> otherKey;
    // What the setup pill keeps clear of on a display (the desk's icons), in its points.
    std::function<std::vector<Rect>(const ScreenInfo&)> keepClear;

private:
    // The take setup's keys: presets, sound, full screen and moving the area; answers whether
    // the key was one of them.
    bool setupKey(const QKeyEvent& event, AppModel& model);
    // The stage choice follows the pointer to another display.
    void follow();
    // The take setup moves to `screen`.
    void select(const ScreenInfo& screen);

    PickerState state_;
    struct Open;
    std::unique_ptr<Open> open_;
};

}  // namespace orvane
