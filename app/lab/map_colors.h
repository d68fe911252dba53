#pragma once

#include <memory>
#include <optional>

#include "app/desktop/wallpaper_map.h"
#include "app/stage/emulated_desk.h"

namespace orvane {

// A wallpaper colour map as the layer windows' desk and the layer tools read it.
class MapColors final : public WallpaperColors {
public:
    explicit MapColors(WallpaperMap map) : map_(std::move(map)) {}
    std::array<double, 3> average(const Rect& rect) const override { return map_.average(rect); }

    static WallpaperColorsRef of(std::optional<WallpaperMap> map) {
        return map ? std::make_shared<const MapColors>(std::move(*map)) : nullptr;
    }

private:
    WallpaperMap map_;
};

}  // namespace orvane
