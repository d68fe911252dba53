/*
 * Gives the night-vision and depth settings their JSON conversion through the shared field
 * helpers. No key is named here: keys and members stand in each struct's fields list in the
 * header.
 */
#include "app/model/night_vision_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json NightVisionSettings::encode() const { return encodeFields(*this); }

Result<NightVisionSettings, JsonError> NightVisionSettings::decode(const Json& j, std::string path) {
    return decodeFields<NightVisionSettings>(j, std::move(path));
}

Json DepthSettings::encode() const { return encodeFields(*this); }

Result<DepthSettings, JsonError> DepthSettings::decode(const Json& j, std::string path) {
    return decodeFields<DepthSettings>(j, std::move(path));
}

}  // namespace orvane
