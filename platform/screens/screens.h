#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/geometry.h"

class QWidget;

namespace orvane {

// The one conversion between the model's screen points (origin at the bottom left of the
// primary screen, y up) and Qt's global coordinates (origin at the top left of the virtual
// desktop, y down). Nothing else in the program flips y.
struct ScreenSpace {
    // The primary screen's geometry in Qt's coordinates.
    Rect primary;

    Rect toQt(const Rect& model) const;
    Rect fromQt(const Rect& qt) const;
    // A point names the pixel whose top-left corner (Qt) or bottom-left corner (model) it is,
    // so the top row of the primary screen is model y = its height.
    Point toQt(Point model) const;
    Point fromQt(Point qt) const;

    bool operator==(const ScreenSpace&) const = default;
};

// One screen as the model sees it.
struct ScreenInfo {
    Rect frame;         // model points
    Rect visibleFrame;  // model points, without panels and docks
    double scale = 1;   // device pixels per point
    // A display identity that stays the same across reconnection and restarts; none when the
    // display gives nothing to build one from.
    std::optional<std::string> identity;
    // The name shown to people and matched by a developer's screen choice.
    std::string name;
    // The window system's name of the screen (the output, such as "DP-1").
    std::string output;
    // The X screen it lies on, by its root's place in the display's list: separate X screens
    // each have a root of their own, all starting at 0,0.
    int xScreen = 0;

    bool operator==(const ScreenInfo&) const = default;
};

// The window system's screens and pointer.
class Screens {
public:
    virtual ~Screens() = default;

    // The screens in the system's order, the primary screen first.
    virtual std::vector<ScreenInfo> list() const = 0;
    // The main screen (the primary one here); none without screens.
    virtual std::optional<ScreenInfo> mainScreen() const = 0;
    // The pointer's position in model points; none when it cannot be read.
    virtual std::optional<Point> pointer() const = 0;
    // The conversion for the current screen layout.
    virtual ScreenSpace space() const = 0;

    // The process-wide screens: Qt's unless a test installed others.
    static Screens& shared();
    // Replaces the process-wide screens (nullptr restores Qt's); gives the one before.
    static Screens* setShared(Screens* screens);
};

// A window as the screen logic needs it; frames in model points.
class ScreenWindow {
public:
    virtual ~ScreenWindow() = default;

    // False when the window is gone or hidden.
    virtual bool isVisible() const = 0;
    virtual Rect frame() const = 0;
    // The output name of the screen the window reports being on, if any.
    virtual std::optional<std::string> screenOutput() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
};

// Wraps a top-level widget for the screen logic. It holds the widget weakly: once the widget is
// destroyed it reads as not visible and ignores new frames.
std::shared_ptr<ScreenWindow> screenWindow(QWidget* widget);

}  // namespace orvane
