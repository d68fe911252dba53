#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "core/base/geometry.h"

namespace orvane {

// What the picker's panels share, so every display switches its look together: the active
// display, the area while the editor drags it, the side the active display was entered from,
// and whether the picker shows the take setup. Every change of a value signals `changed`.
// Main thread only.
class PickerState : public QObject {
    Q_OBJECT

public:
    // The id of the active display (the one under the pointer in the stage choice, the one
    // set up in the take setup); none when no display is active.
    const std::optional<std::string>& active() const { return active_; }
    void setActive(std::optional<std::string> value);
    // The area while the editor drags it (screen points, top-left origin); none otherwise.
    const std::optional<Rect>& live() const { return live_; }
    void setLive(std::optional<Rect> value);
    // Whether the active display was entered from the left: it drives the ghost sweep.
    bool fromLeft() const { return fromLeft_; }
    void setFromLeft(bool value);
    bool setup() const { return setup_; }
    void setSetup(bool value);

signals:
    void changed();

private:
    std::optional<std::string> active_;
    std::optional<Rect> live_;
    bool fromLeft_ = true;
    bool setup_ = false;
};

}  // namespace orvane
