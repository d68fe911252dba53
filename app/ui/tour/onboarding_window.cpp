#include "app/ui/tour/onboarding_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/stage/window_level.h"
#include "app/ui/kit/accessible.h"
#include "app/ui/kit/window_close.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/quit_watch.h"
#include "app/ui/tour/mosaic_view.h"
#include "app/ui/tour/onboarding_view.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

namespace {

constexpr double kFade = 0.45;
constexpr int kHideAfterMs = 480;

// Tells the window controller when the user closes the window itself; the close every window
// gets while the application quits is not the user's.
class TourCloseWatch : public QObject {
public:
    TourCloseWatch(std::function<void()> closed, QObject* parent)
        : QObject(parent), closed_(std::move(closed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && closed_ && !quitting()) closed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> closed_;
};

}  // namespace

struct OnboardingWindow::Impl {
    // Declared before the window: the window hands the mosaic back when it goes.
    std::unique_ptr<MosaicView> mosaic = std::make_unique<MosaicView>();
    QPointer<OnboardingView> window;
    QTimer fadeTimer;
    AnimatedValue opacity{1};

    ~Impl() { delete window.data(); }
};

OnboardingWindow::OnboardingWindow(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      state_(std::make_unique<OnboardingState>()),
      impl_(std::make_unique<Impl>()) {
    impl_->fadeTimer.setInterval(16);
    connect(&impl_->fadeTimer, &QTimer::timeout, this, [this] {
        Impl& m = *impl_;
        const double now = motionNow();
        if (m.window) m.window->setWindowOpacity(m.opacity.value(now));
        if (!m.opacity.moving(now)) m.fadeTimer.stop();
    });
}

OnboardingWindow::~OnboardingWindow() = default;

MosaicView& OnboardingWindow::mosaic() { return *impl_->mosaic; }

void OnboardingWindow::show(OnboardingActions actions) {
    Impl& m = *impl_;
    state_->setReshow(defaults_->getBool("onboardingDone").value_or(false));

    QPointer<OnboardingView> previous = m.window;
    auto* view = new OnboardingView(*state_, *m.mosaic, std::move(actions));
    // Under a window manager the window is titled, with its close button (which ends the tour
    // through `onClose`); without one it draws a close button of its own, as the other windows
    // do. Escape stays the tour's, which ends it with the fade.
    if (WindowStacking::windowManagerRuns()) {
        view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                             Qt::CustomizeWindowHint);
    } else {
        view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
    // Assistive tools list the window under its title, with or without a frame to show it.
    view->setWindowTitle(QStringLiteral("Orvane"));
    setAccessible(*view, view->windowTitle(), QAccessible::Window);
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    view->setFixedSize(kWidth, kHeight);
    makeClosable(view, EscapeKey::window);
    watchQuit();
    view->installEventFilter(new TourCloseWatch(
        [this] {
            // On disk at once, as when Escape ends the tour: a quit may follow the close.
            defaults_->set("onboardingDone", true);
            defaults_->synchronize();
            if (onClose) onClose();
        },
        view));
    if (previous) previous->deleteLater();
    m.window = view;

    QRect area = placement ? placement() : QRect();
    if (area.isEmpty()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    }
    if (!area.isEmpty())
        view->move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
    m.fadeTimer.stop();
    m.opacity.reset(1);
    view->setWindowOpacity(1);
    view->show();
    view->raise();
    view->activateWindow();
    view->setFocus();
}

void OnboardingWindow::close(std::function<void()> then) {
    Impl& m = *impl_;
    if (!m.window) {
        if (then) then();
        return;
    }
    m.mosaic->scatter();
    m.opacity.reset(1);
    m.opacity.set(0, motionNow(), fade(kFade));
    m.fadeTimer.start();
    QPointer<OnboardingView> window = m.window;
    QTimer::singleShot(kHideAfterMs, this, [this, window, then = std::move(then)] {
        impl_->fadeTimer.stop();
        impl_->opacity.reset(1);
        if (window) {
            window->hide();
            window->setWindowOpacity(1);
        }
        if (then) then();
    });
}

bool OnboardingWindow::isVisible() const { return impl_->window && impl_->window->isVisible(); }

QWidget* OnboardingWindow::window() const { return impl_->window.data(); }

}  // namespace orvane
