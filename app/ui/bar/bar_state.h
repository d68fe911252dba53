#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace orvane {

// The view state every piece of the control bar shares: metrics and title step, the frames of
// the bar and its controls, the setup and era flags, the active control, the pointer, and the
// hover glow that follows the pointer on three damped springs. Main thread only.
//
// Observed properties emit their `xChanged` signal only when the written value differs (field by
// field, exactly); `morphing`, `pointer` and `active` also call `wake` after every write.
// Coordinates are those of the space named "bar": origin top left, y down, in points.
class ControlBarState : public QObject {
    Q_OBJECT

public:
    // The controls of the bar, in declaration order.
    enum class Control {
        close,
        windows,
        sound,
        glyphs,
        collage,
        ink,
        stickers,
        effect,
        clap,
        who,
        camera,
        light,
        style,
        preset,
        record,
        settings,
        era0,
        era1,
        era2,
        era3,
        era4,
        era5,
        era6,
        era7,
        stage,
        screen,
        area,
        file,
        soundCard,
    };
    static constexpr int controlCount = 29;

    // Every control in declaration order.
    static const std::array<Control, controlCount> allControls;
    // The order in which controls are tried when a point is looked up.
    static const std::array<Control, controlCount> order;

    // The era stop of an index: era0...era6 for 0...6, era7 for every other index.
    static Control era(int index);

    // The bar's metrics; only `step` changes (set by the fit of the panel).
    struct Metrics {
        double control = 36;  // width of an icon-only button
        double tall = 48;     // height of every control
        double padding = 8;   // inset of the controls from the bar's edge
        double radius = 21;   // corner radius of the bar's shape
        double font = 13.5;   // point size of control titles
        double icon = 18;     // point size of control icons
        int step = 0;         // title step 0...4; each higher step sheds more titles

        // Width reserved for the control's title at the current step; 0 when the title shows
        // with no width reserved; none when the control shows its icon alone.
        std::optional<double> title(Control control) const;

        bool operator==(const Metrics&) const = default;
    };

    // The glow to paint this frame.
    struct Drawn {
        QRectF rect;
        double radius = 10;
        double opacity = 0;

        bool operator==(const Drawn& other) const;
    };

    // Where the springs pull: a rectangle and an opacity of 0 or 1.
    struct Glow {
        QRectF rect;
        double opacity = 0;
    };

    ControlBarState() = default;

    // Observed.
    const Metrics& size() const { return size_; }
    void setSize(const Metrics& size);
    QRectF barFrame() const { return barFrame_; }
    void setBarFrame(const QRectF& frame);
    bool morphing() const { return morphing_; }
    void setMorphing(bool morphing);
    std::optional<QPointF> pointer() const { return pointer_; }
    std::optional<Control> active() const { return active_; }
    void setActive(std::optional<Control> control);
    bool glassDark() const { return glassDark_; }
    void setGlassDark(bool dark);
    const Drawn& drawn() const { return drawn_; }

    // Not observed: written freely, never redraws anything.
    bool setupShown = false;
    bool erasShown = false;
    // While the pointer is inside it the glow settles on the anchor control at opacity 0.
    std::optional<QRectF> quiet;
    // Media time at which the setup state last began.
    double setupAt = -std::numeric_limits<double>::infinity();
    // Called by the layout when a morph begins.
    std::function<void()> onMorph;
    // Called after every write of `morphing`, `pointer` or `active`: starts the canvas's clock.
    std::function<void()> wake;
    // Frame of each control now on the bar.
    std::map<Control, QRectF> frames;

    // The one way the hover is fed: the pointer at a point over the bar, or none once it left.
    void pointer(std::optional<QPointF> at);
    // Moves the pointer to the centre of the control's frame; none, or a control without a
    // frame, takes the pointer off the bar.
    void setHovered(std::optional<Control> control);
    // The control drawn lit: none while morphing, else the active one, else the one under the
    // pointer.
    std::optional<Control> lit() const;
    // The target of the springs.
    Glow glow() const;
    // Advances the springs by `dt` seconds (finite, at most 1/30) and updates `drawn`; true while
    // the glow still moves.
    bool step(double dt);

    // Grows `rect` towards `point`, at most 12 points sideways and 4 up or down, and shifts it
    // by 0.3 of the growth.
    static QRectF stretch(const QRectF& rect, const QPointF& point);
    // Number of spring substeps of 1/240 s or less that `dt` is cut into.
    static int substeps(double dt);
    // Half-open containment: minX <= x < maxX and minY <= y < maxY.
    static bool contains(const QRectF& rect, const QPointF& point);

signals:
    void sizeChanged();
    void barFrameChanged();
    void morphingChanged();
    void pointerChanged();
    void activeChanged();
    void glassDarkChanged();
    void drawnChanged();

private:
    std::optional<Control> control(std::optional<QPointF> containing) const;
    std::optional<Control> nearest(std::optional<QPointF> to) const;
    const QRectF* frameOf(std::optional<Control> control) const;
    void setDrawn(const Drawn& drawn);
    void callWake() const;

    Metrics size_;
    QRectF barFrame_;
    bool morphing_ = false;
    std::optional<QPointF> pointer_;
    std::optional<Control> active_;
    bool glassDark_ = true;
    std::optional<Control> anchor_;
    std::optional<QPointF> lastPointer_;
    Drawn drawn_;

    // Spring state.
    QPointF center_;
    QPointF centerSpeed_;
    QSizeF extent_{0, 0};  // QSizeF() would be -1 by -1
    QPointF extentSpeed_;  // x: width, y: height
    double alpha_ = 0;
    double alphaSpeed_ = 0;
};

}  // namespace orvane
