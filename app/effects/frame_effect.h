#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/effect_kind.h"
#include "app/sources/frame.h"
#include "core/base/geometry.h"
#include "core/window/window_lifecycle.h"

namespace orvane {

class EffectEngine;
class PixelBuffer;
class Texture;
struct EffectSettings;

// What the engine hands an effect for one frame. Rectangles lie in the picture's unit square,
// origin top left.
struct EffectPass {
    EffectEngine& engine;
    // The picture to read (rgba8, sampled at unit 0 by convention); the widened copy in a
    // wide pass.
    const Texture& source;
    // The source frame (also in a wide pass).
    const Frame& buffer;
    // rgba8, the output's size; its content on entry is undefined.
    const Texture& destination;
    const EffectSettings& settings;
    // Seconds since the engine started: it never wraps, so whatever counts or schedules by it
    // runs on however long the program does.
    double time = 0;
    std::uint32_t frame = 0;
    const std::vector<Rect>& regions;
    const std::vector<Rect>& points;
    const std::vector<Rect>& faces;
    const std::map<WindowLifecycle::Kind, std::vector<Rect>>& parts;
    const std::vector<Rect>& motion;

    // The kernels' clock (`u.t.x`): single precision, so it restarts from a recent epoch
    // every `kShaderTimeWrap` seconds to keep sub-millisecond steps however long the run.
    static constexpr double kShaderTimeWrap = 4096.0;
    float shaderTime() const { return static_cast<float>(std::fmod(time, kShaderTimeWrap)); }
};

// One GPU effect, made by the engine the first time its kind renders and dropped when the
// kind goes inactive. `encode` and `overlay` run on the processing queue only.
class FrameEffect {
public:
    virtual ~FrameEffect() = default;
    // Writes every pixel of `pass.destination`. False when nothing was written (no masks, a
    // texture refused): the kind is then left out of this frame's output.
    virtual bool encode(const EffectPass& pass) = 0;
    // CPU drawing into the finished output (BGRA, premultiplied, rows top down).
    virtual void overlay(PixelBuffer&) {}
};

// One compute kernel: its name (unique over all effects) and its text: the bindings it
// declares and its `void main()`. Its program is the prelude, then the effect's shared text,
// then this.
struct KernelText {
    std::string name;
    std::string text;
};

// What the engine knows of an effect kind: its GLSL and how to make a fresh instance.
struct EffectType {
    EffectKind kind = EffectKind::nightVision;
    // Functions shared by the effect's kernels (no bindings, no main).
    std::string shader;
    std::vector<KernelText> kernels;
    std::function<std::unique_ptr<FrameEffect>()> make;
};

// The effect types built so far, then those registered; a kind without one renders nothing.
std::vector<EffectType> builtInEffectTypes();
// Adds the type of an effect built in a higher area (it replaces a registered one of its kind).
// At launch, before the engine is made.
void registerEffectType(EffectType type);

// Each effect's type, defined beside the effect.
EffectType ditherEffectType();
EffectType nightVisionEffectType();
EffectType sliceGlitchEffectType();
EffectType receiptEffectType();
EffectType blobEffectType();
EffectType blobSceneEffectType();
EffectType cctvEffectType();
EffectType crtEffectType();
EffectType datamoshEffectType();
EffectType datamosh2EffectType();
EffectType depthEffectType();
EffectType glyphsEffectType();
EffectType specimenEffectType();

}  // namespace orvane
