#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/defaults/user_defaults.h"

class QCoreApplication;
class QString;

namespace orvane {

// The settings window's interface language: the application's own language choice, which
// takes effect at the next start, and the relaunch that gets there.
class AppLanguage {
public:
    struct Language {
        std::string_view code;
        std::string_view name;  // in the language itself
        bool operator==(const Language&) const = default;
    };

    static constexpr std::array<Language, 2> all = {{{"en", "English"}, {"ru", "Русский"}}};

    // The stored choice: an array of language codes, of which the first counts.
    static constexpr std::string_view key = "AppleLanguages";

    // The language the user chose for this application, or none when the system's applies.
    static std::optional<std::string> chosen();
    static std::optional<std::string> chosen(const UserDefaults& defaults);

    // The language this process started with; settled on the first call, and at the latest
    // before `store` changes the choice.
    static std::string running();

    // The language the next start shows: the choice, else "ru" when the system's first
    // language is Russian (any region), else "en".
    static std::string next();
    static std::string next(const std::optional<std::string>& chosen,
                            std::span<const std::string> systemLanguages);

    // Sets the choice, or removes it for none, and writes the defaults to disk.
    static void store(const std::optional<std::string>& code);
    static void store(UserDefaults& defaults, const std::optional<std::string>& code);

    // Starts a new instance once this one has ended, and ends this one.
    static void relaunch();

    // The user's languages in order of preference, from the locale environment.
    static std::vector<std::string> systemLanguages();

    // The language of the program's own texts, whatever the choice: no other language ships.
    static constexpr std::string_view textsLanguage = "ru";
    // Qt's own texts (file dialogs, standard buttons, the text fields' menus) in the language of
    // the program's texts, from Qt's installed translations; `folder` empty means Qt's own
    // folder. False when they are not installed: Qt's texts then stay English.
    static bool loadQtTexts(QCoreApplication& app, const QString& folder = {});
};

}  // namespace orvane
