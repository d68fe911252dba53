#pragma once

#include <Qt>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "app/model/light_settings.h"
#include "app/model/record_settings.h"
#include "core/base/geometry.h"

namespace orvane {

// The presets that keep an aspect: every one but the whole screen and the free area.
inline bool hasFixedRatio(RecordSettings::Frame f) { return ratio(f).has_value(); }

// The geometry of the take's area on one display, in the display's own points (origin top
// left, y down): the eight grips, the aspect lock, the pull onto a preset, the snapping, the
// three drags and what an edit stores when it ends. Pure: the keys held and the time come in
// from the caller, so tests drive it like the pointer does. Main thread only.

// The handles of the area, in drawing order (later ones on top), which is also the order that
// wins a tie of distance.
enum class Grip { topLeft, topRight, bottomLeft, bottomRight, top, bottom, leading, trailing };
inline constexpr std::array<Grip, 8> kGrips = {Grip::topLeft,     Grip::topRight, Grip::bottomLeft,
                                               Grip::bottomRight, Grip::top,      Grip::bottom,
                                               Grip::leading,     Grip::trailing};

bool isCorner(Grip g);
// A corner or the middle of an edge of `area`.
Point gripPoint(Grip g, const Rect& area);
// From `p` to the grip; a side counts as its edge stopping 12 points short of both corners.
double gripDistance(Grip g, Point p, const Rect& area);
// The resize pointer of the grip, both directions.
Qt::CursorShape gripCursor(Grip g);
// Where the grip takes the pointer: a square at a corner, a strip along a side, centred on
// its point.
Rect gripHitFrame(Grip g, const Rect& area);
// `area` with the grip dragged by `t` inside a screen of `screen`; a side keeps the opposite
// edge, a corner the opposite corner, and `aspect` (width over height) holds for a corner.
// No side falls below 120 points unless the screen's room is smaller.
Rect resizeByGrip(Grip g, const Rect& area, Size t, std::optional<double> aspect, Size screen);

// A centre line of the screen shown while the moved area is snapped to it.
struct AreaGuide {
    enum class Axis { vertical, horizontal };
    Axis axis = Axis::vertical;
    // x of a vertical line, y of a horizontal one.
    double at = 0;
    bool operator==(const AreaGuide&) const = default;
};

struct AreaSnap {
    Rect rect;
    std::vector<AreaGuide> guides;
};
// Within 8 points (strictly) an area snaps to the screen's centre lines and edges; edges win
// and draw no guide.
AreaSnap snapArea(const Rect& area, Size screen);

// The modifier keys the edit reads: Shift frees a preset or locks free proportions, Command
// (Control here) stops snapping and the pull onto presets.
struct EditKeys {
    bool shift = false;
    bool command = false;
    bool operator==(const EditKeys&) const = default;
};

// What a step reads from outside: the stored frame, the stored area as shown, the keys held
// and the time in seconds.
struct EditInput {
    RecordSettings::Frame stored = RecordSettings::Frame::full;
    Rect shown;
    EditKeys keys;
    double now = 0;
};

// The drags on one area and their state, from the first change of a drag to its end.
class AreaEdit {
public:
    explicit AreaEdit(Size screen) : screen_(screen) {}

    Size screen() const { return screen_; }

    // The area while an edit runs.
    const std::optional<Rect>& moving() const { return moving_; }
    // The area when a move or grip drag began.
    const std::optional<Rect>& from() const { return from_; }
    const std::optional<Grip>& held() const { return held_; }
    const std::vector<AreaGuide>& guides() const { return guides_; }
    // The preset the edit will store; none keeps the stored one.
    const std::optional<RecordSettings::Frame>& shape() const { return shape_; }
    // Which side leads the pull in this drag: true width, false height, none undecided.
    const std::optional<bool>& axis() const { return axis_; }
    bool stuck() const { return stuck_; }
    // The grip nearest the pointer, and whether the pointer is within 44 points of the area.
    const std::optional<Grip>& near() const { return near_; }
    bool around() const { return around_; }
    // How many ticks fired, for tests and diagnostics.
    std::int64_t ticks() const { return ticks_; }
    bool editing() const { return moving_.has_value(); }

