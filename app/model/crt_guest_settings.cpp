/*
 * Connects the tube settings to the shared field helpers, which keeps that include out of the
 * header.
 */
#include "app/model/crt_guest_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json CRTGuestSettings::encode() const { return encodeFields(*this); }

Result<CRTGuestSettings, JsonError> CRTGuestSettings::decode(const Json& j, std::string path) {
    return decodeFields<CRTGuestSettings>(j, std::move(path));
}

}  // namespace orvane
