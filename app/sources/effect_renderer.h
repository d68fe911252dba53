#pragma once

#include <functional>
#include <map>
#include <vector>

#include "app/model/effect_kind.h"
#include "app/sources/frame.h"
#include "core/base/geometry.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

class SerialQueue;

// What the effect engine hands back for one frame; carried unchanged to the main thread.
struct EffectOutput {
    // The rendered frame of each active effect.
    std::map<EffectKind, Frame> frames;
    // GPU time of the frame; 0 when nothing was rendered.
    double milliseconds = 0;
    // The wide-pass frame of each effect that has one.
    std::map<EffectKind, Frame> wide;

    bool operator==(const EffectOutput&) const = default;
};

// The least the frame loop needs of the effect engine; the engine implements it, tests fake it.
// Every call comes from the frame delivery's processing queue.
class EffectRenderer {
public:
    using Completion = std::function<void(EffectOutput)>;

    virtual ~EffectRenderer() = default;

    // Renders the active effects over `frame`. Rectangles are unit rectangles, origin top-left.
    // When no effect is active, or no GPU work can be started for the frame, `completion` is
    // called before this returns with an output holding no frames and 0 ms; otherwise it is
    // called once, on `queue`, when the GPU has finished the frame.
    virtual void render(const Frame& frame, const std::vector<Rect>& regions, const std::vector<Rect>& points,
                        const std::vector<Rect>& faces,
                        const std::map<WindowLifecycle::Kind, std::vector<Rect>>& parts,
                        const std::vector<Rect>& motion, SerialQueue& queue, Completion completion) = 0;

    // Drops every effect instance (whole-frame and wide), so each effect starts again from its
    // initial state on its next use.
    virtual void resetEffects() = 0;
};

}  // namespace orvane