    // The width over height a drag must keep, or none.
    std::optional<double> locked(const Rect& area, const EditInput& in) const;
    // Pulls a free rectangle onto a nearby preset's aspect; anchored edges stay.
    Rect pull(const Rect& area, bool widthWins, bool anchorLeft, bool anchorTop, const EditInput& in);
    // The rectangle `from` resized by a grip drag of `t`.
    Rect resize(const Rect& from, Grip g, Size t, const EditInput& in);
    // The alignment tick, at most one in 0.12 s; true when it fired.
    bool tick(double now);

    // A drag on the surround from `start` to `at` (translation `t`) draws a new area.
    void draw(Point start, Point at, Size t, const EditInput& in);
    // A drag on the area moves it by `t`.
    void move(Size t, const EditInput& in);
    // A drag on grip `g` by `t`.
    void drag(Grip g, Size t, const EditInput& in);
    // Runs the last step again with the keys now held; false when no drag runs.
    bool redo(const EditInput& in);

    // What an ended edit stores: the preset, when one was chosen, and the area in fractions of
    // the screen.
    struct Stored {
        std::optional<RecordSettings::Frame> frame;
        Rect area;
        bool operator==(const Stored&) const = default;
    };
    // Ends the edit: the result when it is at least 117 points each way, and every edit state
    // cleared.
    std::optional<Stored> end();

    // The pointer at `p` (inside the screen or not) over the area as shown; true when `near`
    // or `around` changed.
    bool hover(Point p, bool inside, const Rect& shown, RecordSettings::Frame stored);

    // How a grip shows: the held one, else (no drag) the nearest one is active; all are calm
    // while the pointer is around an idle area.
    struct GripState {
        bool active = false;
        bool calm = false;
    };
    GripState gripState(Grip g) const;

private:
    struct DrawStep {
        Point start, at;
        Size t;
    };
    struct MoveStep {
        Size t;
    };
    struct GripStep {
        Grip grip;
        Size t;
    };
    void runDraw(const DrawStep& s, const EditInput& in);
    void runMove(const MoveStep& s, const EditInput& in);
    void runGrip(const GripStep& s, const EditInput& in);
    RecordSettings::Frame current(const EditInput& in) const { return shape_.value_or(in.stored); }

    Size screen_;
    std::optional<Rect> moving_;
    std::optional<Rect> from_;
    std::optional<Grip> held_;
    std::vector<AreaGuide> guides_;
    std::optional<RecordSettings::Frame> shape_;
    std::optional<bool> axis_;
    bool stuck_ = false;
    std::optional<Grip> near_;
    bool around_ = false;
    double tickedAt_ = -std::numeric_limits<double>::infinity();
    std::int64_t ticks_ = 0;
    std::variant<std::monostate, DrawStep, MoveStep, GripStep> redo_;
};

// The region (rectangle and file pixels) of an area being edited: the frame the edit will
// store, else the stored one, fitted as the take would fit it, with the stored quality.
RecordSettings::Region editRegion(const RecordSettings& stored, std::optional<RecordSettings::Frame> shape,
                                  const Rect& moving, Size screen, double scale);

// What the screen light does to the editor: `lit` a full fill glows around the area, `ringLit`
// a ring, `onLight` the light is on behind the area; `plate` the black tint of the glass
// capsules so that they read on a bright light.
struct AreaLight {
    bool lit = false;
    bool ringLit = false;
    bool onLight = false;
    double plate = 0;
    static AreaLight of(const LightSettings& light, const RecordSettings& record);
};

// Where the readout and the preset bar sit for an area: under (over) it when there is room,
// else inside its bottom (top) edge, and always 8 points inside the screen's sides.
Point readoutOrigin(const Rect& area, double width, Size screen);
Point presetsOrigin(const Rect& area, double width, Size screen);
// A narrow area gets a preset bar of icons only.
bool compactPresets(const Rect& area);

}  // namespace orvane
