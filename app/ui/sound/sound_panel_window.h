#pragma once

#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/sound/sound_scope.h"
#include "core/base/geometry.h"

class QTimer;
class QWidget;

namespace orvane {

class SoundListener;
class UserDefaults;

// The floating "Звук" panel: owns the panel's scope, copies the listener into it 30 times a
// second while the panel shows, remembers whether it was open and where it stood. Main thread
// only.
class SoundPanelWindow {
public:
    static constexpr std::string_view kVisibleKey = "soundPanelVisible";
    static constexpr std::string_view kFrameKey = "windowFrame.soundPanel";
    static constexpr int kLevel = 7;

    SoundPanelWindow(SoundListener& listener, std::shared_ptr<UserDefaults> defaults);
    ~SoundPanelWindow();
    SoundPanelWindow(const SoundPanelWindow&) = delete;
    SoundPanelWindow& operator=(const SoundPanelWindow&) = delete;

    SoundScope& scope() { return scope_; }

    void show();
    void hide();
    // Whether the panel exists and is shown.
    bool visible() const;
    // The panel's content over the snapshot grey, without showing it; null when it cannot be drawn.
    QImage snapshot();

    // The user closed the panel; runs before `onVisibilityChange`.
    std::function<void()> onClose;
    // After every show, hide and close.
    std::function<void()> onVisibilityChange;

    // The window, once made (for tests and the shell's stacking).
    QWidget* panel() const;
    bool refreshing() const;

    // Where a panel of `size` goes on first launch: 16 points in from the top-right corner of
    // `visible`, in model points (y up).
    static Rect firstFrame(const Rect& visible, Size size);

private:
    class Panel;
    void makePanel();
    void stopTimer();
    void closedByUser();
    void storeFrame();

    SoundListener& listener_;
    std::shared_ptr<UserDefaults> defaults_;
    SoundScope scope_;
    QPointer<Panel> panel_;
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvane
