#include "app/shell/mode_runner.h"

namespace orvane {

namespace {

// The collage is drawn by the effect engine alone and shown on the glyph layer.
class CollageRunner final : public ModeRunner {
public:
    using ModeRunner::ModeRunner;

    void frame(const FrameDelivery::Delivery& d, const Frames& frames) override {
        // The tour shows its own picture.
        if (context_.tourMosaic) return;
        showOnGlyphLayer(d, frames, EffectKind::collage);
    }
    void tick(double) override {}
    void shedLoad(double, double) override {}
    bool showsWindows() const override { return false; }
};

}  // namespace

std::unique_ptr<ModeRunner> makeCollageRunner(ModeContext& context) {
    return std::make_unique<CollageRunner>(context);
}

}  // namespace orvane
