/*
 * Lets the user place the recorded area on a screen-sized overlay: it paints the dimmed or lit
 * surround, the area's border, the grips and the guide lines, and turns mouse drags into a new
 * area. AreaEditor receives the Qt events and Parts holds the state behind them. A press picks a
 * target, moves past a small threshold feed AreaEdit, and the release stores the result in the
 * model. The model's change signals come back through sync(), which aims the animations at the
 * stored values. Drawing follows displayed(), which may be halfway through a glide, while hit
 * tests use target_(), where the area will stand. A timer steps the animations and stops once
 * nothing moves.
 */
#include "app/ui/picker/area_editor.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/light/light_view.h"
#include "app/model/app_model.h"
#include "app/ui/kit/decorations.h"
#include "app/ui/kit/kit_paint.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/segment.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/picker/area_readout.h"

namespace orvane {

namespace {

using RecordFrame = RecordSettings::Frame;

constexpr Spring kAreaSpring{0.38, 0.86};
constexpr Spring kGripSpring{0.16, 0.85};
// An ease, not a spring, so sync() uses it directly and reduced motion does not shorten it.
constexpr Ease kLightEase{0.25, Ease::Curve::easeInOut};
// The height in points of the strips that large fills are cut into: an area 1000 points high takes
// 21 of them, the last one shorter.
constexpr double kBand = 48;
// The system yellow of the guide lines.
const QColor kGuideYellow = QColor::fromRgbF(1.0, 0.8, 0.0);

QRectF toQt(const Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }

// Only Shift and Control are kept, so pressing another modifier gives equal keys and keysNow()
// returns early.
EditKeys keysOf(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier)};
}

// A spring with reduced motion becomes a short ease, as everywhere in the kit.
Motion calm(const Motion& m) {
    // An empty Motion means a jump without animation and is passed on as it is.
    if (m && std::holds_alternative<Spring>(*m) && ReducedMotion::isOn()) return fade(0.15);
    return m;
}

// One rectangle that glides to a new place.
struct AnimatedRect {
    // Four separate values that stay in step because set() gives them the same time and motion.
    AnimatedValue x, y, w, h;
    void reset(const Rect& r) {
        x.reset(r.minX());
        y.reset(r.minY());
        w.reset(r.width());
        h.reset(r.height());
    }
    void set(const Rect& r, double now, const Motion& m) {
        x.set(r.minX(), now, m);
        y.set(r.minY(), now, m);
        w.set(r.width(), now, m);
        h.set(r.height(), now, m);
    }
    Rect at(double now) const { return Rect(x.value(now), y.value(now), w.value(now), h.value(now)); }
    // Where the glide ends, whatever at() gives on the way there.
    Rect target() const { return Rect(x.target(), y.target(), w.target(), h.target()); }
    bool moving(double now) const { return x.moving(now) || y.moving(now) || w.moving(now) || h.moving(now); }
};

// The drawing of one grip kind, its shadow included, made once per look and pixel ratio.
struct GripSprite {
    // The image is larger than `size`: it has `margin` points more on each side, and whoever draws
    // it must add them back.
    QImage image;
    QSizeF size;  // the drawn shape's size in points
    double margin = 0;
};

// A corner grip is 9 points plus 4 on each side, so 17 points. sprite() asks for twice the
// screen's ratio, which gives 68 pixels a side on a 2x screen.
GripSprite makeSprite(Grip g, bool lit, double ratio) {
    QSizeF shape(9, 9);
    if (g == Grip::top || g == Grip::bottom) shape = QSizeF(18, 6);
    if (g == Grip::leading || g == Grip::trailing) shape = QSizeF(6, 18);
    const double margin = 4;
    const QSizeF full(shape.width() + 2 * margin, shape.height() + 2 * margin);
    QImage image((full * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(margin, margin, shape.width(), shape.height());
    const QPainterPath path = isCorner(g) ? [&] {
        QPainterPath c;
        c.addEllipse(r);
        return c;
    }()
                                          : capsulePath(r);
    // Over the dimmed screen the white grip gets a soft shadow; over the light it gets a dark
    // outline instead.
    if (!lit) paintShadow(p, path, QColor::fromRgbF(0, 0, 0, 0.35), 2, {0, 0.5});
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(path);
    if (lit) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.45), 1));
        // Drawn in by half a point so that the one-point pen stays within the shape: an 8-point
        // circle stroked this way ends at the full 9.
        const QRectF in = r.adjusted(0.5, 0.5, -0.5, -0.5);
        if (isCorner(g))
            p.drawEllipse(in);
        else
            p.drawPath(capsulePath(in));
    }
    p.end();
    return {image, shape, margin};
}

// The grips share three drawings: one for the corners, one for top and bottom, one for the two
// sides. The grouping must match the shapes in makeSprite().
int spriteIndex(Grip g) {
    if (isCorner(g)) return 0;
    return g == Grip::top || g == Grip::bottom ? 1 : 2;
}

}  // namespace

