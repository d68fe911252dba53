/*
 * Paints the fuller pictures of the computer, the trash and the documents folder. Each routine
 * works from back to front, since later shapes cover earlier ones, and shares the pen's slabs,
 * cylinders and boxes between the eras. Where a detail needs gradients, transparency or rotation,
 * the routine branches on the pen's canvas: whole palette cells when there is one, vector painting
 * otherwise.
 */
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "app/desktop/artwork/skin_scene.h"

namespace orvane {

namespace {

using Pen = SkinScene::Pen;
using Ramp = SkinScene::Ramp;
using Vga = SkinScene::Vga;
using Lights = SkinScene::Lights;
using Tint = SkinScene::Tint;

const Tint kSystemBlack{0, 0, 0};
const Tint kSystemWhite{1, 1, 1};

// Black at 35 percent in the centre fades to nothing at the rim, so the shadow has no visible
// edge. It is painted first, under the object that casts it.
void systemGroundShadow(const Pen& pen, double x, double y, double w, double h) {
    pen.ellipseShade(pen.box(x, y, w, h), {{kSystemBlack, 0, 0.35}, {kSystemBlack, 1, 0}});
}

}  // namespace

void SkinScene::computer(const Pen& pen) {
    systemGroundShadow(pen, 5, 0, 22, 4);
    box(pen, 6, 2, 18, 3, 0, 2, 0xE6E0CC, Ramp::grey, false);
    box(pen, 12, 5, 7, 4, 0, 1.5, 0xC3BEAD, Ramp::grey, false);
    box(pen, 3, 9, 22, 19, 1, 3, 0xE6E0CC, Ramp::grey, true);
    const QPainterPath screen = pen.rect(6, 12, 16, 13, 1);
    // This branch has to return before the painter is dereferenced below, because a pixel98 pen
    // may carry none.
    if (pen.canvas) {
        pen.fillCells(pen.rect(5, 11, 18, 15), Vga::gray);
        pen.fillCells(screen, Vga::teal);
        pen.checker(pen.rect(6, 22, 16, 3), Vga::aqua, Vga::teal);
        // The ellipse is wider than the screen and reaches down to y 6. The clip leaves only its
        // crown, between y 12 and 16, as a hill.
        pen.clipped(screen, [&] { pen.fillCells(pen.ellipse(1, 6, 26, 10), Vga::green); });
        pen.dot(21, 10, Vga::lime);
        return;
    }
    QPainter& c = *pen.c;
    QRadialGradient sky(pen.pt(10, 23), 17 * pen.u());
    sky.setStops(
        Pen::gradient({{pen.tone(0x4A9CFF), 0}, {pen.tone(0x1450B8), 0.55}, {pen.tone(0x0A2C78), 1}}));
    c.fillPath(screen, sky);
    pen.clipped(screen, [&] {
        QLinearGradient hill(pen.pt(14, 16), pen.pt(14, 12));
        hill.setStops(Pen::gradient({{pen.tone(0x5FB84A), 0}, {pen.tone(0x2F7A2A), 1}}));
        c.fillPath(pen.ellipse(0, 7, 28, 9), hill);
        c.fillPath(pen.poly({{7, 24}, {12, 24}, {9, 13}, {6, 13}}), kSystemWhite.colour(0.3));
    });
    pen.innerShadow(screen);
    pen.outline(screen, 0x6A7088);
    pen.glow(pen.circle(21.5, 10.6, 0.6), 0x7CFF4A, 1, std::nullopt);
}

void SkinScene::trash(const Pen& pen) {
    systemGroundShadow(pen, 6, 0, 20, 4);
    const QPainterPath body = pen.poly({{8, 3}, {24, 3}, {26, 24}, {6, 24}});
    pen.cyl(body, 0xC9D2DA, Ramp::grey, false);
    // The factor 1.22 spreads the ribs to follow the can's taper: the one at x 11 near the bottom
    // ends at 16 + 1.22 × (11 - 16) = 9.9 near the top.
    for (const double x : {11.0, 14.5, 18.0, 21.5})
        pen.stroke(pen.polyline({{x, 5}, {16 + 1.22 * (x - 16), 22}}), pen.canvas ? 1 : 0.6, 0x8D9399, 1,
                   Vga::gray);
    if (!pen.canvas) {
        pen.fillColour(pen.rect(9.5, 6, 1.5, 15, 0.75), kSystemWhite.colour(0.6));
        pen.outline(body, 0xC9D2DA);
    }
    pen.slab(pen.ellipse(5.5, 22.5, 21, 5), 0xD9E0E5, Ramp::grey, true, false, Lights::diagonal);
    const QPainterPath handle = pen.ellipse(7, 23.5, 18, 3);
    if (pen.canvas)
        pen.checker(handle, Vga::gray, Vga::black);
    else
        pen.holeShade(handle, 0x4A535C, false);
}

void SkinScene::documents(const Pen& pen) {
    pen.slab(pen.rect(3, 6, 24, 19, 1).united(pen.rect(3, 24, 10, 4, 1.5)), 0xE0AA22, Ramp::yellow, true,
             false, Lights::range(Lights::diagonal, 0.4, 1));
    if (pen.canvas) {
        pen.fillCells(pen.rect(6, 11, 20, 14), Vga::white);
        // This row lies just above y 20, the top of the flap painted last, so the flap's fill does
        // not cover it.
        pen.fillCells(pen.rect(8, 20, 15, 1), Vga::gray);
    } else {
        const QPainterPath paper = pen.turned(pen.rect(6, 10, 20, 15), -4, 16, 17);
        pen.fillColour(paper, Tint::of(0xFBFBF5).colour());
        pen.outline(paper, 0xB8B8B0);
        // The lines turn by the same angle about the same point as the paper, which keeps them
        // parallel to its edges.
        for (const double y : {21.5, 18.5, 15.5})
            pen.stroke(pen.turned(pen.polyline({{8.5, y}, {22.5, y}}), -4, 16, 17), 0.5, 0xB8B8B0, 1,
                       Vga::gray);
    }
    pen.slab(pen.poly({{2, 4}, {26, 4}, {30, 20}, {6, 20}}), 0xF7D25A, Ramp::yellow, true, true,
             Lights::diagonal);
}

}  // namespace orvane
