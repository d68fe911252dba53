/*
 * Keeps blobs in order of birth and pairs each with at most one incoming box. An update first
 * matches and ages the known blobs, then removes those missed too often, and last turns leftover
 * boxes into new blobs. Ids come from a counter that only rises, so none is reused.
 */
#include "core/window/blob_tracker.h"

#include <algorithm>
#include <cmath>

namespace orvane {

const std::vector<BlobTracker::Blob>& BlobTracker::update(std::span<const Rect> boxes) {
    std::vector<std::size_t> unclaimed(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) unclaimed[i] = i;

    // Greedy in age: an older blob picks first even when a younger one lies nearer.
    for (Blob& blob : blobs_) {
        if (unclaimed.empty()) {
            ++blob.missed;
            continue;
        }
        const Point c = blob.center();
        std::size_t best = 0;
        double bestDistance = 0;
        for (std::size_t k = 0; k < unclaimed.size(); ++k) {
            const Point b = boxes[unclaimed[k]].center();
            const double d = std::hypot(b.x - c.x, b.y - c.y);
            if (k == 0 || d < bestDistance) {
                best = k;
                bestDistance = d;
            }
        }
        if (bestDistance <= settings.maxDistance) {
            const Rect& target = boxes[unclaimed[best]];
            const double f = settings.follow;
            Rect& r = blob.rect;
            // With a follow of 0.5, x moves from 0.2 to 0.25 for a box at 0.3.
            r.origin.x += f * (target.origin.x - r.origin.x);
            r.origin.y += f * (target.origin.y - r.origin.y);
            r.size.width += f * (target.size.width - r.size.width);
            r.size.height += f * (target.size.height - r.size.height);
            blob.missed = 0;
            unclaimed.erase(unclaimed.begin() + static_cast<std::ptrdiff_t>(best));
        } else {
            ++blob.missed;
        }
    }

    // With a hold of 8 a blob goes at its ninth miss in a row. Removing before the births below
    // frees places under the blob limit.
    std::erase_if(blobs_, [&](const Blob& b) { return b.missed > settings.hold; });

    for (std::size_t index : unclaimed) {
        if (std::ssize(blobs_) >= settings.maxBlobs) break;
        blobs_.push_back(Blob{nextID_++, boxes[index], 0});
    }
    return blobs_;
}

}  // namespace orvane
