/*
 * Resolves which screen to use by trying sources in a fixed order, and moves windows onto the
 * result. Both current() and controls() let the explicit choice win. After it, current() tries the
 * remembered screen, the main screen and the first listed one, while controls() tries the bar's
 * screen and the pointer's before falling back to current(). The choice, the bar and the first
 * launch's screen share one State, so a setter affects later lookups. settleFirstLaunch() has to
 * run before keepFirstLaunch(), which stores what it settled.
 */
#include "app/model/app_screen.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <utility>

#include "app/model/model_config.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

namespace {

struct State {
    bool choiceRead = false;
    std::optional<std::string> choice;
    std::shared_ptr<ScreenWindow> bar;
    // The first launch's screen until it is stored.
    std::optional<ScreenInfo> settled;
};

State& state() {
    static State s;
    return s;
}

// Reads the configuration at most once until reset(). The separate flag is needed because "read,
// but none given" is a valid result; setChoice() and remember() raise it too, so the configuration
// cannot overwrite what they put there.
const std::optional<std::string>& choice() {
    State& s = state();
    if (!s.choiceRead) {
        s.choiceRead = true;
        s.choice = ModelConfig::current().screen;
    }
    return s.choice;
}

// A decimal integer with an optional sign and digits only; none for anything else, overflow
// included.
std::optional<long long> parsePosition(std::string_view text) {
    std::string_view digits = text;
    // The sign comes off first because from_chars rejects a leading '+'. The digit check then
    // refuses a second sign: "+2" gives 2, "+-2" gives none.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return text.front() == '-' ? -value : value;
}

}  // namespace

std::optional<ScreenInfo> AppScreen::pick(const std::vector<ScreenInfo>& screens, std::string_view choice) {
    if (choice.empty()) return std::nullopt;
    // A number outside the list is not an error but falls through to the name search: with two
    // screens, "27" can still match a name containing 27. Testing for at least 1 first keeps the
    // unsigned cast and the index valid.
    if (auto n = parsePosition(choice); n && *n >= 1 && std::size_t(*n) <= screens.size())
        return screens[*n - 1];
    const QString wanted = QString::fromUtf8(choice.data(), qsizetype(choice.size()));
    for (const ScreenInfo& screen : screens)
        if (QString::fromStdString(screen.name).contains(wanted, Qt::CaseInsensitive)) return screen;
    // The window system's output names ("DP-1") still choose a screen.
    for (const ScreenInfo& screen : screens)
        if (QString::fromStdString(screen.output).compare(wanted, Qt::CaseInsensitive) == 0) return screen;
    return std::nullopt;
}

std::optional<ScreenInfo> AppScreen::commandLine() {
    const auto& c = choice();
    if (!c || c->empty()) return std::nullopt;
    return pick(Screens::shared().list(), *c);
}

std::optional<ScreenInfo> AppScreen::remembered() {
    const auto stored = UserDefaults::standard()->getString(kStageDisplayKey);
    // The settled screen counts only while nothing is stored. A stored identity that matches no
    // listed screen yields none, and current() moves on to the main screen.
    if (!stored) return state().settled;
    for (const ScreenInfo& screen : Screens::shared().list())
        if (id(screen) == *stored) return screen;
    return std::nullopt;
}

std::optional<ScreenInfo> AppScreen::current() {
    if (auto s = commandLine()) return s;
    if (auto s = remembered()) return s;
    if (auto s = Screens::shared().mainScreen()) return s;
    auto screens = Screens::shared().list();
    if (!screens.empty()) return screens.front();
    return std::nullopt;
}

std::optional<ScreenInfo> AppScreen::barScreen(const std::vector<ScreenInfo>& screens) {
    const auto& bar = state().bar;
    // A hidden bar does not hold the controls to its screen; controls() then asks for the
    // pointer's.
    if (!bar || !bar->isVisible()) return std::nullopt;
    const auto output = bar->screenOutput();
    if (!output) return std::nullopt;
    for (const ScreenInfo& screen : screens)
        if (screen.output == *output) return screen;
    return std::nullopt;
}

std::optional<ScreenInfo> AppScreen::controls() {
    if (auto s = commandLine()) return s;
    if (auto s = barScreen(Screens::shared().list())) return s;
    if (auto s = underPointer()) return s;
    return current();
}

bool AppScreen::pointerIn(Point p, const Rect& frame) {
    if (frame.isNull()) return false;
    // For a frame spanning y 0 to 1080, y = 1080 is inside and y = 0 is not; for x the left edge
    // is in and the right one out.
    return p.x >= frame.minX() && p.x < frame.maxX() && p.y > frame.minY() && p.y <= frame.maxY();
}

