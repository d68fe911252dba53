/*
 * Turns pointer drags on one screen into a rectangle in that screen's points, and the finished
 * rectangle into fractions to store. The free functions work from their arguments alone; AreaEdit
 * keeps what must last between steps of a drag. A draw, move or grip step is recorded first and
 * then run, so that redo can run it again under other keys, and its result lands in moving_. Steps
 * not locked to an aspect may pass through pull, which picks a preset into shape_. end must close
 * each drag, or the next one would start from the old from_, axis_ and shape_.
 */
#include "app/ui/picker/area_geometry.h"

#include <algorithm>
#include <cmath>

#include "app/ui/kit/haptics.h"

namespace orvane {

namespace {

using RecordFrame = RecordSettings::Frame;

// The smallest side a grip leaves, and the size below which an ended edit is dropped (a
// little less, so that rounding never drops a minimal area).
constexpr double kMinSide = 120;
constexpr double kMinStored = 117;
constexpr double kSnap = 8;
constexpr double kTickGap = 0.12;


bool rightColumn(Grip g) { return g == Grip::topRight || g == Grip::bottomRight; }
bool bottomRow(Grip g) { return g == Grip::bottomLeft || g == Grip::bottomRight; }

// A corner resize keeping the opposite corner; the aspect, when given, holds unless the room
// is smaller.
Rect resizeCorner(Grip g, const Rect& r, Size t, std::optional<double> aspect, Size screen) {
    const bool right = rightColumn(g);
    const bool bottom = bottomRow(g);
    // ax and ay are the corner that stays put; every size below is measured from it, so the room
    // is what lies between it and the screen edge on the dragged side.
    const double ax = right ? r.minX() : r.maxX();
    const double ay = bottom ? r.minY() : r.maxY();
    const Point corner = gripPoint(g, r);
    const Point dragged{corner.x + t.width, corner.y + t.height};
    const double desiredW = right ? dragged.x - ax : ax - dragged.x;
    const double desiredH = bottom ? dragged.y - ay : ay - dragged.y;
    const double roomW = right ? screen.width - ax : ax;
    const double roomH = bottom ? screen.height - ay : ay;
    // The room is applied last, so it beats the 120 point minimum when the fixed corner sits close
    // to the screen edge.
    double w = std::min(roomW, std::max(desiredW, kMinSide));
    double h = std::min(roomH, std::max(desiredH, kMinSide));
    if (aspect) {
        const double a = *aspect;
        // The side that is too short for the aspect grows, so the result covers both wanted sides.
        // With 16:9, a wanted 320 by 120 becomes 320 by 180.
        if (h < w / a)
            h = w / a;
        else
            w = h * a;
        if (roomW < w) {
            w = roomW;
            h = roomW / a;
        }
        // Cutting the height also shrinks the width, so the width limit applied just before still
        // holds. With 90 points of room, 320 by 180 becomes 160 by 90.
        if (roomH < h) {
            h = roomH;
            w = roomH * a;
        }
    }
    return Rect(right ? ax : ax - w, bottom ? ay : ay - h, w, h);
}

}  // namespace

bool isCorner(Grip g) {
    return g == Grip::topLeft || g == Grip::topRight || g == Grip::bottomLeft || g == Grip::bottomRight;
}

Point gripPoint(Grip g, const Rect& r) {
    switch (g) {
        case Grip::topLeft:
            return {r.minX(), r.minY()};
        case Grip::topRight:
            return {r.maxX(), r.minY()};
        case Grip::bottomLeft:
            return {r.minX(), r.maxY()};
        case Grip::bottomRight:
            return {r.maxX(), r.maxY()};
        case Grip::top:
            return {r.midX(), r.minY()};
        case Grip::leading:
            return {r.minX(), r.midY()};
        case Grip::bottom:
            return {r.midX(), r.maxY()};
        case Grip::trailing:
            return {r.maxX(), r.midY()};
    }
    return {};
}

double gripDistance(Grip g, Point p, const Rect& r) {
    // The upper bound is applied last, so a side shorter than 24 points, where lo exceeds hi,
    // still gives a defined result (hi). std::clamp would be undefined there.
    const auto clamped = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
    Point q = gripPoint(g, r);
    switch (g) {
        case Grip::leading:
        case Grip::trailing:
            q.y = clamped(p.y, r.minY() + 12, r.maxY() - 12);
            break;
        case Grip::top:
        case Grip::bottom:
            q.x = clamped(p.x, r.minX() + 12, r.maxX() - 12);
            break;
        default:
            break;
    }
    return std::hypot(p.x - q.x, p.y - q.y);
}

Qt::CursorShape gripCursor(Grip g) {
    switch (g) {
        case Grip::top:
        case Grip::bottom:
            return Qt::SizeVerCursor;
        case Grip::leading:
        case Grip::trailing:
            return Qt::SizeHorCursor;
        case Grip::topLeft:
        case Grip::bottomRight:
            return Qt::SizeFDiagCursor;
        case Grip::topRight:
        case Grip::bottomLeft:
            return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

Rect gripHitFrame(Grip g, const Rect& r) {
    Size s{24, 24};
    // The strip leaves 12 points at each end, just where the 24 point corner squares stop: a 200
    // point side gets a 176 point strip. Sides under 48 points keep a 24 point strip, which then
    // overlaps the corners.
    if (g == Grip::top || g == Grip::bottom) s = {std::max(24.0, r.width() - 24), 10};
    if (g == Grip::leading || g == Grip::trailing) s = {10, std::max(24.0, r.height() - 24)};
    const Point c = gripPoint(g, r);
    return Rect(c.x - s.width / 2, c.y - s.height / 2, s.width, s.height);
}

Rect resizeByGrip(Grip g, const Rect& r, Size t, std::optional<double> aspect, Size screen) {
    if (isCorner(g)) return resizeCorner(g, r, t, aspect, screen);
    double x = r.minX(), y = r.minY(), w = r.width(), h = r.height();
    switch (g) {
        case Grip::bottom:
            h = std::min(screen.height - r.minY(), std::max(kMinSide, r.height() + t.height));
            break;
        case Grip::trailing:
            w = std::min(screen.width - r.minX(), std::max(kMinSide, r.width() + t.width));
            break;
        case Grip::top:
            // For the top and leading grips the origin moves and the size is measured again from
            // the opposite edge, so that edge stays still even when a limit stops the drag.
            y = std::min(r.maxY() - kMinSide, std::max(0.0, r.minY() + t.height));
            h = r.maxY() - y;
            break;
        case Grip::leading:
            x = std::min(r.maxX() - kMinSide, std::max(0.0, r.minX() + t.width));
            w = r.maxX() - x;
            break;
        default:
            break;
    }
    return Rect(x, y, w, h);
}

AreaSnap snapArea(const Rect& r, Size screen) {
    AreaSnap out;
    double x = r.minX(), y = r.minY();
    const double w = r.width(), h = r.height();
    // Both tests look at the rectangle as given, not at a position already snapped. On a screen
    // 1000 wide, an area 400 wide at x 304 has its middle at 504, so it moves to x 300.
    if (std::abs(r.midX() - screen.width / 2) < kSnap) {
        out.guides.push_back({AreaGuide::Axis::vertical, screen.width / 2});
        x = (screen.width - w) / 2;
    }
    if (std::abs(r.midY() - screen.height / 2) < kSnap) {
        out.guides.push_back({AreaGuide::Axis::horizontal, screen.height / 2});
        y = (screen.height - h) / 2;
    }
    // Runs after the centre test so that an edge replaces the centred position.
    if (std::abs(screen.width - r.maxX()) < kSnap)
        x = screen.width - w;
    else if (std::abs(r.minX()) < kSnap)
        x = 0;
    if (std::abs(screen.height - r.maxY()) < kSnap)
        y = screen.height - h;
    else if (std::abs(r.minY()) < kSnap)
        y = 0;
    out.rect = Rect(x, y, w, h);
    return out;
}

// Reads the stored frame and not shape_, so a preset picked by pull during a drag does not turn
// into a lock on the next step. The height is taken as at least 1 to avoid dividing by zero.
std::optional<double> AreaEdit::locked(const Rect& area, const EditInput& in) const {
    if (hasFixedRatio(in.stored)) {
        if (in.keys.shift) return std::nullopt;
        return ratio(in.stored);
    }
    if (!in.keys.shift) return std::nullopt;
    return area.width() / std::max(area.height(), 1.0);
}

bool AreaEdit::tick(double now) {
    if (!(now - tickedAt_ > kTickGap)) return false;
    tickedAt_ = now;
    ++ticks_;
    Haptics::alignment();
    return true;
}

Rect AreaEdit::pull(const Rect& r, bool widthWins, bool anchorLeft, bool anchorTop, const EditInput& in) {
    const RecordFrame now = current(in);
    std::optional<RecordFrame> preset;
    if (!in.keys.command) preset = RecordSettings::preset(r.width() / std::max(r.height(), 1.0), now);
    const std::optional<double> m = preset ? ratio(*preset) : std::nullopt;
    // Without a preset that has an aspect, the rectangle stays as dragged and the edit becomes
    // free. Clearing axis_ lets the next pull choose its leading side anew.
    if (!m) {
        axis_.reset();
        if (now != RecordFrame::free) shape_ = RecordFrame::free;
        return r;
    }
    // The leading side is fixed when the pull takes hold. Choosing it at each step would make the
    // rectangle jump between two sizes as the pointer's direction wavers.
    if (!axis_) axis_ = widthWins;
    double w = r.width(), h = r.height();
    // The leading side is kept and the other follows: at an aspect of 1.5 with the width leading,
    // 300 by 196 becomes 300 by 200.
    if (*axis_)
        h = w / *m;
    else
        w = h * *m;
    const double roomW = anchorLeft ? screen_.width - r.minX() : r.maxX();
    const double roomH = anchorTop ? screen_.height - r.minY() : r.maxY();
    if (roomW < w) {
        w = roomW;
        h = roomW / *m;
    }
    if (roomH < h) {
        h = roomH;
        w = roomH * *m;
    }
    const Rect out(anchorLeft ? r.minX() : r.maxX() - w, anchorTop ? r.minY() : r.maxY() - h, w, h);
    // Only a change of preset ticks, so staying on one is quiet. shape_ changes even when the rate
    // limit swallows the tick.
    if (*preset != now) {
        tick(in.now);
        shape_ = *preset;
    }
    return out;
}

Rect AreaEdit::resize(const Rect& from, Grip g, Size t, const EditInput& in) {
    if (!isCorner(g)) {
        const Rect r = resizeByGrip(g, from, t, std::nullopt, screen_);
        // A side grip changes one dimension, so the other one leads: the pull then adjusts the
        // dragged edge and leaves the untouched size alone, unless the room runs out.
        const bool widthWins = g == Grip::top || g == Grip::bottom;
        return pull(r, widthWins, g != Grip::leading, g != Grip::top, in);
    }
    // A locked corner drag keeps its aspect and skips the pull. Clearing shape_ makes end report
    // no new frame, and clearing axis_ gives a later pull in the same drag a fresh start if Shift
    // changes.
    if (const auto a = locked(from, in)) {
        shape_.reset();
        axis_.reset();
        return resizeCorner(g, from, t, a, screen_);
    }
    const Rect r = resizeCorner(g, from, t, std::nullopt, screen_);
    return pull(r, std::abs(t.height) < std::abs(t.width), rightColumn(g), bottomRow(g), in);
}

void AreaEdit::runDraw(const DrawStep& s, const EditInput& in) {
    const std::optional<double> a = locked(moving_.value_or(in.shown), in);
    // The start point is the fixed corner, and the rectangle may grow in any of the four
    // directions from it. No minimum size applies here; end drops a drawing that stays too small.
    const bool rightward = s.start.x <= s.at.x;
    const bool downward = s.start.y <= s.at.y;
    const double roomW = rightward ? screen_.width - s.start.x : s.start.x;
    const double roomH = downward ? screen_.height - s.start.y : s.start.y;
    double w = std::min(roomW, std::abs(s.at.x - s.start.x));
    double h = std::min(roomH, std::abs(s.at.y - s.start.y));
    if (a) {
        if (h < w / *a)
            h = w / *a;
        else
            w = h * *a;
        if (roomW < w) {
            w = roomW;
            h = roomW / *a;
        }
        if (roomH < h) {
            h = roomH;
            w = h * *a;
        }
    }
    Rect r(rightward ? s.start.x : s.start.x - w, downward ? s.start.y : s.start.y - h, w, h);
    if (a) {
        shape_.reset();
    } else if (w < 40 || h < 40) {
        shape_ = RecordFrame::free;
    } else {
        r = pull(r, std::abs(s.t.height) < std::abs(s.t.width), rightward, downward, in);
    }
    moving_ = r;
}

void AreaEdit::runMove(const MoveStep& s, const EditInput& in) {
    // Kept from the first step on, because the translation counts from the start of the drag.
    // Adding it to moving_ instead would apply it again on every step and on every redo.
    if (!from_) from_ = moving_.value_or(in.shown);
    Rect r = from_->offsetBy(s.t.width, s.t.height);
    r.origin.x = std::min(screen_.width - r.width(), std::max(0.0, r.minX()));
    r.origin.y = std::min(screen_.height - r.height(), std::max(0.0, r.minY()));
    AreaSnap snap{r, {}};
    if (!in.keys.command) snap = snapArea(r, screen_);
    // An area already exactly on a centre line has an unchanged rectangle but does have a guide,
    // so both are checked.
    if (!(snap.rect == r) || !snap.guides.empty()) {
        // Ticks on entering a snap or on gaining another guide, not on each step while held.
        // guides_ must still hold the previous step's lines here, so it is replaced only
        // afterwards.
        if (!stuck_ || snap.guides.size() > guides_.size()) tick(in.now);
        stuck_ = true;
    } else {
        stuck_ = false;
    }
    moving_ = snap.rect;
    guides_ = std::move(snap.guides);
}

void AreaEdit::runGrip(const GripStep& s, const EditInput& in) {
    if (!from_) from_ = moving_.value_or(in.shown);
    held_ = s.grip;
    moving_ = resize(*from_, s.grip, s.t, in);
}

void AreaEdit::draw(Point start, Point at, Size t, const EditInput& in) {
    const DrawStep s{start, at, t};
    redo_ = s;
    runDraw(s, in);
}

void AreaEdit::move(Size t, const EditInput& in) {
    const MoveStep s{t};
    redo_ = s;
    runMove(s, in);
}

void AreaEdit::drag(Grip g, Size t, const EditInput& in) {
    const GripStep s{g, t};
    redo_ = s;
    runGrip(s, in);
}

// Uses the recorded translation with the new input, so a key press changes the result without any
// pointer movement.
bool AreaEdit::redo(const EditInput& in) {
    if (const auto* s = std::get_if<DrawStep>(&redo_)) {
        runDraw(*s, in);
    } else if (const auto* m = std::get_if<MoveStep>(&redo_)) {
        runMove(*m, in);
    } else if (const auto* g = std::get_if<GripStep>(&redo_)) {
        runGrip(*g, in);
    } else {
        return false;
    }
    return true;
}

std::optional<AreaEdit::Stored> AreaEdit::end() {
    std::optional<Stored> out;
    if (moving_ && moving_->width() >= kMinStored && moving_->height() >= kMinStored) {
        const Rect& r = *moving_;
        // Dividing by the screen makes the area independent of its size: 720 by 450 points on a
        // 1440 by 900 screen is stored as 0.5 by 0.5. An empty shape_ passes through as no frame.
        out = Stored{shape_, Rect(r.minX() / screen_.width, r.minY() / screen_.height,
                                  r.width() / screen_.width, r.height() / screen_.height)};
    }
    // Cleared even when the result was dropped. The hover state stays, since the pointer is still
    // where it was.
    shape_.reset();
    moving_.reset();
    from_.reset();
    held_.reset();
    redo_ = std::monostate{};
    axis_.reset();
    guides_.clear();
    stuck_ = false;
    return out;
}

bool AreaEdit::hover(Point p, bool inside, const Rect& shown, RecordSettings::Frame stored) {
    std::optional<Grip> near;
    bool around = false;
    if (inside && stored != RecordFrame::full) {
        const auto nearest = [&](double limit, bool cornersOnly) {
            std::optional<Grip> best;
            double bestDistance = limit;
            for (Grip g : kGrips) {
                if (cornersOnly && !isCorner(g)) continue;
                // The strict comparison leaves a tie with the grip that comes first in kGrips.
                if (const double d = gripDistance(g, p, shown); d < bestDistance) {
                    best = g;
                    bestDistance = d;
                }
            }
            return best;
        };
        // Corners get a first pass of their own, or the sides would crowd them out. On the top
        // edge 10 points from a corner, the side is only 2 points away, yet the corner wins.
        near = nearest(24, true);
        if (!near) near = nearest(44, false);
        around = shown.insetBy(-44, -44).contains(p);
    }
    const bool changed = near != near_ || around != around_;
    near_ = near;
    around_ = around;
    return changed;
}

AreaEdit::GripState AreaEdit::gripState(Grip g) const {
    GripState s;
    // A held grip is the only active one. With from_ set but no grip held the area is being moved,
    // and no grip is active.
    if (held_)
        s.active = *held_ == g;
    else if (!from_)
        s.active = near_ == g;
    s.calm = !held_ && !from_ && around_;
    return s;
}

RecordSettings::Region editRegion(const RecordSettings& stored, std::optional<RecordSettings::Frame> shape,
                                  const Rect& moving, Size screen, double scale) {
    // The stored settings' own fitting, so the readout does not jump when the edit is stored.
    RecordSettings s = stored;
    // Works on a copy with the same frame and fractions that end would hand over; the other
    // settings stay as stored.
    s.frame = shape.value_or(stored.frame);
    s.area = Rect(moving.minX() / screen.width, moving.minY() / screen.height, moving.width() / screen.width,
                  moving.height() / screen.height);
    return s.region(screen, scale);
}

AreaLight AreaLight::of(const LightSettings& light, const RecordSettings& record) {
    AreaLight a;
    const bool area = record.frame != RecordFrame::full;
    a.lit = light.on && area && light.shape == LightSettings::Shape::fill;
    a.ringLit = light.on && area && light.shape == LightSettings::Shape::ring;
    a.onLight = light.on && (area || record.stage == RecordSettings::Stage::alpha);
    if (a.onLight) {
        const double l = LightSettings::luminance(light.rgb());
        // The tint deepens with the light's level and the luminance of its colour: level 0.5 and
        // luminance 0.8 give 0.4. With the light off behind the area it stays 0.
        a.plate = std::clamp(0.3 + 0.25 * light.level() * l, 0.3, 0.55);
    }
    return a;
}

Point readoutOrigin(const Rect& r, double width, Size screen) {
    const double x = std::min(screen.width - 8 - width, std::max(8.0, r.midX() - width / 2));
    // On a screen 900 high, an area ending at 843 has its readout below at 851; one ending at 844
    // has it inside at 804.
    const double y = r.maxY() + 56 < screen.height ? r.maxY() + 8 : r.maxY() - 40;
    return {x, y};
}

Point presetsOrigin(const Rect& r, double width, Size screen) {
    const double x = std::min(screen.width - 8 - width, std::max(8.0, r.midX() - width / 2));
    // A top edge at 72 puts the bar above at 32; at 71 it goes inside at 79.
    const double y = r.minY() >= 72 ? r.minY() - 40 : r.minY() + 8;
    return {x, y};
}

// An area 324 points wide still gets the full bar; anything narrower gets the compact one.
bool compactPresets(const Rect& r) { return r.width() + 48 < 372; }

}  // namespace orvane
