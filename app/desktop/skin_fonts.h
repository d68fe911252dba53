#pragma once

#include <QFont>
#include <filesystem>
#include <optional>

#include "app/model/window_skin.h"

namespace orvane {

// The vector faces of the era drawings: the Selawik family when its font files ship beside
// the program (registered for this process only), else the system sans.
struct SkinFonts {
    // The Selawik face for the weight: bold and above, semibold and above, else regular.
    // The system font of that size and weight when the family is missing.
    static QFont selawik(double size, QFont::Weight weight);
    // Whether the Selawik files were found and registered; settled on first use.
    static bool available();
    // The folder the Selawik files are looked for in.
    static std::filesystem::path folder();
    // Registers every file named "*.ttf" (exactly) of a folder for this process; false when
    // the folder cannot be listed or holds none.
    static bool registerFolder(const std::filesystem::path& folder);
    // The system sans at a size in points and a weight.
    static QFont system(double size, QFont::Weight weight);
    // The font a title is drawn in; none for a pixel font, which the caller draws itself.
    static std::optional<QFont> titleFont(const WindowSkin::Title::Font& font);
    // Whether a family with that style is installed or registered, without Qt's substitution.
    static bool hasFace(const QString& family, const QString& style);
};

}  // namespace orvane
