/*
 * Decides when a new set of patches is due, draws it from the generator and keeps the patches
 * attached to their tracks until the next one. A plan picks a track by weight for each patch,
 * places the patch relative to that track, then draws its look and text. The relative place and
 * the track's key are stored, so later updates can recompute the picture rectangle without drawing
 * again. The number and order of draws are part of the result: adding, removing or moving one
 * changes everything planned after it.
 */
#include "core/window/cctv_planner.h"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.h"

namespace orvane::CCTV {

namespace {

// The relative chance that a patch lands on a track of this kind. Every weight is positive, so the
// total over a non-empty list is too.
double weight(Kind kind) {
    switch (kind) {
        case Kind::subject:
        case Kind::object:
        case Kind::head:
        case Kind::torso:
            return 1.0;
        case Kind::face:
        case Kind::arm:
        case Kind::leg:
        case Kind::hand:
            return 0.8;
        case Kind::mouth:
        case Kind::foot:
            return 0.5;
        case Kind::eye:
        case Kind::ear:
            return 0.3;
        case Kind::nose:
            return 0.2;
    }
    return 1.0;
}

// Scales and shifts from anchor units to picture units: a relative x of 0.25 and width of 0.5 on
// an anchor at 0.4 with width 0.2 give x 0.45 and width 0.1.
Rect placed(const Rect& relative, const Rect& anchor) {
    return Rect(anchor.minX() + relative.minX() * anchor.width(),
                anchor.minY() + relative.minY() * anchor.height(), relative.width() * anchor.width(),
                relative.height() * anchor.height());
}

// Uppercase hexadecimal of a draw modulo 16^digits, padded to `digits`.
std::string hex(SplitMix64& random, int digits) {
    static constexpr char symbols[] = "0123456789ABCDEF";
    // The shift needs digits below 16; the callers pass 2 or 4.
    std::uint64_t v = random.next() % (std::uint64_t{1} << (4 * digits));
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = symbols[v & 15];
        v >>= 4;
    }
    return s;
}

std::string errorLine(SplitMix64& random) {
    static constexpr char letters[] = {'A', 'B', 'C', 'F'};
    // The letter is drawn for every line, though only two templates show it.
    const char letter = letters[random.next() % 4];
    switch (random.next() % 17) {
        case 0:
            return "MEM_ERR: 0x" + hex(random, 4);
        case 1:
            return "CRC_FAIL:0x" + hex(random, 4) + "_" + letter;
        case 2:
            return "PTR_CORRUPT";
        case 3: {
            std::string bits;
            for (int i = 0; i < 8; ++i) bits += (random.next() & 1) ? '1' : '0';
            return bits;
        }
        case 4:
            return std::string("DATA_SEG_") + letter;
        case 5:
            return "RETRY_CNT: " + std::to_string(1 + random.next() % 5);
        case 6:
            return "FRAME_DAT_LOST";
        case 7:
            return "0xDEADBEEF ERR:DATA_LOST";
        case 8:
            return "PAGE_FLT_ADDR: 0x0000" + hex(random, 4);
        case 9:
            return "CHECKSUM_FAIL";
        case 10:
            return "0x" + hex(random, 4) + " DEALLOC ERR";
        case 11:
            return "TRACK_LOSS";
        case 12:
            return "PXL_DATA_FAIL";
        case 13:
            return "SYS_STATE: RED";
        case 14:
            return "MALLOC " + std::to_string(8 + random.next() % 56) + "KB REQ";
        case 15: {
            // The two draws stand in separate statements because the operands of + have no fixed
            // order of evaluation.
            std::string line = "CORR_SECT: " + hex(random, 2);
            return line + "_" + hex(random, 2);
        }
        default:
            return "MEM_CORRUPT_SEG_" + std::to_string(1 + random.next() % 9);
    }
}

}  // namespace

std::vector<std::string> Planner::errorLines(SplitMix64& random) {
    const std::size_t count = 2 + random.next() % 4;
    // One line is drawn and copied count times, so this path uses the generator for a single line
    // only.
    if (random.uniform() < 0.4) return std::vector<std::string>(count, errorLine(random));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) lines.push_back(errorLine(random));
    return lines;
}

