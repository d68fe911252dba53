/*
 * Converts a picture to 10-bit Y, Cb, Cr and alpha planes with table lookups and integer sums in
 * place of floating-point work per pixel. The tables are built once, on the first call. Each pixel
 * is first brought back to straight colour when it is partly transparent, then each output is the
 * sum of three table entries, shifted down and clamped. Runs of fully clear pixels skip the
 * arithmetic and are filled directly.
 */
#include "app/recording/alpha_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

constexpr int kShift = 16;

struct Tables {
    // Straight colour of a premultiplied channel: channel * scale[alpha] >> kShift, rounded.
    std::array<std::uint32_t, 256> scale{};
    // Each output's share of each straight channel, in 10-bit codes << kShift; the offsets
    // (64 for luma, 512 for chroma) and the rounding sit in the blue tables.
    std::array<std::int32_t, 256> yr{}, yg{}, yb{}, ur{}, ug{}, ub{}, vr{}, vg{}, vb{};
    // 8-bit alpha widened to 10 bits.
    std::array<std::uint16_t, 256> alpha{};
};

const Tables& tables() {
    static const Tables t = [] {
        Tables t;
        // Starts at 1 because alpha 0 has no straight colour and would divide by zero; `scale[0]`
        // stays 0.
        for (int a = 1; a < 256; ++a)
            t.scale[a] = static_cast<std::uint32_t>(std::lround(255.0 * (1 << kShift) / a));
        constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
        // Limited range in 10 bits: luma spans 64 to 940, which is 876 steps, and chroma 64 to
        // 960, which is 896.
        constexpr double ys = 876.0 / 255, cs = 896.0 / 255;
        const double one = 1 << kShift;
        auto fixed = [&](double v) { return static_cast<std::int32_t>(std::lround(v * one)); };
        for (int c = 0; c < 256; ++c) {
            t.yr[c] = fixed(ys * kr * c);
            t.yg[c] = fixed(ys * kg * c);
            // The offset and the half for rounding go into just one of the three tables of a sum,
            // so they count once. White gives 876 + 64.5, which shifts down to 940.
            t.yb[c] = fixed(ys * kb * c + 64 + 0.5);
            t.ur[c] = fixed(-cs * kr / (2 * (1 - kb)) * c);
            t.ug[c] = fixed(-cs * kg / (2 * (1 - kb)) * c);
            t.ub[c] = fixed(cs * 0.5 * c + 512 + 0.5);
            // For this output the offset and rounding sit in the red table, the one with the
            // positive share.
            t.vr[c] = fixed(cs * 0.5 * c + 512 + 0.5);
            t.vg[c] = fixed(-cs * kg / (2 * (1 - kr)) * c);
            t.vb[c] = fixed(-cs * kb / (2 * (1 - kr)) * c);
            // Repeats the top two bits at the bottom so the full range is reached: 255 becomes
            // 1023, 128 becomes 514 and 0 stays 0.
            t.alpha[c] = static_cast<std::uint16_t>((c << 2) | (c >> 6));
        }
        return t;
    }();
    return t;
}

inline std::uint16_t clamp10(std::int32_t v) {
    // The right shift rounds toward minus infinity, so a negative sum stays negative and is caught
    // by the clamp.
    v >>= kShift;
    return static_cast<std::uint16_t>(v < 0 ? 0 : v > 1023 ? 1023 : v);
}

}  // namespace

void toYuva444p10(const QImage& picture, std::uint8_t* const planes[4], const int strides[4]) {
    const Tables& t = tables();
    // The top byte of an RGB32 pixel is not alpha, so it is ignored and the clear-run shortcut is
    // not taken.
    const bool opaque = picture.format() == QImage::Format_RGB32;
    const int w = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const auto* s = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y));
        // Strides count bytes, so the row offset is added before the cast to 16-bit samples. The
        // wider type keeps the product from overflowing an int on large pictures.
        auto* py = reinterpret_cast<std::uint16_t*>(planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0]);
        auto* pu = reinterpret_cast<std::uint16_t*>(planes[1] + static_cast<std::ptrdiff_t>(y) * strides[1]);
        auto* pv = reinterpret_cast<std::uint16_t*>(planes[2] + static_cast<std::ptrdiff_t>(y) * strides[2]);
        auto* pa = reinterpret_cast<std::uint16_t*>(planes[3] + static_cast<std::ptrdiff_t>(y) * strides[3]);
        int x = 0;
        while (x < w) {
            // Clear pixels come in long runs around the windows: black, nothing showing.
            if (!opaque && s[x] == 0) {
                // Finds the end of the run within this row, then fills all four planes with what
                // the general path gives for black at alpha 0.
                int end = x + 1;
                while (end < w && s[end] == 0) ++end;
                std::fill(py + x, py + end, std::uint16_t{64});
                std::fill(pu + x, pu + end, std::uint16_t{512});
                std::fill(pv + x, pv + end, std::uint16_t{512});
                std::fill(pa + x, pa + end, std::uint16_t{0});
                x = end;
                continue;
            }
            const std::uint32_t p = s[x];
            const int a = opaque ? 255 : static_cast<int>(p >> 24);
            int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
                b = static_cast<int>(p & 0xff);
            // A pixel with alpha 0 but leftover colour bits misses the run above; clearing its
            // colour gives it the same output.
            if (a == 0) {
                r = g = b = 0;
            } else if (a != 255) {
                const std::uint32_t k = t.scale[a];
                const auto straight = [k](int c) {
                    // Adds a half before the shift, to round. At alpha 128 the scale is 130560, so
                    // channel 64 becomes 128. The largest case, channel 255 at alpha 1, still fits
                    // in 32 unsigned bits.
                    const std::uint32_t v =
                        (static_cast<std::uint32_t>(c) * k + (1u << (kShift - 1))) >> kShift;
                    // A channel larger than its alpha would pass 255 and index beyond the tables,
                    // so it is capped.
                    return static_cast<int>(v > 255 ? 255 : v);
                };
                b = straight(b);
                g = straight(g);
                r = straight(r);
            }
            py[x] = clamp10(t.yr[r] + t.yg[g] + t.yb[b]);
            pu[x] = clamp10(t.ur[r] + t.ug[g] + t.ub[b]);
            pv[x] = clamp10(t.vr[r] + t.vg[g] + t.vb[b]);
            pa[x] = t.alpha[a];
            ++x;
        }
    }
}

}  // namespace orvane