std::optional<ScreenInfo> AppScreen::underPointer() {
    const auto p = Screens::shared().pointer();
    if (!p) return std::nullopt;
    for (const ScreenInfo& screen : Screens::shared().list())
        if (pointerIn(*p, screen.frame)) return screen;
    return std::nullopt;
}

void AppScreen::remember(const ScreenInfo& screen) {
    State& s = state();
    // Drops the explicit choice, which would otherwise outrank the stored screen in current().
    // This happens even for a screen without an identity, for which nothing is stored.
    s.choiceRead = true;
    s.choice.reset();
    const auto identity = id(screen);
    if (!identity) return;
    auto defaults = UserDefaults::standard();
    defaults->set(kStageDisplayKey, DefaultsValue(*identity));
    defaults->set(kStageDisplayNameKey, DefaultsValue(screen.name));
}

std::optional<Rect> AppScreen::placement(const Rect& window, const ScreenInfo& target,
                                         const std::optional<Rect>& source) {
    const Rect w = window.standardized();
    if (target.frame.contains(w.center())) return std::nullopt;
    const Rect v =
        target.visibleFrame.isNull() ? target.frame.standardized() : target.visibleFrame.standardized();
    // The size shrinks to the target's visible area when needed but never grows.
    const double width = std::min(v.width(), w.width());
    const double height = std::min(v.height(), w.height());
    // Centred unless the source below gives a relative place.
    Point origin{v.midX() - width / 2, v.midY() - height / 2};
    // The source must be strictly larger in both directions, which keeps the divisors below above
    // zero.
    if (source && !source->isNull() && source->width() > w.width() && source->height() > w.height()) {
        const Rect s = source->standardized();
        // The ratio is the share of free travel used. A 400-wide window at x = 600 in a source
        // from 0 to 1400 gives 600 / 1000 = 0.6; on a target from 1400 to 2300 it lands at 1400 +
        // 0.6 * 500 = 1700. Clamping keeps a window that hung over an edge inside the target.
        const double rx = std::clamp((w.minX() - s.minX()) / (s.width() - w.width()), 0.0, 1.0);
        const double ry = std::clamp((w.minY() - s.minY()) / (s.height() - w.height()), 0.0, 1.0);
        origin = {v.minX() + rx * (v.width() - width), v.minY() + ry * (v.height() - height)};
    }
    return Rect(origin, Size{width, height});
}

void AppScreen::bringOver(ScreenWindow& window) {
    const auto target = controls();
    if (!target) return;
    const Rect frame = window.frame();
    const Point centre = frame.center();
    const auto screens = Screens::shared().list();
    std::optional<Rect> source;
    for (const ScreenInfo& screen : screens) {
        if (screen.frame.contains(centre)) {
            source = screen.visibleFrame;
            break;
        }
    }
    // The centre can lie outside every screen's frame, so the output reported by the window
    // decides instead.
    if (!source) {
        if (const auto output = window.screenOutput()) {
            for (const ScreenInfo& screen : screens) {
                if (screen.output == *output) {
                    source = screen.visibleFrame;
                    break;
                }
            }
        }
    }
    if (const auto placed = placement(frame, *target, source)) window.setFrame(*placed);
}

void AppScreen::bringOver(QWidget* window) {
    if (window == nullptr) return;
    auto adapter = screenWindow(window);
    bringOver(*adapter);
}

void AppScreen::settleFirstLaunch() {
    State& s = state();
    // Clears an earlier result first, so an early return leaves nothing for keepFirstLaunch() to
    // store.
    s.settled.reset();
    if (UserDefaults::standard()->get(kStageDisplayKey)) return;
    if (commandLine()) return;
    s.settled = underPointer();
    if (!s.settled) s.settled = Screens::shared().mainScreen();
}

void AppScreen::keepFirstLaunch() {
    State& s = state();
    if (!s.settled) return;
    // Taking the value out makes a second call do nothing. The key is checked again below because
    // a screen may have been stored since settling, and that one must stay.
    const ScreenInfo screen = *std::exchange(s.settled, std::nullopt);
    if (!UserDefaults::standard()->get(kStageDisplayKey)) remember(screen);
}

void AppScreen::setChoice(std::string choice) {
    State& s = state();
    // Marks the choice as read so the configuration is not consulted later. An empty string
    // therefore means no choice at all.
    s.choiceRead = true;
    s.choice = std::move(choice);
}

void AppScreen::setBar(std::shared_ptr<ScreenWindow> bar) { state().bar = std::move(bar); }

void AppScreen::setBar(QWidget* bar) { state().bar = bar ? screenWindow(bar) : nullptr; }

// Also drops the settled first-launch screen.
void AppScreen::reset() { state() = State{}; }

}  // namespace orvane
