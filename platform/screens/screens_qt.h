#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/screens/screens.h"

class QScreen;

namespace orvane {

// The screens of the running `QGuiApplication`; with no application, no screens. Display
// identities come from each output's EDID through XRandR, else from the output's name, so a
// virtual display without EDID has one too.
class QtScreens final : public Screens {
public:
    std::vector<ScreenInfo> list() const override;
    std::optional<ScreenInfo> mainScreen() const override;
    std::optional<Point> pointer() const override;
    ScreenSpace space() const override;

    // Qt's screen for one of `list()`, found by its place in the list: screens of separate X
    // screens may share an output name and all start at 0,0. None when it is not listed.
    static QScreen* qtScreen(const ScreenInfo& screen);

    // The identity built from an EDID block; none when the block is too short to be one.
    static std::optional<std::string> identityFromEdid(std::span<const std::uint8_t> edid);
    // The monitor's own name from an EDID block's name descriptor; none without one.
    static std::optional<std::string> nameFromEdid(std::span<const std::uint8_t> edid);
    // The name people see: the monitor's name (EDID), else "Экран N" by its place in the list
    // (from 1, the primary first); never the window system's output name.
    static std::string displayName(const std::optional<std::string>& monitor, int position);
    // The identity of an output that gives no EDID.
    static std::string identityFromOutputName(const std::string& name);
    // The EDID of every connected output by output name, read through XRandR on Qt's own X
    // connection; empty off X11.
    static std::map<std::string, std::vector<std::uint8_t>> edidByOutput();

    // Where other programs' panels and trays stand: the mapped windows that call themselves
    // docks, in model points. Their space is kept clear only when they reserve it, which a tray
    // strip often does not. Empty off X11.
    static std::vector<Rect> docks();

private:
    static std::map<std::string, std::vector<std::uint8_t>> readEdids();
};

}  // namespace orvane
