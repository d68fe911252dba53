#pragma once

#include <QKeyEvent>
#include <cstdint>
#include <optional>

namespace orvane {

// Letters and digits are matched by where the key sits, not by what it types, so a shortcut
// named "R" works in a Russian layout too. Positions are named by their US letter or digit.

// The US letter ('A'...'Z') or digit ('0'...'9') of an X key code, when it is one of those keys.
std::optional<char> keyAtPosition(std::uint32_t nativeScanCode);

// Whether `event` is the key at the position of `key` (a letter or digit). Where the platform
// gives no scan code (offscreen runs), the typed key decides.
bool keyMatches(const QKeyEvent& event, char key);

}  // namespace orvane
