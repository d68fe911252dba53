#include "app/sources/welcome_example.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

// The face's oval at rest, in the clip's pixels: large enough to read in the tour's small
// tiles, with room for the shoulders below.
constexpr double kFaceWidth = 170;
constexpr double kFaceHeight = kFaceWidth * 1.3;
constexpr double kFaceCentreY = 300;
// One sway from side to side and two nods over the clip.
constexpr double kSway = 70;
constexpr double kNod = 8;

const QColor kHair(40, 28, 22);

}  // namespace

WelcomeExample::WelcomeExample()
    : background_(false),
      canvas_(PixelBuffer::create(TestPatternSource::kWidth, TestPatternSource::kHeight)) {}

Rect WelcomeExample::face(std::int64_t index) {
    const double phase = 2 * std::numbers::pi * static_cast<double>(index % kFrames) / kFrames;
    const double cx = kWidth / 2.0 + kSway * std::sin(phase);
    const double cy = kFaceCentreY + kNod * std::sin(2 * phase);
    return Rect((cx - kFaceWidth / 2) / kWidth, (cy - kFaceHeight / 2) / kHeight, kFaceWidth / kWidth,
                kFaceHeight / kHeight);
}

bool WelcomeExample::draw(PixelBuffer& frame, std::int64_t index) {
    if (frame.width() != kWidth || frame.height() != kHeight || !canvas_) return false;
    if (!background_.draw(*canvas_, index)) return false;
    QImage target = frame.view();
    QPainter painter(&target);
    if (!painter.isActive()) return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, kWidth, kHeight), canvas_->view());
    const Rect at = face(index);
    drawPerson(painter, Rect(at.origin.x * kWidth, at.origin.y * kHeight, at.size.width * kWidth,
                             at.size.height * kHeight));
    return true;
}

void WelcomeExample::drawPerson(QPainter& p, const Rect& face) {
    const double fw = face.size.width, fh = face.size.height;
    const double cx = face.origin.x + fw / 2, cy = face.origin.y + fh / 2;
    const auto at = [&](double x, double y) { return QPointF(cx + x * fw, cy + y * fh); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // Shoulders in a dark jumper, running out of the picture's bottom.
    QPainterPath body;
    body.moveTo(at(-0.26, 0.45));
    body.lineTo(at(0.26, 0.45));
    body.cubicTo(at(0.3, 0.62), at(1.2, 0.6), at(1.32, 0.98));
    body.lineTo(at(1.45, 3));
    body.lineTo(at(-1.45, 3));
    body.lineTo(at(-1.32, 0.98));
    body.cubicTo(at(-1.2, 0.6), at(-0.3, 0.62), at(-0.26, 0.45));
    QLinearGradient jumper(at(0, 0.45), at(0, 2));
    jumper.setColorAt(0, QColor(58, 66, 80));
    jumper.setColorAt(1, QColor(26, 30, 38));
    p.fillPath(body, jumper);

    // The neck, shaded at its sides, and the collar round it.
    QLinearGradient neck(at(-0.22, 0), at(0.22, 0));
    neck.setColorAt(0, QColor(150, 105, 80));
    neck.setColorAt(0.5, QColor(196, 146, 114));
    neck.setColorAt(1, QColor(150, 105, 80));
    p.fillRect(QRectF(at(-0.22, 0.3), at(0.22, 0.58)), neck);
    p.setBrush(QColor(70, 80, 96));
    QPainterPath collar;
    collar.moveTo(at(-0.3, 0.52));
    collar.quadTo(at(0, 0.72), at(0.3, 0.52));
    collar.lineTo(at(0.34, 0.6));
    collar.quadTo(at(0, 0.8), at(-0.34, 0.6));
    collar.closeSubpath();
    p.drawPath(collar);

    // Hair combed back, then the ears. A fringe over the forehead hides what a face finder
    // looks for: the forehead stays clear.
    p.setBrush(kHair);
    p.drawEllipse(at(0, -0.08), fw * 0.58, fh * 0.6);
    p.setBrush(QColor(200, 150, 120));
    p.drawEllipse(at(-0.5, 0.02), fw * 0.07, fh * 0.09);
    p.drawEllipse(at(0.5, 0.02), fw * 0.07, fh * 0.09);

    // The face, lit from the front.
    QRadialGradient skin(at(0, -0.05), fw * 0.7);
    skin.setColorAt(0, QColor(236, 196, 166));
    skin.setColorAt(0.6, QColor(214, 168, 136));
    skin.setColorAt(1, QColor(160, 112, 86));
    p.setBrush(skin);
    p.drawEllipse(at(0, 0), fw * 0.5, fh * 0.5);

    // Eyes in shaded sockets under the brows: the dark band across a lighter face is what a
    // face finder looks for first.
    for (const int side : {-1, 1}) {
        const QPointF eye = at(side * 0.2, -0.05);
        QRadialGradient socket(eye, fw * 0.2);
        socket.setColorAt(0, QColor(90, 55, 40, 235));
        socket.setColorAt(0.6, QColor(120, 80, 60, 150));
        socket.setColorAt(1, QColor(120, 80, 60, 0));
        p.setBrush(socket);
        p.drawEllipse(eye, fw * 0.2, fw * 0.15);

        QPainterPath brow;
        brow.moveTo(eye + QPointF(-side * fw * 0.14, -fh * 0.08));
        brow.quadTo(eye + QPointF(0, -fh * 0.13), eye + QPointF(side * fw * 0.14, -fh * 0.07));
        p.setPen(QPen(QColor(50, 34, 26), fw * 0.045, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(brow);
        p.setPen(Qt::NoPen);

        p.setBrush(QColor(235, 230, 225));
        p.drawEllipse(eye, fw * 0.09, fw * 0.045);
        p.setBrush(QColor(70, 50, 35));
        p.drawEllipse(eye, fw * 0.042, fw * 0.042);
        p.setBrush(QColor(15, 10, 8));
        p.drawEllipse(eye, fw * 0.02, fw * 0.02);
    }

    // The nose: a lit ridge and the shade under its tip.
    QLinearGradient ridge(at(-0.06, 0), at(0.06, 0));
    ridge.setColorAt(0, QColor(255, 225, 200, 0));
    ridge.setColorAt(0.5, QColor(255, 228, 205, 170));
    ridge.setColorAt(1, QColor(255, 225, 200, 0));
    p.setBrush(ridge);
    p.drawRect(QRectF(at(-0.06, -0.08), at(0.06, 0.14)));
    QRadialGradient under(at(0, 0.17), fw * 0.12);
    under.setColorAt(0, QColor(120, 75, 55, 160));
    under.setColorAt(1, QColor(120, 75, 55, 0));
    p.setBrush(under);
    p.drawEllipse(at(0, 0.17), fw * 0.13, fw * 0.06);
    p.setBrush(QColor(110, 70, 55));
    p.drawEllipse(at(-0.045, 0.16), fw * 0.03, fw * 0.015);
    p.drawEllipse(at(0.045, 0.16), fw * 0.03, fw * 0.015);

    // A closed smile.
    QPainterPath mouth;
    mouth.moveTo(at(-0.16, 0.27));
    mouth.quadTo(at(0, 0.31), at(0.16, 0.27));
    mouth.quadTo(at(0, 0.34), at(-0.16, 0.27));
    p.setBrush(QColor(150, 70, 65));
    p.setPen(QPen(QColor(110, 50, 45), fw * 0.015));
    p.drawPath(mouth);
    p.restore();
}

}  // namespace orvane
