#include "app/shell/mode_runner.h"
#include "app/stage/window_director.h"

namespace orvane {

namespace {

// The picture as glyphs: in windows, or in the glyph panel.
class GlyphsRunner final : public ModeRunner {
public:
    using ModeRunner::ModeRunner;

    void frame(const FrameDelivery::Delivery& d, const Frames& frames) override {
        if (!showsWindows())
            showOnGlyphLayer(d, frames, EffectKind::glyphs);
        else if (context_.director)  // none before the stage is made
            context_.director->show(d.frame, d.motion, frames);
    }
    void tick(double) override {
        if (showsWindows()) advanceWindows();
    }
    void shedLoad(double fps, double latencyMs) override { shedWindows(fps, latencyMs); }
    bool showsWindows() const override {
        return context_.model.motion().effects.glyphs.layout == GlyphSettings::Layout::windows;
    }
};

}  // namespace

std::unique_ptr<ModeRunner> makeGlyphsRunner(ModeContext& context) {
    return std::make_unique<GlyphsRunner>(context);
}

}  // namespace orvane
