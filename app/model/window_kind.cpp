/*
 * Turns window kinds into words and back; parsing compares against `toString`, so the two
 * directions cannot drift apart.
 */
#include "app/model/window_kind.h"

namespace orvane {

std::string_view toString(WindowKind kind) {
    switch (kind) {
        case WindowKind::real:
            return "real";
        case WindowKind::layers:
            return "layers";
    }
    // Reached only by a value outside the enum.
    return "real";
}

std::optional<WindowKind> parseWindowKind(std::string_view s) {
    for (WindowKind k : kAllWindowKinds)
        if (toString(k) == s) return k;
    return std::nullopt;
}

}  // namespace orvane
