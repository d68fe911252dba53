/*
 * Names the camera resolutions for display and keeps the chosen one in user defaults. The
 * overloads without a machine flag or a defaults store fill in the shared machine and the standard
 * store.
 */
#include "app/model/camera_resolution.h"

#include <string_view>

#include "platform/log/machine.h"

namespace orvane {

namespace {
constexpr std::string_view kCameraResolutionKey = "cameraResolution";
}  // namespace

std::string title(CameraResolution r, bool weakMachine) {
    switch (r) {
        case CameraResolution::hd720:
            return "720p";
        case CameraResolution::hd1080:
            return "1080p";
        case CameraResolution::automatic:
            break;
    }
    // Automatic shows what it amounts to here: a weak machine gives "Авто (720p на этом
    // компьютере)". The inner call passes a concrete resolution, so it recurses only once.
    return "Авто (" + title(weakMachine ? CameraResolution::hd720 : CameraResolution::hd1080, weakMachine) +
           " на этом компьютере)";
}

std::string title(CameraResolution r) { return title(r, Machine::shared().isWeak); }

CameraResolution loadCameraResolution(const UserDefaults& defaults) {
    auto s = defaults.getString(kCameraResolutionKey);
    // Nothing stored means automatic; stored text goes through the choice table's fallback.
    return s ? choiceOrFallback<CameraResolution>(*s) : CameraResolution::automatic;
}

CameraResolution loadCameraResolution() { return loadCameraResolution(*UserDefaults::standard()); }

void saveCameraResolution(CameraResolution r, UserDefaults& defaults) {
    defaults.set(kCameraResolutionKey, toString(r));
}

void saveCameraResolution(CameraResolution r) { saveCameraResolution(r, *UserDefaults::standard()); }

}  // namespace orvane
