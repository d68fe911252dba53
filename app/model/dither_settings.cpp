/*
 * Converts the dither and receipt settings to and from JSON. The work is done by the shared field
 * helpers, so what is stored follows `fields` in the header.
 */
#include "app/model/dither_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json DitherSettings::encode() const { return encodeFields(*this); }

Result<DitherSettings, JsonError> DitherSettings::decode(const Json& j, std::string path) {
    return decodeFields<DitherSettings>(j, std::move(path));
}

Json ReceiptSettings::encode() const { return encodeFields(*this); }

Result<ReceiptSettings, JsonError> ReceiptSettings::decode(const Json& j, std::string path) {
    return decodeFields<ReceiptSettings>(j, std::move(path));
}

}  // namespace orvane
