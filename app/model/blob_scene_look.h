#pragma once

#include <string>
#include <vector>

#include "core/base/choice.h"
#include "core/base/json_fwd.h"
#include "core/base/result.h"
#include "core/window/blob_patch.h"

namespace orvane {

// The blob-scene effect's settings; the effect copies them into the scene model each frame.
struct BlobSceneLook {
    // The same five scenes, in the same order, as the blob scene model's.
    enum class Scene { surveillance, constellation, censor, data, corruption };

    Scene look = Scene::surveillance;
    bool sceneOnDrops = false;
    double density = 10.0;
    bool harmonyColour = true;
    std::vector<BlobPatch> patches = BlobPatch::standard();
    bool demo = false;
    double demoBPM = 120.0;

    bool operator==(const BlobSceneLook&) const = default;

    Json encode() const;
    // A patch that cannot be read fails the whole value; an empty list stays empty.
    static Result<BlobSceneLook, JsonError> decode(const Json& j, std::string path = "$");
};

template <>
struct Choice<BlobSceneLook::Scene> {
    using E = BlobSceneLook::Scene;
    static constexpr std::array<ChoiceCase<E>, 5> cases = {{{E::surveillance, "surveillance"},
                                                            {E::constellation, "constellation"},
                                                            {E::censor, "censor"},
                                                            {E::data, "data"},
                                                            {E::corruption, "corruption"}}};
    static constexpr E fallback = E::surveillance;
};

}  // namespace orvane
