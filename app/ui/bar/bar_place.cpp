/*
 * Turns screen frames, a remembered place and the bar's measured widths into panel origins, frames
 * and small decisions, without touching a window. Stored text enters through the JSON and
 * rectangle readers, which answer none for input they cannot use. barPlacement takes the first
 * source that works; the remembered and legacy routes pass through barClamped, the home route does
 * not. barFit sizes the panel around the bar, and the lastBar it returns is an input of the next
 * fit. Nothing is kept between calls, so the caller holds all lasting state.
 */
#include "app/ui/bar/bar_place.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace orvane {

using namespace BarGeometry;

namespace {

// Integers count as numbers and become doubles. An absent key, or a number written as a string,
// gives none.
std::optional<double> finiteNumber(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

void skipSpaces(std::string_view& s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
}

bool take(std::string_view& s, char c) {
    skipSpaces(s);
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// Reads the longest number at the front and leaves the rest of the view for the next take.
// from_chars also accepts "inf" and "nan", which is why the finite check follows it.
std::optional<double> takeNumber(std::string_view& s) {
    skipSpaces(s);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return v;
}

// The origin functions below subtract the panel width, so a NaN or infinite width counts as 0
// instead of spreading into the result.
double panelWidthOr(double panelWidth) { return std::isfinite(panelWidth) ? panelWidth : 0; }

}  // namespace

std::optional<BarPlace> BarPlace::decode(std::string_view json) {
    // With exceptions turned off, malformed text comes back as a discarded value, tested on the
    // next line.
    const auto j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto display = j.find("display");
    if (display == j.end() || !display->is_string()) return std::nullopt;
    const auto dx = finiteNumber(j, "dx");
    const auto dy = finiteNumber(j, "dy");
    if (!dx || !dy) return std::nullopt;
    return BarPlace{display->get<std::string>(), *dx, *dy};
}

std::optional<std::string> BarPlace::encode() const {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    nlohmann::json j = {{"display", display}, {"dx", dx}, {"dy", dy}};
    // The replace handler swaps invalid UTF-8 in the display name for a replacement character,
    // where the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

BarPlace BarPlace::of(const Rect& panel, const Rect& visible, std::string display) {
    // The inverse of barOrigin before clamping: a panel at y 40 over a frame starting at 0 gives
    // dy 40 + 32 = 72, and 0 + 72 - 32 leads back to 40.
    return BarPlace{std::move(display), panel.midX() - visible.midX(),
                    panel.minY() + kBottomLine - visible.minY()};
}

std::optional<Rect> parseBarRect(std::string_view text) {
    std::string_view s = text;
    double v[4];
    if (!take(s, '{') || !take(s, '{')) return std::nullopt;
    // Numbers 0 and 2 are followed by a comma, 1 and 3 by a closing brace. Between the pairs come
    // a comma, taken at i = 1, and an opening brace, taken at i = 2.
    for (int i = 0; i < 4; ++i) {
        if (i == 2 && (!take(s, '{'))) return std::nullopt;
        const auto n = takeNumber(s);
        if (!n) return std::nullopt;
        v[i] = *n;
        const char after = (i == 0 || i == 2) ? ',' : '}';
        if (!take(s, after)) return std::nullopt;
        if (i == 1 && !take(s, ',')) return std::nullopt;
    }
    if (!take(s, '}')) return std::nullopt;
    skipSpaces(s);
    if (!s.empty()) return std::nullopt;
    return Rect(v[0], v[1], v[2], v[3]);
}

std::string barRectText(const Rect& r) {
    char buffer[160];
    // %g keeps six significant digits, so 1234.5678 is written as 1234.57.
    std::snprintf(buffer, sizeof buffer, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width,
                  r.size.height);
    return buffer;
}

Point barClamped(Point origin, const Rect& visible, double panelWidth, double lastBarWidth) {
    const double p = panelWidthOr(panelWidth);
    // Before any fit there is no bar width, so the bar is taken to fill the panel between its side
    // margins, which makes the margin 24.
    const double bar = lastBarWidth > 0 ? lastBarWidth : p - kSideMargins;
    // The panel may overhang the frame by this margin, because the limits apply to the bar. With p
    // 648, bar 600 and a frame from 0 to 1440, x runs from -24 to 816, where the bar's right edge
    // is 816 + 648 - 24 = 1440.
    const double margin = (p - bar) / 2;
    const Rect v = visible.standardized();
    // min(max(...)) rather than clamp: when the frame is too small the upper bound wins.
    const double x = std::min(std::max(origin.x, v.minX() - margin), v.maxX() - p + margin);
    const double y =
        std::min(std::max(origin.y, v.minY() - kBottomLine), v.maxY() - (kPanelHeight - kTopLine));
    return {x, y};
}

Point barHome(const Rect& visible, double panelWidth) {
    const Rect v = visible.standardized();
    return {v.midX() - panelWidthOr(panelWidth) / 2, v.minY() + kHomeHeight - kBottomLine};
}

Point barOrigin(const BarPlace& place, const Rect& visible, double panelWidth, double lastBarWidth) {
    const Rect v = visible.standardized();
    return barClamped({v.midX() + place.dx - panelWidthOr(panelWidth) / 2, v.minY() + place.dy - kBottomLine},
                      visible, panelWidth, lastBarWidth);
}

Point barLegacyOrigin(const Rect& legacy, const Rect& visible, double panelWidth, double lastBarWidth) {
    const Rect r = legacy.standardized();
    return barClamped({r.midX() - panelWidthOr(panelWidth) / 2, r.minY() - kBottomLine}, visible, panelWidth,
                      lastBarWidth);
}

int barFitStep(const std::function<double(int step)>& widest, double screenWidth) {
    // Steps are measured in rising order and the first fit ends the search. On a screen 1440 wide
    // the limit is 792; the last step is returned unmeasured.
    for (int step = 0; step <= kLastTriedStep; ++step)
        if (widest(step) <= kWidthShare * screenWidth) return step;
    return kLastStep;
}

BarFit barFit(const BarFitInput& in) {
    BarFit out;
    const bool face = in.setupShown || in.erasShown;
    // The era face wins when both flags are set.
    const double h = in.erasShown ? in.eras : in.setupShown ? in.setup : in.normal;
    // Written as a negation so that NaN is caught too. The empty result tells the caller to keep
    // its last fit.
    if (!(h > 0)) return out;
    const double widest = std::max({in.normal, in.setup, in.eras});
    // Sized for the widest of the three faces, so switching between them needs no new panel width.
    // The bar part is rounded up to an even number: 601 gives 602 + 48 = 650.
    const double p = 2 * std::ceil(widest / 2) + kSideMargins;
    const Rect old = in.panel.standardized();
    if (old.width() != p || old.height() != kPanelHeight || in.force) {
        double x = 0;
        // The bar is taken as centred in the panel. Old panel at 100, 648 wide, bar 600: its left
        // edge is 124. For a bar of 640 in a panel of 688, x = 124 - 24 = 100, and the edge stays
        // at 124.
        if (face || in.lastBar.setup || in.lastBar.width <= 0 || !in.visible)
            x = old.minX() + (old.width() - p) / 2;  // the panel keeps its centre
        else
            x = old.minX() + (old.width() - in.lastBar.width) / 2 - (p - h) / 2;  // the bar its left edge
        out.frame = Rect(x, old.minY(), p, kPanelHeight);
    } else if (!face && !in.lastBar.setup && std::abs(in.lastBar.width - h) > 0.5 && in.visible) {
        // A centred bar that grows by 20 moves its left edge 10 to the left, so the panel shifts
        // 10 to the right. Differences up to half a point are ignored.
        out.shift = (h - in.lastBar.width) / 2;
    }
    // The setup flag is also set for the era face, so the next fit treats leaving either one as a
    // change of face.
    out.lastBar = LastBar{face, h};
    return out;
}

std::optional<BarPlacement> barPlacement(const BarPlacementInput& in) {
    if (in.saved) {
        for (const ScreenInfo& screen : in.screens) {
            if (screen.identity != in.saved->display) continue;
            return BarPlacement{BarPlacement::From::saved,
                                barOrigin(*in.saved, screen.visibleFrame, in.panelWidth, in.lastBarWidth),
                                screen};
        }
    }
    // A screen given on the command line rules out the legacy rectangle, but not a saved place
    // found above. Unreadable legacy text, or a rectangle touching no screen, falls through to
    // home.
    if (!in.commandLineScreen && in.legacyRect) {
        if (const auto r = parseBarRect(*in.legacyRect)) {
            for (const ScreenInfo& screen : in.screens) {
                if (!screen.visibleFrame.intersects(*r)) continue;
                return BarPlacement{BarPlacement::From::legacy,
                                    barLegacyOrigin(*r, screen.visibleFrame, in.panelWidth, in.lastBarWidth),
                                    screen};
            }
        }
    }
    if (!in.stage) return std::nullopt;
    return BarPlacement{BarPlacement::From::home, barHome(in.stage->visibleFrame, in.panelWidth), *in.stage};
}

BarRecheck barRecheck(const BarRecheckInput& in) {
    const bool onScreen = std::any_of(in.screens.begin(), in.screens.end(), [&](const ScreenInfo& s) {
        return s.visibleFrame.intersects(in.panel);
    });
    if (in.saved) {
        for (const ScreenInfo& screen : in.screens) {
            if (screen.identity != in.saved->display) continue;
            const bool onIt = in.panelScreen && screen.output == *in.panelScreen;
            // With the saved display connected, the panel is placed again if it reports another
            // screen, reports none, or lies outside all visible frames.
            return (!onIt || !onScreen) ? BarRecheck::place : BarRecheck::nothing;
        }
    }
    return onScreen ? BarRecheck::nothing : BarRecheck::home;
}

BarPlace barFollowPlace(const std::optional<BarPlace>& last, std::string display) {
    // Starts from the default offsets, dx 0 and dy 72, which are the home position when there is
    // no last place.
    BarPlace place;
    place.display = std::move(display);
    if (last) {
        place.dx = last->dx;
        place.dy = last->dy;
    }
    return place;
}

bool barRemembersMove(const BarMoveGuard& g) {
    return !g.parked && !g.placing && !g.returning && g.alpha > 0.5 && !g.setupShown && !g.erasShown &&
           g.onScreen && g.screenHasId;
}

bool barDropFollows(const BarDrop& d) {
    return d.stageFollows && !d.alone && !d.parked && !d.setupShown && !d.erasShown && d.onScreen;
}

std::optional<ScreenInfo> barScreenOf(const std::vector<ScreenInfo>& screens, const Rect& frame,
                                      const std::optional<std::string>& output) {
    if (output)
        for (const ScreenInfo& s : screens)
            if (s.output == *output) return s;
    std::optional<ScreenInfo> best;
    double most = 0;
    for (const ScreenInfo& s : screens) {
        const double area = s.frame.intersection(frame).area();
        // The strict comparison gives a tie to the earlier screen, and a frame that overlaps no
        // screen yields none.
        if (area > most) {
            most = area;
            best = s;
        }
    }
    return best;
}

}  // namespace orvane
