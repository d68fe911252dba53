#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/base/choice.h"
#include "core/base/geometry.h"
#include "core/window/cover_mapping.h"

namespace orvane {

// Turns a detection in picture coordinates into the rectangles of a window on the screen.
struct WindowGeometry {
    WindowGeometry() = delete;

    // How a window's picture is stretched: `zoom` enlarges the focus whole, `wide` stretches
    // the picture sideways and keeps it level.
    enum class StretchStyle { zoom, wide };
    static constexpr std::array<StretchStyle, 2> allStretchStyles = {StretchStyle::zoom, StretchStyle::wide};

    // Points added on every side of a detection's screen rectangle.
    static constexpr double padding = 8;
    static constexpr Size minimumContentSize{64, 36};

    // The face window's picture rectangle for a face box, at most `maximumHeight` high.
    static Rect faceFrame(const Rect& face, double maximumHeight);
    // The detection on the screen plus `padding`.
    static Rect focusRect(const Rect& imageRect, const CoverMapping& mapping);
    // The focus rectangle widened to `minimumSize` and rounded outwards to whole points.
    static Rect contentRect(const Rect& imageRect, const CoverMapping& mapping,
                            Size minimumSize = minimumContentSize);
    // The part of the screen a window shows; the `zoom` behaviour.
    static Rect pictureRect(const Rect& content, const Rect& focus, double stretch);
    static Rect pictureRect(const Rect& content, const Rect& focus, double stretch, StretchStyle style);
};

// Exactly "zoom" or "wide"; there is no fallback case.
template <>
struct Choice<WindowGeometry::StretchStyle> {
    using S = WindowGeometry::StretchStyle;
    static constexpr std::array<ChoiceCase<S>, 2> cases{{{S::zoom, "zoom"}, {S::wide, "wide"}}};
};

}  // namespace orvane
