#pragma once

#include <array>

#include "core/base/choice.h"

namespace orvane {

// Which live sound classifier the listener runs, stored under "soundClassifier" by its case
// name.
enum class SoundClassifierChoice { macos, yamnet, both };

template <>
struct Choice<SoundClassifierChoice> {
    using C = SoundClassifierChoice;
    static constexpr std::array<ChoiceCase<C>, 3> cases{
        {{C::macos, "macos"}, {C::yamnet, "yamnet"}, {C::both, "both"}}};
    static constexpr C fallback = C::both;
};

}  // namespace orvane
