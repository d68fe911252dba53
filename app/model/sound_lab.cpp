/*
 * Keeps the lab's scene in user defaults and gives each scene its Russian title. Loading tries the
 * current key first and then an older flag, while saving writes only the current key.
 */
#include "app/model/sound_lab.h"

namespace orvane {

namespace {
constexpr std::string_view kLabSceneKey = "labScene";
constexpr std::string_view kOldKey = "labDummy";
}  // namespace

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
    if (auto s = defaults.getString(kLabSceneKey))
        if (auto scene = parseChoice<Scene>(*s)) return *scene;
    return defaults.getBool(kOldKey).value_or(false) ? Scene::dummy : Scene::sensors;
}

SoundLab::Scene SoundLab::loadScene() { return loadScene(*UserDefaults::standard()); }

// The older flag is left as it is; the key written here wins because loading reads it first.
void SoundLab::saveScene(Scene scene, UserDefaults& defaults) { defaults.set(kLabSceneKey, toString(scene)); }

void SoundLab::saveScene(Scene scene) { saveScene(scene, *UserDefaults::standard()); }

}  // namespace orvane
