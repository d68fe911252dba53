/*
 * Paints the dark rounded plates and the shadow around them, and decides for each window whether
 * its plates may be translucent. PlateWindow::fit puts a window into a shared set or takes it out,
 * and the paint events of the plates look up their top-level window there and raise the fill to
 * full alpha when it is found. Without compositing, fit also cuts the window from the rectangle it
 * is given, so it has to run again when the plate changes size. Dragging and scheme reports hang
 * on event filters owned by the widget they watch.
 */
#include "app/ui/kit/glass.h"

#include <QCoreApplication>
#include <QHash>
#include <QPixmap>
#include <qdrawutil.h>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSet>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "app/stage/window_level.h"
#include "app/stage/window_shape.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/kit_paint.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// The windows whose plates are drawn opaque. A set rather than a property of each window: plates
// ask on every paint, and a property is found by name among all of a widget's.
QSet<const QWidget*>& opaqueWindows() {
    // No lock guards this set, so it must stay on one thread; fit() checks that before changing
    // it.
    static QSet<const QWidget*> windows;
    return windows;
}

void checkMainThread() {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        qFatal("glass: used off the main thread");
    }
}

// A child of its host, so it dies with the host and `host_` stays valid for as long as events
// arrive.
class GlassProbe : public QObject {
public:
    GlassProbe(QWidget* host, std::function<void(bool)> report)
        : QObject(host), host_(host), report_(std::move(report)) {
        host->installEventFilter(this);
        if (host->isVisible()) tell();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The property's name is not checked; tell() drops the events that leave the scheme as it
        // was.
        if (event->type() == QEvent::Show || event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::DynamicPropertyChange) {
            tell();
        }
        return false;
    }

private:
    void tell() {
        const bool dark = schemeOf(host_) == Scheme::dark;
        // An empty optional equals neither true nor false, so the first call gets past this test
        // and reports.
        if (last_ == dark) return;
        // Stored before the callback runs: if `report` sets off another event on the host, the
        // nested call finds the new value and stops.
        last_ = dark;
        report_(dark);
    }

    QWidget* host_;
    std::function<void(bool)> report_;
    std::optional<bool> last_;
};

}  // namespace

QColor plateFill(PlateKind kind) {
    switch (kind) {
        case PlateKind::card:
            return QColor::fromRgbF(0.13, 0.13, 0.14, 0.94);
        case PlateKind::clear:
            return QColor::fromRgbF(0.16, 0.16, 0.17, 0.72);
        case PlateKind::bar:
            return QColor::fromRgbF(0.07, 0.07, 0.08, 0.95);
        case PlateKind::opaqueBar:
            return QColor::fromRgbF(0.11, 0.11, 0.11, 1);
    }
    // Reached only by a value outside the enum.
    return Qt::black;
}

QColor plateOutline(PlateKind kind) {
    return kind == PlateKind::opaqueBar ? QColor::fromRgbF(1, 1, 1, 0.08) : QColor::fromRgbF(1, 1, 1, 0.13);
}

void paintPlate(QPainter& painter, const QRectF& rect, double radius, PlateKind kind, bool opaque) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = plateFill(kind);
    if (opaque) fill.setAlphaF(1);
    painter.setBrush(fill);
    painter.drawPath(roundedPath(rect, radius));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(plateOutline(kind), 1));
    // A pen of width 1 is centred on its path, so the path moves in by half a pixel to keep the
    // stroke inside the plate: with the edge at 0 the line covers 0 to 1. The radius shrinks by
    // the same half to keep both curves concentric, and stops at 0 for square plates.
    painter.drawPath(roundedPath(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5)));
    painter.restore();
}

namespace {

constexpr double kShadowBlur = 10;
constexpr double kShadowDrop = 3;
const QColor kShadowColour = QColor::fromRgbF(0, 0, 0, 0.4);

// A shadow around a plate just big enough for its corners, with the plate cut out: stretched in
// nine parts it fits a plate of any size at least this big.
struct ShadowPicture {
    QPixmap pixmap;
    int margin = 0;
};

// Pictures are kept by radius in quarter steps, so 12 and 12.1 both give key 48 and share the one
// drawn first. The reference points into the hash; use it before asking for another radius, since
// an insertion may move the entries.
const ShadowPicture& shadowPicture(double radius) {
    static QHash<int, ShadowPicture> pictures;
    const int key = int(std::lround(radius * 4));
    if (auto it = pictures.constFind(key); it != pictures.constEnd()) return *it;
    const int reach = kWindowShadowReach;
    ShadowPicture picture;
    // For radius 12 the margin is 13 + 12 + 1 = 26 and the side 53: two borders that hold the
    // shadow and the whole corner, and a single middle pixel that can be stretched without
    // distorting a curve.
    picture.margin = reach + int(std::ceil(radius)) + 1;
    const int side = 2 * picture.margin + 1;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is turned into a pixmap.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF plate(reach, reach, side - 2 * reach, side - 2 * reach);
        const QPainterPath shape = roundedPath(plate, radius);
        paintShadow(p, shape, kShadowColour, kShadowBlur, QPointF(0, kShadowDrop));
        // The plate may be translucent: nothing of the shadow shows through it.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(shape, Qt::black);
    }
    picture.pixmap = QPixmap::fromImage(image);
    return *pictures.insert(key, picture);
}

}  // namespace

