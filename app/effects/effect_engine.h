#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/effects/effect_uniforms.h"
#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"
#include "app/model/effect_kind.h"
#include "app/model/effect_settings.h"
#include "app/sources/effect_renderer.h"
#include "platform/clock/clock.h"
#include "platform/log/launch.h"

namespace orvane {

class GpuContext;
class PixelBufferPool;

// The one object that restyles frames on the GPU: one program per kernel compiled and warmed
// at launch, one output pool per kind, each active kind rendered into its own pooled buffer
// per frame, a widened pass for the patterned kinds, then the effects' CPU overlays.
//
// There is no zero-copy path here: the frame is uploaded once, every active effect reads that
// texture, and each output is read back into a pooled `PixelBuffer`. On llvmpipe the GPU work
// runs on the calling thread, so render, read-back and overlays run in order on the
// processing queue and the completion is called before `render` returns.
class EffectEngine final : public EffectRenderer {
public:
    // The kinds whose look has a fixed pixel pattern: they get the wide pass.
    static const std::set<EffectKind>& patterned();

    struct Settings {
        EffectSettings effects;
        bool previewing = false;
        std::set<EffectKind> also;
    };

    // Makes its own GL 4.3 context, compiles and warms every kernel, records the launch steps
    // "shaderCompile" and "pipelines", and leaves the context free for the processing queue.
    // None when effects cannot run here; `reason` then says why (for "effects unavailable: ").
    [[nodiscard]] static std::shared_ptr<EffectEngine> make(
        const EffectSettings& settings, std::string& reason,
        std::vector<EffectType> types = builtInEffectTypes(), const Clock& clock = systemClock());
    // Called once on the worker when the kernels are ready (empty) or cannot be (why).
    using Done = std::function<void(const std::string& failure)>;
    // The same on a worker thread of its own, so the first picture need not wait for the
    // kernels: gives the engine at once, which renders nothing until `ready()`; effects chosen
    // meanwhile start on the first frame after. The launch steps go to the main queue.
    [[nodiscard]] static std::shared_ptr<EffectEngine> start(
        const EffectSettings& settings, Done done, std::vector<EffectType> types = builtInEffectTypes(),
        const Clock& clock = systemClock());
    // The same, but the worker starts only at `beginPreparing()`: loading the GL driver holds
    // the process's library loader, which the launch and the first picture would wait for.
    [[nodiscard]] static std::shared_ptr<EffectEngine> startLater(
        const EffectSettings& settings, Done done, std::vector<EffectType> types = builtInEffectTypes(),
        const Clock& clock = systemClock());
    // Starts the worker of an engine from `startLater`; later calls do nothing. Main thread.
    void beginPreparing();
    // Stops a worker still compiling (between kernels) and waits for it.
    ~EffectEngine() override;
    EffectEngine(const EffectEngine&) = delete;
    EffectEngine& operator=(const EffectEngine&) = delete;

    // Main thread; replaced together under the engine's lock. Non-finite numbers in the
    // settings become their defaults here.
    void setSettings(const EffectSettings& effects, bool previewing, std::set<EffectKind> also);
    Settings settings() const;
    // At least 1.
    void setWideFactor(double factor);
    double wideFactor() const;

    // EffectRenderer: processing queue.
    void render(const Frame& frame, const std::vector<Rect>& regions, const std::vector<Rect>& points,
                const std::vector<Rect>& faces,
                const std::map<WindowLifecycle::Kind, std::vector<Rect>>& parts,
                const std::vector<Rect>& motion, SerialQueue& queue, Completion completion) override;
    void resetEffects() override;

    // Frames on which GPU work was encoded, wrapping.
    std::uint32_t frameIndex() const { return frameIndex_; }
    // Live effect objects of the normal and the wide pass (for tests and the report).
    std::vector<EffectKind> liveEffects() const;
    std::vector<EffectKind> liveWideEffects() const;
    bool hasWideInput() const { return static_cast<bool>(wideInput_); }
    // The size the output pools were made for, and the number of buffers a kind's pool holds.
    TextureSet::Size poolSize() const { return poolSize_; }
    std::size_t pooledBuffers(EffectKind kind) const;
    // Bytes of the engine's own scratch textures.
    std::int64_t scratchBytes() const { return scratch_.bytes(); }
    int maxTextureSize() const { return maxTextureSize_; }
    // The engine's clocks (media time for effects, wall time for printed dates).
    const Clock& clock() const { return *clock_; }
    // GL_RENDERER; empty until `ready()`.
    const std::string& renderer() const;

    // True for the renderers that run on the CPU (llvmpipe, softpipe), by their GL_RENDERER.
    static bool softwareRenderer(std::string_view renderer);
    // The engine's context for other GPU work on the processing queue (the motion pipeline's),
    // keeping the engine alive; none until `ready()`.
    static std::shared_ptr<GpuContext> context(const std::shared_ptr<EffectEngine>& engine);
    // `width` × `height` brought down so its longer side is at most `longestSide` (0: as it
    // is), keeping the aspect; every side at least 1.
    static TextureSet::Size workingSize(int width, int height, int longestSide);
    // The longer side effects render at: 960 on a software renderer, 0 (the frame's size)
    // otherwise. Outputs have the working size; windows take unit rectangles of them.
    void setWorkingSide(int longestSide);
    int workingSide() const;

