/*
 * Puts one display's picker view in a top-level window and routes the keyboard and mouse to the
 * picker's callbacks. While the pointer is grabbed, each press decides where its whole click goes:
 * to a window above the picker, or to the callback given to grabClicks(). Without translucency the
 * window's shape is cut from the view's open region, first when the panel is shown and again after
 * the view reports a change.
 */
#include "app/ui/picker/picker_panel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <utility>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "app/stage/window_shape.h"
#include "app/ui/kit/glass.h"
#include "app/ui/picker/picker_screen.h"
#include "platform/log/log.h"
#include "platform/screens/screens_qt.h"

namespace orvane {

namespace {

constexpr int kPickerLevel = 26;

QRect qtFrame(const ScreenInfo& screen) {
    const Rect qt = AppScreen::toQt(screen.frame);
    return {static_cast<int>(std::lround(qt.minX())), static_cast<int>(std::lround(qt.minY())),
            static_cast<int>(std::lround(qt.width())), static_cast<int>(std::lround(qt.height()))};
}

}  // namespace

PickerPanel::PickerPanel(const ScreenInfo& screen, PickerScreen* view, Keys keys)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      screen_(screen),
      view_(view),
      keys_(std::move(keys)),
      grab_(this, [] {
          if (Log::enabled()) Log::print("picker: the keyboard could not be taken");
      }) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Orvane picker"));
    setFocusPolicy(Qt::StrongFocus);
    // Off X translucency is taken as given; on X it depends on a compositing manager running at
    // this moment.
    translucent_ = QGuiApplication::platformName() != QLatin1String("xcb") || WindowStacking::compositing();
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    if (!translucent_) {
        // Plates in the panel are drawn opaque; the shape is set once the panel shows.
        PlateWindow::fit(*this, QRect(QPoint(), qtFrame(screen).size()), 0);
        static bool said = false;
        if (!said && Log::enabled())
            Log::print(
                "picker: no compositing manager, the veils are opaque and the recorded area is cut out");
        said = true;
    }
    // From here on Qt's parent owns the view and deletes it with the panel.
    view_->setParent(this);
    view_->move(0, 0);
    // Made on its display's own X screen: separate X screens all start at 0,0, so a place alone
    // would put every panel on the first.
    if (QScreen* own = QtScreens::qtScreen(screen)) setScreen(own);
    setGeometry(qtFrame(screen));
    // Once the turn is over, so that the view's parts have taken their new places.
    connect(view_, &PickerScreen::openChanged, this, [this] {
        // Several changes within one turn of the event loop lead to a single cut. The flag is
        // cleared before cutting, so a change that comes later can post the next one. A hidden
        // panel skips the cut, since present() makes one itself.
        if (cutPending_) return;
        cutPending_ = true;
        QTimer::singleShot(0, this, [this] {
            cutPending_ = false;
            if (isVisible()) cut();
        });
    });
}

PickerPanel::~PickerPanel() {
    releaseKeys();
    releaseClicks();
    WindowStacking::forget(this);
}

void PickerPanel::present(bool fadeIn) {
    setGeometry(qtFrame(screen_));
    // Without translucency a fade could not be seen, so the panel appears at full opacity at once.
    const bool fades = fadeIn && translucent_;
    setWindowOpacity(fades ? 0 : 1);
    WindowStacking::showAtLevel(this, windowLevel(kPickerLevel));
    cut();
    if (!fades) return;
    auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
    animation->setDuration(250);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PickerPanel::cut() {
    if (translucent_) return;
    // What the view leaves open goes; the rest of the window stays, opaque.
    const QRegion shown = QRegion(rect()) - view_->openRegion();
    std::vector<QRect> rects(shown.begin(), shown.end());
    WindowShape::cut(this, rects);
}

void PickerPanel::grabClicks(std::function<void(QPoint)> clicked) {
    // A stored callback also marks the pointer as grabbed: the mouse handlers and releaseClicks()
    // test it, so it must not be empty.
    clicked_ = std::move(clicked);
    grabMouse();
}

void PickerPanel::releaseClicks() {
    if (!clicked_) return;
    clicked_ = {};
    releaseMouse();
}

namespace {

// A window standing above the picker (the bar) keeps its clicks while the picker takes them all.
QWidget* aboveThePicker(QPoint global) {
    QWidget* w = QApplication::widgetAt(global);
    // Strictly above level 26, so another picker panel at the same level does not count and its
    // clicks stay with the picker.
    return w && WindowStacking::levelOf(w->window()) > kPickerLevel ? w : nullptr;
}

void forward(QWidget* to, const QMouseEvent& event) {
    const QPointF global = event.globalPosition();
    // The target gets the position in its own coordinates, while the global position stays as it
    // was.
    QMouseEvent copy(event.type(), to->mapFromGlobal(global), global, event.button(), event.buttons(),
                     event.modifiers());
    QApplication::sendEvent(to, &copy);
}

}  // namespace

void PickerPanel::mousePressEvent(QMouseEvent* event) {
    if (!clicked_) return QWidget::mousePressEvent(event);
    event->accept();
    // Chosen once per press; the moves and the release follow it there, even if the pointer has
    // left that window by then.
    passedTo_ = aboveThePicker(event->globalPosition().toPoint());
    if (passedTo_) return forward(passedTo_, *event);
    pressed_ = event->button() == Qt::LeftButton;
}

void PickerPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!clicked_) return QWidget::mouseMoveEvent(event);
    event->accept();
    if (passedTo_) forward(passedTo_, *event);
}

void PickerPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (!clicked_) return QWidget::mouseReleaseEvent(event);
    event->accept();
    // Emptied before the event is passed on, so whatever the handler sets off already finds this
    // click finished. The local QPointer turns null if the target is destroyed.
    if (QPointer<QWidget> to = std::exchange(passedTo_, nullptr)) return forward(to, *event);
    // A click is a left press and a left release; a release of another button in between cancels
    // it.
    const bool click = pressed_ && event->button() == Qt::LeftButton;
    pressed_ = false;
    if (click) clicked_(event->globalPosition().toPoint());
}

void PickerPanel::keyPressEvent(QKeyEvent* event) {
    // Without a handler, or when it answers false, the key takes Qt's usual way up.
    if (keys_ && keys_(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace orvane
