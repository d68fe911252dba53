/*
 * Saves and loads both datamosh settings structs as JSON through the shared field helpers. Neither
 * codec lists a key itself, so a new setting is added to `fields` in the header.
 */
#include "app/model/datamosh_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json DatamoshSettings::encode() const { return encodeFields(*this); }

Result<DatamoshSettings, JsonError> DatamoshSettings::decode(const Json& j, std::string path) {
    return decodeFields<DatamoshSettings>(j, std::move(path));
}

Json Datamosh2Settings::encode() const { return encodeFields(*this); }

Result<Datamosh2Settings, JsonError> Datamosh2Settings::decode(const Json& j, std::string path) {
    return decodeFields<Datamosh2Settings>(j, std::move(path));
}

}  // namespace orvane
