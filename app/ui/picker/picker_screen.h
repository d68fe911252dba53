#pragma once

#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/kit/motion.h"
#include "app/ui/picker/area_editor.h"
#include "core/base/geometry.h"

class QGraphicsOpacityEffect;

namespace orvane {

class AppModel;
class GhostWindows;
class GlassCapsule;
class PickerState;
struct LightSettings;
struct RecordSettings;

// Where the take's area lies on a display of `size` points (top-left origin): none for the full
// screen; else the area being dragged, else the stored one.
std::optional<Rect> pickerLiveArea(const RecordSettings& settings, const std::optional<Rect>& live, Size size,
                                   double scale);
// The setup pill's top: 40 points down, except that an area whose top lies between 72 and 96
// points pulls it to 40 points above that top.
double pickerPillTop(const std::optional<Rect>& area);
// The setup pill's left edge: 16 points in, or 16 points past the desk's icons (`keepClear`)
// where they stand in the pill's row, so that the pill covers none of them.
double pickerPillX(const std::vector<Rect>& keepClear, double pillTop, double pillWidth);
// Whether the pill of `pillWidth` at (`pillX`, `pillTop`) would run into the area (grown 24
// points to the sides and 48 above and below); never without an area.
bool pickerHintCrowded(const std::optional<Rect>& area, double pillX, double pillTop, double pillWidth);
// The black tint under the pill: with the light on over an area (or a transparent take),
// 0.3 + 0.25 × level × luminance within 0.3…0.55; 0 otherwise.
double pickerPillDarkness(const LightSettings& light, const RecordSettings& settings);

// What fills one display while the picker is open. The stage choice (no model): a veil and a
// glass card naming the display; the active display gets a clearer veil, an accent frame, the
// caller's hint and, when sketching, ghost windows. The take setup (with the model): on the
// active display the area editor and a pill with the keys; on the others a veil and a card
// inviting a click. A click anywhere runs `choose`. Draws in the display's own points, origin
// top left, and follows the shared state and the model. Main thread only.
class PickerScreen : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        // This display's id (its name when it has none).
        std::string id;
        QString name;
        // The stage is on this display now.
        bool isCurrent = false;
        QString hint;
        Size size;
        bool sketch = false;
        // The model in the take setup; none in the stage choice.
        AppModel* record = nullptr;
        double scale = 1;
        std::function<void()> choose;
        bool reduceMotion = false;
        // The desk's icons on this display, which the setup pill keeps clear of.
        std::vector<Rect> keepClear;
    };

    PickerScreen(PickerState& state, Inputs inputs, QWidget* parent = nullptr);
    ~PickerScreen() override;

    const Inputs& inputs() const { return inputs_; }
    bool alive() const;
    std::optional<Rect> liveArea() const;
    double pillTop() const;
    double pillX() const;
    bool hintCrowded() const;
    double pillDarkness() const;
    // The pill's measured width (280 until it is laid out).
    double hintWidth() const { return hintWidth_; }
    // Whether the setup pill shows the display's name (two displays or more).
    bool pillNamesDisplay() const;

    // What a panel that cannot show translucency leaves open, in the view's points: the take's
    // area on the active display of the setup, the nearly clear veil of the active display in
    // the stage choice (all but its frame, card and ghosts), nothing on the other displays.
    QRegion openRegion() const;

    // The editor on the active display of the setup (also while it fades out after); none otherwise.
    AreaEditor* editor() const { return editor_; }
    // How far the editor and the pill have faded in at `now`: 1 while the display is active.
    double setupOpacity(double now) const { return setupShown_.value(now); }
    // The stage-choice card's scale at `now`: 1 on the active display, 0.94 on the others.
    double cardScale(double now) const { return cardScale_.value(now); }

signals:
    // What `openRegion` gives may have changed.
    void openChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    class Overlay;
    // Brings the look in line with the state and the model; animated while shown.
    void sync();
    void syncSetup(bool animate, double now);
    void placePill();
    void showPill(double opacity);
    // The editor and pill at the fade's point `now`; once faded out they go.
    void showSetup(double now);
    void dropSetup();
    void paintStageCard(QPainter& p, double now) const;
    void paintInvitation(QPainter& p) const;
    QRectF stageCardRect(bool alive) const;
    QRectF invitationRect() const;
    bool moving(double now) const;

    PickerState& state_;
    Inputs inputs_;
    double hintWidth_ = 280;
    bool pressed_ = false;
    bool synced_ = false;

    AnimatedValue veil_;
    AnimatedValue frame_;
    AnimatedValue cardScale_;
    AnimatedValue pillShown_;
    AnimatedValue lightFill_;
    // The editor and the pill fading in and out with the display's activity.
    AnimatedValue setupShown_;

    GhostWindows* ghosts_ = nullptr;
    Overlay* overlay_ = nullptr;
    QPointer<AreaEditor> editor_;
    GlassCapsule* pill_ = nullptr;
    QGraphicsOpacityEffect* pillOpacity_ = nullptr;
    QGraphicsOpacityEffect* editorOpacity_ = nullptr;
    MotionTicker* ticker_ = nullptr;
};

}  // namespace orvane
