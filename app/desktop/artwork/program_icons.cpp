/*
 * Paints the larger program pictures, one SkinScene method per picture, on a design grid about 32
 * units square with y pointing up. Parts are laid down back to front, so the order of calls
 * decides what covers what. The shapes are shared by two kinds of output: with pen.canvas set,
 * cells are filled from Vga colours and ramps, otherwise gradients, glows and soft shadows go
 * through the painter pen.c. Paths built by the pen are already mapped to its target, while bare
 * numbers and points still need pen.pt or pen.u. The local helpers linear and radial write
 * straight to pen.c and are therefore called where there is no canvas.
 */
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "app/desktop/artwork/skin_scene.h"

namespace orvane {

namespace {

using Pen = SkinScene::Pen;
using Ramp = SkinScene::Ramp;
using Vga = SkinScene::Vga;
using Lights = SkinScene::Lights;
using Tint = SkinScene::Tint;

const Tint kProgramBlack{0, 0, 0};
const Tint kProgramWhite{1, 1, 1};

// Both stops are black and only the opacity falls, from alpha to zero, so the shadow ends without
// a hard edge. The box is in design units. Call it before drawing the object that stands on it, or
// the shadow lies over the object.
void programGroundShadow(const Pen& pen, double x, double y, double w, double h, double alpha = 0.35) {
    pen.ellipseShade(pen.box(x, y, w, h), {{kProgramBlack, 0, alpha}, {kProgramBlack, 1, 0}});
}

// A filled shape with a glow of its own colour around it.
void glowing(const Pen& pen, const QPainterPath& path, std::uint32_t colour, double alpha = 1) {
    // The halo colour is fixed at 0.9 opacity, while alpha applies to the fill. The fill is drawn
    // with the pen handed to the lambda, not with the outer one.
    pen.shadowed(Tint::of(colour).colour(0.9), 2,
                 [&](const Pen& p) { p.fillColour(path, Tint::of(colour).colour(alpha)); });
}

// The end points are design units and are mapped here, but path is filled as it stands and must
// come from the same pen. Stops run from `from` at 0 to `to` at 1.
void linear(const Pen& pen, const QPainterPath& path, QPointF from, QPointF to,
            const std::vector<SkinScene::Stop>& stops) {
    QLinearGradient g(pen.pt(from.x(), from.y()), pen.pt(to.x(), to.y()));
    g.setStops(Pen::gradient(stops));
    pen.c->fillPath(path, g);
}

void radial(const Pen& pen, const QPainterPath& path, QPointF centre, double radius,
            const std::vector<SkinScene::Stop>& stops) {
    // The radius needs the pen's scale just as the centre needs pt; unscaled, the gradient would
    // keep one size while the icon grows. Beyond the radius Qt continues the last stop's colour.
    QRadialGradient g(pen.pt(centre.x(), centre.y()), radius * pen.u());
    g.setStops(Pen::gradient(stops));
    pen.c->fillPath(path, g);
}

// A small chrome ball shaded over its own box, without outline.
void stud(const Pen& pen, const QPainterPath& path, std::uint32_t colour) {
    pen.ballShade(path, path.boundingRect(), colour, false);
}

}  // namespace

// The back balloon comes first because the front one covers its lower left corner. Uniting each
// tail with its body gives extrude and slab a single shape, so no seam shows where the two meet.
void SkinScene::pager(const Pen& pen) {
    const QPainterPath back = pen.rect(12, 13, 18, 13, 5).united(pen.poly({{20, 14}, {28, 8}, {25, 14}}));
    pen.extrude(back, 2, 0x2F6DA6, Vga::navy);
    pen.slab(back, 0x48A8FF, Ramp::blue, true, true, Lights::diagonal);
    pen.spec(15, 21.5, 6, 3, std::nullopt, Vga::white, false);
    const QPainterPath front = pen.rect(2, 8, 19, 14, 5).united(pen.poly({{6, 9}, {4, 3}, {11, 9}}));
    pen.extrude(front, 2, 0x4F8926, Vga::green);
    pen.slab(front, 0x7AD23A, Ramp::green, true, true, Lights::diagonal);
    pen.spec(4, 17.5, 6, 3, std::nullopt, Vga::white, false);
    // The dots sit 4 units apart, with the middle one at 11.5, the centre of the front balloon's
    // body (2 + 19 / 2).
    for (const double x : {7.5, 11.5, 15.5}) {
        if (pen.canvas) {
            // The square covers x - 1 to x + 1 and 14 to 16, which gives it the same centre as the
            // round dot, (x, 15).
            pen.canvas->fill(pen.rect(x - 1, 14, 2, 2), Vga::white, true);
            continue;
        }
        programGroundShadow(pen, x - 1.8, 13, 3.6, 1.8, 0.3);
        const QPainterPath dot = pen.circle(x, 15, 1.5);
        // R is already scaled because it is added to a mapped point below. The light sits 0.35 R
        // left of and above the centre, so the farthest rim point is about 1.49 R away and the
        // last grey lands just inside the lower right edge.
        const double R = 1.5 * pen.u();
        const QPointF centre = pen.pt(x, 15);
        QRadialGradient g(QPointF(centre.x() - 0.35 * R, centre.y() + 0.35 * R), 1.45 * R);
        g.setStops(Pen::gradient({{kProgramWhite, 0},
                                  {kProgramWhite, 0.35},
                                  {Tint{0.7, 0.7, 0.7}, 0.85},
                                  {Tint{0.55, 0.55, 0.55}, 1}}));
        pen.c->fillPath(dot, g);
    }
}

void SkinScene::surfer(const Pen& pen) {
    const QPainterPath globe = pen.circle(16, 17, 12);
    pen.ball(globe, 0x2F7FE0, Ramp::blue, std::nullopt, false, true, false);
    pen.gloss(globe);
    const QPainterPath land =
        pen.blob({{6, 19}, {9, 24}, {14, 25.5}, {17, 22}, {14, 19}, {15, 15}, {12, 11}, {8, 13}})
            .united(pen.blob({{19, 13}, {22, 18}, {26.5, 17}, {28, 11}, {24, 7}, {20, 8.5}}));
    // The land reaches past the sphere: its point (28, 11) is about 13.4 units from the centre
    // (16, 17), while the globe's radius is 12. The clip cuts it off at the rim.
    pen.clipped(globe, [&] {
        pen.ball(land, 0x4CB84A, Ramp::green, globe, false, false, false);
        pen.outline(land, 0x2F8A2A);
    });
    pen.spec(8, 22, 6, 4, std::nullopt, Vga::white, true);
    // Drawn after the land and the highlight, so that neither covers the globe's edge.
    pen.outline(globe, 0x2F7FE0);
    // The pivot (21, 8) is the ellipse's own centre (12 + 18 / 2, 5.5 + 5 / 2), so the turn tilts
    // the ring without moving it.
    pen.slab(pen.turned(pen.ellipse(12, 5.5, 18, 5), 35, 21, 8), 0xFF8A1E, Ramp::red, true, true,
             Lights::diagonal);
    // Uses the ring's angle and pivot; changing one without the other would swing the streak off
    // the ring.
    const QPainterPath streak = pen.turned(pen.ellipse(14, 7.5, 14, pen.canvas ? 1 : 0.8), 35, 21, 8);
    pen.flat(streak, 0xFFFFFF, Vga::yellow);
}

void SkinScene::redvisor(const Pen& pen) {
    programGroundShadow(pen, 7, 1, 18, 4);
    box(pen, 9, 3, 14, 7, 1.5, 1, 0x4E572A, Ramp::olive, false);
    box(pen, 13, 4, 6, 5, 0, 1, 0xC0C4C8, Ramp::grey, false);
    // The box of the uncut circle. The dome loses its lowest 2.5 units to the intersection, since
    // the circle starts at y = 6 and the rectangle at 8.5, but it is still shaded against this
    // box, so the cut does not shift the light.
    const QRectF whole = pen.box(5, 6, 22, 22);
    const QPainterPath dome = pen.circle(16, 17, 11).intersected(pen.rect(0, 8.5, 32, 24));
    if (pen.canvas) {
        // Only the three darker steps: the dome is lit from the upper left but never glares.
        const auto& steps = Ramp::olive.steps;
        for (const auto& cell : pen.canvas->cells(dome)) {
            // Offsets of the cell's centre from a light point 30% in from the left and 30% down
            // from the top, as fractions of the box. The vertical fraction is subtracted from 1
            // because y points up.
            const double dx = (cell.x + 0.5 - whole.left()) / whole.width() - 0.3;
            const double dy = 1 - (cell.y + 0.5 - whole.top()) / whole.height() - 0.3;
            // Gives steps 1 to 3. At the light point 4 * 0.25 is 1; at distance 0.45 the value is
            // 2.5, so step 2; from 0.9 outwards it reaches 4 and is capped at 3, the last index
            // used. Step 0 cannot occur.
            const int step =
                std::min(3, static_cast<int>(4 * (0.25 + 0.75 * std::min(std::hypot(dx, dy) / 0.9, 1.0))));
            const auto [a, b] = steps[static_cast<std::size_t>(step)];
            // Neighbouring cells alternate between the pair's two colours by the parity of x + y.
            // A pair of equal colours has no pattern and is marked plain.
            pen.canvas->set(cell.x, cell.y, (cell.x + cell.y) % 2 == 0 ? a : b,
                            a != b ? PixelCanvas::dither : PixelCanvas::plain);
        }
    } else {
        pen.ballShade(dome, whole, 0x6F7D3C, true);
        pen.outline(dome, 0x6F7D3C);
    }
    box(pen, 11, 24, 10, 3, 0, 1, 0x5E6A33, Ramp::olive, false);
    const QPainterPath visor = pen.poly({{7, 15}, {25, 15}, {23, 11}, {9, 11}});
    if (pen.canvas) {
        pen.fillCells(visor, Vga::red);
        // The maroon row lies along the visor's bottom edge, x 9 to 23, and has to follow the red
        // fill that would otherwise cover it.
        pen.fillCells(pen.rect(9, 11, 14, 1), Vga::maroon);
        pen.dot(11, 14, Vga::yellow);
        pen.dot(12, 14, Vga::yellow);
        return;
    }
    // This pass is here for its halo; the gradient that follows covers the flat red inside the
    // same path.
    glowing(pen, visor, 0xFF2A1A);
    linear(pen, visor, {16, 15}, {16, 11},
           {{pen.tone(0xFF6A50), 0}, {pen.tone(0xE01A10), 0.5}, {pen.tone(0x600000), 1}});
    pen.outline(visor, 0xA01008);
    pen.fillColour(pen.rect(10, 13.6, 8, 0.8, 0.4), kProgramWhite.colour(0.7));
    // One bolt on each side, at equal distances from the dome's centre line: 16 - 7.6 and 16 +
    // 7.6.
    stud(pen, pen.circle(8.4, 18.6, 0.9), 0xC0C4C8);
    stud(pen, pen.circle(23.6, 18.6, 0.9), 0xC0C4C8);
}

void SkinScene::ashZone(const Pen& pen) {
    for (const double x : {2.0, 26.0})
        pen.slab(pen.rect(x, 17, 4, 3, 0.5), 0x2B2E31, Ramp::dark, true, false, Lights::diagonal);
    const QPainterPath head = pen.rect(6, 6, 20, 22, 9);
    pen.ball(head, 0x4A4F54, Ramp::dark, std::nullopt, true, true, true);
    pen.rimLight(head);
    // The pair lists olive twice, so there is no second colour to dither with. Being static, the
    // ramp is built on the first call and reused.
    static const Ramp canister{{{Vga::olive, Vga::olive}}};
    pen.cyl(pen.rect(11, 1, 10, 8, 1.5), 0x7B6A3A, canister, true);
    for (const double y : {3.6, 5.8})
        pen.stroke(pen.polyline({{11.5, y}, {20.5, y}}), pen.canvas ? 1 : 0.6, 0x2A2416, 1, Vga::black);
    // The eyes are placed 4.5 units either side of x = 16, the middle of the head.
    for (const double e : {11.5, 20.5}) {
        const QPainterPath lens = pen.circle(e, 19.5, 3.5);
        if (pen.canvas) {
            pen.fillCells(lens, Vga::maroon);
            // An ellipse of radius 2.4 around the same centre as the lens, leaving a maroon ring
            // about 1.1 units wide. The order matters, since the maroon fill covers the whole
            // lens.
            pen.fillCells(pen.ellipse(e - 2.4, 17.1, 4.8, 4.8), Vga::red);
            pen.dot(e - 1.2, 20.5, Vga::yellow);
            continue;
        }
        // Radius 4.1 behind a lens of 3.5 leaves a dark rim 0.6 wide, and the lens glow falls
        // across it.
        pen.fillColour(pen.circle(e, 19.5, 4.1), Tint::of(0x1A1A1A).colour());
        glowing(pen, lens, 0xFF2A1A);
        // The bright centre is moved 0.8 left and 0.8 up from the lens centre, so the red darkens
        // towards the lower right.
        radial(pen, lens, {e - 0.8, 20.3}, 3.6, {{pen.tone(0xFF3B2F), 0}, {pen.tone(0x600000), 1}});
        pen.innerShadow(lens);
        pen.spot(e - 2, 20, 1.6, 1.6, 1);
    }
}

void SkinScene::starflip(const Pen& pen) {
    pen.slab(pen.poly({{2, 2}, {26, 2}, {30, 12}, {6, 12}}), 0x1E2A6A, Ramp::navy, true, true,
             Lights::diagonal);
    const QPainterPath flippers[] = {pen.poly({{8, 7.2}, {15.5, 4.6}, {16, 6.2}, {8.8, 9.8}}),
                                     pen.poly({{25, 7.2}, {17.8, 4.6}, {17.4, 6.2}, {24.2, 9.8}})};
    for (const QPainterPath& f : flippers) {
        if (pen.canvas) {
            pen.fillCells(f, Vga::red);
        } else {
            pen.slabBody(f, 0xE83A3A);
            pen.outline(f, 0xE83A3A);
        }
    }
    // The pivots overlap the flippers' outer ends and are drawn after them, so that the flippers
    // appear to hang from them.
    for (const double x : {8.4, 24.6}) {
        if (pen.canvas) {
            pen.fillCells(pen.rect(x - 1, 7.5, 2, 2), Vga::white);
        } else {
            const QPainterPath pivot = pen.circle(x, 8.5, 1.6);
            stud(pen, pivot, 0xFFFFFF);
            pen.outline(pivot, 0xFFFFFF);
        }
    }
    const QPainterPath ball = pen.circle(12, 20, 7);
    if (pen.canvas) {
        // The second paint goes over the same ball and takes its light from v alone. 0.4 becomes
        // 0.36, 0.6 becomes 0.65, and from 0.69 upwards the value stays at 0.74, which keeps it
        // out of the last quarter of the scale.
        pen.canvas->paint(ball, Ramp::chrome, Lights::ball, true);
        // Lit from the top down to grey, never to the black step.
        pen.canvas->paint(
            ball, Ramp::chrome,
            [](double, double v) { return v < 0.45 ? 0.9 * v : std::min(v + 0.05, 0.74); }, false);
        pen.spec(8, 21, 3, 3, std::nullopt, Vga::white, true);
    } else {
        pen.ballShade(ball, ball.boundingRect(), 0xD8DEE6, true);
        pen.gloss(ball);
        // A dark band over the lowest 4.7 units of the ball, which spans y 13 to 27. The rectangle
        // is as wide as the ball, so without the clip its corners would stick out.
        pen.clipped(ball, [&] { pen.fillColour(pen.rect(5, 13, 14, 4.7), Tint::of(0x4A5058).colour(0.6)); });
        pen.spot(7.5, 20.5, 5.5, 4, 1);
        pen.outline(ball, 0xA0A8B4);
    }
    // A five-pointed star around (23, 23). Outer points lie 7 units from it and inner points 3,
    // for example (23, 30) and (23, 20), and the list alternates between the two.
    pen.slab(pen.poly({{23, 30},
                       {21.24, 25.43},
                       {16.34, 25.16},
                       {20.15, 22.07},
                       {18.89, 17.34},
                       {23, 20},
                       {27.11, 17.34},
                       {25.85, 22.07},
                       {29.66, 25.16},
                       {24.76, 25.43}}),
             0xFFD23A, Ramp::yellow, true, true, Lights::diagonal);
}

void SkinScene::neonTrack(const Pen& pen) {
    if (pen.canvas)
        pen.fillCells(pen.rect(4, 3, 24, 2), Vga::fuchsia);
    else
        glowing(pen, pen.ellipse(3, 2, 26, 5), 0xB04CFF, 0.75);
    // The light is limited to the range 0 to 0.6, leaving out the dark end of the scale, so the
    // lower body does not sink to the ramp's darkest colours.
    pen.slab(pen.poly({{2, 8}, {30, 8}, {30, 12}, {25, 14}, {19, 19}, {10, 19}, {6, 14}, {2, 13}}), 0x2F7BFF,
             Ramp::blue, true, true, Lights::range(Lights::diagonal, 0, 0.6));
    // The roof's lower edge, (10, 19) to (19, 19), is also the body's upper edge. Move them
    // together or a gap opens.
    const QPainterPath roof = pen.poly({{10, 19}, {19, 19}, {20.4, 20.4}, {11.4, 20.4}});
    pen.flat(roof, 0x6DA3FF, Vga::aqua);
    pen.outline(roof, 0x2F7BFF);
    // A line this thin is kept for large smooth icons; the pixel version and sizes where
    // pen.large() is false go without it.
    if (!pen.canvas && pen.large())
        pen.stroke(pen.polyline({{4, 12}, {29, 11}}), 0.6, 0xFFFFFF, 0.8, Vga::white);
    const QPainterPath screen = pen.poly({{10, 14}, {24, 14}, {19, 18}, {11, 18}});
    if (pen.canvas)
        pen.canvas->paint(screen, Ramp::navy, Lights::inverse, false);
    else
        pen.holeShade(screen, 0x0C1A3A, true);
    const QPainterPath glint = pen.polyline({{12.5, 17}, {17.5, 15}});
    if (pen.canvas)
        pen.stroke(glint, 0.8, 0x6FE4FF, 1, Vga::aqua);
    else
        pen.shadowed(Tint::of(0x6FE4FF).colour(0.9), 2,
                     [&](const Pen& p) { p.stroke(glint, 0.8, 0x6FE4FF, 1, Vga::aqua); });
    // Wheels come after the body because their tops, at y = 11, overlap its lower edge at y = 8.
    // Each shadow starts at y = 3, one unit below the tyre, and is drawn first.
    for (const double x : {8.5, 24.5}) {
        programGroundShadow(pen, x - 4, 3, 8, 2.5, 0.45);
        pen.ball(pen.circle(x, 7.5, 3.5), 0x1A1A1A, Ramp::dark, std::nullopt, true, true, true);
        if (pen.canvas)
            pen.fillCells(pen.rect(x - 1, 6.5, 2, 2), Vga::silver);
        else
            stud(pen, pen.circle(x, 7.5, 1.6), 0xC0C4C8);
    }
    pen.glow(pen.circle(29.2, 10.4, 0.9), 0xFFFF66, 1, Vga::yellow);
}

void SkinScene::tapedeck(const Pen& pen) {
    programGroundShadow(pen, 2, 1, 22, 3);
    box(pen, 1, 3, 22, 16, 1.5, 1.5, 0x3A3D42, Ramp::slate, true);
    pen.flat(pen.poly({{6, 3}, {18, 3}, {16.5, 6.5}, {7.5, 6.5}}), 0x2A2C30, Vga::black);
    // Each of these two ramps repeats one colour in its pair, so the label and the window stay
    // undithered in the pixel version.
    static const Ramp label{{{Vga::white, Vga::white}}};
    static const Ramp window{{{Vga::black, Vga::black}}};
    pen.slab(pen.rect(3.5, 8.5, 17, 8, 0.6), 0xF3E9CF, label, false, false, Lights::diagonal);
    pen.flat(pen.rect(3.5, 14.8, 17, 1.4), 0xFF8A1E, Vga::red);
    const QPainterPath glass = pen.rect(6.5, 9.6, 11, 4.2, 2);
    if (pen.canvas)
        pen.canvas->paint(glass, window, Lights::inverse, false);
    else
        pen.holeShade(glass, 0x1A1A1A, false);
    // The reels are set evenly about x = 12, the middle of the glass (6.5 + 11 / 2).
    for (const double x : {9.1, 14.9}) {
        if (pen.canvas)
            pen.fillCells(pen.rect(x - 1, 10.7, 2, 2), Vga::silver);
        else
            stud(pen, pen.circle(x, 11.7, 1.8), 0xC0C4C8);
    }
    // Left to right is also the painting order. With depth 0.7 a bar takes 2.3 of the 2.4 unit
    // pitch, but box deepens it by 1.4 in the glass era, to about 2.58, and the next bar's front
    // then covers the overlap.
    for (const auto& [x, h] : {std::pair{25.0, 9.0}, std::pair{27.4, 14.0}, std::pair{29.8, 11.0}})
        box(pen, x, 3, 1.6, h, 0, 0.7, 0xFFB02E, Ramp::yellow, false);
}

void SkinScene::homebody(const Pen& pen) {
    pen.slab(pen.ellipse(2, 1, 28, 6), 0x59B33A, Ramp::green, true, false, Lights::diagonal);
    programGroundShadow(pen, 5, 2.5, 22, 3);
    box(pen, 5, 4, 18, 14, 0, 3, 0xF2E2C0, Ramp::yellow, true);
    // The chimney goes in before both roof slabs, which hide its foot; drawn later it would stand
    // in front of the roof.
    box(pen, 19, 22, 2.5, 6, 0, 1, 0xA0442E, Ramp::red, false);
    // The side of the roof gets the darker half of the light range, so it reads as turned away
    // from the light next to the gable in front.
    pen.slab(pen.poly({{14, 27}, {24, 17}, {27.5, 21}, {17.5, 31}}), 0xA03625, Ramp::red, true, false,
             Lights::range(Lights::diagonal, 0.5, 1));
    pen.slab(pen.poly({{3.5, 17}, {24.5, 17}, {14, 27.5}}), 0xC8442E, Ramp::red, true, true,
             Lights::diagonal);
    pen.stroke(pen.polyline({{3.5, 17}, {24.5, 17}, {28, 21}}), pen.canvas ? 1 : 0.7, 0x6E2519, 1,
               Vga::maroon);
    // The windows are 4 units wide. The pixel bar from x + 1.5 to x + 2.5 and the smooth bar at x
    // + 2 both run down the middle.
    for (const double x : {7.0, 17.0}) {
        const QPainterPath w = pen.rect(x, 10, 4, 4);
        if (pen.canvas) {
            pen.fillCells(w, Vga::yellow);
            pen.fillCells(pen.rect(x + 1.5, 10, 1, 4), Vga::olive);
            continue;
        }
        glowing(pen, w, 0xFFD060);
        radial(pen, w, {x + 1.5, 12.8}, 4, {{pen.tone(0xFFF0B0), 0}, {pen.tone(0xFFC040), 1}});
        pen.innerShadow(w);
        pen.outline(w, 0x8A5A2A);
        pen.stroke(pen.polyline({{x + 2, 10}, {x + 2, 14}}), 0.5, 0x6B4A2A, 1, Vga::olive);
        pen.stroke(pen.polyline({{x, 12}, {x + 4, 12}}), 0.5, 0x6B4A2A, 1, Vga::olive);
    }
    pen.slab(pen.rect(12, 4, 4, 7), 0x6B3A1E, Ramp::brown, true, false,
             Lights::range(Lights::diagonal, 0.5, 1));
}

void SkinScene::volna(const Pen& pen) {
    const QPainterPath disc = pen.circle(16, 16, 13);
    if (pen.canvas) {
        // Solid navy of radius 11 over a checker of radius 13 leaves a dithered rim 2 units wide.
        // The last checker, centred at (13, 21), lightens the upper left and must come after the
        // navy.
        pen.checker(disc, Vga::blue, Vga::navy);
        pen.fillCells(pen.circle(16, 16, 11), Vga::navy);
        pen.checker(pen.ellipse(6, 15, 14, 12), Vga::blue, Vga::navy);
    } else {
        // The light centre lies about 5.7 units from the disc's centre, so the far rim is about
        // 18.7 away. A radius of 19 therefore brings the darkest stop almost exactly to the lower
        // right edge.
        radial(pen, disc, {12, 20}, 19,
               {{pen.tone(0x1A4FB0), 0}, {pen.tone(0x0A2A6A), 0.6}, {pen.tone(0x02102E), 1}});
        pen.stroke(pen.circle(16, 16, 11.8), 0.7, 0x3A7AE0, 0.5, Vga::blue);
    }
    // Each pair is a height and a width, and the wave is centred on x = 16: width 12 runs from 10
    // to 22. The inner points lie 3 above and 3 below the ends, which bends the line into an S.
    for (const auto& [y, w] : {std::pair{20.0, 12.0}, std::pair{15.5, 18.0}, std::pair{11.0, 10.0}}) {
        const double x = 16 - w / 2;
        const QPainterPath wave =
            pen.curvePath({{x, y}, {x + 0.33 * w, y + 3}, {x + 0.66 * w, y - 3}, {16 + w / 2, y}});
        if (pen.canvas)
            pen.stroke(wave, 2, 0x00C8FF, 1, Vga::aqua);
        else
            pen.shadowed(Tint::of(0x6FE4FF).colour(0.9), 2,
                         [&](const Pen& p) { p.stroke(wave, 2.2, 0x00C8FF, 1, Vga::aqua); });
    }
    // There is one highlight per style: a single cell on the canvas, the full gloss for glass, and
    // a faint spot otherwise.
    if (pen.canvas)
        pen.dot(12, 22.5, Vga::white);
    else if (pen.glass())
        pen.gloss(disc);
    else
        pen.spot(8, 20, 8, 5, 0.4);
    pen.outline(disc, 0x1A4FB0);
}

void SkinScene::reelbox(const Pen& pen) {
    // The same size as the reel in front but moved 1.5 right and 1 up, so the sliver left showing
    // gives the reel its thickness.
    const QPainterPath flange = pen.ellipse(3.5, 7, 24, 23);
    pen.flat(flange, 0x787A7E, Vga::gray);
    pen.outline(flange, 0x787A7E);
    pen.ball(pen.ellipse(2, 6, 24, 23), 0xC8CCD2, Ramp::grey, std::nullopt, true, true, true);
    std::vector<QPainterPath> holes;
    // Five holes 72 degrees apart around (14, 17.5), the reel's centre. The radii 6.4 and 6.2
    // follow its slightly flattened shape; the hole at 90 degrees lands at (14, 23.7).
    for (const double a : {90.0, 18.0, -54.0, -126.0, 162.0}) {
        const double rad = a * M_PI / 180;
        holes.push_back(pen.circle(14 + 6.4 * std::cos(rad), 17.5 + 6.2 * std::sin(rad), 2.7));
    }
    // The hub hole joins the list so that it gets the same shading as the others.
    holes.push_back(pen.circle(14, 17.5, 1.6));
    for (const QPainterPath& hole : holes) {
        if (pen.canvas)
            pen.canvas->paint(hole, Ramp::dark, Lights::inverse, false);
        else
            pen.holeShade(hole, 0x2A2D31, true);
    }
    const QPainterPath bar = pen.poly({{8, 1}, {31.5, 1}, {30.5, 7}, {7, 7}});
    pen.flat(bar, 0xFFD400, Vga::yellow);
    // Stripes are 2.5 wide at a pitch of 5, so yellow and black take equal shares. The last one
    // starts at 29 and leans to 33.5 at the top, past the bar's edge at 30.5, hence the clip.
    pen.clipped(bar, [&] {
        for (const double x : {9.0, 14.0, 19.0, 24.0, 29.0})
            pen.flat(pen.poly({{x, 1}, {x + 2.5, 1}, {x + 4.5, 7}, {x + 2, 7}}), 0x111111, Vga::black);
    });
    pen.rimLight(bar);
    pen.outline(bar, 0x806A00);
}

void SkinScene::discburn(const Pen& pen) {
    const QPainterPath disc = pen.ellipse(2, 6, 25, 19);
    if (pen.canvas) {
        pen.canvas->paint(disc, Ramp::grey, Lights::diagonal, true);
        pen.clipped(disc, [&] {
            pen.checker(pen.ellipse(5, 9, 19, 13).subtracted(pen.ellipse(7.5, 11, 14, 9)), Vga::fuchsia,
                        Vga::aqua);
        });
    } else {
        pen.slabBody(disc, 0xE8EEF5);
        pen.clipped(disc, [&] {
            // The first and last colours are equal, so the sweep closes without a visible jump
            // after a full turn.
            static const std::uint32_t sheen[] = {0xFF9AD8, 0x9AFFEA, 0xFFF3A0, 0xFF9AD8};
            // The lowered opacity is meant for the sheen alone. The matching restore must come
            // before the white wedge, which brings its own 0.55.
            pen.c->save();
            pen.c->setOpacity(0.45);
            for (int i = 0; i < 90; ++i) {
                const double t = i / 90.0, s = 3 * t;
                // s runs over the three gaps between the four colours. For i = 45 it is 1.5, so k
                // is 1 and the colour is halfway between the second and third. The cap at 2 keeps
                // sheen[k + 1] inside the table.
                const int k = std::min(static_cast<int>(std::floor(s)), 2);
                const Tint colour = Tint::of(sheen[k]).mixed(Tint::of(sheen[k + 1]), s - k);
                // Each wedge spans 4 degrees, a ninetieth of the turn, plus 0.01 radian of overlap
                // so that antialiased edges leave no hairline gaps. The wedges are 20 units long,
                // beyond the disc's half width of 12.5, and the surrounding clip trims them.
                const double theta = 2 * M_PI * t + 0.6, next = theta + 4 * M_PI / 180 + 0.01;
                pen.fillColour(pen.poly({{14.5, 15.5},
                                         {14.5 + 20 * std::cos(theta), 15.5 + 20 * std::sin(theta)},
                                         {14.5 + 20 * std::cos(next), 15.5 + 20 * std::sin(next)}}),
                               colour.colour());
            }
            pen.c->restore();
            pen.fillColour(pen.poly({{14.5, 15.5}, {2, 25}, {9, 25}}), kProgramWhite.colour(0.55));
        });
        pen.rimLight(disc);
        pen.outline(disc, 0x9FB0C4);
    }
    if (pen.canvas) {
        pen.fillCells(pen.ellipse(11.5, 13, 6, 5), Vga::gray);
        pen.fillCells(pen.ellipse(13.5, 14.5, 2, 2), Vga::white);
    } else {
        // The hub and the hole inside it share the disc's centre, (14.5, 15.5), and have to move
        // with it.
        pen.holeShade(pen.ellipse(11, 12.8, 7, 5.4), 0xD8DEE6, true);
        pen.fillColour(pen.ellipse(13.3, 14.6, 2.4, 1.8), Tint::of(0x8A96A4).colour());
    }
    // Two curves, up the left side to the tip at (27.5, 30.5) and back down the right to (25, 12).
    // Winding fill keeps an area filled even where the outline overlaps itself, which the default
    // odd-even rule would not.
    QPainterPath flame;
    flame.moveTo(pen.pt(25, 12));
    flame.cubicTo(pen.pt(19, 13), pen.pt(21, 23), pen.pt(27.5, 30.5));
    flame.cubicTo(pen.pt(31.5, 24), pen.pt(32, 13), pen.pt(25, 12));
    flame.closeSubpath();
    flame.setFillRule(Qt::WindingFill);
    if (pen.canvas) {
        pen.fillCells(flame, Vga::red);
        pen.fillCells(pen.poly({{23, 14}, {27, 14}, {27.5, 23}, {25, 20}}), Vga::yellow);
        return;
    }
    glowing(pen, flame, 0xFF6A1E);
    linear(pen, flame, {25, 12}, {27, 30},
           {{pen.tone(0xFF3A1E), 0}, {pen.tone(0xFFB02E), 0.55}, {pen.tone(0xFFF070), 1}});
    pen.outline(flame, 0xC02A10);
}

void SkinScene::grabbit(const Pen& pen) {
    programGroundShadow(pen, 4, 1, 24, 4);
    pen.slab(pen.poly({{5, 3}, {27, 3}, {29, 10.5}, {3, 10.5}}), 0xC8CCD2, Ramp::grey, true, true,
             Lights::diagonal);
    pen.slab(pen.ellipse(3, 8, 26, 5.5), 0xDBDEE2, Ramp::grey, true, false, Lights::diagonal);
    // The well has the same centre as the tray ellipse, (16, 10.75), so the rim around it is even.
    // The arrow's tip at y = 12.5 just meets its upper edge.
    const QPainterPath well = pen.ellipse(5, 9, 22, 3.5);
    if (pen.canvas)
        pen.canvas->paint(well, Ramp::dark, Lights::inverse, false);
    else
        pen.holeShade(well, 0x4A5058, false);
    const QPainterPath arrow =
        pen.poly({{13, 30}, {19, 30}, {19, 20.5}, {23.5, 20.5}, {16, 12.5}, {8.5, 20.5}, {13, 20.5}});
    // The extrusion is drawn before the face, which would otherwise be covered by its own sides.
    pen.extrude(arrow, 2, 0x377E23, Vga::green);
    pen.slab(arrow, 0x5CD23A, Ramp::green, true, true, Lights::diagonal);
    if (pen.canvas)
        pen.dot(14.8, 27, Vga::white);
    else
        pen.spot(13.6, 25, 2.4, 4, pen.glass() ? 0.95 : 0.85);
}

void SkinScene::powderRun(const Pen& pen) {
    const QPainterPath ground = pen.rect(1, 2, 30, 4, 1);
    if (pen.canvas)
        pen.canvas->paint(ground, Ramp::grey, Lights::diagonal, true);
    else
        pen.slabBody(ground, 0xF4F8FF);
    // One mountain side. px is its flat colour on the canvas, while lit selects the light or the
    // dark gradient in the smooth version.
    struct Face {
        std::vector<QPointF> points;
        bool lit;
        Vga px;
    };
    // Neighbouring sides repeat each other's corner points, such as (12, 26) and (14, 4), so no
    // ground shows between them. Change a shared corner in both entries, and in the outline below
    // if it is on the skyline.
    const Face faces[] = {{{{1, 4}, {12, 26}, {14, 4}}, true, Vga::blue},
                          {{{12, 26}, {17, 18}, {18, 4}, {14, 4}}, false, Vga::navy},
                          {{{17, 18}, {22, 24}, {23, 4}, {18, 4}}, true, Vga::blue},
                          {{{22, 24}, {31, 4}, {23, 4}}, false, Vga::navy}};
    for (const Face& f : faces) {
        const QPainterPath face = pen.poly(f.points);
        if (pen.canvas) {
            pen.canvas->paint(face, Ramp{{{f.px, f.px}}}, Lights::vertical, false);
        } else if (f.lit) {
            // The gradient runs from y = 26 to 4 for all the faces rather than over each one's own
            // height, so lit faces match in shade at equal heights.
            linear(pen, face, {16, 26}, {16, 4}, {{pen.tone(0xB4D0F0), 0}, {pen.tone(0x8FB6E0), 1}});
        } else {
            linear(pen, face, {16, 26}, {16, 4}, {{pen.tone(0x4A72A8), 0}, {pen.tone(0x2E4C74), 1}});
        }
    }
    pen.checker(pen.poly(faces[0].points), Vga::aqua, Vga::blue);
    // On each peak the white cap and the silver one share the ridge edge, here (12, 26) to (12.6,
    // 21.4), so light and shade change where the mountain faces do.
    pen.flat(pen.poly({{9, 20.3}, {12, 26}, {12.6, 21.4}, {11, 22.4}, {10.2, 20.5}}), 0xFFFFFF, Vga::white);
    pen.flat(pen.poly({{12, 26}, {14.8, 21.6}, {13.4, 21.9}, {12.6, 21.4}}), 0xC8D8F0, Vga::silver);
    pen.flat(pen.poly({{19.5, 21}, {22, 24}, {22.4, 21.4}, {21, 21.8}}), 0xFFFFFF, Vga::white);
    pen.flat(pen.poly({{22, 24}, {24.2, 20.6}, {22.4, 21.4}}), 0xC8D8F0, Vga::silver);
    pen.outline(pen.poly({{1, 4}, {12, 26}, {17, 18}, {22, 24}, {31, 4}}), 0x3A5F8F);
    programGroundShadow(pen, 5, 4.5, 22, 3.5, 0.3);
    // Board, stripe and bindings are laid out flat and then turned by one angle about one pivot.
    // Any new piece of the board must pass through here to stay attached.
    const auto turned = [&](const QPainterPath& p) { return pen.turned(p, 22, 16, 11); };
    pen.slab(turned(pen.rect(4, 9, 24, 4.5, 2.25)), 0xFF7A1E, Ramp::red, true, true, Lights::diagonal);
    pen.flat(turned(pen.rect(8, 10.6, 16, 1.4)), 0xFFE14A, Vga::yellow);
    for (const double x : {11.0, 19.0}) pen.flat(turned(pen.rect(x, 13.5, 2, 1.5)), 0x222222, Vga::black);
}

void SkinScene::palmside(const Pen& pen, bool mp) {
    box(pen, 3, 2, 24, 27, 0, 1.5, 0x7A3CFF, Ramp::purple, false, true);
    const QPainterPath front = pen.rect(3, 2, 24, 27);
    // Moves the car 5 units right in the pixel version. Body, window and wheels all add it; a
    // piece that left it out would stay behind.
    const double m = pen.canvas ? 5 : 0;
    const std::uint32_t ink = 0x0E0A0C;
    pen.clipped(front, [&] {
        if (pen.canvas) {
            pen.fillCells(pen.rect(3, 22, 24, 7), Vga::purple);
            pen.fillCells(pen.rect(3, 15, 24, 7), Vga::red);
            pen.fillCells(pen.rect(3, 9, 24, 5), Vga::maroon);
            pen.fillCells(pen.rect(12, 11, 6, 1), Vga::yellow);
            pen.checker(pen.rect(3, 14, 7, 1), Vga::red, Vga::yellow);
            pen.checker(pen.rect(20, 14, 7, 1), Vga::red, Vga::yellow);
            // The circle is centred on the horizon at y = 14, and this inner clip removes its
            // lower half, leaving a setting sun.
            pen.clipped(pen.rect(3, 14, 24, 15),
                        [&] { pen.fillCells(pen.circle(15, 14, 4.5), Vga::yellow); });
            pen.dot(13, 17, Vga::white);
        } else {
            linear(pen, front, {15, 29}, {15, 9},
                   {{pen.tone(0x2A1050), 0},
                    {pen.tone(0xA03CFF), 0.35},
                    {pen.tone(0xFF5A3C), 0.7},
                    {pen.tone(0xFFB02E), 1}});
            const QPainterPath sun = pen.circle(15, 15, 5);
            pen.clipped(pen.rect(3, 9, 24, 20), [&] {
                pen.ballShade(sun, sun.boundingRect(), 0xFFD23F, false);
                pen.gloss(sun);
            });
        }
        pen.flat(pen.rect(3, 2, 24, 7.5), ink, Vga::black);
        // The trunk ends at y = 23, close to the point (21, 23.3) about which the leaves turn.
        pen.flat(pen.poly({{21.6, 9}, {23, 9}, {21.2, 23}, {20.4, 23}}), ink, Vga::black);
        struct Leaf {
            double dx, dy, length, angle;
        };
        // dx and dy shift the left and bottom edge of a leaf from (21, 22.6) before it is turned.
        // The first leaf spans x 16.5 to 22.5 and then tilts by 20 degrees about the crown.
        for (const Leaf& l :
             {Leaf{-4.5, 0, 6, 20}, Leaf{0.5, 0, 6, -20}, Leaf{-3, 1.5, 5, 50}, Leaf{0, 1.5, 5, -45}})
            pen.flat(pen.turned(pen.ellipse(21 + l.dx, 22.6 + l.dy, l.length, 1.8), l.angle, 21, 23.3), ink,
                     Vga::black);
        const QPainterPath car =
            pen.rect(5, 5, 14, 3.4, 1).united(pen.poly({{8, 8.2}, {15, 8.2}, {13.6, 10.8}, {9.4, 10.8}}));
        pen.slab(pen.moved(car, m, 0), 0xFFCC00, Ramp::yellow, false, true, Lights::diagonal);
        pen.flat(pen.moved(pen.poly({{9.4, 8.4}, {13.8, 8.4}, {13, 10.2}, {10, 10.2}}), m, 0), 0x3A5A7A,
                 Vga::navy);
        for (const double x : {8.0, 16.0}) pen.flat(pen.circle(m + x, 4.9, 1.5), 0x111111, Vga::black);
        if (!pen.canvas) pen.fillColour(pen.rect(3, 26, 24, 3), kProgramWhite.colour(0.25));
    });
    pen.outline(front, 0x3A1A6A);
    // The badge is drawn outside the clip on purpose: its circle reaches x = 31.5, while the cover
    // ends at 27 and would cut it off.
    if (!mp) return;
    pen.ball(pen.circle(26, 7, 5.5), 0x2A6CFF, Ramp::blue, std::nullopt, true, true, true);
    pen.flat(pen.poly({{22.5, 7.4}, {27, 7.4}, {27, 5.8}, {29.5, 8.2}, {27, 10.6}, {27, 9}}), 0xFFFFFF,
             Vga::white);
    pen.flat(pen.poly({{29.5, 4}, {25, 4}, {25, 2.6}, {22.5, 4.8}, {25, 7}}), 0xFFFFFF, Vga::white);
}

}  // namespace orvane