struct AreaEditor::Parts {
    Parts(AreaEditor& self, AppModel& model, Size size, double scale, Live live)
        : self(self), model(model), size(size), scale(scale), live(std::move(live)), edit(size) {}

    AreaEditor& self;
    AppModel& model;
    Size size;
    double scale;
    Live live;
    AreaEdit edit;
    // Gives only the time that AreaEdit receives through input(). The animations and the painting
    // use motionNow(), so a replaced clock does not move them.
    std::function<double()> clock = [] { return motionNow(); };

    // Stored region and light, as last seen.
    RecordSettings::Region stored;
    AreaLight light;
    // The stored frame as of the last sync(). full() reads it, and a full frame has no area to
    // draw, press or drag.
    RecordFrame frame = RecordFrame::full;

    // The glide of the stored area. While a drag supplies its own rectangle, displayed() ignores
    // this one.
    AnimatedRect shown;
    // The strength of the dimming, from 0 to 1. The two values below hold the strength of the
    // light, and sync() lets one side fade out as the other comes in.
    AnimatedValue veil{1};
    AnimatedValue glow{0};
    AnimatedValue ring{0};
    // One entry for each grip, by its index in kGrips, so that list must not grow beyond this
    // size.
    std::array<AnimatedValue, 8> gripScale;
    std::array<AnimatedValue, 8> gripOpacity;
    // Steps the animations about sixty times a second while any moves: the whole editor when
    // the area or the light moves, only the band of the grips when only they do.
    QTimer ticker;
    // Whether the last tick was part of a glide. It buys one more full repaint after the glide has
    // ended.
    bool glided = false;

    // The preset bar shown, with its segment; none for the whole screen.
    GlassCapsule* presets = nullptr;
    CapsuleSegment* segment = nullptr;
    // The full bar comes first and the icons-only one second. buildPresets() relies on this order,
    // also for the segments below.
    std::array<GlassCapsule*, 2> bars{};
    std::array<CapsuleSegment*, 2> segments{};
    // The frame and plate the bars were last refreshed for. The empty value and the -1 below make
    // the first buildPresets() refresh them.
    std::optional<RecordFrame> barFrame;
    double barPlate = -1;
    AreaReadout* readout = nullptr;

    // The light as drawn over the whole screen, made once per look.
    QImage lightImage;
    // What the picture is made from, apart from the screen size, which stays the same for the life
    // of the editor.
    std::tuple<std::vector<LightSettings::RGB>, double, LightSettings::Shape, double> lightKey;
    std::array<GripSprite, 3> sprites;
    // Whether the light was on, and the pixel ratio, when the sprites were made.
    std::optional<std::pair<bool, double>> spritesKey;

    // The drag under way: what was pressed, where, and whether it has moved far enough.
    enum class Target { none, surround, area, grip };
    // Set by a press and cleared by the release. While it is none, mouse moves count as hovering.
    Target target = Target::none;
    // Has a meaning only while the target is a grip; hit() leaves it alone otherwise.
    Grip pressedGrip = Grip::topLeft;
    QPointF pressAt;
    // Becomes true only when the press has moved past its threshold, so a plain click never
    // reaches save().
    bool dragging = false;
    EditKeys keys;
    // Runs from the start of a drag to save(). It notices a modifier pressed while the mouse
    // rests, even when the key event goes to another application.
    QTimer keyPoll;

    static double now() { return motionNow(); }
    bool full() const { return frame == RecordFrame::full; }

    // The stored frame and rectangle go in as they were before the drag, since a drag stores
    // nothing until save().
    EditInput input() const { return {model.recordSettings().frame, stored.rect, keys, clock()}; }

    // The area where it is drawn now: the edited one, else the stored one on its way.
    Rect displayed(double t) const {
        if (edit.moving()) return *edit.moving();
        return shown.at(t);
    }
    // The place the area stands at or is heading for, never a point on a glide. Presses, hovering
    // and the choice of preset bar rely on this.
    Rect target_() const { return edit.moving().value_or(stored.rect); }

    // The order matters: buildPresets() and present() read the stored region and light set above
    // them, and place() needs the widths of the bar and the readout that those two settle.
    void sync(bool animated) {
        const RecordSettings& rs = model.recordSettings();
        const double t = now();
        const RecordSettings::Region region = rs.region(size, scale);
        const AreaLight newLight = AreaLight::of(model.light(), rs);
        frame = rs.frame;
        // A change of the light also comes through here, and an unchanged area must not restart
        // its glide. During an edit the glide is left alone, because save() sets it up afterwards.
        if (!(region.rect == stored.rect) && !edit.editing()) {
            if (animated)
                shown.set(region.rect, t, calm(kAreaSpring));
            else
                shown.reset(region.rect);
        }
        stored = region;
        const Motion lightMotion = animated ? Motion(kLightEase) : std::nullopt;
        const double level = model.light().level();
        // The two sides cross: when a light of level 0.8 goes on, the veil runs from 1 to 0 while
        // the glow runs from 0 to 0.8.
        veil.set(newLight.lit ? 0 : 1, t, lightMotion);
        glow.set(newLight.lit ? level : 0, t, lightMotion);
        ring.set(newLight.ringLit ? level : 0, t, lightMotion);
        light = newLight;
        buildPresets();
        present();
        place(t);
        kick();
        self.update();
    }

