#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/model/app_mode.h"
#include "app/ui/bar/bar_morph.h"
#include "app/ui/bar/bar_state.h"
#include "app/ui/control_bar_actions.h"
#include "app/ui/kit/motion.h"

namespace orvane {

class AppModel;
class ControlBarMenus;

// What decides the bar's face and row: the model's mode, pause, setup and era flags, and the face
// a measuring copy forces.
struct BarFaceInput {
    AppMode mode = AppMode::motion;
    bool paused = false;
    bool recordSetup = false;
    bool eraLine = false;
    bool eraFirst = false;
    std::optional<bool> setup;
    std::optional<bool> eras;
};
BarFaceInput barFaceInput(const AppModel& model, std::optional<bool> setup, std::optional<bool> eras);
// The era row shows: forced, else the model's era line unless a setup face is forced.
bool barErasShown(const BarFaceInput& in);
// The setup row shows (never together with the era row).
bool barInSetup(const BarFaceInput& in);
// 2 for the era face, 1 for the setup face, 0 for the normal one.
int barShown(const BarFaceInput& in);

// One element of the bar's row. Dividers are told apart by where they stand, mode buttons by their
// row of the mode table.
enum class BarPiece {
    close,
    skip,
    divider,
    source,
    stage,
    light,
    style,
    mode,
    frameFull,
    frameArea,
    ink,
    stickers,
    effect,
    clap,
    who,
    preset,
    file,
    soundCard,
    record,
    settings,
    eraStops,
    choose,
};
struct BarItem {
    BarPiece piece = BarPiece::close;
    int id = 0;
    auto operator<=>(const BarItem&) const = default;
};
// Where the dividers stand.
namespace BarDivider {
inline constexpr int afterClose = 1;
inline constexpr int beforeModes = 4;
inline constexpr int beforeTakeChips = 6;
inline constexpr int beforeRecord = 7;
inline constexpr int beforeSettings = 9;
inline constexpr int tail = 10;  // + the tail pair's order, 1...5
inline constexpr int beforeChoose = 20;
}  // namespace BarDivider

// The row of a face, in order; `modeCount` mode buttons in the normal row.
std::vector<BarItem> barRow(const BarFaceInput& in, int modeCount);
// How an element enters and leaves when the face changes; none for the ones that only fade
// with the face (the close and skip buttons, the dividers that stay, the record slot, the stops).
std::optional<Morph::Transition> barTransition(const BarItem& item, int modeCount);
// A divider's horizontal padding: 8 at title step 0, 6 at any other.
double barDividerPadding(int step);

// The control bar's content: one row of controls on the rounded plate, for the normal face, the
// take setup or era browsing. It shows the hover glow under the controls, reports its frame into
// the state (the live bar only), tells its panel when its size changes and morphs between faces.
// Controls keep no state: they read the model and the state afresh. Main thread only.
class ControlBarView : public QWidget {
    Q_OBJECT

public:
    // `menus` may be null (pictures, measuring). `setup` and `eras` force a face: measuring
    // copies only; the live bar gives neither and follows the model.
    ControlBarView(AppModel& model, ControlBarState& state, ControlBarMenus* menus, ControlBarActions actions,
                   std::function<void()> close, std::function<void()> resized,
                   std::optional<bool> setup = std::nullopt, std::optional<bool> eras = std::nullopt,
                   QWidget* parent = nullptr);
    ~ControlBarView() override;

    // The width of the bar's content at a title step in a forced face, measured on a throw-away
    // copy with a state of its own.
    static double width(AppModel& model, ControlBarMenus* menus, int step, bool setup, bool eras);

    // The live bar follows the model; a measuring copy never writes the bar frame or morphs.
    bool live() const { return !setup_ && !eras_; }
    BarFaceInput faceInput() const;
    const std::vector<BarItem>& row() const { return row_; }
    // The widget of a row element (none for dividers and elements not made yet).
    QWidget* widgetOf(const BarItem& item) const;
    // The element's place in the view while nothing moves; dividers included.
    std::optional<QRectF> placeOf(const BarItem& item) const;

