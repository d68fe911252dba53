/*
 * Connects the CRT settings to the shared field helpers, so users of the header need not include
 * them.
 */
#include "app/model/crt_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json CRTSettings::encode() const { return encodeFields(*this); }

Result<CRTSettings, JsonError> CRTSettings::decode(const Json& j, std::string path) {
    return decodeFields<CRTSettings>(j, std::move(path));
}

}  // namespace orvane
