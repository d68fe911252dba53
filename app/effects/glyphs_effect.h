#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/effects/depth_estimator.h"
#include "app/effects/frame_effect.h"
#include "app/effects/texture_set.h"

namespace orvane {

// The picture rebuilt from characters on a grid of cells: each cell takes a character of a
// ramp by its brightness, an edge stroke where brightness steps through it, or a letter of
// the user's phrase flowing through the rows. Cells fade with motion, the person mask or
// depth. The output is transparent and premultiplied, with a shadow or a halo round every
// character, so it can lie over a desktop.
class GlyphsEffect final : public FrameEffect {
public:
    bool encode(const EffectPass& pass) override;

    struct Grid {
        int cellWidth = 0;
        int cellHeight = 0;
        int cols = 0;
        int rows = 0;
        bool operator==(const Grid&) const = default;
    };
    // Cells for a source of width × height; none when a cell would pass `maxSide`.
    static std::optional<Grid> grid(int width, int height, double cellSize, double spacing, int maxSide);

    // The phrase as drawn: line feeds as spaces, at most 959 characters, "orvane" when
    // nothing but spaces is left, and a trailing space so it joins itself with a gap.
    static std::vector<QString> phrase(std::string_view text);
    // Repeats removed, first appearances kept in order.
    static std::vector<QString> unique(const std::vector<QString>& characters);
    // The edge strokes that follow the ramp in the atlas.
    static const std::vector<QString>& strokes();

    // A relative depth map (larger is nearer) as half floats, rows from the top.
    using Depth = DepthEstimator::Estimate;
    // Hands `frame` to the shared depth estimator and returns its newest estimate; none until
    // a depth model is installed and has answered, and depth then reads as near everywhere.
    static std::shared_ptr<const Depth> latestDepth(const Frame& frame);

private:
    bool makeAtlas(const std::vector<QString>& characters, const Grid& grid, int maxSide);

    TextureSet textures_;
    int stateIndex_ = 0;
    Texture atlas_;
    std::string atlasKey_;
    int atlasPerRow_ = 1;
    Texture depthTexture_;
    std::int64_t depthVersion_ = -1;
    float near_ = 1;
    float far_ = 0;
    Texture personTexture_;
    std::int64_t personVersion_ = -1;
};

}  // namespace orvane
