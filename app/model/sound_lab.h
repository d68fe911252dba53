#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/choice.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// The sound lab as far as the application model needs it: its scene, stored under
// "labScene". The lab mode itself is `SoundLabMode` in app/lab.
class SoundLab {
public:
    // Whether stage windows are born beside the measure windows, and from what.
    enum class Scene { sensors, dummy, camera };

    // The stored scene; without a known one, `dummy` when the older "labDummy" is true,
    // else `sensors`.
    static Scene loadScene(const UserDefaults& defaults);
    static Scene loadScene();
    static void saveScene(Scene scene, UserDefaults& defaults);
    static void saveScene(Scene scene);
};

template <>
struct Choice<SoundLab::Scene> {
    using S = SoundLab::Scene;
    static constexpr std::array<ChoiceCase<S>, 3> cases{{{S::sensors, "sensors"}, {S::dummy, "dummy"}, {S::camera, "camera"}}};
};

std::string title(SoundLab::Scene s);

}  // namespace orvane
