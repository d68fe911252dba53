#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "app/sources/motion_pipeline.h"

namespace orvane {

// What the engines run for a stored look: the mode, the appearance and the sound input decide
// the effect, the glyph ink and the sound triggers, and from those follow the role looks, the
// wide pass and what the finders look for. Pure: everything it needs comes in its context.
class RunningLook {
public:
    struct Context {
        AppModel::Mode mode = AppModel::Mode::motion;
        bool darkTheme = true;
        // A test signal was asked for on the command line.
        bool signal = false;
        bool stemsInput = false;
        SoundLab::Scene labScene = SoundLab::Scene::sensors;
        bool listensForBlob = false;
        bool showsWindows = true;

        static Context of(const AppModel& model, bool signal, bool listensForBlob, bool showsWindows);
    };

    RunningLook(const MotionSettings& look, const Context& context);

    const MotionSettings& settings() const { return running_; }
    // Effects are shown in the preview rather than in windows.
    bool previewing() const;
    // The effect is among those in force.
    bool shows(EffectKind kind) const;
    // The looks of the sound roles, when the roles trigger.
    std::set<EffectKind> roleLooks() const;
    // How much wider than the picture the effect pass runs for stretched windows.
    double wideFactor(bool stretchEffectsAllowed, bool noWidePass) const;
    // Faces, parts and points the finders look for.
    MotionPipeline::Targets targets() const;

    // The window limit in force: the look's maximum, or the temporary cap when smaller.
    static std::int64_t windowLimit(std::int64_t maxWindows, const std::optional<std::int64_t>& cap);

private:
    MotionSettings running_;
    Context context_;
};

}  // namespace orvane
