/*
 * Codes the slice-glitch settings as a JSON object and back by walking their single field list.
 */
#include "app/model/slice_glitch_settings.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json SliceGlitchSettings::encode() const { return encodeFields(*this); }

Result<SliceGlitchSettings, JsonError> SliceGlitchSettings::decode(const Json& j, std::string path) {
    return decodeFields<SliceGlitchSettings>(j, std::move(path));
}

}  // namespace orvane
