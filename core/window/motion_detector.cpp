/*
 * Finds moving areas by comparing each byte grid with the one stored before it. The median
 * difference is taken out first, then the remaining differences are thresholded, grouped by the
 * region finder and, where a group is too large, searched again at higher thresholds. The
 * difference grid and the size limits are members because the recursive narrowing reads them, so
 * detect must fill them before it calls narrow.
 */
#include "core/window/motion_detector.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "core/base/numeric.h"

namespace orvane {

MotionDetector::MotionDetector(int width, int height) : MotionDetector(width, height, Settings()) {}

// Members initialise in declaration order, so width_ and height_ must stay declared ahead of
// cells_ and finder_, which are built from the clamped sizes.
MotionDetector::MotionDetector(int width, int height, Settings settings)
    : settings(settings),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
      finder_(width_, height_) {}

std::vector<Rect> MotionDetector::detect(std::span<const std::uint8_t> grid) {
    std::vector<Rect> rects;
    // A grid of the wrong size also drops the history, so the next fitting grid is just stored and
    // yields no boxes.
    if (grid.size() != cells_ || cells_ == 0) {
        hasPrevious_ = false;
        return rects;
    }
    if (!hasPrevious_) {
        previous_.assign(grid.begin(), grid.end());
        hasPrevious_ = true;
        return rects;
    }

    const std::uint8_t* g = grid.data();
    const std::uint8_t* p = previous_.data();
    const std::size_t n = cells_;

    // Lower median of the signed differences, so that an exposure shift cancels out. Four
    // interleaved histograms keep runs of equal differences from stalling on one counter.
    std::array<std::array<std::uint32_t, 512>, 4> histograms{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++histograms[0][g[i] - p[i] + 255];
        ++histograms[1][g[i + 1] - p[i + 1] + 255];
        ++histograms[2][g[i + 2] - p[i + 2] + 255];
        ++histograms[3][g[i + 3] - p[i + 3] + 255];
    }
    for (; i < n; ++i) ++histograms[0][g[i] - p[i] + 255];
    int median = 255;
    std::uint64_t running = 0;
    for (int bin = 0; bin < 511; ++bin) {
        running += histograms[0][bin] + histograms[1][bin] + histograms[2][bin] + histograms[3][bin];
        // Differences 0, 0, 10, 10 reach 2 * 2 >= 4 in the bin of 0, so the median is 0, not 5.
        if (2 * running >= n) {
            median = bin - 255;
            break;
        }
    }

    difference_.resize(n);
    std::uint8_t* d = difference_.data();
    for (std::size_t k = 0; k < n; ++k) {
        const int v = std::abs(static_cast<int>(g[k]) - static_cast<int>(p[k]) - median);
        d[k] = static_cast<std::uint8_t>(std::min(v, 255));
    }
    const int threshold = settings.threshold;
    std::size_t changed = 0;
    for (std::size_t k = 0; k < n; ++k) changed += d[k] > threshold ? 1 : 0;

    const bool globalChange =
        static_cast<double>(changed) > settings.maximumChangedShare * static_cast<double>(cells_);
    // Must come after the differences, since p points into this buffer, and before the early
    // return, so that after a global change the next grid is compared with the new scene.
    previous_.assign(grid.begin(), grid.end());
    if (globalChange || changed == 0) return rects;

    // A limit that is not a number never splits.
    constexpr int noLimit = std::numeric_limits<int>::max();
    widthLimit_ = std::max(1, saturatingRound<int>(settings.maximumSize * width_, noLimit));
    heightLimit_ = std::max(1, saturatingRound<int>(settings.maximumSize * height_, noLimit));

    const RegionFinder::Box whole{0, 0, width_ - 1, height_ - 1};
    const auto regions =
        finder_.regions(whole, difference_, threshold, settings.dilation, settings.minimumPixels);
    std::vector<RegionFinder::Box> boxes;
    for (const auto& region : regions) narrow(region, threshold, boxes);

    rects.reserve(boxes.size());
    const double w = width_, h = height_;
    for (const auto& b : boxes) {
        rects.emplace_back(b.minX / w, b.minY / h, b.width() / w, b.height() / h);
    }
    return rects;
}

// Keeps only the strongest motion of a region too large to show whole: each level raises
// the threshold and searches the region again without growth, until every box fits.
void MotionDetector::narrow(const RegionFinder::Box& box, int threshold,
                            std::vector<RegionFinder::Box>& out) {
    if (box.width() <= widthLimit_ && box.height() <= heightLimit_) {
        out.push_back(box);
        return;
    }
    // From 24 the levels run 36, 54, 81, 121, 181 and then stop, as 271 is past the range. Below
    // 16 a fixed 8 is added, because half of 0 or 1 would never raise the threshold and the
    // recursion would not end.
    const int raised = threshold >= 16 ? threshold + threshold / 2 : threshold + 8;
    if (raised > 254) {
        out.push_back(box);
        return;
    }
    const auto subRegions = finder_.regions(box, difference_, raised, 0, settings.minimumPixels);
    // When nothing is strong enough at the raised level, the oversized box stays, so its motion is
    // not lost.
    if (subRegions.empty()) {
        out.push_back(box);
        return;
    }
    for (const auto& sub : subRegions) narrow(sub, raised, out);
}

}  // namespace orvane
