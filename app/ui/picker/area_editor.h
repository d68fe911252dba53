#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui/picker/area_geometry.h"
#include "core/base/geometry.h"

namespace orvane {

class AppModel;
class AreaReadout;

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

    // The edit and its state.
    const AreaEdit& edit() const;
    // The area as it stands: the one being edited, else the stored one (where an animation
    // towards it ends).
    Rect shownRect() const;
    // The preset bar (none with the whole screen) and the readout.
    QWidget* presets() const;
    AreaReadout* readout() const;
    // Seconds for the tick's rate limit; the interface's clock unless replaced.
    void setClock(std::function<double()> clock);
    // Shift or Command changed: a held drag runs its last step again with the new keys.
    void keysChanged(EditKeys keys);
    // Brings moving parts to their ends at once (pictures and tests).
    void settle();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace orvane
