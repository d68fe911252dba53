/*
 * Places the HUD in a corner of the stage screen and draws the dark glass and shadow around its
 * figures. HUDWindow owns a panel that takes no input, with a HUDGlass inside it and a HUDView
 * inside that. refresh is the one path that shows, moves or hides the panel, going by the data's
 * level and corner and the surroundings supplied by Environment. picture draws the same glass into
 * an image instead, using refresh first.
 */
#include "app/ui/hud/hud_window.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "app/model/app_screen.h"
#include "app/recording/take.h"
#include "app/stage/window_level.h"
#include "app/ui/hud/hud_view.h"
#include "app/ui/kit/chrome.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/kit_paint.h"
#include "platform/screens/screens_qt.h"

namespace orvane::hud {

namespace {

constexpr double kHudMargin = 12;

using Corner = HUDData::Corner;

// The HUD's window: the glass, and around it, where the window shows translucency, margins that
// carry its shadow.
class HUDPanel : public QWidget {
public:
    HUDPanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {}
    // Becomes null by itself if the glass is deleted, and the paint below checks for that.
    QPointer<QWidget> glass;

protected:
    void paintEvent(QPaintEvent* event) override {
        // An opaque window has no see-through margin for a shadow to fall on.
        if (!glass || PlateWindow::opaque(this)) return;
        const QRectF plate = glass->geometry();
        // The graph's ticks dirty only the part under the glass, so they do not cost a new shadow
        // each time.
        if (plate.contains(QRectF(event->rect()))) return;
        QPainter p(this);
        paintWindowShadow(p, plate, HUDWindow::kRadius);
    }
};

}  // namespace

// Works in coordinates whose y grows upwards, so the bottom corners start from minY. A HUD 100
// high at the bottom of a screen starting at 0 gets y = 12. If a dock covers 0 to 60 there, it
// moves up to 72. At the top corners it moves down instead.
Rect hudFrame(Corner corner, const Rect& visible, Size size, const std::vector<Rect>& docks) {
    const bool left = corner == Corner::topLeft || corner == Corner::bottomLeft;
    const bool bottom = corner == Corner::bottomLeft || corner == Corner::bottomRight;
    const double x = left ? visible.minX() + kHudMargin : visible.maxX() - kHudMargin - size.width;
    double y = bottom ? visible.minY() + kHudMargin : visible.maxY() - kHudMargin - size.height;
    // Each move can land on another strip; there are never more moves than strips.
    for (std::size_t moves = 0; moves <= docks.size(); ++moves) {
        const Rect frame(x, y, size.width, size.height);
        const Rect* hit = nullptr;
        for (const Rect& dock : docks)
            if (dock.intersects(frame)) hit = &dock;
        if (!hit) break;
        y = bottom ? hit->maxY() + kHudMargin : hit->minY() - kHudMargin - size.height;
    }
    return Rect(x, y, size.width, size.height);
}

QColor HUDGlass::fill(bool opaque) {
    // Without a compositing manager nothing shows through: as dark as it looks over a dark
    // desktop. With one, a dark material at 0.8 under black at 0.45, in one fill.
    return opaque ? grey(0.08) : grey(0.06, 0.89);
}

HUDGlass::HUDGlass(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HUDGlass::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // While picture is rendering, the composited flag forces the translucent fill even if the
    // window itself is opaque.
    const QColor fill = HUDGlass::fill(PlateWindow::opaque(this) && !composited_);
    // The graph's ticks repaint a part inside the border, away from the corners: plain glass.
    const int corner = int(std::ceil(radius_)) + 1;
    const QRect dirty = event->rect();
    // The two rectangles form a cross that leaves out the rounded corners and the border. A
    // repaint that fits in either arm needs only a flat fill, without any path or smoothing.
    if (rect().adjusted(corner, 1, -corner, -1).contains(dirty) || rect().adjusted(1, corner, -1, -corner).contains(dirty)) {
        p.fillRect(dirty, fill);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a point so that the border, 1 wide, falls on whole pixels and stays inside
    // the widget.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(grey(1, 0.12), 1));
    p.setBrush(fill);
    p.drawPath(roundedPath(plate, radius_));
}

HUDWindow::Environment HUDWindow::standard() {
    return {[] { return AppScreen::current(); }, [] { return Take::hidesChrome; },
            [] { return QtScreens::docks(); }};
}

HUDWindow::HUDWindow(HUDData& data, Environment environment)
    : data_(data), environment_(std::move(environment)) {
    // The panel has no parent, so the destructor deletes it. The glass and the view are its
    // descendants and go with it.
    auto* panel = new HUDPanel;
    panel_ = panel;
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setWindowTitle(QStringLiteral("Orvane HUD"));
    forceScheme(*panel_, Scheme::dark);
    surface_ = new HUDGlass(kRadius, panel_);
    view_ = new HUDView(data_, surface_);
    auto* inner = new QHBoxLayout(surface_);
    inner->setContentsMargins(0, 0, 0, 0);
    // Ties the glass to the size of the view, so it follows when the figures change.
    inner->setSizeConstraint(QLayout::SetFixedSize);
    inner->addWidget(view_);
    auto* outer = new QHBoxLayout(panel_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface_);
    panel->glass = surface_;
    panel_->resize(200, 40);
}

HUDWindow::~HUDWindow() {
    // Has to come before the delete, while the pointer is still valid.
    WindowStacking::forget(panel_);
    delete panel_;
}

void HUDWindow::refresh() {
    if (data_.level() == HUDData::Level::off || (environment_.hidesChrome && environment_.hidesChrome())) {
        if (panel_->isVisible()) WindowStacking::hideWindow(panel_);
        return;
    }
    const QSize fitting = view_->sizeHint();
    // Nothing to show gives no width. Here and without a screen the panel is left as it is,
    // neither moved nor hidden.
    if (fitting.width() <= 0) return;
    const std::optional<ScreenInfo> screen = environment_.screen ? environment_.screen() : std::nullopt;
    if (!screen) return;
    const Rect frame = hudFrame(data_.corner(), screen->visibleFrame,
                                Size{double(fitting.width()), double(fitting.height())},
                                environment_.docks ? environment_.docks() : std::vector<Rect>{});
    // The corner is worked out in the screen's own space and only then converted for Qt, which
    // places windows by their top left corner with y growing downwards.
    const Rect qt = Screens::shared().space().toQt(frame);
    const QRect glass(int(std::lround(qt.minX())), int(std::lround(qt.minY())), fitting.width(), fitting.height());
    // The glass stays where the corner puts it; the shadow's margins lie around it.
    const int margin = PlateWindow::translucent() ? kWindowShadowReach : 0;
    const QRect geometry = glass.adjusted(-margin, -margin, margin, margin);
    // Sizes and shape are set only when something moved, so a refresh without changes costs
    // little. Margins go first, since the fixed sizes of panel and glass have to agree with them.
    if (panel_->geometry() != geometry) {
        panel_->layout()->setContentsMargins(margin, margin, margin, margin);
        panel_->setFixedSize(geometry.size());
        surface_->setFixedSize(glass.size());
        panel_->move(geometry.topLeft());
        panel_->layout()->activate();
        PlateWindow::fit(*panel_, QRect(QPoint(margin, margin), glass.size()), kRadius);
        panel_->update();
    }
    // Shown last, so the panel does not appear first at its former place.
    if (!panel_->isVisible()) WindowStacking::showAtLevel(panel_, windowLevel(kLevel));
}

QImage HUDWindow::picture() {
    refresh();
    // Sized to the figures even where the window could not be placed (no stage screen).
    surface_->setFixedSize(view_->sizeHint());
    const int reach = kWindowShadowReach;
    // With the level off the view has no size, so the glass counts as at least 1 by 1 to keep the
    // image valid.
    const QSize glass = surface_->size().expandedTo(QSize(1, 1));
    QImage image(glass + QSize(2 * reach, 2 * reach), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintWindowShadow(p, QRectF(QPointF(reach, reach), QSizeF(glass)), kRadius);
    }
    // Set only for this render and cleared straight after, or the window on screen would go on
    // using the translucent fill.
    surface_->setComposited(true);
    // Leaves out the window background, which would otherwise be painted beneath the glass over
    // the shadow already there.
    surface_->render(&image, QPoint(reach, reach), QRegion(), QWidget::DrawChildren);
    surface_->setComposited(false);
    return image;
}

}  // namespace orvane::hud
