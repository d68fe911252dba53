/*
 * Converts a wallpaper choice to and from its stored word and finds the file behind an imported
 * one. fromWord tries the "own:" prefix first and hands the rest to parseId; any other word goes
 * through the built-in names. word goes the other way through idString, which also names the
 * copy's file, so the stored word and the file name share one spelling.
 */
#include "app/desktop/wallpaper_choice.h"

#include <QString>
#include <system_error>

#include "platform/paths/paths.h"

namespace orvane {

namespace {

constexpr std::string_view ownPrefix = "own:";

}  // namespace

std::optional<QUuid> WallpaperChoice::parseId(std::string_view text) {
    // Only the 36-character form: Qt would also take braces, which the stored word never has.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    // A failed parse also gives the null UUID, so the result alone can't tell bad text from the
    // real all-zero UUID; comparing the text does.
    if (id.isNull() && text != "00000000-0000-0000-0000-000000000000") return std::nullopt;
    return id;
}

std::string WallpaperChoice::idString(QUuid id) {
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<WallpaperChoice> WallpaperChoice::fromWord(std::string_view word) {
    if (word.starts_with(ownPrefix)) {
        const auto id = parseId(word.substr(ownPrefix.size()));
        if (!id) return std::nullopt;
        return own(*id);
    }
    const auto wallpaper = parseChoice<BuiltInWallpaper>(word);
    if (!wallpaper) return std::nullopt;
    return builtIn(*wallpaper);
}

std::string WallpaperChoice::word() const {
    if (const auto* id = std::get_if<QUuid>(&value_)) return std::string(ownPrefix) + idString(*id);
    return std::string(toString(std::get<BuiltInWallpaper>(value_)));
}

std::optional<BuiltInWallpaper> WallpaperChoice::builtInWallpaper() const {
    if (const auto* w = std::get_if<BuiltInWallpaper>(&value_)) return *w;
    return std::nullopt;
}

std::optional<QUuid> WallpaperChoice::ownId() const {
    if (const auto* id = std::get_if<QUuid>(&value_)) return *id;
    return std::nullopt;
}

bool WallpaperChoice::exists() const { return exists(ownFolder()); }

bool WallpaperChoice::exists(const std::filesystem::path& folder) const {
    const auto id = ownId();
    if (!id) return true;
    // With an error code the check doesn't throw: a folder that can't be read counts as a missing
    // copy.
    std::error_code error;
    return std::filesystem::exists(ownFile(*id, folder), error);
}

std::filesystem::path WallpaperChoice::ownFile(QUuid id, const std::filesystem::path& folder) {
    return folder / (idString(id) + ".heic");
}

std::filesystem::path WallpaperChoice::ownFolder() { return Paths::shared().supportFolder() / "Wallpapers"; }

}  // namespace orvane
