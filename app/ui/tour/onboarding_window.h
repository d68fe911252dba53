#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/ui/tour/onboarding_state.h"

class QWidget;

namespace orvane {

class MosaicView;
class UserDefaults;

// The first-run tour's window: keeps the tour's state and the live mosaic for the life of the
// process, opens a dark 720×560 window on the controls screen (titled, with a close button,
// under a window manager), fades it away when the tour ends from inside, and reports a close by
// the user. It decides nothing about the tour. Main thread only.
class OnboardingWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 560;

    // `defaults` answers "onboardingDone"; the window writes it when the user closes it.
    explicit OnboardingWindow(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
    ~OnboardingWindow() override;

    OnboardingState& state() { return *state_; }
    MosaicView& mosaic();

    // Where the window opens: centred on this rectangle (the controls screen's visible area,
    // global coordinates); empty means the primary screen's.
    std::function<QRect()> placement;

    // Builds and opens a new tour window; the controller calls it only when none is visible.
    void show(OnboardingActions actions);
    // Scatters the mosaic, fades the window out over 0.45 s, hides it after 0.48 s, restores its
    // opacity and then runs `then`. Without a window `then` runs at once.
    void close(std::function<void()> then);
    bool isVisible() const;
    // The current window (none before the first `show`), for tests and the snapshot export.
    QWidget* window() const;

    // Called when the user closes the window itself (not on `close`), after "onboardingDone" is
    // stored.
    std::function<void()> onClose;

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<OnboardingState> state_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
