#include "app/ui/panel/panel_window.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/panel_services.h"
#include "app/ui/kit/window_close.h"
#include "core/base/numeric.h"

namespace orvane::panel {

PanelWindow::PanelWindow(AppModel& model,
                         std::function<std::optional<std::filesystem::path>()> pickStemsFolder,
                         ModelLibrary* models, CollageLibrary* collage) {
    // The panel watches the libraries it is made with.
    services_.models = models;
    services_.collage = collage;
    panel_ = new ControlPanel(model, services_);
    QWidget* w = panel_;
    services_ = desktopPanelServices(w, std::move(pickStemsFolder));
    services_.models = models;
    services_.collage = collage;
    panel_->beforeDrop = [w] { closePanelDialogs(w); };
    w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowMaximizeButtonHint);
    w->setWindowTitle(uiText("Тонкая настройка (старая панель)"));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing it must not end the program when it is the last window shown.
    w->setAttribute(Qt::WA_QuitOnClose, false);
    makeClosable(w);
    w->winId();
    WindowStacking::prepare(w);
}

PanelWindow::~PanelWindow() {
    // Without the application the widget can no longer be torn down safely; the process is
    // ending anyway.
    if (panel_ && qApp != nullptr) {
        WindowStacking::forget(panel_);
        delete panel_;
    }
}

QWidget* PanelWindow::window() const { return panel_; }

Rect PanelWindow::placement(const std::optional<ScreenInfo>& controls, double contentWidth) {
    const Rect visible = controls ? controls->visibleFrame : Rect(0, 0, 1200, 800);
    const double height = std::max(0.0, std::min(visible.size.height - kHeightMargin, kMaxHeight));
    // Model points grow upwards: the top edge is the frame's largest y.
    const double top = visible.maxY() - kTop;
    return Rect(visible.minX() + kLeft, top - height, contentWidth, height);
}

void PanelWindow::show() {
    QWidget* w = panel_;
    const int scrollBar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The form keeps its 420 points; a scroll bar, which does not float over it here, comes beside.
    const double width = ControlPanel::kWidth + scrollBar;
    const Rect qt = AppScreen::toQt(placement(AppScreen::controls(), width));
    w->resize(saturatingRound<int>(qt.size.width),
              std::max(ControlPanel::kMinimumHeight, saturatingRound<int>(qt.size.height)));
    const QPoint corner(saturatingRound<int>(qt.minX()), saturatingRound<int>(qt.minY()));
    w->move(corner);
    showAtLevel();
    placeFrame(corner, 20);
}

void PanelWindow::placeFrame(QPoint corner, int tries) {
    // The corner is the frame's, title bar included. Before the window manager has framed the
    // window Qt takes it for the client's corner; once the frame is known it is moved once more.
    QPointer<QWidget> w = panel_;
    QTimer::singleShot(50, w, [this, w, corner, tries] {
        if (!w || !w->isVisible()) return;
        const QMargins frame = w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
        if (frame.isNull()) {
            if (tries > 0) placeFrame(corner, tries - 1);
            return;
        }
        if (w->frameGeometry().topLeft() != corner) w->move(corner);
    });
}

void PanelWindow::bringForward() {
    AppScreen::bringOver(panel_);
    showAtLevel();
}

void PanelWindow::showAtLevel() {
    QWidget* w = panel_;
    if (w->isMinimized()) w->showNormal();
    WindowStacking::showAtLevel(w, windowLevel(kLevel));
    w->activateWindow();
}

}  // namespace orvane::panel