    // These movements touch large parts of the screen, so step() answers them with a full repaint.
    // The grips alone need only the band around the area.
    bool glides(double t) const {
        return shown.moving(t) || veil.moving(t) || glow.moving(t) || ring.moving(t);
    }
    bool gripsMove(double t) const {
        for (std::size_t i = 0; i < kGrips.size(); ++i) {
            if (gripScale[i].moving(t) || gripOpacity[i].moving(t)) return true;
        }
        return false;
    }
    void step() {
        const double t = now();
        const bool glide = glides(t);
        place(t);
        // The tick after a glide ends draws its end in full.
        if (glide || glided) {
            self.update();
        } else {
            const Rect r = displayed(t);
            invalidate(r, r, {});
        }
        glided = glide;
        // The tick that finds the glide over has already asked for the last full repaint, so the
        // timer may stop here. kick() starts it again.
        if (!glide && !gripsMove(t)) ticker.stop();
    }
    // Whatever gives an animation a new target has to call this afterwards, or the value would
    // change without the ticks that repaint it.
    void kick() {
        if (!ticker.isActive() && (glides(now()) || gripsMove(now()))) ticker.start();
    }

    // Both bars are made once, the full one and the icons-only one for narrow areas; the one
    // that fits is shown (a bar is never rebuilt under a click on it).
    GlassCapsule* makePresets(bool c) {
        // With `c` set the titles are dropped and the icons stay.
        std::vector<SegmentOption> options;
        for (RecordFrame f : kRecordAreaFrames) {
            SegmentOption o;
            switch (f) {
                case RecordFrame::vertical:
                    o = {QStringLiteral("9:16"), QStringLiteral("iphone"), {}};
                    break;
                case RecordFrame::square:
                    o = {QStringLiteral("1:1"), QStringLiteral("square"), {}};
                    break;
                case RecordFrame::portrait:
                    o = {QStringLiteral("4:5"), QStringLiteral("rectangle.portrait"), {}};
                    break;
                case RecordFrame::wide:
                    o = {QStringLiteral("16:9"), QStringLiteral("play.rectangle"), {}};
                    break;
                default:
                    o = {uiText("Свободно"), QStringLiteral("crop"), {}};
                    break;
            }
            o.help = QString::fromStdString(help(f));
            // A preset whose symbol the kit cannot draw keeps its title, also when compact.
            if (!Symbols::has(o.icon))
                o.icon.clear();
            else if (c)
                o.title.clear();
            options.push_back(o);
        }
        // The shape of the running edit comes before the stored frame, so the marked preset
        // follows the drag before anything is saved.
        Binding<RecordFrame> chosen{[this] { return edit.shape().value_or(model.recordSettings().frame); },
                                    [this](RecordFrame f) {
                                        // Only the model is written here. The editor follows
                                        // through its recordSettingsChanged connection, as for a
                                        // change made elsewhere.
                                        RecordSettings s = model.recordSettings();
                                        s.setFrame(f);
                                        model.setRecordSettings(std::move(s));
                                    }};
        auto* segment = new CapsuleSegment(
            std::move(options),
            CapsuleSegment::indexOf(
                std::vector<RecordFrame>(kRecordAreaFrames.begin(), kRecordAreaFrames.end()), chosen),
            CapsuleSegment::Metrics{28, c ? 36.0 : 0.0, 16.0});
        auto* bar = new GlassCapsule(segment, light.plate, &self);
        // Sized and laid out while still hidden, because place() reads the width to position the
        // bar.
        bar->setFixedSize(segment->sizeHint());
        bar->layout()->activate();
        bar->hide();
        return bar;
    }

    void buildPresets() {
        // The bars are made on the first call, which needs the readout to exist already. It is
        // raised so that bars created later do not cover it.
        if (!bars[0]) {
            bars = {makePresets(false), makePresets(true)};
            segments = {bars[0]->findChild<CapsuleSegment*>(), bars[1]->findChild<CapsuleSegment*>()};
            readout->raise();
        }
        // Chosen by where the area will stand, so the bar does not switch between its two forms
        // halfway through a glide.
        const bool c = compactPresets(target_());
        presets = full() ? nullptr : bars[c ? 1 : 0];
        segment = full() ? nullptr : segments[c ? 1 : 0];
        bars[c ? 0 : 1]->hide();
        bars[c ? 1 : 0]->setVisible(!full());
        const RecordFrame chosen = edit.shape().value_or(model.recordSettings().frame);
        // This runs on each step of a drag, so the bars are refreshed only when the chosen frame
        // or the plate has changed.
        if (chosen != barFrame || light.plate != barPlate) {
            for (CapsuleSegment* s : segments) s->refresh();
            for (GlassCapsule* b : bars) b->setDark(light.plate);
            barFrame = chosen;
            barPlate = light.plate;
        }
    }

