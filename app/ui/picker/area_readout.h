#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "app/model/record_settings.h"
#include "app/ui/kit/decorations.h"
#include "app/ui/kit/motion.h"
#include "app/ui/picker/area_geometry.h"

class QGraphicsOpacityEffect;

namespace orvane {

class AppModel;
class KitLabel;
class MotionTicker;

// What the readout shows of an area: the region (its rectangle fitted to the frame and the
// file's pixels), the rectangle as shown, and the edit under way.
struct ReadoutInput {
    RecordSettings::Region region;
    Rect shown;
    bool editing = false;
    std::optional<RecordSettings::Frame> shape;
    std::optional<Grip> held;
    double scale = 1;
    bool onLight = false;
    double plate = 0;
};

// The texts of the readout, derived from the take settings and the input.
struct ReadoutValues {
    // "1080 × 1920".
    QString size;
    // The area's proportions, only for a free area.
    std::optional<QString> aspect;
    // The file has more pixels than the screen part holds (never at the native quality).
    bool stretched = false;
    // "≈850 МБ/мин", or "растянуто" when stretched.
    QString weight;
    // A slot for the centre button or the Shift hint: only for an area, not the whole screen.
    bool slot = false;
    // The Shift hint replaces the button while a corner is dragged: "свободно" on a fixed
    // preset, "пропорции" otherwise; empty shows the button.
    QString hint;

    static ReadoutValues of(const RecordSettings& stored, const ReadoutInput& in);
};

// Under the area, a glass capsule with the file's pixel size, the proportions of a free area,
// the megabytes a minute (or a warning that the picture is stretched), and a button that puts
// the area back in the middle or, during a corner drag, what Shift does. Main thread only.
class AreaReadout : public GlassCapsule {
    Q_OBJECT

public:
    explicit AreaReadout(AppModel& model, QWidget* parent = nullptr);
    ~AreaReadout() override;

    // Takes a new state; resizes itself to its ideal size.
    void present(const ReadoutInput& in);
    const ReadoutValues& values() const { return values_; }
    // Ends the fades and the count at once (pictures and tests).
    void settle();
    QSize sizeHint() const override;

    // The slot's two occupants, for tests: the hint with Shift and the centre button.
    QWidget* hintView() const { return hint_; }
    QWidget* centreButton() const { return centre_; }
    QRectF weightRect() const { return weightRect_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void layOut();
    void stepSlot(double now);

    AppModel& model_;
    ReadoutInput in_;
    ReadoutValues values_;
    bool presented_ = false;
    double width_ = 0;
    QRectF sizeRect_, aspectRect_, weightRect_, dividerRect_, slotRect_;
    QString oldSize_;
    AnimatedValue roll_{1};
    AnimatedValue hintShown_{0};
    AnimatedValue centreShown_{1};
    QWidget* hint_;
    KitLabel* hintText_;
    QWidget* centre_;
    QGraphicsOpacityEffect* hintFade_;
    QGraphicsOpacityEffect* centreFade_;
    MotionTicker* ticker_;
};

}  // namespace orvane