void paintWindowShadow(QPainter& painter, const QRectF& plate, double radius) {
    if (plate.isEmpty()) return;
    const ShadowPicture& picture = shadowPicture(radius);
    const int reach = kWindowShadowReach;
    const QRect target = plate.toAlignedRect().adjusted(-reach, -reach, reach, reach);
    // The part of the border that lies within the plate: 13 for radius 12. A plate under 2 * 13 +
    // 1 = 27 pixels either way has no room for two corners and a middle.
    const int inner = picture.margin - reach;
    if (plate.width() < 2 * inner + 1 || plate.height() < 2 * inner + 1) {
        // Too small for the nine parts: drawn directly, as rarely as such a plate shows.
        painter.save();
        QPainterPath outside;
        outside.addRect(QRectF(target));
        outside = outside.subtracted(roundedPath(plate, radius));
        // Intersecting keeps whatever clip the caller had set, while the cut-out path keeps the
        // shadow from under the plate.
        painter.setClipPath(outside, Qt::IntersectClip);
        paintShadow(painter, roundedPath(plate, radius), kShadowColour, kShadowBlur, QPointF(0, kShadowDrop));
        painter.restore();
        return;
    }
    const QMargins margins(picture.margin, picture.margin, picture.margin, picture.margin);
    qDrawBorderPixmap(&painter, target, margins, picture.pixmap);
}

// Asks about compositing anew at each call, so a window can move between translucent and opaque
// plates during its life.
void PlateWindow::fit(QWidget& window, const QRect& plate, double radius) {
    checkMainThread();
    const bool compositing = translucent();
    window.setAttribute(Qt::WA_TranslucentBackground, compositing);
    if (compositing) {
        opaqueWindows().remove(&window);
        return;
    }
    // A window already in the set keeps its connection, so repeated fits during a resize do not
    // pile up new ones.
    if (!opaqueWindows().contains(&window)) {
        opaqueWindows().insert(&window);
        // The address must leave the set with the window, or a later widget at the same address
        // would be taken for an opaque one. The pointer serves as a key and is not dereferenced.
        QObject::connect(&window, &QObject::destroyed, [w = &window] { opaqueWindows().remove(w); });
    }
    static bool said = false;
    if (!said && Log::enabled())
        Log::print("glass: no compositing manager, plates are cut to their shape and opaque");
    said = true;
    WindowShape::cut(&window, plateRows(plate, radius));
}

bool PlateWindow::translucent() {
    // The platform is tested first, so the compositing manager is asked about only on X.
    return QGuiApplication::platformName() != QLatin1String("xcb") || WindowStacking::compositing();
}

bool PlateWindow::opaque(const QWidget* widget) {
    const QSet<const QWidget*>& windows = opaqueWindows();
    // A null widget counts as not opaque. The empty test spares the walk up to the top-level
    // window in the usual composited case.
    return widget && !windows.isEmpty() && windows.contains(widget->window());
}

std::vector<QRect> PlateWindow::plateRows(const QRect& plate, double radius) {
    std::vector<QRect> rows;
    if (plate.isEmpty()) return rows;
    // A radius over half the shorter side would make opposite corners overlap, so it is held to
    // that half.
    const double r = std::clamp(radius, 0.0, std::min(plate.width(), plate.height()) / 2.0);
    for (int y = 0; y < plate.height(); ++y) {
        // How far the rounded corner pulls this row in, measured at the row's middle.
        const double fromEdge = std::min(y + 0.5, plate.height() - y - 0.5);
        double inset = 0;
        // The circle's equation gives the inset. With r = 10 the top row has fromEdge 0.5, so the
        // inset is 10 - sqrt(100 - 90.25), about 6.88, and 6 whole pixels go from each end.
        // Rounding down keeps the pixels the curve only partly covers, and as the inset stays
        // under half the width, no row comes out empty.
        if (fromEdge < r) inset = r - std::sqrt(std::max(0.0, r * r - (r - fromEdge) * (r - fromEdge)));
        const int in = static_cast<int>(std::floor(inset));
        rows.emplace_back(plate.left() + in, plate.top() + y, plate.width() - 2 * in, 1);
    }
    return rows;
}

