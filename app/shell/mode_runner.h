#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "app/sound/sound_listener.h"
#include "app/sources/frame_delivery.h"
#include "app/ui/panel/control_panel.h"
#include "core/window/load_governor.h"

namespace orvane {

class EffectPreview;
class GlyphLayer;
class MosaicView;
class SoundLabMode;
class SoundScope;
class Swarm;
class WindowDirector;

// What every mode's runner works on. The director, the swarm, the preview, the glyph layer and
// the sound lab exist once the launch made them; the listener, the governors and the sound
// counters outlive a change of mode.
struct ModeContext {
    ModeContext(AppModel& m, SoundListener& l) : model(m), listener(l) {}

    // The listener brought up to now and its reading taken, which clears its one-shot events.
    SoundReactor::State takeSound();
    // A copy of the reading brought up to now; the counted fields keep growing.
    SoundReactor::State peekSound();
    // Hands a taken reading to the effects, stamped with when the sound was last heard.
    void publishSound(const SoundReactor::State& state);

    AppModel& model;
    SoundListener& listener;
    WindowDirector* director = nullptr;
    Swarm* swarm = nullptr;
    EffectPreview* preview = nullptr;
    GlyphLayer* glyphLayer = nullptr;
    SoundLabMode* lab = nullptr;
    // The first-run tour's mosaic while the tour runs: it takes the preview's pictures and the
    // collage shows nothing; none otherwise.
    MosaicView* tourMosaic = nullptr;
    // The sound panel's model: the plans the windows were given and the source's name.
    SoundScope* soundScope = nullptr;
    LoadGovernor stressGovernor{
        40, 150, {panel::ControlPanel::counts.begin(), panel::ControlPanel::counts.end()}};
    LoadGovernor windowsGovernor{
        40, 150, {panel::ControlPanel::motionLimits.begin(), panel::ControlPanel::motionLimits.end()}};
    std::int64_t soundHits = 0;
    double lastSoundShown = 0;
};

// What a frame, a display tick, a report and load shedding do in one mode.
class ModeRunner {
public:
    using Frames = std::map<EffectKind, Frame>;

    // What the mode adds to the report.
    struct Report {
        std::int64_t windows = 0;
        // The sound gauges of the status line; empty in modes that do not listen.
        std::string sound;
    };

    explicit ModeRunner(ModeContext& context) : context_(context) {}
    virtual ~ModeRunner() = default;
    ModeRunner(const ModeRunner&) = delete;
    ModeRunner& operator=(const ModeRunner&) = delete;

    virtual void frame(const FrameDelivery::Delivery& delivery, const Frames& frames) = 0;
    virtual void tick(double dt) = 0;
    virtual Report report();
    // May set a notice and a window cap or a new swarm size.
    virtual void shedLoad(double fps, double latencyMs) = 0;
    virtual bool showsWindows() const = 0;
    // The blob listens to the sound.
    virtual bool listensForBlob() const { return false; }
    virtual bool listensForClaps() const { return false; }

protected:
    // Removes the windows whose life ended and shows the rest.
    void advanceWindows();
    // The window cap of load shedding, down while slow and up again once it eased.
    void shedWindows(double fps, double latencyMs);
    // Hands the glyph layer `kind`'s picture of this frame, or none when the frame has none.
    void showOnGlyphLayer(const FrameDelivery::Delivery& delivery, const Frames& frames, EffectKind kind);

    ModeContext& context_;
};

std::unique_ptr<ModeRunner> makeModeRunner(AppModel::Mode mode, ModeContext& context);

// One per mode, each in its own file.
std::unique_ptr<ModeRunner> makeMotionRunner(ModeContext& context);
std::unique_ptr<ModeRunner> makePreviewRunner(ModeContext& context);
std::unique_ptr<ModeRunner> makeStressRunner(ModeContext& context);
std::unique_ptr<ModeRunner> makeGlyphsRunner(ModeContext& context);
std::unique_ptr<ModeRunner> makeCollageRunner(ModeContext& context);
// Sound and lab: the windows follow the sound.
std::unique_ptr<ModeRunner> makeSoundRunner(ModeContext& context);

}  // namespace orvane