    // During a drag the region is worked out from the moving rectangle, so the readout tells what
    // a release would give and not what is stored.
    void present() {
        ReadoutInput in;
        if (edit.moving())
            in.region = editRegion(model.recordSettings(), edit.shape(), *edit.moving(), size, scale);
        else
            in.region = stored;
        in.shown = target_();
        in.editing = edit.editing();
        in.shape = edit.shape();
        in.held = edit.held();
        in.scale = scale;
        in.onLight = light.onLight;
        in.plate = light.plate;
        readout->present(in);
    }

    // Puts the preset bar and the readout beside the area where it is drawn now.
    void place(double t) {
        const double rw = readout->width();
        if (full()) {
            // The full frame has no area to stand beside, so the readout goes to the middle near
            // the bottom: 300 wide on a 1920 by 1080 screen, it lands at 810, 900.
            readout->move(static_cast<int>(std::round((size.width - rw) / 2)),
                          static_cast<int>(std::round(size.height - 180)));
            return;
        }
        // Uses the drawn rectangle, so the bar and the readout travel with the area during a
        // glide.
        const Rect r = displayed(t);
        const Point rp = readoutOrigin(r, rw, size);
        readout->move(static_cast<int>(std::round(rp.x)), static_cast<int>(std::round(rp.y)));
        if (presets) {
            const Point pp = presetsOrigin(r, presets->width(), size);
            presets->move(static_cast<int>(std::round(pp.x)), static_cast<int>(std::round(pp.y)));
        }
    }

    // The grips' looks follow the hover and the drag; during an edit without animation.
    void retargetGrips() {
        const double t = now();
        // An empty motion makes the grips jump to their looks, so they do not lag behind during a
        // drag.
        const Motion m = edit.editing() ? Motion{} : calm(kGripSpring);
        for (std::size_t i = 0; i < kGrips.size(); ++i) {
            const AreaEdit::GripState s = edit.gripState(kGrips[i]);
            gripScale[i].set(s.active ? 1 : s.calm ? 0.8 : 0.5, t, m);
            // The faintest look is just above zero, about 3 of 255 levels, so paintGrips() does
            // not skip such a grip although it can hardly be seen.
            gripOpacity[i].set(s.active ? 1 : s.calm ? 0.7 : 0.011, t, m);
        }
        kick();
    }

    // What changes when the area goes from `a` to `b`: the band around both, and the lines.
    void invalidate(const Rect& a, const Rect& b, const std::vector<AreaGuide>& oldGuides) {
        const QRectF u = toQt(a).united(toQt(b));
        // The margins leave room for the border and the grips. An edge grip's drawing is 18 + 2 *
        // 4 = 26 points long and reaches 13 from its centre, so larger grips may need wider
        // margins.
        const QRect outer = u.toAlignedRect().adjusted(-24, -24, 24, 24);
        QRegion dirty(outer);
        const QRectF i = toQt(a).intersected(toQt(b));
        // What lies deep inside both rectangles shows the same before and after, so it is left
        // out. The 40-point limit keeps the cut valid: 41 points less 16 on each side still leaves
        // 9.
        if (i.width() > 40 && i.height() > 40) dirty -= QRegion(i.toAlignedRect().adjusted(16, 16, -16, -16));
        // A guide line crosses the whole screen, far outside the band. The strip of 5 points
        // covers the 3 painted: a line at 100.5 fills 99.5 to 102.5, and the strip runs from 98 to
        // 103.
        const auto lines = [&](const std::vector<AreaGuide>& gs) {
            for (const AreaGuide& g : gs) {
                if (g.axis == AreaGuide::Axis::vertical)
                    dirty += QRect(static_cast<int>(std::floor(g.at)) - 2, 0, 5,
                                   static_cast<int>(size.height) + 1);
                else
                    dirty +=
                        QRect(0, static_cast<int>(std::floor(g.at)) - 2, static_cast<int>(size.width) + 1, 5);
            }
        };
        // The old lines have to be wiped and the new ones drawn, so both sets are marked.
        lines(oldGuides);
        lines(edit.guides());
        self.update(dirty);
    }

    // After a step of the drag: report, re-lay and repaint what changed.
    void stepped(const Rect& before, const std::vector<AreaGuide>& oldGuides) {
        const double t = now();
        if (live) live(edit.moving());
        retargetGrips();
        // The bar is chosen and the readout filled before place() reads their widths.
        buildPresets();
        present();
        place(t);
        invalidate(before, displayed(t), oldGuides);
    }

