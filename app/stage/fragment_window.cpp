/*
 * Shows one part of a shared pixel buffer in a top-level window that lets clicks through, with a
 * radial gradient drawn over it. The setters compare with the stored state, record a change and
 * ask Qt for a repaint where the look depends on it; paintEvent() later reads that state.
 * Positions arrive as frames with y up, lose the title-bar margins in contentRect(), pass through
 * AppScreen and end in setGeometry(); frame() goes the other way. The margins are shared by the
 * titled windows and learned from show, move and resize events. Stacking, showing and hiding are
 * left to WindowStacking, which the constructor prepares and the destructor tells to forget the
 * window.
 */
#include "app/stage/fragment_window.h"
#include "platform/screens/x_connection.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/model/app_screen.h"
#include "app/model/window_theme.h"
#include "core/base/numeric.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// In the app's y-up coordinates, so it passes through AppScreen::toQt() before it becomes the
// widget's geometry.
constexpr Rect kInitialContent{0, 0, 200, 150};
constexpr double kTitledRadius = 16;

// One value for the whole process: once a titled window has learned its margins, later titled
// windows can convert frames before they are shown. It starts at zero.
FragmentWindow::Margins& learnedMargins() {
    static FragmentWindow::Margins margins;
    return margins;
}

// Window managers that follow the GTK hint draw a dark or light title bar as asked.
void setThemeVariant(QWidget* window, WindowTheme theme) {
    // For the system theme the property is left unset, so the window manager keeps its own
    // default.
    if (theme == WindowTheme::system || qGuiApp == nullptr) return;
    xcb_connection_t* c = qtXConnection();
    if (c == nullptr) return;
    // The array's size counts the closing zero, which an X atom name must not include; hence the -
    // 1 below.
    static constexpr char kName[] = "_GTK_THEME_VARIANT";
    auto cookie = xcb_intern_atom(c, 0, sizeof(kName) - 1, kName);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (reply == nullptr) return;
    const std::string_view variant = theme == WindowTheme::dark ? "dark" : "light";
    auto* utf8 = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"), nullptr);
    // If UTF8_STRING cannot be interned, the predefined STRING type serves as well: both hold
    // 8-bit units, and "dark" and "light" are plain ASCII.
    const xcb_atom_t type = utf8 ? utf8->atom : xcb_atom_t{XCB_ATOM_STRING};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), reply->atom,
                        type, 8, static_cast<std::uint32_t>(variant.size()), variant.data());
    // xcb allocates replies with malloc and leaves them to the caller, so they go back through
    // free() once the atoms have been read. free() accepts the null left by a failed UTF8_STRING
    // request.
    free(utf8);
    free(reply);
}

// Rounds origin and size on their own and keeps the size at 1 or more: a width of 0.3 rounds to 0
// and becomes 1. This is what keeps a collapsed content rectangle a valid window size.
QRect toQRect(const Rect& r) {
    return QRect(saturatingRound<int>(r.minX()), saturatingRound<int>(r.minY()),
                 std::max(1, saturatingRound<int>(r.width())), std::max(1, saturatingRound<int>(r.height())));
}

}  // namespace

// Attributes and flags come first, then winId() creates the native window, then the calls that
// need its X id.
FragmentWindow::FragmentWindow() : QWidget(nullptr) {
    // An alpha channel must be chosen before the native window exists; opaque chrome paints
    // every pixel anyway.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    // Qt ends the application when the last window with this attribute closes; stage windows must
    // not count for that.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowFlags(flagsFor(chrome_));
    setMinimumSize(1, 1);
    setGeometry(toQRect(AppScreen::toQt(kInitialContent)));
    // Called for its side effect: it forces the native window into being now, rather than at the
    // first show.
    winId();
    WindowStacking::prepare(this);
    setThemeVariant(this, currentWindowTheme());
    WindowStacking::noteTranslucency();
}

// Runs while the QWidget base is still whole, since base destructors follow this body.
FragmentWindow::~FragmentWindow() { WindowStacking::forget(this); }

// With a title bar, CustomizeWindowHint drops Qt's default decorations, so just the hints listed
// with it are requested. Without one the window is frameless. Both kinds stay on top, refuse focus
// and pass input through.
Qt::WindowFlags FragmentWindow::flagsFor(const WindowChrome& chrome) const {
    Qt::WindowFlags flags =
        Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
    if (chrome.titleBar)
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    else
        flags |= Qt::FramelessWindowHint;
    // Clear chrome gets no shadow even when one is requested; apply() uses the same rule for
    // hasShadow_.
    if (!chrome.shadow || chrome.clear) flags |= Qt::NoDropShadowWindowHint;
    return flags;
}