GlassPlate::GlassPlate(double radius, bool clear, QWidget* parent)
    : QWidget(parent), radius_(radius), clear_(clear) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void GlassPlate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The window is looked up at each paint, so a change made by fit() shows from the next repaint
    // on.
    paintPlate(p, rect(), radius_, clear_ ? PlateKind::clear : PlateKind::card, PlateWindow::opaque(this));
}

WindowDrag::WindowDrag(QWidget* handle) : QObject(handle), handle_(handle) {
    handle->installEventFilter(this);
}

// A press picks who moves the window, and `byHand_` carries that choice to the moves that follow
// until the button is released.
bool WindowDrag::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            checkMainThread();
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            QWidget* top = handle_->window();
            QWindow* window = top->windowHandle();
            // A window that bypasses the window manager is never moved by it, even when it
            // answers the request.
            const bool bypassing = top->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
            // There is no QWindow until the native window exists, and startSystemMove() returns
            // false where the platform can't do it; both fall back to moving by hand.
            byHand_ = bypassing || !(window && window->startSystemMove());
            // The pointer's offset within the window. Pressed at (500, 300) on a window at (420,
            // 260) it is (80, 40), so a pointer at (510, 300) puts the window at (430, 260).
            grab_ = e->globalPosition().toPoint() - handle_->window()->pos();
            return true;
        }
        case QEvent::MouseMove: {
            checkMainThread();
            auto* e = static_cast<QMouseEvent*>(event);
            if (byHand_ && (e->buttons() & Qt::LeftButton))
                handle_->window()->move(e->globalPosition().toPoint() - grab_);
            // Moves are swallowed only during a drag by hand; otherwise the handle still gets them
            // for hovering.
            return byHand_;
        }
        case QEvent::MouseButtonRelease:
            byHand_ = false;
            return false;
        default:
            return false;
    }
}

BarGlass::BarGlass(double radius, bool opaque, QWidget* parent)
    : QWidget(parent), radius_(radius), opaque_(opaque) {
    setAttribute(Qt::WA_TranslucentBackground);
    new WindowDrag(this);
}

void BarGlass::setOpaque(bool opaque) {
    if (opaque_ == opaque) return;
    opaque_ = opaque;
    update();
}

bool touchesCorners(const QRect& area, const QRect& plate, double radius) {
    const int r = static_cast<int>(std::ceil(radius)) + 1;
    // QRect's right() and bottom() are the last pixels inside, hence the + 1: with a right edge of
    // 99 and r = 13 the square starts at 87 and ends at 99.
    const QRect corners[] = {QRect(plate.left(), plate.top(), r, r),
                             QRect(plate.right() - r + 1, plate.top(), r, r),
                             QRect(plate.left(), plate.bottom() - r + 1, r, r),
                             QRect(plate.right() - r + 1, plate.bottom() - r + 1, r, r)};
    return std::any_of(std::begin(corners), std::end(corners),
                       [&](const QRect& c) { return c.intersects(area); });
}

void fillStraightOutline(QPainter& painter, const QRect& area, const QRect& plate, const QColor& colour) {
    // These lines overlap in the four corner pixels, where a translucent colour would be laid on
    // twice. An area that passed touchesCorners() excludes those pixels, even at radius 0.
    const QRect lines[] = {QRect(plate.left(), plate.top(), plate.width(), 1),
                           QRect(plate.left(), plate.bottom(), plate.width(), 1),
                           QRect(plate.left(), plate.top(), 1, plate.height()),
                           QRect(plate.right(), plate.top(), 1, plate.height())};
    for (const QRect& line : lines)
        if (const QRect part = line & area; !part.isEmpty()) painter.fillRect(part, colour);
}

void BarGlass::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const PlateKind kind = opaque_ ? PlateKind::opaqueBar : PlateKind::bar;
    const bool opaque = PlateWindow::opaque(this);
    // A repaint away from the corners (the hover glow moving) is a plain fill of the plate's colour
    // and its straight edges; the rounded plate is drawn only where its corners show.
    if (!touchesCorners(event->rect(), rect(), radius_)) {
        QColor fill = plateFill(kind);
        // The same colour and alpha rule as in paintPlate(), so that a partly repainted bar shows
        // no seam.
        if (opaque) fill.setAlphaF(1);
        p.fillRect(event->rect() & rect(), fill);
        fillStraightOutline(p, event->rect(), rect(), plateOutline(kind));
        return;
    }
    paintPlate(p, rect(), radius_, kind, opaque);
}

BarHandle::BarHandle(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    new WindowDrag(this);
}

void reportsGlass(QWidget& host, std::function<void(bool dark)> report) {
    // The host owns the probe and nothing here ends it sooner, so whatever `report` captures must
    // live as long as the host.
    new GlassProbe(&host, std::move(report));
}

}  // namespace orvane