    // The opaque-bar optimisation: a solid grey plate and the dark scheme.
    bool opaquePlate() const { return opaque_; }
    void setOpaquePlate(bool opaque);
    // Whether controls are still entering or leaving.
    bool moving() const;
    // Where the morph stands (tests drive the clock): every element at time `now`.
    void advance(double now);

    // The ideal size: the row plus the padding on every side.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Layer;
    class GlowLayer;
    class OverLayer;
    friend class Layer;
    friend class GlowLayer;
    friend class OverLayer;

    enum class Change { jump, face, words };

    struct Slot {
        BarItem item;
        QWidget* widget = nullptr;
        QSize size;
        AnimatedValue x;  // left edge, from the middle of the plate
    };
    struct Ghost {
        BarItem item;
        QWidget* widget = nullptr;
        QPixmap picture;
        QRectF rect;                 // x from the middle of the plate
        std::optional<QRectF> part;  // where in its control's place a part of it is drawn
        bool entering = true;
        std::optional<Morph::Transition> transition;
        double start = 0;
    };

    QWidget* make(const BarItem& item);
    // Draws an element on its way in or out; `rect` is its place (x from the middle of the plate
    // when leaving, within its place when entering).
    void addGhosts(const BarItem& item, QWidget* widget, const QRectF& rect, bool entering, double t);
    QSizeF itemSize(const BarItem& item) const;
    QSizeF idealSize() const;
    void modelChanged();
    void relayout(Change change);
    void morph(bool to);
    void refreshFaceControls();
    // Sizes the plate for `now` and puts every control in its place.
    void place(double now);
    // Puts every control in its place in the plate as it is.
    void arrange(double now);
    void tick();
    double rowHeight() const;
    // Repaints where the glow was and where it is now.
    void glowMoved();
    QRectF slotRect(const Slot& slot, double now) const;
    Morph::Look ghostLook(const Ghost& ghost, double now) const;
    bool ghostDone(const Ghost& ghost, double now) const;
    // The bar or its controls moved: their frames and the bar's are written again.
    void moved();
    void writeBarFrame();
    double now() const;

    AppModel& model_;
    ControlBarState& state_;
    QPointer<ControlBarMenus> menus_;
    ControlBarActions actions_;
    std::function<void()> close_;
    std::function<void()> resized_;
    std::optional<bool> setup_;
    std::optional<bool> eras_;
    bool opaque_ = false;
    bool reduceMotion_ = false;

    std::vector<BarItem> row_;
    int shown_ = 0;
    std::map<BarItem, QWidget*> widgets_;
    std::vector<Slot> slots_;
    std::vector<Ghost> ghosts_;
    AnimatedValue plateWidth_;
    // The row's height as last placed: read by every paint, which must not ask each control again.
    double placedRowHeight_ = 0;
    // Where the glow was last drawn, in the view's coordinates.
    QRectF glowDrawn_;
    // Every slot's place as last arranged, and whether controls on their way were drawn then.
    std::vector<QRectF> arranged_;
    bool ghostsDrawn_ = false;
    std::optional<QSize> lastSize_;
    QWidget* backing_ = nullptr;
    GlowLayer* glow_ = nullptr;
    OverLayer* over_ = nullptr;
    QTimer ticker_;
    std::optional<double> clock_;  // a test's time; else the motion clock
};

// The root of the bar's panel: the bar centred at the top under an empty band, filling the
// canvas, whose coordinates are the space "bar".
class ControlBarRoot : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBand = 16;

    ControlBarRoot(ControlBarView* bar, ControlBarState& state, QWidget* parent = nullptr);

    ControlBarView* bar() const { return bar_; }
    // Puts the bar, `size` big, at the top in the middle.
    void placeBar(QSize size);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ControlBarView* bar_;
    ControlBarState& state_;
    QSize barSize_;
};

}  // namespace orvane