FragmentWindow::Margins FragmentWindow::titledMargins() { return learnedMargins(); }

// Zero margins for borderless chrome make frameRect() and contentRect() agree on position and
// size.
FragmentWindow::Margins FragmentWindow::margins() const {
    return chrome_.titleBar ? learnedMargins() : Margins{};
}

void FragmentWindow::learnMargins() {
    // Just a shown, titled window with a native handle has a decoration worth measuring.
    if (!chrome_.titleBar || !QWidget::isVisible() || windowHandle() == nullptr) return;
    const QMargins m = windowHandle()->frameMargins();
    // All-zero margins mean that no decoration has been reported, so the values learned earlier
    // are kept instead of being wiped.
    if (m.isNull()) return;
    learnedMargins() = Margins{double(m.left()), double(m.top()), double(m.right()), double(m.bottom())};
}

std::string FragmentWindow::title() const { return windowTitle().toStdString(); }

void FragmentWindow::setTitle(std::string title) { setWindowTitle(QString::fromStdString(title)); }

// geometry() leaves out the window manager's decoration, so the margins are added back. The result
// can therefore change without a move, when margins are first learned.
Rect FragmentWindow::frame() const {
    const QRect g = geometry();
    const Rect content = AppScreen::fromQt(Rect(g.x(), g.y(), g.width(), g.height()));
    return frameRect(content);
}

void FragmentWindow::setLevel(WindowLevel level) {
    if (level == level_) return;
    level_ = level;
    WindowStacking::setLevel(this, level);
}

void FragmentWindow::setOpacity(double alpha) {
    // NaN needs its own case: clamp would let it through, and as it equals nothing, the test below
    // would not stop repeated updates. Other values are limited, so 1.7 becomes 1.
    const double a = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
    if (a == alpha_) return;
    alpha_ = a;
    setWindowOpacity(a);
}

void FragmentWindow::setImageContents(PixelBufferRef contents) {
    if (contents == contents_) return;
    contents_ = std::move(contents);
    update();
}

void FragmentWindow::setImageContentsRect(const Rect& rect) {
    if (rect == contentsRect_) return;
    contentsRect_ = rect;
    update();
}

void FragmentWindow::apply(const WindowChrome& chrome) {
    if (chrome == chrome_) return;
    const WindowChrome old = chrome_;
    // Stored before the calls below because margins() and painting read chrome_. The geometry is
    // left alone, so switching the title bar changes what frame() reports, not where the content
    // is.
    chrome_ = chrome;
    // Replaces whatever setHasShadow() had set before.
    hasShadow_ = chrome.shadow && !chrome.clear;
    if (old.titleBar != chrome.titleBar || old.shadow != chrome.shadow || old.clear != chrome.clear) {
        // Changing the hints in place keeps the native window (and its place and stacking).
        const Qt::WindowFlags flags = flagsFor(chrome);
        // setWindowFlags() would hide the widget; this records the flags in the widget without
        // touching the window system, so the QWindow must be given them separately.
        overrideWindowFlags(flags);
        if (QWindow* handle = windowHandle()) handle->setFlags(flags);
    }
    if (old.clear != chrome.clear) update();
}

void FragmentWindow::applyFraming(const WindowFraming& framing) {
    if (framing == framing_) return;
    framing_ = framing;
    update();
}

void FragmentWindow::setFrame(const Rect& frame, bool /*display*/) {
    // The margins known at this moment are used; a frame set before they are learned is converted
    // with zeros.
    const Rect content = contentRect(frame);
    setGeometry(toQRect(AppScreen::toQt(content)));
}

// With y up, minY is the lower edge: the bottom margin moves the origin, while the top margin just
// adds height. With margins of 1 at left, right and bottom and 28 on top, content (100, 200, 200,
// 150) gives the frame (99, 199, 202, 179).
Rect FragmentWindow::frameRect(const Rect& contentRect) const {
    const Margins m = margins();
    const Rect r = contentRect.standardized();
    return Rect(r.minX() - m.left, r.minY() - m.bottom, r.width() + m.left + m.right,
                r.height() + m.top + m.bottom);
}