    // A frame's bytes onto the GPU at the working size as they lie (B, G, R, A; sampling gives
    // red first); null when the driver refused it. `readBack` copies a texture's bytes as they
    // lie into a BGRA buffer of its size: kernels' stores into the image named `destination`
    // are swizzled blue first when they are compiled, so outputs come back in the frame's
    // order without a conversion by the driver. Processing queue, context current.
    const Texture* takeFrame(const Frame& frame);
    void readBack(const Texture& texture, PixelBuffer& buffer);

    // Helpers for effects (processing queue). Textures are bound in the given order at units
    // 0, 1, 2 … both as samplers and as images of their own format; the uniforms at binding
    // 0, `extra` at binding 1 (one zero vec4 when empty). A barrier follows every dispatch.
    // An unknown kernel does nothing and returns false.
    bool dispatch(std::string_view kernel, std::initializer_list<const Texture*> textures,
                  const EffectUniforms& uniforms, std::span<const Vec4> extra, int width, int height);
    // Adds a kernel of another area (the prelude, then `text`), compiled on its first dispatch.
    // False when the name is already taken by another text. Where the context is current.
    bool addKernel(const std::string& name, std::string_view text);
    // Automatic exposure towards mid-grey by the picture's log average, eased 8 % a frame;
    // returns the 1 × 1 r32f gain texture kept in `textures`.
    const Texture& autoLevel(const Texture& source, TextureSet& textures, float strength);
    // Bilinear copy of the whole of `from` onto the whole of `to`.
    void scale(const Texture& from, const Texture& to);
    // The mean of every pixel of `from` written to the 1 × 1 texture `to`.
    void mean(const Texture& from, const Texture& to);
    // Gaussian blur with clamped edges; `from` and `to` have one size; any sigma above 0.
    // Wide sigmas run on a copy reduced 2 or 4 times, within 0.01 of a true Gaussian.
    void blur(const Texture& from, const Texture& to, float sigma);
    // Whether the blur's passes keep tiles in shared memory (a GPU's way) or pair taps into
    // bilinear fetches (fewer fetches, the software renderers' way; the default there).
    void setTiledBlur(bool tiled);
    bool tiledBlur() const;
    // Transparent black.
    void clear(const Texture& texture);

    // Whether the kernels are compiled and the context free for the processing queue.
    bool ready() const;
    // The context is current on the calling thread (made so when it is not bound elsewhere);
    // false until `ready()`.
    bool makeCurrent();

private:
    struct Program;
    struct Pass;
    enum class State { preparing, ready, failed };
    EffectEngine(const EffectSettings& settings, const Clock& clock);

    // Context, kernels and the renderer's working size; the context is left free.
    bool prepare(std::vector<EffectType> types, std::string& reason, std::vector<Launch::Step>& steps);
    bool build(std::vector<EffectType> types, std::string& reason, std::vector<Launch::Step>& steps);
    void preparePools(std::map<EffectKind, std::unique_ptr<PixelBufferPool>>& pools,
                      TextureSet::Size& poolSize, int width, int height, bool wideOnly);
    void renderPass(const std::vector<EffectKind>& kinds, const Texture& source, const Frame& frame,
                    const Settings& settings, double time, const EffectPass& shape,
                    std::map<EffectKind, std::unique_ptr<FrameEffect>>& effects,
                    std::map<EffectKind, std::unique_ptr<PixelBufferPool>>& pools,
                    std::map<EffectKind, Frame>& out);
    // Compiles a helper variant on its first use.
    const Program* program(std::string_view name);
    const Texture& scratch(int width, int height, TextureFormat format, std::string_view use = "scratch");

    // Set by whoever prepares the engine; `gpu_`, the kernels and `types_` are only read once
    // the state is ready.
    std::atomic<State> state_{State::preparing};
    std::atomic<bool> stopping_{false};
    std::thread worker_;
    // What the worker prepares, until `beginPreparing` hands it over.
    struct Waiting {
        std::vector<EffectType> types;
        Done done;
    };
    std::optional<Waiting> waiting_;
    std::unique_ptr<GpuContext> gpu_;
    std::map<std::string, Program, std::less<>> programs_;
    std::map<EffectKind, EffectType> types_;
    std::map<std::string, std::string, std::less<>> lazy_;
    std::map<std::string, std::string, std::less<>> sources_;  // kernels added by other areas
    int maxTextureSize_ = 0;
    unsigned uniformBuffer_ = 0;
    unsigned listBuffer_ = 0;
    unsigned framebuffer_ = 0;
    unsigned blurFramebuffer_ = 0;  // the blur's way up reads from it

    mutable std::mutex lock_;
    Settings settings_;
    double wideFactor_ = 1.0;
    int workingSide_ = 0;
    bool tiledBlur_ = true;

    // Processing queue only.
    std::map<EffectKind, std::unique_ptr<FrameEffect>> effects_;
    std::map<EffectKind, std::unique_ptr<PixelBufferPool>> pools_;
    TextureSet::Size poolSize_;
    std::map<EffectKind, std::unique_ptr<FrameEffect>> wideEffects_;
    std::map<EffectKind, std::unique_ptr<PixelBufferPool>> widePools_;
    TextureSet::Size widePoolSize_;
    PixelBufferRef working_;
    Texture input_;
    Texture wideInput_;
    TextureSet scratch_;
    std::array<int, 3> scratchFor_{};  // frame width, height and wide width of the scratch textures
    const Clock* clock_ = nullptr;
    double start_ = 0;
    std::uint32_t frameIndex_ = 0;
};

}  // namespace orvane
