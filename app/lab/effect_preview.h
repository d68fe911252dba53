#pragma once

#include <functional>
#include <memory>

#include "app/sources/frame.h"
#include "core/base/geometry.h"
#include "platform/screens/screens.h"

class QWidget;

namespace orvane {

class EffectPreviewWindow;

// The preview mode's one ordinary window: the chosen effect's picture at full size, whole and
// letterboxed on black, in a window the user can resize, maximise and close. It draws nothing
// by itself: the shell hands it every picture and decides when it is on screen. Made once,
// kept for the life of the process; closing only hides it. Main thread only.
class EffectPreview {
public:
    static constexpr const char* kTitle = "Orvane — просмотр эффекта";
    static constexpr int kLevel = 5;
    // Share of the screen's visible width and height left free on each side.
    static constexpr double kInset = 0.08;

    // Builds the window on `screen` without showing it.
    explicit EffectPreview(const ScreenInfo& screen);
    ~EffectPreview();
    EffectPreview(const EffectPreview&) = delete;
    EffectPreview& operator=(const EffectPreview&) = delete;

    // Called after the user closed the window and its picture was cleared.
    std::function<void()> onClose;

    // Brings the window to the front and gives it the focus.
    void show();
    // Takes the window off the screen without counting as the user's close.
    void hide();
    bool isVisible() const;

    // The picture shown; an empty frame clears it.
    void setPicture(Frame frame);
    const Frame& picture() const;

    // Back to the creation frame on another screen.
    void setScreen(const ScreenInfo& screen);

    QWidget* window() const;

    // The window's frame on `screen`: its visible frame inset by `kInset` on every side.
    static Rect frameOn(const ScreenInfo& screen);

private:
    std::unique_ptr<EffectPreviewWindow> window_;
};

}  // namespace orvane
