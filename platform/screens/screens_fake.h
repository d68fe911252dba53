#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/screens/screens.h"

namespace orvane {

// Screens for tests: a list, a main screen and a pointer set by hand.
class FakeScreens final : public Screens {
public:
    std::vector<ScreenInfo> screens;
    // Index of the main screen in `screens`; none or out of range means no main screen.
    std::optional<std::size_t> mainIndex = 0;
    std::optional<Point> pointerAt;
    ScreenSpace layout;

    std::vector<ScreenInfo> list() const override { return screens; }
    std::optional<ScreenInfo> mainScreen() const override;
    std::optional<Point> pointer() const override { return pointerAt; }
    ScreenSpace space() const override { return layout; }
};

// A window for tests that records the frames it is given.
class FakeScreenWindow final : public ScreenWindow {
public:
    explicit FakeScreenWindow(Rect frame, std::optional<std::string> screen = std::nullopt)
        : frame_(frame), screen_(std::move(screen)) {}

    bool visible = true;
    int framesSet = 0;

    bool isVisible() const override { return visible; }
    Rect frame() const override { return frame_; }
    std::optional<std::string> screenOutput() const override { return screen_; }
    void setFrame(const Rect& frame) override {
        frame_ = frame;
        ++framesSet;
    }

private:
    Rect frame_;
    std::optional<std::string> screen_;
};

}  // namespace orvane
