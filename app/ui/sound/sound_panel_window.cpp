/*
 * Runs a tool window that is built on the first show and then reused. While it is open a timer
 * refreshes the scope from the listener, and the scope's change callback makes the view refit, so
 * data flows listener, scope, view. Hiding and a close by the user both stop the timer and store
 * the panel as not visible, but the close reports its visibility change later, from the main
 * queue. Positions are stored in model coordinates and converted to Qt's only when the window is
 * moved.
 */
#include "app/ui/sound/sound_panel_window.h"

#include <QCloseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <sstream>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/kit/quit_watch.h"
#include "app/ui/sound/sound_panel_view.h"
#include "app/ui/kit/window_close.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/main_queue.h"
#include "platform/screens/screens.h"

namespace orvane {

namespace {

QColor panelGrey() { return QColor::fromRgbF(0.13f, 0.13f, 0.13f); }

// Reads the four numbers `storeFrame` writes: "100 200 300 400" gives a rect, while "100 200 300"
// or a zero width gives nothing, and the caller falls back to the default place.
std::optional<Rect> parseFrame(const std::string& text) {
    std::istringstream in(text);
    double x, y, w, h;
    if (!(in >> x >> y >> w >> h) || !std::isfinite(x) || !std::isfinite(y) || !(w > 0) || !(h > 0))
        return std::nullopt;
    return Rect(x, y, w, h);
}

}  // namespace

// The decorated tool window that holds the view; tells its controller when the user closes it
// and when it moves.
class SoundPanelWindow::Panel : public QWidget {
public:
    Panel(SoundPanelWindow& owner, SoundScope& scope) : QWidget(nullptr, Qt::Tool), owner_(owner) {
        setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_QuitOnClose, false);
        setWindowTitle(uiText("Звук"));
        setObjectName("soundPanel");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Ties the window's size to the view's size hint, so the user can't resize it and it
        // follows the content's height.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        view_ = new SoundPanelView(scope, this);
        layout->addWidget(view_);
        QPalette dark = palette();
        dark.setColor(QPalette::Window, panelGrey());
        setPalette(dark);
        setAutoFillBackground(true);
        makeClosable(this);
    }

    SoundPanelView* view() const { return view_; }
    bool closing = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // A close caused by quitting or by the owner's destructor must not count as the user's, or
        // it would overwrite the stored visibility with false.
        if (!closing && !quitting()) owner_.closedByUser();
    }
    void moveEvent(QMoveEvent*) override {
        // Moves made while hidden, such as the placement in `makePanel`, are not stored.
        if (isVisible()) owner_.storeFrame();
    }

private:
    SoundPanelWindow& owner_;
    SoundPanelView* view_;
};

SoundPanelWindow::SoundPanelWindow(SoundListener& listener, std::shared_ptr<UserDefaults> defaults)
    : listener_(listener), defaults_(std::move(defaults)) {}

// The panel has no parent, so it is deleted here, while the scope its view reads still exists.
// Clearing `alive_` first turns a close notification still in the queue into a no-op.
SoundPanelWindow::~SoundPanelWindow() {
    *alive_ = false;
    stopTimer();
    if (panel_) {
        panel_->closing = true;
        WindowStacking::forget(panel_);
        delete panel_.data();
    }
}

// With y up the origin is the bottom-left corner: a 300x400 panel in a 1440x900 area at 0,0 lands
// at x 1124, y 484.
Rect SoundPanelWindow::firstFrame(const Rect& visible, Size size) {
    return Rect(visible.maxX() - size.width - 16, visible.maxY() - 16 - size.height, size.width, size.height);
}

void SoundPanelWindow::makePanel() {
    watchQuit();
    panel_ = new Panel(*this, scope_);
    Panel* panel = panel_;
    scope_.changed = [panel = QPointer<Panel>(panel)] {
        if (panel) panel->view()->refit();
    };
    // The size must be settled before placing: a restored frame keeps only its saved origin and
    // takes the current content's size.
    panel->adjustSize();
    const Size size{double(panel->width()), double(panel->height())};
    std::optional<Rect> frame;
    if (const auto saved = defaults_->getString(kFrameKey))
        if (const auto rect = parseFrame(*saved)) {
            // A frame is restored only where it still meets a screen.
            for (const ScreenInfo& screen : Screens::shared().list())
                if (screen.frame.intersects(*rect)) frame = Rect(rect->origin, size);
        }
    if (!frame)
        if (const auto controls = AppScreen::controls()) frame = firstFrame(controls->visibleFrame, size);
    if (frame) {
        const Rect qt = AppScreen::toQt(*frame);
        panel->move(int(std::lround(qt.origin.x)), int(std::lround(qt.origin.y)));
    }
}

void SoundPanelWindow::storeFrame() {
    if (!panel_) return;
    const QRect g = panel_->geometry();
    const Rect model = AppScreen::fromQt(Rect(g.x(), g.y(), g.width(), g.height()));
    std::ostringstream out;
    out << model.origin.x << ' ' << model.origin.y << ' ' << model.size.width << ' ' << model.size.height;
    defaults_->set(kFrameKey, DefaultsValue(out.str()));
}

void SoundPanelWindow::show() {
    if (!panel_) makePanel();
    AppScreen::bringOver(panel_.data());
    WindowStacking::showAtLevel(panel_, windowLevel(kLevel));
    panel_->raise();
    storeFrame();
    defaults_->set(kVisibleKey, DefaultsValue(true));
    if (onVisibilityChange) onVisibilityChange();
    // Showing an open panel again keeps the running timer; 1000 / 30 truncates to a 33 ms
    // interval.
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(1000 / 30);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { scope_.refresh(listener_); });
        timer_->start();
    }
}

void SoundPanelWindow::hide() {
    if (panel_) WindowStacking::hideWindow(panel_);
    stopTimer();
    defaults_->set(kVisibleKey, DefaultsValue(false));
    if (onVisibilityChange) onVisibilityChange();
}

bool SoundPanelWindow::visible() const { return panel_ && panel_->isVisible(); }

QWidget* SoundPanelWindow::panel() const { return panel_.data(); }

bool SoundPanelWindow::refreshing() const { return timer_ != nullptr; }

void SoundPanelWindow::stopTimer() { timer_.reset(); }

// Runs inside the close event, before the window is hidden.
void SoundPanelWindow::closedByUser() {
    stopTimer();
    defaults_->set(kVisibleKey, DefaultsValue(false));
    if (onClose) onClose();
    // After the close has finished, so the window reads as not visible.
    MainQueue::post([alive = std::weak_ptr<bool>(alive_), this] {
        const auto still = alive.lock();
        if (!still || !*still) return;
        if (panel_) WindowStacking::forget(panel_);
        if (onVisibilityChange) onVisibilityChange();
    });
}

// Draws a temporary view over the same scope, so it works before the panel is made.
QImage SoundPanelWindow::snapshot() {
    SoundPanelView view(scope_);
    view.adjustSize();
    if (view.width() <= 0 || view.height() <= 0) return {};
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(1);
    image.fill(panelGrey());
    // Leaving out the window background flag keeps the grey fill behind the content.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace orvane
