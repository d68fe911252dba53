/*
 * Turns the collected figures into text: the once-a-second status line, its companion rate line,
 * and the Russian notices shown when windows are limited. Formatted pieces go through one
 * printf-style helper that sizes its own buffer. Pieces meant to be appended, such as the sound
 * and screen figures, carry their own leading space, so an empty one leaves no gap.
 */
#include "app/shell/status_line.h"

#include <cstdio>

namespace orvane {

namespace {

template <class... A>
std::string format(const char* pattern, A... args) {
    // The first pass writes nothing and gives the length; zero and a failure both yield an empty
    // string. The arguments pass through C varargs, so strings must come as c_str() and 64-bit
    // counts as long long to fit %s and %lld.
    const int n = std::snprintf(nullptr, 0, pattern, args...);
    if (n <= 0) return {};
    // One byte more than the text for the terminator, which resize drops again: for `42` n is 2
    // and the buffer 3.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

std::string StatusLine::text() const {
    const Gauges& g = gauges;
    // effects=-1 when there is no effect engine.
    std::string line = format(
        "mode=%s windows=%lld display=%.1ffps update=%.2fms(max %.2f) hitches=%lld camera=%.1ffps "
        "regions/s=%.0f detect=%.2fms faces=%lld face=%.2fms freeze=%.1fms/s effects=%.2fms latency=%.1fms "
        "dropped=%lld width=%.3f width90=%.3f births=%.0f/s faceBirths=%.0f/s parts=%s life=%.2f "
        "coverage=%.2f echoMB=%.0f gpuMB=%.0f",
        mode.c_str(), static_cast<long long>(g.windows), g.displayFps, g.averageWorkMs, g.maxWorkMs,
        static_cast<long long>(g.hitches), g.cameraFps, g.regionsPerSecond, g.detectMs,
        static_cast<long long>(g.faces), g.faceMs, g.freezeMs, g.effectMs.value_or(-1.0), g.latencyMs,
        static_cast<long long>(g.dropped), width, width90, birthsPerSecond, faceBirthsPerSecond, parts.c_str(),
        life, coverage, echoMB, gpuMB);
    line += sound;
    if (screenFps) line += format(" screen=%.1ffps layers=%d", *screenFps, layers ? 1 : 0);
    return line;
}

// On a line of its own: readers of the status line rely on it ending with the screen figures.
std::string StatusLine::effectRateText() const {
    return effectsPerSecond ? format("effectRate=%.1f/s", *effectsPerSecond) : std::string();
}

// Walks the fixed part list, not the map, so the output order does not depend on the map's key
// order. Kinds without an entry are skipped; an entry of 0 would still print as `:0`.
std::string StatusLine::partsText(const std::map<WindowLifecycle::Kind, int>& births) {
    std::string out;
    for (const auto kind : WindowLifecycle::parts) {
        const auto it = births.find(kind);
        if (it == births.end()) continue;
        if (!out.empty()) out += ",";
        out += std::string(toString(kind)) + ":" + std::to_string(it->second);
    }
    return out.empty() ? "-" : out;
}

std::string StatusLine::soundText(double level, bool open, std::int64_t hits, double floor) {
    return format(" sound=%.2f open=%d hits=%lld floor=%.0fdB", level, open ? 1 : 0,
                  static_cast<long long>(hits), floor);
}

// The original texts call the computer by its maker's name; here it is "компьютер".
std::string LoadNotice::slow(double fps, double latencyMs, std::int64_t cap) {
    return format(
        "Компьютер не успевал (%.0f fps, задержка %.0f мс): окон не больше %lld, пока не станет легче. "
        "Настройка «Максимум окон» не изменена.",
        fps, latencyMs, static_cast<long long>(cap));
}

std::string LoadNotice::hot(std::int64_t cap) {
    return "Компьютер перегревается: окон не больше " + std::to_string(cap) +
           ", пока не остынет. Настройка «Максимум окон» не изменена.";
}

std::string LoadNotice::lifted() { return "Нагрузка спала: ограничение окон снято."; }

std::string LoadNotice::eased(std::int64_t cap) {
    return "Нагрузка спала: окон не больше " + std::to_string(cap) + ".";
}

std::string LoadNotice::stress(double fps, std::int64_t from, std::int64_t to) {
    return format("Компьютер не успевал (%.0f fps): окон %lld → %lld", fps, static_cast<long long>(from),
                  static_cast<long long>(to));
}

}  // namespace orvane