    void runStep(const QPointF& at) {
        const double t = now();
        // Taken before AreaEdit changes anything, since the repaint has to cover the old place and
        // the old lines too.
        const Rect before = displayed(t);
        const std::vector<AreaGuide> oldGuides = edit.guides();
        // The whole way from the press, not from the last step, so rounding does not add up over a
        // long drag.
        const QPointF d = at - pressAt;
        const Size tr{d.x(), d.y()};
        switch (target) {
            case Target::surround:
                edit.draw({pressAt.x(), pressAt.y()}, {at.x(), at.y()}, tr, input());
                break;
            case Target::area:
                edit.move(tr, input());
                break;
            case Target::grip:
                edit.drag(pressedGrip, tr, input());
                break;
            case Target::none:
                return;
        }
        stepped(before, oldGuides);
    }

    void save() {
        const double t = now();
        const Rect before = displayed(t);
        const std::vector<AreaGuide> oldGuides = edit.guides();
        // Read before end(), which closes the edit; the guides above are copied for the same
        // reason.
        const std::optional<Rect> last = edit.moving();
        const std::optional<AreaEdit::Stored> result = edit.end();
        // The area glides from where the edit left it to where it is stored.
        if (last) {
            shown.reset(*last);
            // The target is still the area from before the edit. With a result, sync() turns the
            // glide to the new place; without one, the area glides back to where it was.
            shown.set(stored.rect, t, calm(kAreaSpring));
        }
        if (result) {
            RecordSettings s = model.recordSettings();
            // The frame goes in before the area, so the area set on the next line is what gets
            // stored, whatever setFrame() does to it. Both reach the model in one change.
            if (result->frame) s.setFrame(*result->frame);
            s.area = result->area;
            model.setRecordSettings(std::move(s));
        }
        // The empty value tells the listener that no edited area is left and the stored one counts
        // again.
        if (live) live(std::nullopt);
        keyPoll.stop();
        retargetGrips();
        sync(true);
        invalidate(before, displayed(t), oldGuides);
    }

    // Which part of the editor takes a press at `p`: the grips over the area over the surround.
    // Presses go by where the area stands, not where a glide happens to draw it.
    Target hit(const QPointF& p, Grip* grip) const {
        const Rect r = target_();
        const Point q{p.x(), p.y()};
        // Runs against the painting order of paintGrips(), so where grips overlap on a small area
        // the one drawn on top takes the press.
        for (auto it = kGrips.rbegin(); it != kGrips.rend(); ++it) {
            if (gripHitFrame(*it, r).contains(q)) {
                *grip = *it;
                return Target::grip;
            }
        }
        if (r.contains(q)) return Target::area;
        return Target::surround;
    }

    Qt::CursorShape cursorFor(Target t, Grip g) const {
        switch (t) {
            case Target::grip:
                return gripCursor(g);
            case Target::area:
                return edit.editing() ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
            default:
                // Covers the surround, where a drag draws a new area.
                return Qt::CrossCursor;
        }
    }

    void hover(const QPointF& p, bool inside) {
        const Rect r = target_();
        // A true result means that the looks of the grips have to be set again, so a plain mouse
        // move costs no repaint.
        if (edit.hover({p.x(), p.y()}, inside, r, frame)) {
            retargetGrips();
            const Rect drawn = displayed(now());
            invalidate(drawn, drawn, {});
        }
        if (full()) {
            self.unsetCursor();
        } else if (inside) {
            // Only a starting value: cursorFor() looks at it when hit() has found a grip and
            // filled it in.
            Grip g = Grip::topLeft;
            const Target at = hit(p, &g);
            self.setCursor(cursorFor(at, g));
        }
    }

    void keysNow(EditKeys k) {
        if (k == keys) return;
        // Remembered outside a drag too, but only a drag has a step to repeat.
        keys = k;
        if (!dragging) return;
        const double t = now();
        const Rect before = displayed(t);
        const std::vector<AreaGuide> oldGuides = edit.guides();
        // Repeats the last step with the new keys, so pressing or releasing a modifier takes
        // effect without a mouse move.
        if (edit.redo(input())) stepped(before, oldGuides);
    }

    const QImage& lightPicture(double ratio) {
        const LightSettings& l = model.light();
        // The level of the light is not part of the key, because paintSurround() applies it as
        // opacity. A fade can therefore reuse the picture.
        auto key = std::make_tuple(LightView::colours(l), LightView::angle(l), l.shape, ratio);
        if (lightImage.isNull() || key != lightKey) {
            lightImage = LightView::render(l, size, ratio);
            lightImage.setDevicePixelRatio(ratio);
            lightKey = std::move(key);
        }
        return lightImage;
    }

    const GripSprite& sprite(Grip g, double ratio) {
        const auto key = std::make_pair(light.lit, ratio);
        if (spritesKey != key) {
            // One of each shape stands for its group. All three are made again together, since
            // they share one key, and at double resolution because paintGrips() scales them.
            for (Grip k : {Grip::topLeft, Grip::top, Grip::leading})
                sprites[spriteIndex(k)] = makeSprite(k, light.lit, ratio * 2);
            spritesKey = key;
        }
        return sprites[spriteIndex(g)];
    }

