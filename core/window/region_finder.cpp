/*
 * Groups the cells above a threshold into connected regions and returns their boxes. The values
 * inside the clipped box become a mask of ones and zeros in a padded buffer, the mask is grown
 * first along rows and then along columns, and a stack-based flood collects each connected group
 * from the grown copy. The ungrown mask is kept beside it, because a region's size is counted
 * there while its extent comes from the grown cells.
 */
#include "core/window/region_finder.h"

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

// Sets out[i] when any of in[i - r … i + r] (within 0 … n − 1) is set; linear in n for any r.
void growLine(const std::uint8_t* in, std::uint8_t* out, int n, int step, int r) {
    // Half the integer minimum stands for no set cell so far: far beyond a radius capped at the
    // line length, yet i - last cannot overflow.
    int last = std::numeric_limits<int>::min() / 2;
    for (int i = 0; i < n; ++i) {
        if (in[i * step]) last = i;
        out[i * step] = (i - last <= r) ? 1 : 0;
    }
    int next = std::numeric_limits<int>::max() / 2;
    // The forward pass covers cells at or after a set one, this one those before it. With cell 2
    // set and r = 1, the first marks 2 and 3 and the second adds 1.
    for (int i = n - 1; i >= 0; --i) {
        if (in[i * step]) next = i;
        if (next - i <= r) out[i * step] = 1;
    }
}

}  // namespace

RegionFinder::RegionFinder(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {}

std::vector<RegionFinder::Box> RegionFinder::regions(const Box& in, std::span<const std::uint8_t> values,
                                                     int threshold, int dilation, int minimumPixels) {
    std::vector<Box> result;
    if (values.size() < static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) return result;
    const Box box{std::max(in.minX, 0), std::max(in.minY, 0), std::min(in.maxX, width_ - 1),
                  std::min(in.maxY, height_ - 1)};
    if (box.minX > box.maxX || box.minY > box.maxY) return result;

    const int bw = box.width(), bh = box.height();
    const int stride = bw + 2;
    const std::size_t padded = static_cast<std::size_t>(stride) * static_cast<std::size_t>(bh + 2);
    mask_.assign(padded, 0);

    for (int y = 0; y < bh; ++y) {
        const std::uint8_t* src = values.data() + static_cast<std::size_t>(box.minY + y) * width_ + box.minX;
        std::uint8_t* dst = mask_.data() + static_cast<std::size_t>(y + 1) * stride + 1;
        for (int x = 0; x < bw; ++x) dst[x] = src[x] > threshold ? 1 : 0;
    }

    // Two one-dimensional passes stand for the (2r + 1)² square; growth beyond the box is
    // clipped, so a radius past the box's size changes nothing.
    const int r = std::min(dilation, std::max(bw, bh));
    // A negative dilation counts as none. The mask still has to be copied, as the flood destroys
    // grown_ while it reads mask_.
    if (r <= 0) {
        grown_ = mask_;
    } else {
        rowGrown_.assign(padded, 0);
        grown_.assign(padded, 0);
        // Small radii OR shifted copies of whole lines, which vectorises; large ones sweep.
        constexpr int sweepFrom = 8;
        for (int y = 0; y < bh; ++y) {
            const std::size_t row = static_cast<std::size_t>(y + 1) * stride + 1;
            const std::uint8_t* in = mask_.data() + row;
            std::uint8_t* out = rowGrown_.data() + row;
            if (r >= sweepFrom) {
                growLine(in, out, bw, 1, r);
                continue;
            }
            std::copy(in, in + bw, out);
            for (int k = 1; k <= r && k < bw; ++k) {
                // Reads from the ungrown line, not from out; otherwise cells set by one shift
                // would spread again in the next and the growth would pass r.
                for (int x = 0; x < bw - k; ++x) out[x] |= in[x + k];
                for (int x = k; x < bw; ++x) out[x] |= in[x - k];
            }
        }
        if (r >= sweepFrom) {
            for (int x = 0; x < bw; ++x) {
                // Index of column x in the first row inside the border; stepping by the stride
                // then walks down that column.
                const std::size_t column = static_cast<std::size_t>(stride) + 1 + x;
                growLine(rowGrown_.data() + column, grown_.data() + column, bh, stride, r);
            }
        } else {
            for (int y = 0; y < bh; ++y) {
                std::uint8_t* out = grown_.data() + static_cast<std::size_t>(y + 1) * stride + 1;
                for (int from = std::max(0, y - r); from <= std::min(bh - 1, y + r); ++from) {
                    const std::uint8_t* in =
                        rowGrown_.data() + static_cast<std::size_t>(from + 1) * stride + 1;
                    for (int x = 0; x < bw; ++x) out[x] |= in[x];
                }
            }
        }
    }

    // The flood clears grown cells as it takes them, which doubles as the visited mark.
    const Cell offsets[8] = {{-stride - 1, -1, -1}, {-stride, 0, -1},  {-stride + 1, 1, -1},
                             {-1, -1, 0},           {1, 1, 0},         {stride - 1, -1, 1},
                             {stride, 0, 1},        {stride + 1, 1, 1}};
    std::uint8_t* grown = grown_.data();
    const std::uint8_t* mask = mask_.data();
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            const int start = (y + 1) * stride + x + 1;
            if (!grown[start]) continue;
            // Cleared when pushed, not when popped, so a cell with several neighbours in the group
            // enters the stack once and is counted once.
            grown[start] = 0;
            stack_.clear();
            stack_.push_back({start, x, y});
            int pixels = 0;
            int minX = x, maxX = x, minY = y, maxY = y;
            while (!stack_.empty()) {
                const Cell cell = stack_.back();
                stack_.pop_back();
                // Adds 1 for a cell set before growth and 0 for one that growth added.
                pixels += mask[cell.index];
                minX = std::min(minX, cell.x);
                maxX = std::max(maxX, cell.x);
                minY = std::min(minY, cell.y);
                maxY = std::max(maxY, cell.y);
                for (const Cell& offset : offsets) {
                    const int n = cell.index + offset.index;
                    // The border cells stay 0, which stops the flood there; writing to them would
                    // let the index leave the buffer.
                    if (grown[n]) {
                        grown[n] = 0;
                        stack_.push_back({n, cell.x + offset.x, cell.y + offset.y});
                    }
                }
            }
            if (pixels >= minimumPixels) {
                // Shifts back from box to grid coordinates. A lone cell at 5, 5 with a dilation of
                // 1 counts one pixel but gives a box from 4, 4 to 6, 6, if the search box reaches
                // that far.
                result.push_back(Box{box.minX + minX, box.minY + minY, box.minX + maxX, box.minY + maxY});
            }
        }
    }
    return result;
}

}  // namespace orvane
