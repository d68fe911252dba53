#include "app/model/sound_lab.h"

#include <cstddef>

namespace orvane {

namespace {
constexpr std::string_view kKey = "labScene";
constexpr std::string_view kOldKey = "labDummy";
constexpr std::array<std::string_view, 3> kNames = {"sensors", "dummy", "camera"};
}  // namespace

std::string_view toString(SoundLab::Scene s) { return kNames[static_cast<std::size_t>(s)]; }

std::optional<SoundLab::Scene> parseSoundLabScene(std::string_view s) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == s) return static_cast<SoundLab::Scene>(i);
    return std::nullopt;
}

std::string title(SoundLab::Scene s) {
    switch (s) {
        case SoundLab::Scene::sensors:
            return "Только датчики";
        case SoundLab::Scene::dummy:
            return "Датчики + манекен";
        case SoundLab::Scene::camera:
            return "Датчики + камера";
    }
    return {};
}

SoundLab::Scene SoundLab::loadScene(const UserDefaults& defaults) {
    if (auto s = defaults.getString(kKey))
        if (auto scene = parseSoundLabScene(*s)) return *scene;
    return defaults.getBool(kOldKey).value_or(false) ? Scene::dummy : Scene::sensors;
}

SoundLab::Scene SoundLab::loadScene() { return loadScene(*UserDefaults::standard()); }

void SoundLab::saveScene(Scene scene, UserDefaults& defaults) { defaults.set(kKey, toString(scene)); }

void SoundLab::saveScene(Scene scene) { saveScene(scene, *UserDefaults::standard()); }

}  // namespace orvane
