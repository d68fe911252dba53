/*
 * Keeps the panel in a floating tool window and records in the user defaults whether it is shown
 * and where. The first show() builds the window; afterwards it is only hidden and shown again, so
 * the view and its open groups live on. A close comes back through onClose to closed(), a move
 * through onFrame to storeFrame(). Frames are stored in the model's upward coordinates and
 * converted by AppScreen on the way in and out.
 */
#include "app/ui/sound/who_plays_window.h"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "app/model/app_screen.h"
#include "app/stage/window_level.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/ui_text.h"
#include "app/ui/kit/quit_watch.h"
#include "app/ui/sound/who_plays_panel.h"
#include "app/ui/kit/window_close.h"
#include "platform/defaults/user_defaults.h"
#include "platform/screens/screens.h"

namespace orvane {

namespace {

// Gap to the left and top edges of the visible frame when there is no usable stored place.
constexpr double kFirstInset = 16;

// The tool window around the view; tells its owner about closes and moves.
class PanelWindow : public QWidget {
public:
    std::function<void()> onClose;
    std::function<void()> onFrame;

    PanelWindow()
        : QWidget(nullptr,
                  Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // A close only hides the window, so panel_ stays valid and show() can use it again.
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        e->accept();
        // When the program quits, windows close too; passing that on would store the panel as
        // hidden and it would be recorded as closed by the user.
        if (onClose && !quitting()) onClose();
    }
    void moveEvent(QMoveEvent*) override {
        // Moves made while hidden, such as the placing in make(), are not reported and so don't
        // overwrite the stored frame.
        if (onFrame && isVisible()) onFrame();
    }
};

}  // namespace

WhoPlaysWindow::WhoPlaysWindow(AppModel& model, std::shared_ptr<UserDefaults> defaults)
    : model_(model), defaults_(std::move(defaults)) {}

WhoPlaysWindow::~WhoPlaysWindow() {
    if (panel_) {
        // Going away with the program is no close by the user: the stored state stays.
        static_cast<PanelWindow*>(panel_.data())->onClose = nullptr;
        WindowStacking::forget(panel_);
        delete panel_.data();
    }
}

bool WhoPlaysWindow::isVisible() const { return panel_ && panel_->isVisible(); }

void WhoPlaysWindow::toggle() {
    if (!isVisible()) {
        show();
        return;
    }
    WindowStacking::hideWindow(panel_);
    defaults_->set(kVisibleKey, false);
}

void WhoPlaysWindow::show() {
    if (!panel_) make();
    AppScreen::bringOver(panel_.data());
    WindowStacking::showAtLevel(panel_, windowLevel(kLevel));
    defaults_->set(kVisibleKey, true);
    // Stored on showing as well, since the moves before it were not reported.
    storeFrame();
}

std::optional<QImage> WhoPlaysWindow::snapshot() const {
    // A view of its own, so the picture has all groups closed whatever the window shows.
    WhoPlaysView view(model_);
    QImage picture = renderOffscreen(view);
    if (picture.isNull()) return std::nullopt;
    return picture;
}

std::optional<Rect> WhoPlaysWindow::savedFrame(const UserDefaults& defaults,
                                               const std::vector<Rect>& screens) {
    const auto stored = defaults.getArray(kFrameKey);
    // The array must hold x, y, width and height, as storeFrame() writes them. Reals and integers
    // both count as numbers; another type or length drops the whole frame.
    if (!stored || stored->size() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const auto& item = (*stored)[size_t(i)];
        if (const double* d = item.ifReal())
            v[i] = *d;
        else if (const std::int64_t* n = item.ifInteger())
            v[i] = double(*n);
        else
            return std::nullopt;
    }
    const Rect frame(v[0], v[1], v[2], v[3]);
    if (frame.isEmpty()) return std::nullopt;
    // Touching one screen is enough. A frame at x 2000 with a single screen from 0 to 1440 is
    // refused, so the panel doesn't open out of sight on a screen that is gone.
    for (const Rect& screen : screens)
        if (screen.intersects(frame)) return frame;
    return std::nullopt;
}

// For a 500 by 300 window in a visible frame of (0, 0, 1440, 900) the result is x 16 and y 900 -
// 16 - 300 = 584, which leaves the top edge at 884.
Rect WhoPlaysWindow::firstFrame(Size size, const Rect& visibleFrame) {
    // Model points grow upwards: the top edge is the visible frame's maxY.
    return {visibleFrame.minX() + kFirstInset, visibleFrame.maxY() - kFirstInset - size.height, size.width,
            size.height};
}

void WhoPlaysWindow::make() {
    watchQuit();
    auto* window = new PanelWindow;
    window->setWindowTitle(uiText("Кто играет"));
    auto* view = new WhoPlaysView(model_);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the window to the view's size, so it grows and shrinks as groups open and close.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view);
    layout->activate();
    window->onClose = [this] { closed(); };
    window->onFrame = [this] { storeFrame(); };
    makeClosable(window);
    panel_ = window;
    WindowStacking::prepare(window);

    std::vector<Rect> screens;
    for (const ScreenInfo& s : Screens::shared().list()) screens.push_back(s.frame);
    const Size size{double(window->sizeHint().width()), double(window->sizeHint().height())};
    Rect frame;
    if (auto saved = savedFrame(*defaults_, screens)) {
        frame = *saved;
    } else {
        const auto controls = AppScreen::controls();
        frame = firstFrame(size, controls ? controls->visibleFrame : Rect(0, 0, size.width, size.height));
    }
    // The window's content is the view's fitting size; only the place is taken from the frame.
    const Rect qt = AppScreen::toQt(frame);
    const QPoint corner(int(qt.minX()), int(qt.minY()));
    window->move(corner);
    // Before the window manager framed it, Qt places the content at the corner, leaving the title
    // bar above it; once the frame is known the same move places the frame.
    QTimer::singleShot(150, window, [window, corner] {
        // The window is the timer's context, so the call is dropped if the window is deleted
        // first. A window hidden in the meantime is left alone.
        if (window->isVisible() && window->frameGeometry().topLeft() != corner) window->move(corner);
    });
}

void WhoPlaysWindow::closed() {
    if (panel_) WindowStacking::hideWindow(panel_);
    defaults_->set(kVisibleKey, false);
}

void WhoPlaysWindow::storeFrame() {
    if (!panel_) return;
    // Includes the title bar, to match move(), which places the frame's corner and not the
    // content's.
    const QRect g = panel_->frameGeometry();
    const Rect model = AppScreen::fromQt(Rect(g.x(), g.y(), g.width(), g.height()));
    defaults_->set(kFrameKey,
                   DefaultsValue::Array{model.minX(), model.minY(), model.width(), model.height()});
}

}  // namespace orvane