// Undoes frameRect() as long as the frame is at least as large as the margins; a smaller one
// yields a size of zero, not a negative one.
Rect FragmentWindow::contentRect(const Rect& frameRect) const {
    const Margins m = margins();
    const Rect r = frameRect.standardized();
    return Rect(r.minX() + m.left, r.minY() + m.bottom, std::max(0.0, r.width() - m.left - m.right),
                std::max(0.0, r.height() - m.top - m.bottom));
}

void FragmentWindow::showImageRect(const Rect& imageRect) {
    setImageContentsRect(layerContentsRect(imageRect));
}

void FragmentWindow::showOnTop() { WindowStacking::showAtLevel(this, level_); }

void FragmentWindow::hideWindow() { WindowStacking::hideWindow(this); }

FlightLook FragmentWindow::flightLook() const {
    FlightLook look;
    const Rect f = frame();
    // Zero for borderless chrome, which skips the screen grab below.
    look.titleHeight = f.height() - contentRect(f).height();
    if (look.titleHeight > 0 && QWidget::isVisible()) {
        // The title bar is the window manager's: a picture of the strip above the content.
        const QRect g = geometry();
        if (QScreen* s = screen()) {
            const QPixmap strip =
                s->grabWindow(0, g.x() - int(margins().left), g.y() - int(look.titleHeight),
                              g.width() + int(margins().left + margins().right), int(look.titleHeight));
            look.titleBar = strip.toImage();
        }
    }
    look.contents = contents_;
    look.contentsRect = contentsRect_;
    look.radius = chrome_.titleBar ? kTitledRadius : 0;
    look.shadow = hasShadow_;
    return look;
}

// Painting order matters: background first, then the picture, then the gradient blended over both.
void FragmentWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    const QRectF bounds = rect();
    if (chrome_.clear) {
        // Source mode writes the transparent pixels as they are. Under SourceOver a transparent
        // fill would change nothing, so blending is restored only after the fill.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(bounds, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.fillRect(bounds, Qt::black);
    }
    if (contents_ != nullptr) {
        const PixelBuffer& buffer = *contents_;
        const QImage picture = buffer.view();
        const double w = buffer.width();
        const double h = buffer.height();
        // The contents rectangle counts from the bottom; the picture's rows from the top.
        const QRectF source(contentsRect_.minX() * w, (1 - contentsRect_.maxY()) * h,
                            contentsRect_.width() * w, contentsRect_.height() * h);
        // A contents rectangle of (0, 0, 1, 0.25) on a picture 100 rows high gives a source at y
        // 75, height 25: the bottom quarter. Empty sources are skipped because Qt takes a size of
        // zero or less to mean the rest of the image.
        if (source.width() > 0 && source.height() > 0) p.drawImage(bounds, picture, source);
    }
    const FramingLayout layout = layOutFraming(framing_, Rect(0, 0, bounds.width(), bounds.height()));
    const double rx = layout.frame.width() / 2;
    const double ry = layout.frame.height() / 2;
    // The radii are divisors below, so a flat frame must not get through.
    if (!layout.hidden && rx > 0 && ry > 0) {
        // A unit circle at the origin; the translate and scale below stretch it into the layout's
        // ellipse.
        QRadialGradient gradient(QPointF(0, 0), 1.0);
        for (std::size_t i = 0; i < layout.alphas.size() && i < layout.locations.size(); ++i)
            gradient.setColorAt(
                std::clamp(layout.locations[i], 0.0, 1.0),
                QColor(0, 0, 0, saturatingRound<int>(std::clamp(layout.alphas[i], 0.0, 1.0) * 255)));
        // Carries the last stop's colour on beyond the ellipse, out to the window's corners.
        gradient.setSpread(QGradient::PadSpread);
        // The layout is in layer terms (y up); the widget's y runs down.
        const double cx = layout.frame.midX();
        const double cy = bounds.height() - layout.frame.midY();
        p.save();
        p.translate(cx, cy);
        p.scale(rx, ry);
        // The whole widget expressed in scaled units. With a width of 200, cx 100 and rx 80, the
        // left edge is -1.25 and the width 2.5, which map back to 0 and 200.
        p.fillRect(QRectF(-cx / rx, -cy / ry, bounds.width() / rx, bounds.height() / ry), gradient);
        p.restore();
    }
}

void FragmentWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    learnMargins();
}

void FragmentWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    learnMargins();
}

// The decoration may be added after the window is shown, so the move and resize handlers try to
// learn the margins as well.
void FragmentWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    learnMargins();
}

}  // namespace orvane
