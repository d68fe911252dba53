#pragma once

#include <QUuid>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/desktop/built_in_wallpaper.h"

namespace orvane {

// A wallpaper of the era desktop: a built-in picture or an imported copy, with a one-word
// stored form ("98-teal", "own:" + the copy's upper-case UUID).
class WallpaperChoice {
public:
    static WallpaperChoice builtIn(BuiltInWallpaper wallpaper) { return WallpaperChoice(wallpaper); }
    static WallpaperChoice own(QUuid id) { return WallpaperChoice(id); }

    // None for an unknown built-in word or an "own:" word without a UUID after it.
    static std::optional<WallpaperChoice> fromWord(std::string_view word);

    std::string word() const;

    std::optional<BuiltInWallpaper> builtInWallpaper() const;
    std::optional<QUuid> ownId() const;

    // Built-in pictures always exist; an own one while its copy is in `folder`.
    bool exists() const;
    bool exists(const std::filesystem::path& folder) const;

    // The copy file of an own wallpaper: the UUID's upper-case string + ".heic".
    static std::filesystem::path ownFile(QUuid id, const std::filesystem::path& folder);
    // The folder of the own wallpapers: the application's folder + "Wallpapers".
    static std::filesystem::path ownFolder();
    // The UUID's canonical upper-case string, without braces.
    static std::string idString(QUuid id);
    // A UUID in canonical form (36 characters, with or without braces as Qt reads them); none
    // otherwise.
    static std::optional<QUuid> parseId(std::string_view text);

    bool operator==(const WallpaperChoice&) const = default;

private:
    explicit WallpaperChoice(std::variant<BuiltInWallpaper, QUuid> value) : value_(value) {}
    std::variant<BuiltInWallpaper, QUuid> value_;
};

}  // namespace orvane
