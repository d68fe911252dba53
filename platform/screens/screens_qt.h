#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/screens/screens.h"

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

    // The identity built from an EDID block; none when the block is too short to be one.
    static std::optional<std::string> identityFromEdid(std::span<const std::uint8_t> edid);
    // The identity of an output that gives no EDID.
    static std::string identityFromOutputName(const std::string& name);
    // The EDID of every connected output by output name, read through XRandR on Qt's own X
    // connection; empty off X11.
    static std::map<std::string, std::vector<std::uint8_t>> edidByOutput();

private:
    static std::map<std::string, std::vector<std::uint8_t>> readEdids();
};

}  // namespace orvane
