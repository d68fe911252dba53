/*
 * Builds the constant descriptions of the three era skins and looks them up by word. Each maker
 * starts from the defaults of `WindowSkin` and overrides what its era needs; each accessor runs
 * its maker once, on first use, and then returns the same object. `named` hands out copies, so a
 * caller may alter its result without touching the shared skins.
 */
#include "app/model/window_skin.h"

namespace orvane {

namespace {

// Splits 0xRRGGBB into its bytes: 0x5B72C8 gives red 91, green 114, blue 200. Opacity comes
// separately, from 0 to 1, and bits above the low 24 are ignored.
QColor hex(std::uint32_t rgb, double alpha = 1) {
    QColor c = QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

WindowSkin makeNinetyEight() {
    WindowSkin s;
    s.name = WindowSkin::Name::ninetyEight;
    s.style = WindowSkin::Style::classic;
    s.pixelated = true;
    // With the title bar and gap below, the picture's top inset is 4 + 18 + 1 = 23 points.
    s.border = 4;
    s.titleBarHeight = 18;
    s.barGap = 1;
    s.cornerRadius = 0;
    s.bevels = {{hex(0xDFDFDF), hex(0x0A0A0A)}, {hex(0xFFFFFF), hex(0x808080)}};
    s.face = hex(0xC0C0C0);
    // No `barStops` are set for this skin, so the two colours come without positions.
    s.barColors = {hex(0x808080), hex(0xB5B5B5)};
    WindowSkin::Buttons& b = s.buttons;
    b.size = {16, 14};
    b.gap = 2;
    b.inset = {2, 2};
    b.bevels = {{hex(0xFFFFFF), hex(0x0A0A0A)}, {hex(0xDFDFDF), hex(0x808080)}};
    b.fill = {hex(0xC0C0C0)};
    b.closeFill = {hex(0xC0C0C0)};
    b.radius = 0;
    b.glyph = hex(0x000000);
    s.title.font = WindowSkin::Title::Pixel{PixelFontName::classic, true};
    s.title.color = hex(0xC0C0C0);
    s.title.shadowBlur = 0;
    s.title.x = 7;
    s.shadow = false;
    return s;
}

WindowSkin makeTwoThousandOne() {
    WindowSkin s;
    s.name = WindowSkin::Name::twoThousandOne;
    s.style = WindowSkin::Style::luna;
    s.border = 4;
    s.titleBarHeight = 28;
    s.barGap = 0;
    s.cornerRadius = 8;
    s.bevels = {
        {hex(0x5B72C8), hex(0x3A4C9A)}, {hex(0xDDE6FC), hex(0x566CBC)}, {hex(0xB0C2F2), hex(0x6B83CF)}};
    s.face = hex(0x8BA2E3);
    // Colours and stops pair up by index, eight of each, so add or remove them together. The bar
    // holds one colour from 0.88 to 0.93, lightens at 0.95 and drops to the dark edge colour at
    // 0.96, which then runs to the end.
    s.barColors = {hex(0xE4ECFD), hex(0xA9BDF1), hex(0x96ACEA), hex(0xA9BDF2),
                   hex(0xA9BDF2), hex(0xBACBF5), hex(0x6F87D2), hex(0x6F87D2)};
    s.barStops = std::vector<double>{0, 0.08, 0.40, 0.88, 0.93, 0.95, 0.96, 1.0};
    WindowSkin::Buttons& b = s.buttons;
    b.size = {21, 21};
    b.gap = 2;
    b.inset = {2, 3};
    b.fill = {hex(0xB6C6F1), hex(0x8EA6E6)};
    b.closeFill = {hex(0xE8A596), hex(0xD47C68)};
    b.outline = hex(0xFFFFFF, 0.75);
    b.radius = 3;
    b.glyph = hex(0xFFFFFF);
    s.title.font = WindowSkin::Title::Trebuchet{13};
    s.title.color = hex(0xEEF3FD);
    s.title.shadow = hex(0x2A3A9C, 0.5);
    s.title.shadowBlur = 0;
    s.title.x = 7;
    s.shadow = false;
    return s;
}

WindowSkin makeGlass() {
    WindowSkin s;
    s.name = WindowSkin::Name::glass;
    s.style = WindowSkin::Style::glass;
    s.border = 7;
    s.titleBarHeight = 23;
    s.barGap = 1;
    s.cornerRadius = 6;
    s.bevels = {{hex(0x000000, 0.5), hex(0x000000, 0.5)}};
    s.face = hex(0x9FB8D6, 0.28);
    s.barColors = {hex(0xD3E2F1, 0.55), hex(0xA8BFD6, 0.42), hex(0x9DB4CC, 0.40)};
    s.barStops = std::vector<double>{0, 0.45, 1.0};
    s.highlight = hex(0xFFFFFF, 0.55);
    WindowSkin::Buttons& b = s.buttons;
    b.size = {43, 18};
    b.gap = 0;
    // The negative y lifts the button strip one point into the top border.
    b.inset = {0, -1};
    b.fill = {hex(0xFFFFFF, 0.30), hex(0xFFFFFF, 0.14), hex(0xFFFFFF, 0.08)};
    // Copies the fill as it stands now, so this line has to follow the one that sets `fill`.
    b.closeFill = b.fill;
    b.outline = hex(0x000000, 0.35);
    b.radius = 4;
    b.glyph = hex(0xFFFFFF, 0.9);
    // These replace `size.width` in `buttonWidths`: 25 for minimise and maximise, 43 for close.
    // With no gap the strip is 93 points wide.
    b.widths = std::vector<double>{25, 25, 43};
    b.joined = true;
    s.title.font = WindowSkin::Title::Selawik{12, QFont::Normal};
    s.title.color = hex(0x000000, 0.8);
    s.title.shadow = hex(0xFFFFFF);
    s.title.shadowBlur = 8;
    s.title.x = 10;
    s.shadow = true;
    return s;
}

}  // namespace

const WindowSkin& WindowSkin::ninetyEight() {
    // A local static is built on the first call, and the language makes that safe across threads.
    // The reference stays valid until the program's statics are destroyed.
    static const WindowSkin s = makeNinetyEight();
    return s;
}

const WindowSkin& WindowSkin::twoThousandOne() {
    static const WindowSkin s = makeTwoThousandOne();
    return s;
}

const WindowSkin& WindowSkin::glass() {
    static const WindowSkin s = makeGlass();
    return s;
}

std::optional<WindowSkin> WindowSkin::named(std::string_view word) {
    const auto name = parseChoice<Name>(word);
    if (!name) return std::nullopt;
    switch (*name) {
        case Name::ninetyEight:
            return ninetyEight();
        case Name::twoThousandOne:
            return twoThousandOne();
        case Name::glass:
            return glass();
        // `mac` is a known word without an era skin, so it ends in the same empty result as an
        // unknown word.
        case Name::mac:
            break;
    }
    return std::nullopt;
}

}  // namespace orvane
