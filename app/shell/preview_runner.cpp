#include "app/lab/effect_preview.h"
#include "app/shell/mode_runner.h"
#include "app/ui/tour/mosaic_view.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// The camera picture with its effect; no windows, and a clap steps to the next effect.
class PreviewRunner final : public ModeRunner {
public:
    using ModeRunner::ModeRunner;

    // The chosen effect's picture when this frame has one, else the camera's; to the tour's
    // mosaic while the tour runs, else to the preview window.
    void frame(const FrameDelivery::Delivery& d, const Frames& frames) override {
        if (!context_.preview && !context_.tourMosaic) return;
        const Frame* picture = &d.frame;
        if (const auto kind = parseChoice<EffectKind>(context_.model.motion().effects.effect)) {
            if (const auto it = frames.find(*kind); it != frames.end()) picture = &it->second;
        }
        if (context_.tourMosaic)
            context_.tourMosaic->show(*picture);
        else
            context_.preview->setPicture(*picture);
    }
    void tick(double) override {
        const bool blob = listensForBlob();
        const bool claps = listensForClaps();
        if (!claps && !blob) return;
        const auto state = context_.takeSound();
        if (blob) context_.publishSound(state);
        if (claps && state.claps >= 1) {
            context_.model.clapped();
            if (Log::enabled()) Log::print("clap: " + context_.model.motion().effects.effect);
        }
    }
    void shedLoad(double, double) override {}
    bool showsWindows() const override { return false; }
    bool listensForBlob() const override {
        const auto& effects = context_.model.motion().effects;
        return (effects.effect == toString(EffectKind::blob) && effects.blob.sound) ||
               effects.effect == toString(EffectKind::blobScene);
    }
    bool listensForClaps() const override { return context_.model.clapSwitch().enabled && !listensForBlob(); }
};

}  // namespace

std::unique_ptr<ModeRunner> makePreviewRunner(ModeContext& context) {
    return std::make_unique<PreviewRunner>(context);
}

}  // namespace orvane
