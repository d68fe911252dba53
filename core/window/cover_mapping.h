#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/base/choice.h"
#include "core/base/geometry.h"

namespace orvane {

// Lays a picture on a screen rectangle, scaled uniformly and centred, and converts between
// picture rectangles (unit coordinates, origin top-left, y down) and screen rectangles
// (points, origin bottom-left, y up).
struct CoverMapping {
    // `auto_` is stored as "auto" (the bare name is a C++ keyword).
    enum class Fit { fill, whole, auto_ };
    static constexpr std::array<Fit, 3> allFits = {Fit::fill, Fit::whole, Fit::auto_};

    Rect screen;
    Size imageSize;  // pixels
    Fit fit = Fit::auto_;

    CoverMapping() = default;
    CoverMapping(Rect screen, Size imageSize, Fit fit) : screen(screen), imageSize(imageSize), fit(fit) {}

    // Whether the picture covers the whole screen (cropping) rather than showing whole.
    bool fills() const;
    // Picture pixels to screen points.
    double scale() const;
    // The part of `screen` the picture covers.
    Rect pictureRect() const;
    Rect screenRect(const Rect& imageRect) const;
    // The inverse of `screenRect`, not clipped to the unit square; zero for a degenerate picture.
    Rect imageRect(const Rect& screenRect) const;

    bool operator==(const CoverMapping&) const = default;

private:
    // The drawn picture's size in points.
    Size drawnSize() const;
};

template <>
struct Choice<CoverMapping::Fit> {
    using F = CoverMapping::Fit;
    static constexpr std::array<ChoiceCase<F>, 3> cases{{{F::fill, "fill"}, {F::whole, "whole"}, {F::auto_, "auto"}}};
    static constexpr F fallback = F::auto_;
};

}  // namespace orvane
