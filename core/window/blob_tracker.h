#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/geometry.h"

namespace orvane {

// Gives boxes a stable identity across frames: each known blob, oldest first, takes the
// nearest unclaimed box, glides towards it, and survives a few updates without one.
class BlobTracker {
public:
    struct Settings {
        // Largest centre distance at which a box still continues a blob.
        double maxDistance = 0.12;
        // Share of the way a blob's rectangle moves towards its box each update.
        double follow = 0.5;
        // Updates a blob survives without a match.
        int hold = 8;
        // No blob is born beyond this many.
        int maxBlobs = 80;
        bool operator==(const Settings&) const = default;
    };

    struct Blob {
        std::int64_t id = 0;
        Rect rect;
        // Updates since the last match; 0 when matched this update.
        int missed = 0;
        Point center() const { return rect.center(); }
        bool operator==(const Blob&) const = default;
    };

    // Settings() cannot be a default argument here: the nested type is incomplete for GCC.
    BlobTracker() = default;
    explicit BlobTracker(Settings settings) : settings(settings) {}

    // Takes this frame's boxes and returns the live blobs, oldest first.
    const std::vector<Blob>& update(std::span<const Rect> boxes);

    const std::vector<Blob>& blobs() const { return blobs_; }

    Settings settings;

private:
    std::vector<Blob> blobs_;
    std::int64_t nextID_ = 1;
};

}  // namespace orvane
