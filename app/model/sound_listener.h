#pragma once

#include <array>

#include "core/base/choice.h"

namespace orvane {

// The sound listener as far as the application model needs it: the choice of instrument
// classifier, stored under "soundClassifier" by its case name. The listener itself joins
// this class.
class SoundListener {
public:
    enum class Classifier { macos, yamnet, both };
};

template <>
struct Choice<SoundListener::Classifier> {
    using C = SoundListener::Classifier;
    static constexpr std::array<ChoiceCase<C>, 3> cases{{{C::macos, "macos"}, {C::yamnet, "yamnet"}, {C::both, "both"}}};
    static constexpr C fallback = C::both;
};

}  // namespace orvane