bool Planner::update(double time, std::span<const Track> tracks, const Settings& settings) {
    // The first call plans at once, since nextChange_ starts at minus infinity.
    const bool plans = time >= nextChange_;
    if (plans) {
        // The wait varies around the mean: with hold at 0.45, a draw of 0 gives 0.27 s and a draw
        // of 0.5 gives 0.45 s.
        nextChange_ = time + settings.hold * (0.6 + 0.8 * random_.uniform());
        if (random_.uniform() < settings.empty) {
            patches_.clear();
        } else {
            patches_ = plan(tracks, settings);
        }
    } else if (!settings.follow) {
        return false;
    }
    // A patch whose track is gone keeps its last place.
    for (Patch& patch : patches_) {
        for (const Track& track : tracks) {
            if (track.key() == patch.anchor) {
                patch.rect = placed(patch.relative, track.rect);
                break;
            }
        }
    }
    return plans;
}

std::vector<Patch> Planner::plan(std::span<const Track> tracks, const Settings& settings) {
    std::vector<Patch> patches;
    // Without tracks no draw is taken here, so the generator stays where it was.
    if (tracks.empty()) return patches;

    // The NaN test comes first because clamp would let NaN through. The count then runs from 1
    // patch at amount 0 to 8 at amount 1.
    const double a = std::isnan(settings.amount) ? 0.0 : std::clamp(settings.amount, 0.0, 1.0);
    const int count = saturatingRound<int>(7 * a + 1);
    double total = 0;
    for (const Track& track : tracks) total += weight(track.kind);

    for (int n = 0; n < count; ++n) {
        // The draw is taken even when there is no choice to make.
        const double u = random_.uniform();
        // The last track is the fallback when rounding leaves r at or above every weight it meets.
        const Track* chosen = &tracks.back();
        if (tracks.size() == 1) {
            chosen = &tracks.front();
        } else {
            // Walks the weights until r falls inside one. With weights 1.0, 0.8 and 0.2 and u =
            // 0.7, r starts at 1.4, drops to 0.4 after the first track and selects the second.
            double r = u * total;
            for (const Track& track : tracks) {
                const double w = weight(track.kind);
                if (w > r) {
                    chosen = &track;
                    break;
                }
                r -= w;
            }
        }

        Patch patch;
        const double u1 = random_.uniform(), u2 = random_.uniform(), u3 = random_.uniform();
        if (chosen->rect.width() * chosen->rect.height() < 0.015) {
            // A small thing: a patch about its size, roughly centred on it.
            const double s = 0.9 + 0.6 * u1, o = 0.5 - s / 2;
            patch.relative = Rect(o + 0.3 * (u2 - 0.5), o + 0.3 * (u3 - 0.5), s, s);
        } else {
            const double u4 = random_.uniform();
            // Offsets are scaled by the room left, 1 - w and 1 - h, which keeps the patch inside
            // the track.
            const double w = 0.35 + 0.45 * u1, h = 0.3 + 0.45 * u2;
            patch.relative = Rect(u3 * (1 - w), u4 * (1 - h), w, h);
        }
        if (random_.uniform() < settings.silhouettes) {
            patch.silhouette = random_.uniform() < 0.75 ? Silhouette::dark : Silhouette::light;
        }
        patch.seed = static_cast<std::uint32_t>(random_.next());
        patch.density = 0.3 + 0.3 * a + 0.2 * random_.uniform();
        patch.secondary = random_.uniform() < settings.secondary;
        // With text off the chance is not drawn at all, so switching the setting also changes the
        // patches planned afterwards.
        if (settings.text && random_.uniform() < 0.8) patch.lines = errorLines(random_);
        const double textX = 0.08 + 0.5 * random_.uniform();
        const double textY = 0.12 + 0.6 * random_.uniform();
        patch.textAt = Point{textX, textY};
        if (patch.silhouette == Silhouette::none) patch.covers = random_.uniform() < settings.covering;
        patch.anchor = chosen->key();
        patch.rect = placed(patch.relative, chosen->rect);
        patches.push_back(std::move(patch));
    }
    return patches;
}

}  // namespace orvane::CCTV
