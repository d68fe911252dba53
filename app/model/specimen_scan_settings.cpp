/*
 * Turns the settings into JSON and back by handing the struct to shared field helpers, so no key
 * is spelled here.
 */
#include "app/model/specimen_scan_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json SpecimenScanSettings::encode() const { return encodeFields(*this); }

Result<SpecimenScanSettings, JsonError> SpecimenScanSettings::decode(const Json& j, std::string path) {
    return decodeFields<SpecimenScanSettings>(j, std::move(path));
}

}  // namespace orvane
