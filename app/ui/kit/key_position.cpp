/*
 * Finds the US character at an X key code from runs of consecutive codes, and compares key events
 * with it.
 */
#include "app/ui/kit/key_position.h"

#include <cctype>
#include <string_view>

namespace orvane {

namespace {

// X key codes are the kernel's input codes plus 8; rows of the PC keyboard.
struct Row {
    std::uint32_t first;
    std::string_view keys;
};
constexpr Row kRows[] = {
    {10, "1234567890"},
    {24, "QWERTYUIOP"},
    {38, "ASDFGHJKL"},
    {52, "ZXCVBNM"},
};

}  // namespace

std::optional<char> keyAtPosition(std::uint32_t code) {
    for (const Row& row : kRows) {
        // Code 26 lies in the row starting at 24, and index 2 there is 'E'.
        if (code >= row.first && code < row.first + row.keys.size()) return row.keys[code - row.first];
    }
    return std::nullopt;
}

bool keyMatches(const QKeyEvent& event, char key) {
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    // A code outside the rows gives an empty optional, which matches no character; the typed key
    // is not tried.
    if (event.nativeScanCode() != 0) return keyAtPosition(event.nativeScanCode()) == wanted;
    const int qtKey = event.key();
    return (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
               ? qtKey == wanted
               : false;
}

}  // namespace orvane
