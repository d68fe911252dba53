#pragma once

#include <memory>
#include <set>
#include <string>

#include "app/model/effect_kind.h"
#include "app/model/effect_settings.h"
#include "app/sources/effect_renderer.h"

namespace orvane {

// The least the shell needs of the GPU effect engine: made once at launch from the default
// effect settings, it renders through `EffectRenderer` and takes the running look and the
// wide-pass factor from the main thread. Until the engine is built `make` gives none and the
// application runs without effects.
class EffectEngine : public EffectRenderer {
public:
    // None when the engine cannot be made; `reason` then says why.
    [[nodiscard]] static std::shared_ptr<EffectEngine> make(const EffectSettings&, std::string& reason) {
        reason = "no effect engine in this build";
        return nullptr;
    }

    // Replaced together under the engine's lock.
    virtual void setSettings(const EffectSettings& effects, bool previewing, std::set<EffectKind> also) = 0;
    // At least 1.
    virtual void setWideFactor(double factor) = 0;
};

}  // namespace orvane
