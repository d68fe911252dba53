#include "app/ui/tour/onboarding_window.h"

#include <QWidget>

#include "app/ui/tour/mosaic_view.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// Placeholder until the window and its view are built.
struct OnboardingWindow::Impl {
    std::unique_ptr<MosaicView> mosaic = std::make_unique<MosaicView>();
};

OnboardingWindow::OnboardingWindow(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      state_(std::make_unique<OnboardingState>()),
      impl_(std::make_unique<Impl>()) {}
OnboardingWindow::~OnboardingWindow() = default;
MosaicView& OnboardingWindow::mosaic() { return *impl_->mosaic; }
void OnboardingWindow::show(OnboardingActions) {
    state_->setReshow(defaults_->getBool("onboardingDone").value_or(false));
}
void OnboardingWindow::close(std::function<void()> then) {
    if (then) then();
}
bool OnboardingWindow::isVisible() const { return false; }
QWidget* OnboardingWindow::window() const { return nullptr; }

}  // namespace orvane
