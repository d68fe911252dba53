#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/model/effect_kind.h"
#include "app/model/motion_settings.h"
#include "app/sources/frame.h"
#include "app/sources/motion_pipeline.h"
#include "app/stage/window_stage.h"
#include "core/base/geometry.h"
#include "core/sound/sound_conductor.h"
#include "core/sound/sound_reactor.h"
#include "core/window/adaptive_lifetime.h"
#include "core/window/effect_mix.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

class Clock;

// Turns each delivered frame's detections into window births: faces, body parts and motion
// boxes without sound, or the plan of a sound conductor with a sound reading. Owns the window
// lifecycle, deals an effect to every newborn window (trails keep their parent's effect
// between fresh deals), keeps motion lifetimes adaptive to how busy the picture is, and drives
// one window stage. Main thread only.
class WindowDirector {
public:
    // Median and tenth-from-the-top share of the stage screen's width of the live windows.
    struct Widths {
        double median = 0;
        double wide = 0;
        bool operator==(const Widths&) const = default;
    };

    explicit WindowDirector(std::shared_ptr<WindowStage> stage);
    WindowDirector(std::shared_ptr<WindowStage> stage, const Clock& clock);
    WindowDirector(const WindowDirector&) = delete;
    WindowDirector& operator=(const WindowDirector&) = delete;

    // Takes the user's look; `clear` makes every window transparent without chrome.
    void apply(const MotionSettings& look, std::int64_t limit, bool clear);

    // The per-frame step without sound.
    void show(const Frame& frame, const MotionPipeline::Result& motion,
              const std::map<EffectKind, Frame>& effects);
    // The per-frame step driven by a sound reading; gives the plan it acted on.
    SoundConductor::Plan show(const Frame& frame, const MotionPipeline::Result& motion,
                              const std::map<EffectKind, Frame>& effects, const SoundReactor::State& sound);
    // Plans without a frame (the sound lab).
    SoundConductor::Plan plan(const SoundReactor::State& sound);

    // Maps every window to the new stage screen and holds births until `holding` is cleared
    // (when the flight has landed); gives the flights of the shown windows.
    std::vector<WindowStage::Flight> relocate(const Rect& screen);

    // Windows born per kind since the last call.
    std::map<WindowLifecycle::Kind, int> takeBirths();
    Widths widths() const;
    double coverage() const;

    WindowStage& stage() { return *stage_; }
    const WindowStage& stage() const { return *stage_; }
    const std::shared_ptr<WindowStage>& stageRef() const { return stage_; }

    WindowLifecycle lifecycle;
    SoundConductor conductor;
    AdaptiveLifetime adaptiveLifetime;
    // When set, only detections within 24 points of it give birth.
    std::optional<Rect> bounds;
    // No births while the stage flies to another screen.
    bool holding = false;
    // Motion windows born from sound in the last sound step.
    int lastMotionBirths = 0;

    const MotionSettings& settings() const { return settings_; }
    std::int64_t limit() const { return limit_; }
    const std::map<std::int64_t, int>& trailDepth() const { return trailDepth_; }
    const std::map<WindowLifecycle::Kind, int>& births() const { return births_; }
    std::optional<double> lastMotionSpawn() const { return lastMotionSpawn_; }

private:
    using Detections = std::vector<WindowLifecycle::Detection>;

    int spawn(WindowLifecycle::Kind kind, std::span<const WindowLifecycle::Detection> detections, double now,
              std::optional<WindowLifecycle::Policy> policy);
    std::optional<EffectKind> effect(const WindowLifecycle::Window& window);
    Detections detections(std::span<const Rect> rects, bool faces) const;
    Detections scaled(Detections detections, double factor) const;
    SoundConductor::Plan nextPlan(const SoundReactor::State& sound, double now);

    std::shared_ptr<WindowStage> stage_;
    const Clock& clock_;
    MotionSettings settings_;
    std::int64_t limit_;
    EffectMix mix_{0x5EED};
    std::map<std::int64_t, int> trailDepth_;
    std::optional<double> lastMotionSpawn_;
    std::map<WindowLifecycle::Kind, int> births_;
    std::optional<double> lastSound_;
};

}  // namespace orvane
