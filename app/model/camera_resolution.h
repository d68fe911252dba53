#pragma once

#include <array>
#include <string>

#include "core/base/choice.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// The camera resolution choice, stored under "cameraResolution" as its string.
// `auto` is a keyword here; the stored string stays "auto".
enum class CameraResolution { automatic, hd720, hd1080 };

// Unknown strings read as `automatic`, which is also what `parseChoice` leaves undecided.
template <>
struct Choice<CameraResolution> {
    using E = CameraResolution;
    static constexpr std::array<ChoiceCase<E>, 3> cases = {
        {{E::automatic, "auto"}, {E::hd720, "hd720"}, {E::hd1080, "hd1080"}}};
    static constexpr E fallback = E::automatic;
};

// The picker's title; `automatic` names what it picks on this computer.
std::string title(CameraResolution r, bool weakMachine);
std::string title(CameraResolution r);

CameraResolution loadCameraResolution(const UserDefaults& defaults);
CameraResolution loadCameraResolution();
void saveCameraResolution(CameraResolution r, UserDefaults& defaults);
void saveCameraResolution(CameraResolution r);

}  // namespace orvane
