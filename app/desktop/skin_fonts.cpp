/*
 * Chooses the QFont for window titles, stepping down from the wanted family to one that is
 * present. titleFont tries Trebuchet MS or goes to selawik, selawik relies on available to
 * register the font files on first use, and what cannot be met ends in system. hasFace asks the
 * font database before a family is used, because QFont itself substitutes without notice.
 */
#include "app/desktop/skin_fonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <system_error>

#include "platform/log/log.h"

namespace orvane {

namespace {

QFont sized(QFont font, double size, QFont::Weight weight) {
    // QFont rejects point sizes of 0 or less, so these become 1.
    font.setPointSizeF(size > 0 ? size : 1);
    font.setWeight(weight);
    return font;
}

}  // namespace

std::filesystem::path SkinFonts::folder() {
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) return {};
    return std::filesystem::path(dir.toStdString()) / "Fonts" / "Selawik";
}

bool SkinFonts::registerFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error), end;
    // A missing or unreadable folder is reported through the error code instead of an exception.
    if (error) return false;
    bool any = false;
    for (; it != end; it.increment(error)) {
        if (error) break;
        // The extension is compared exactly: "TTF" files are not taken.
        if (it->path().extension() != ".ttf") continue;
        // Counts the file by its name alone; whether Qt could load it is not checked here, and
        // hasFace finds out later.
        any = true;
        QFontDatabase::addApplicationFont(QString::fromStdString(it->path().string()));
    }
    return any;
}

bool SkinFonts::available() {
    // A static local is set up once, so a failed search is not repeated and the message is logged
    // at most once.
    static const bool found = [] {
        const std::filesystem::path dir = folder();
        const bool ok = !dir.empty() && registerFolder(dir);
        if (!ok && Log::enabled()) Log::print("skins: Selawik is missing; titles use the system font");
        return ok;
    }();
    return found;
}

bool SkinFonts::hasFace(const QString& family, const QString& style) {
    if (!QFontDatabase::families().contains(family)) return false;
    return QFontDatabase::styles(family).contains(style);
}

QFont SkinFonts::system(double size, QFont::Weight weight) {
    return sized(QFont("DejaVu Sans"), size, weight);
}

QFont SkinFonts::selawik(double size, QFont::Weight weight) {
    if (available()) {
        const QString style = weight >= QFont::Bold       ? "Bold"
                              : weight >= QFont::DemiBold ? "Semibold"
                                                          : "Regular";
        // Qt would quietly hand out another family; only the real face counts.
        if (hasFace("Selawik", style)) {
            // The style name is set as well as the weight, so that matching goes to the exact face
            // that hasFace confirmed.
            QFont font = sized(QFont("Selawik"), size, weight);
            font.setStyleName(style);
            if (QFontInfo(font).family() == "Selawik") return font;
        }
    }
    return system(size, weight);
}

std::optional<QFont> SkinFonts::titleFont(const WindowSkin::Title::Font& font) {
    using T = WindowSkin::Title;
    if (std::holds_alternative<T::Pixel>(font)) return std::nullopt;
    if (const auto* s = std::get_if<T::Selawik>(&font)) return selawik(s->size, s->weight);
    const double size = std::get<T::Trebuchet>(font).size;
    // Needs the real bold face; otherwise Selawik in bold, which may in turn fall back to the
    // system font.
    if (hasFace("Trebuchet MS", "Bold")) return sized(QFont("Trebuchet MS"), size, QFont::Bold);
    return selawik(size, QFont::Bold);
}

}  // namespace orvane