    void paintSurround(QPainter& p, const Rect& r, double t) {
        const double W = size.width, H = size.height;
        // Clipped to the screen, so an area reaching past an edge gives no strips of negative
        // size.
        const QRectF hole = toQt(r).intersected(QRectF(0, 0, W, H));
        // Four strips that do not overlap, as translucent colour laid twice would show darker.
        // With a hole of 600 by 400 at 200, 100 on a screen of 1000 by 800, they are 1000 by 100
        // above, 1000 by 300 below and 200 by 400 on each side.
        const std::array<QRectF, 4> parts = {
            QRectF(0, 0, W, hole.top()), QRectF(0, hole.bottom(), W, H - hole.bottom()),
            QRectF(0, hole.top(), hole.left(), hole.height()),
            QRectF(hole.right(), hole.top(), W - hole.right(), hole.height())};
        // The light's picture in bands too.
        const auto inBands = [&](const auto& fill) {
            for (const QRectF& part : parts) {
                if (part.isEmpty()) continue;
                for (double y = part.top(); y < part.bottom(); y += kBand)
                    fill(QRectF(part.left(), y, part.width(), std::min(kBand, part.bottom() - y)));
            }
        };
        const double v = std::clamp(veil.value(t), 0.0, 1.0);
        if (v > 0) {
            // The fade scales the final strength: halfway through it, at scale 2, the black is
            // 0.45 * 0.5 = 0.225.
            const QColor dim = QColor::fromRgbF(0, 0, 0, (scale >= 2 ? 0.45 : 0.5) * v);
            for (const QRectF& part : parts) {
                if (!part.isEmpty()) fillBanded(p, part, dim);
            }
        }
        const double g = std::clamp(glow.value(t), 0.0, 1.0);
        const double rg = std::clamp(ring.value(t), 0.0, 1.0);
        // The larger of the two and not their sum, because both show the same picture and it is
        // drawn once.
        const double shown = std::max(g, rg);
        if (shown > 0) {
            const double ratio = p.device()->devicePixelRatioF();
            const QImage& picture = lightPicture(ratio);
            p.setOpacity(shown);
            inBands([&](const QRectF& band) {
                // The source is counted in image pixels and the target in points: on a 2x screen
                // the band at 48 reads from row 96.
                const QRectF source(band.left() * ratio, band.top() * ratio, band.width() * ratio,
                                    band.height() * ratio);
                p.drawImage(band, picture, source);
            });
            // Set back so that the guides and the border painted next are not faded with the
            // light.
            p.setOpacity(1);
        }
    }

    void paintGuides(QPainter& p) {
        for (const AreaGuide& g : edit.guides()) {
            QRectF line, band;
            if (g.axis == AreaGuide::Axis::horizontal) {
                line = QRectF(0, g.at, size.width, 1);
                band = QRectF(0, g.at - 1, size.width, 3);
            } else {
                line = QRectF(g.at, 0, 1, size.height);
                band = QRectF(g.at - 1, 0, 3, size.height);
            }
            // A darker band of 3 points under the yellow line keeps it visible against a bright
            // surround.
            if (light.lit) p.fillRect(band, QColor::fromRgbF(0, 0, 0, 0.25));
            p.fillRect(line, kGuideYellow);
        }
    }

    // The border inside the area and the thin dark line outside it, as filled strips in whole
    // device pixels: a stroked rectangle this large costs the rasteriser every row.
    void paintArea(QPainter& p, const Rect& rect) {
        const double ratio = p.device()->devicePixelRatioF();
        const double px = 1 / ratio;
        // Rounds to whole device pixels so that the edges stay sharp: at ratio 2, 100.3 becomes
        // 201 pixels, which is 100.5 points.
        const auto snap = [ratio](double v) { return std::round(v * ratio) / ratio; };
        const QRectF r(QPointF(snap(rect.minX()), snap(rect.minY())),
                       QPointF(snap(rect.maxX()), snap(rect.maxY())));
        if (light.lit) {
            // One pixel wide, one point out.
            frameStrips(p, r.adjusted(-1 - px, -1 - px, 1 + px, 1 + px), px,
                        QColor::fromRgbF(0, 0, 0, scale >= 2 ? 0.35 : 0.25));
        } else {
            // Half a point wide, half a point out: a whole pixel at the coverage it would have.
            const double w = std::max(0.5, px);
            // At ratio 1 the line cannot be thinner than a point, so it is 1 wide at 0.35 * 0.5 =
            // 0.175. At ratio 2 it is half a point wide at the full 0.35.
            frameStrips(p, r.adjusted(-1, -1, 1, 1), w,
                        QColor::fromRgbF(0, 0, 0, 0.35 * std::min(1.0, 0.5 / w)));
        }
        frameStrips(p, r, 1, light.lit ? QColor::fromRgbF(0, 0, 0, 0.45) : QColor::fromRgbF(1, 1, 1, 0.9));
    }

