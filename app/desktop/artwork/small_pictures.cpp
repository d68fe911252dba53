/*
 * Paints a reduced picture for each program out of a few shapes on the 32-unit grid, whose y grows
 * upward. One switch picks the program and sends its shapes straight to the pen, so the order of
 * the calls is the stacking order: a later shape covers an earlier one. Fills and strokes carry
 * both an RGB colour and a palette colour or ramp, which lets one list of shapes serve the vector
 * eras and the pixel canvas alike. The local helpers only fix the pen's optional effects, and
 * nothing is kept between calls apart from constant tables.
 */
#include <QPainter>

#include "app/desktop/artwork/skin_scene.h"

namespace orvane {

namespace {

using Pen = SkinScene::Pen;
using Ramp = SkinScene::Ramp;
using Vga = SkinScene::Vga;
using Lights = SkinScene::Lights;

// Turns on both the outline and the highlight. The light is diagonal unless the caller passes
// another, as the back of the documents picture does.
void slab(const Pen& pen, const QPainterPath& path, std::uint32_t colour, const Ramp& ramp,
          const SkinScene::Light& light = Lights::diagonal) {
    pen.slab(path, colour, ramp, true, true, light);
}

void ball(const Pen& pen, const QPainterPath& path, std::uint32_t colour, const Ramp& ramp) {
    pen.ball(path, colour, ramp, std::nullopt, true, true, true);
}

// The outline goes on after the fill, because the fill would otherwise cover the part of the line
// that lies inside the shape. Both take the same base colour.
void flatOutlined(const Pen& pen, const QPainterPath& path, std::uint32_t colour, Vga px) {
    pen.flat(path, colour, px);
    pen.outline(path, colour);
}

}  // namespace

// There is no default label, so a compiler with switch warnings on can point out a program that
// was added without a picture here. A value that matches no case paints nothing.
void SkinScene::drawSmall(Program program, const Pen& pen) {
    switch (program) {
        case Program::computer:
            // Built from the bottom up: the foot spans y 2 to 6, the neck 6 to 8, and the case
            // starts at 8. The screen is inset by 4 units on all four sides of the case.
            slab(pen, pen.rect(8, 2, 16, 4), 0xE6E0CC, Ramp::grey);
            pen.flat(pen.rect(14, 6, 4, 2), 0xB8B2A0, Vga::gray);
            slab(pen, pen.rect(2, 8, 28, 22), 0xE6E0CC, Ramp::grey);
            flatOutlined(pen, pen.rect(6, 12, 20, 14), 0x1F6AD8, Vga::teal);
            break;
        case Program::trash: {
            pen.cyl(pen.poly({{8, 2}, {24, 2}, {26, 24}, {6, 24}}), 0xC9D2DA, Ramp::grey, true);
            // With a single white step there is no darker one to choose, so the lid stays white on
            // the pixel canvas whatever the light says. The same colour in both halves means no
            // checker.
            static const Ramp lid{{{Vga::white, Vga::white}}};
            // The lid starts at y 22 while the can reaches 24, so it hides the can's top edge and
            // overhangs it by 2 units a side.
            slab(pen, pen.rect(4, 22, 24, 6, 2), 0xE0E6EC, lid);
            break;
        }
        case Program::documents:
            // The tab is united with the body so that one outline runs round both, with no line
            // where they meet. The light range starts at 0.4 instead of 0, the lightest step,
            // which keeps the back darker than the flap in front.
            slab(pen, pen.rect(2, 6, 26, 20).united(pen.rect(2, 22, 12, 6)), 0xE0AA22, Ramp::yellow,
                 Lights::range(Lights::diagonal, 0.4, 1));
            slab(pen, pen.poly({{2, 4}, {26, 4}, {30, 20}, {6, 20}}), 0xF7D25A, Ramp::yellow);
            break;
        case Program::messenger:
            slab(pen, pen.rect(12, 14, 18, 14, 5), 0x48A8FF, Ramp::blue);
            slab(pen, pen.rect(2, 6, 20, 16, 5).united(pen.poly({{6, 8}, {4, 2}, {12, 8}})), 0x7AD23A,
                 Ramp::green);
            break;
        case Program::web: {
            const QPainterPath globe = pen.ellipse(2, 6, 24, 24);
            ball(pen, globe, 0x2F7FE0, Ramp::blue);
            // The clip ends before the stroke below, which has to run out to x 30, past the
            // globe's right edge at 26.
            pen.clipped(globe, [&] {
                pen.flat(pen.blob({{6, 18}, {10, 26}, {16, 24}, {14, 16}, {10, 12}}), 0x4CB84A, Vga::green);
            });
            pen.stroke(pen.polyline({{16, 2}, {30, 12}}), 4, 0xFF8A1E, 1, Vga::red);
            break;
        }
        case Program::redvisor:
            // The intersection cuts the circle at y 6, taking off its lowest 2 units for a flat
            // base.
            ball(pen, pen.ellipse(4, 4, 24, 24).intersected(pen.rect(0, 6, 32, 26)), 0x6F7D3C, Ramp::olive);
            flatOutlined(pen, pen.poly({{6, 18}, {26, 18}, {24, 12}, {8, 12}}), 0xE01A10, Vga::red);
            break;
        case Program::starflip:
            ball(pen, pen.ellipse(2, 2, 16, 16), 0xD8DEE6, Ramp::chrome);
            // Ten points alternate between outer tips and inner corners, starting at the top tip.
            // The star comes second because its lower left tip lies over the ball.
            slab(pen,
                 pen.poly({{22, 31},
                           {24.5, 25},
                           {31, 24},
                           {26, 19.5},
                           {27.5, 13},
                           {22, 16.5},
                           {16.5, 13},
                           {18, 19.5},
                           {13, 24},
                           {19.5, 25}}),
                 0xFFD23A, Ramp::yellow);
            break;
        case Program::tapedeck:
            slab(pen, pen.rect(2, 6, 28, 20, 2), 0x3A3D42, Ramp::slate);
            pen.flat(pen.rect(8, 12, 16, 6, 2), 0xF3E9CF, Vga::white);
            pen.flat(pen.ellipse(10, 13, 4, 4), 0x1A1A1A, Vga::black);
            pen.flat(pen.ellipse(18, 13, 4, 4), 0x1A1A1A, Vga::black);
            break;
        case Program::neonTrack:
            slab(pen, pen.poly({{2, 8}, {30, 8}, {30, 14}, {24, 16}, {18, 22}, {10, 22}, {6, 16}, {2, 15}}),
                 0x2F7BFF, Ramp::blue);
            // The wheels span y 3 to 11 and the body starts at 8, so they must follow it: their
            // top 3 units cover the body and the rest hangs below.
            pen.flat(pen.ellipse(4, 3, 8, 8), 0x1A1A1A, Vga::black);
            pen.flat(pen.ellipse(20, 3, 8, 8), 0x1A1A1A, Vga::black);
            break;
        case Program::homebody:
            slab(pen, pen.rect(6, 2, 20, 16), 0xF2E2C0, Ramp::grey);
            slab(pen, pen.poly({{2, 16}, {30, 16}, {16, 30}}), 0xC8442E, Ramp::red);
            flatOutlined(pen, pen.rect(10, 6, 6, 6), 0xFFD060, Vga::yellow);
            break;
        case Program::palmside:
        case Program::palmsideMP: {
            const QPainterPath frame = pen.rect(4, 2, 24, 28);
            // The three bands meet at y 20 and 12 and fill the frame exactly. The disc spans y 9
            // to 19 and crosses the seam at 12, so it follows the bands. The outline is drawn
            // after the clip has ended, so the clip cannot trim it.
            pen.clipped(frame, [&] {
                pen.flat(pen.rect(4, 20, 24, 10), 0x7A2AB0, Vga::purple);
                pen.flat(pen.rect(4, 12, 24, 8), 0xFF5A3C, Vga::red);
                pen.flat(pen.rect(4, 2, 24, 10), 0xFFB02E, Vga::yellow);
                pen.flat(pen.circle(16, 14, 5), 0xFFE04A, Vga::yellow);
                pen.flat(pen.rect(4, 2, 24, 6), 0x111111, Vga::black);
            });
            pen.outline(frame, 0x3A1A6A);
            break;
        }
        case Program::ashZone:
            ball(pen, pen.rect(4, 4, 24, 26, 10), 0x4A4F54, Ramp::dark);
            pen.flat(pen.ellipse(8, 16, 6, 6), 0xFF3B2F, Vga::red);
            pen.flat(pen.ellipse(18, 16, 6, 6), 0xFF3B2F, Vga::red);
            break;
        case Program::volna:
            ball(pen, pen.ellipse(2, 2, 28, 28), 0x0A2A6A, Ramp::navy);
            pen.stroke(pen.curvePath({{7, 16}, {12, 21}, {20, 11}, {25, 16}}), 4, 0x00C8FF, 1, Vga::aqua);
            break;
        case Program::reelbox: {
            ball(pen, pen.ellipse(2, 8, 24, 24), 0xC8CCD2, Ramp::grey);
            static const QPointF holes[] = {{10, 22}, {16, 22}, {10, 14}, {16, 14}};
            for (const QPointF& h : holes) pen.flat(pen.rect(h.x(), h.y(), 4, 4), 0x2A2D31, Vga::black);
            // Eight blocks of 4 units fill the full width of 32. Even ones are black and odd ones
            // yellow: n = 3 gives a yellow block from x 12 to 16.
            for (int n = 0; n < 8; ++n) {
                const bool even = n % 2 == 0;
                pen.flat(pen.rect(4 * n, 0, 4, 4), even ? 0x111111 : 0xFFD400,
                         even ? Vga::black : Vga::yellow);
            }
            break;
        }
        case Program::discburn:
            slab(pen, pen.ellipse(2, 4, 24, 22), 0xE8EEF5, Ramp::grey);
            pen.flat(pen.ellipse(12, 13, 4, 4), 0x8A96A4, Vga::gray);
            flatOutlined(pen, pen.poly({{24, 12}, {30, 16}, {28, 30}, {20, 20}}), 0xFF6A1E, Vga::red);
            break;
        case Program::grabbit:
            slab(pen, pen.rect(2, 2, 28, 6), 0xC8CCD2, Ramp::grey);
            // The arrow's tip stops at y 10, which leaves a gap of 2 units above the tray.
            slab(pen, pen.poly({{12, 30}, {20, 30}, {20, 20}, {26, 20}, {16, 10}, {6, 20}, {12, 20}}),
                 0x5CD23A, Ramp::green);
            break;
        case Program::powderRun:
            pen.flat(pen.poly({{2, 4}, {14, 28}, {16, 4}}), 0x8FB6E0, Vga::aqua);
            pen.flat(pen.poly({{14, 28}, {30, 4}, {16, 4}}), 0x3A5F8F, Vga::navy);
            // The two faces share the edge from the peak to (16, 4). Outlining the whole triangle
            // instead of each face keeps a line off that ridge.
            pen.outline(pen.poly({{2, 4}, {14, 28}, {30, 4}}), 0x3A5F8F);
            pen.stroke(pen.polyline({{6, 6}, {26, 13}}), 3, 0xFF7A1E, 1, Vga::red);
            break;
    }
}

}  // namespace orvane
