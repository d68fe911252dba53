#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/base/geometry.h"

namespace orvane {

class AppModel;

// The take's area on one display: the dimmed surround, the area with its eight grips, the
// preset bar and the readout. Draws in the display's own points, origin top left, and writes
// the take settings only when an edit ends. `live` gets the rectangle being edited on every
// change and none when the edit ends. Main thread only.
class AreaEditor : public QWidget {
    Q_OBJECT

public:
    using Live = std::function<void(std::optional<Rect>)>;

    AreaEditor(AppModel& model, Size size, double scale, Live live, QWidget* parent = nullptr);
    ~AreaEditor() override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace orvane