    // A frame `w` wide inside the edge of `r`.
    static void frameStrips(QPainter& p, const QRectF& r, double w, const QColor& c) {
        // With so little room the strips would overlap or have no height, so the whole rectangle
        // is filled instead.
        if (r.width() <= 2 * w || r.height() <= 2 * w) {
            fillBanded(p, r, c);
            return;
        }
        p.fillRect(QRectF(r.left(), r.top(), r.width(), w), c);
        p.fillRect(QRectF(r.left(), r.bottom() - w, r.width(), w), c);
        // The side strips leave out the corners, which the top and bottom strips have covered;
        // translucent colour would be darker there.
        fillBanded(p, QRectF(r.left(), r.top() + w, w, r.height() - 2 * w), c);
        fillBanded(p, QRectF(r.right() - w, r.top() + w, w, r.height() - 2 * w), c);
    }

    // Fills in bands of rows: Qt hands a fill of many rows to its worker threads and waits for
    // them, which on a busy machine costs more than the fill.
    static void fillBanded(QPainter& p, const QRectF& r, const QColor& c) {
        // The last band takes what is left: 100 points give 48, 48 and 4.
        for (double y = r.top(); y < r.bottom(); y += kBand)
            p.fillRect(QRectF(r.left(), y, r.width(), std::min(kBand, r.bottom() - y)), c);
    }

    void paintGrips(QPainter& p, const Rect& r, double t) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double ratio = p.device()->devicePixelRatioF();
        for (std::size_t i = 0; i < kGrips.size(); ++i) {
            const double o = std::clamp(gripOpacity[i].value(t), 0.0, 1.0);
            if (o <= 0) continue;
            // A spring may swing past its target, and a negative scale would turn the drawing's
            // size negative.
            const double k = std::max(0.0, gripScale[i].value(t));
            const GripSprite& s = sprite(kGrips[i], ratio);
            const Point c = gripPoint(kGrips[i], r);
            // The margins are part of the image, so they are scaled with it. A corner grip at 0.8
            // is drawn 17 * 0.8 = 13.6 points wide, centred on its point.
            const double w = (s.size.width() + 2 * s.margin) * k;
            const double h = (s.size.height() + 2 * s.margin) * k;
            p.setOpacity(o);
            p.drawImage(QRectF(c.x - w / 2, c.y - h / 2, w, h), s.image);
        }
        p.setOpacity(1);
    }
};

AreaEditor::AreaEditor(AppModel& model, Size size, double scale, Live live, QWidget* parent)
    : QWidget(parent), parts_(std::make_unique<Parts>(*this, model, size, scale, std::move(live))) {
    Parts& d = *parts_;
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    resize(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)));
    // The same values retargetGrips() gives a grip that is neither active nor calm, so opening the
    // editor does not animate the grips.
    for (std::size_t i = 0; i < kGrips.size(); ++i) {
        d.gripScale[i].reset(0.5);
        d.gripOpacity[i].reset(0.011);
    }
    d.ticker.setInterval(16);
    d.ticker.setTimerType(Qt::PreciseTimer);
    connect(&d.ticker, &QTimer::timeout, this, [this] { parts_->step(); });
    // Must come before the first sync(), which raises, fills and places the readout.
    d.readout = new AreaReadout(model, this);
    d.keyPoll.setInterval(40);
    connect(&d.keyPoll, &QTimer::timeout, this,
            [this] { parts_->keysNow(keysOf(QGuiApplication::queryKeyboardModifiers())); });
    connect(&model, &AppModel::recordSettingsChanged, this, [this] { parts_->sync(true); });
    connect(&model, &AppModel::lightChanged, this, [this] { parts_->sync(true); });
    d.sync(false);
    // sync() touches `shown` only when the region differs from the initial one, so the starting
    // rectangle is set here in either case.
    d.shown.reset(d.stored.rect);
    d.place(d.now());
    // Installed on the application because key events go to the focused widget, which need not be
    // this one.
    qApp->installEventFilter(this);
}

AreaEditor::~AreaEditor() {
    // The application object may be gone already when the editor is destroyed.
    if (qApp) qApp->removeEventFilter(this);
    // An editor closed in the middle of a drag leaves no edited area behind it.
    if (parts_->edit.editing() && parts_->live) parts_->live(std::nullopt);
}

const AreaEdit& AreaEditor::edit() const { return parts_->edit; }

// The place the area stands at, even while it is drawn on its way there.
Rect AreaEditor::shownRect() const { return parts_->target_(); }

QWidget* AreaEditor::presets() const {
    if (parts_->full()) return nullptr;
    return parts_->presets;
}

AreaReadout* AreaEditor::readout() const { return parts_->readout; }

