/*
 * Encodes and decodes through the shared field helpers, so BlobSettings::fields alone decides what
 * is stored.
 */
#include "app/model/blob_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json BlobSettings::encode() const { return encodeFields(*this); }

Result<BlobSettings, JsonError> BlobSettings::decode(const Json& j, std::string path) {
    return decodeFields<BlobSettings>(j, std::move(path));
}

}  // namespace orvane
