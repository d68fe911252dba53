/*
 * Converts the blob-scene settings to and from a JSON object. Both directions spell out the same
 * keys, so a field added to one has to be added to the other.
 */
#include "app/model/blob_scene_look.h"

#include "app/model/settings_fields.h"

namespace orvane {

Json BlobSceneLook::encode() const {
    Json j = Json::object();
    j["look"] = encodeChoice(look);
    j["sceneOnDrops"] = sceneOnDrops;
    j["density"] = density;
    j["harmonyColour"] = harmonyColour;
    j["patches"] = encodeBlobPatches(patches);
    j["demo"] = demo;
    j["demoBPM"] = demoBPM;
    return j;
}

Result<BlobSceneLook, JsonError> BlobSceneLook::decode(const Json& j, std::string path) {
    // Starts from the struct's defaults. The reads run without individual checks; the single test
    // at the end returns the error instead of a partly filled value.
    BlobSceneLook out;
    JsonReader r(j, std::move(path));
    readSetting(r, "look", out.look);
    r.get("sceneOnDrops", out.sceneOnDrops);
    r.get("density", out.density);
    r.get("harmonyColour", out.harmonyColour);
    // Patches are only a list of patch objects; anything else fails like any wrong type.
    r.getNested("patches", out.patches,
                [](const Json& v, const std::string& p) { return decodeBlobPatches(v, p); });
    r.get("demo", out.demo);
    r.get("demoBPM", out.demoBPM);
    if (!r.ok()) return fail(*r.error());
    return out;
}

}  // namespace orvane