void AreaEditor::setClock(std::function<double()> clock) { parts_->clock = std::move(clock); }

void AreaEditor::keysChanged(EditKeys keys) { parts_->keysNow(keys); }

// Ends the animations at their targets at once. A running ticker is left alone and stops by itself
// on a tick that finds nothing moving.
void AreaEditor::settle() {
    Parts& d = *parts_;
    d.shown.reset(d.shown.target());
    for (AnimatedValue* v : {&d.veil, &d.glow, &d.ring}) v->reset(v->target());
    for (std::size_t i = 0; i < kGrips.size(); ++i) {
        d.gripScale[i].reset(d.gripScale[i].target());
        d.gripOpacity[i].reset(d.gripOpacity[i].target());
    }
    d.readout->settle();
    d.place(d.now());
    update();
}

void AreaEditor::paintEvent(QPaintEvent*) {
    Parts& d = *parts_;
    QPainter p(this);
    // One time for the whole frame, so the surround, the border and the grips agree on where the
    // area is.
    const double t = motionNow();
    if (d.full()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, d.size.width - 1, d.size.height - 1));
        return;
    }
    const Rect r = d.displayed(t);
    // Painted from the bottom up: the guides cover the surround, the border covers the guides and
    // the grips lie on top.
    d.paintSurround(p, r, t);
    d.paintGuides(p);
    d.paintArea(p, r);
    d.paintGrips(p, r, t);
}

void AreaEditor::mousePressEvent(QMouseEvent* e) {
    Parts& d = *parts_;
    if (d.full() || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // The target stays fixed until the release, so a drag that crosses another grip keeps hold of
    // what was pressed.
    d.target = d.hit(e->position(), &d.pressedGrip);
    d.pressAt = e->position();
    d.dragging = false;
    d.keys = keysOf(e->modifiers());
    setCursor(d.cursorFor(d.target, d.pressedGrip));
    e->accept();
}

void AreaEditor::mouseMoveEvent(QMouseEvent* e) {
    Parts& d = *parts_;
    if (d.target == Parts::Target::none) {
        d.hover(e->position(), rect().contains(e->position().toPoint()));
        return;
    }
    const QPointF delta = e->position() - d.pressAt;
    if (!d.dragging) {
        // The surround draws only after 4 points, so a click on it stays a click.
        const double least = d.target == Parts::Target::surround ? 4 : 1;
        // A move of 2 across and 3 down is about 3.6 points: enough to drag the area or a grip,
        // but still a click on the surround. Once a drag has begun, the threshold no longer
        // applies.
        if (std::hypot(delta.x(), delta.y()) < least) return;
        d.dragging = true;
        d.keyPoll.start();
    }
    d.keys = keysOf(e->modifiers());
    d.runStep(e->position());
    setCursor(d.cursorFor(d.target, d.pressedGrip));
}

void AreaEditor::mouseReleaseEvent(QMouseEvent* e) {
    Parts& d = *parts_;
    // Another button released during a drag does not end it.
    if (e->button() != Qt::LeftButton) return;
    const bool dragged = d.dragging;
    d.target = Parts::Target::none;
    // Cleared before save(), so a key change that arrives meanwhile cannot repeat a step of an
    // edit that is being closed.
    d.dragging = false;
    if (dragged) d.save();
    // The area may have moved away from the pointer, so the grips and the cursor are worked out
    // again for the place of the release.
    d.hover(e->position(), rect().contains(e->position().toPoint()));
}

void AreaEditor::mouseDoubleClickEvent(QMouseEvent* e) {
    Parts& d = *parts_;
    if (d.full() || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    Grip g = Grip::topLeft;
    if (d.hit(e->position(), &g) == Parts::Target::area) {
        // Back to the middle, at the preset's full height.
        RecordSettings s = d.model.recordSettings();
        // Dropping the stored area lets region() fall back to the preset's own place. Only a
        // double click on the area itself does this, not one on a grip or the surround.
        s.area.reset();
        d.model.setRecordSettings(std::move(s));
    }
    // The second press of a double click may still start a drag.
    mousePressEvent(e);
}

void AreaEditor::leaveEvent(QEvent*) {
    Parts& d = *parts_;
    // During a drag the pointer may leave the widget, and the grips must then keep their looks.
    if (d.target == Parts::Target::none) d.hover({-1, -1}, false);
}

void AreaEditor::showEvent(QShowEvent*) {
    // Modifiers may have been pressed or released while the editor was hidden.
    parts_->keysNow(keysOf(QGuiApplication::queryKeyboardModifiers()));
}

bool AreaEditor::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        // Asks for the state of the keyboard as keyPoll does, so both ways give keysNow() the same
        // answer and the second one changes nothing.
        if (parts_->dragging) parts_->keysNow(keysOf(QGuiApplication::queryKeyboardModifiers()));
    }
    // The events are only watched, so they go on to the widget they were meant for.
    return false;
}

}  // namespace orvane
