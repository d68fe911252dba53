/*
 * Keeps the language choice in the user defaults and derives from it, or from the system's
 * languages, which language applies. The overloads without inputs pass the standard defaults and
 * the system's list to those that take them as parameters. A new choice shows only after a
 * restart, so storing one first fixes the running language.
 */
#include "app/shell/app_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QStringList>

#include "app/shell/relaunch.h"

namespace orvane {

std::optional<std::string> AppLanguage::chosen() { return chosen(*UserDefaults::standard()); }

std::optional<std::string> AppLanguage::chosen(const UserDefaults& defaults) {
    const auto list = defaults.getArray(key);
    // A missing or empty array, like a first element that is not a string, counts as no choice.
    if (!list || list->empty()) return std::nullopt;
    const auto* first = list->front().ifString();
    if (!first) return std::nullopt;
    return *first;
}

std::string AppLanguage::running() {
    // Initialised once, on the first call, so later changes to the defaults leave the answer
    // alone.
    static const std::string language = next();
    return language;
}

std::string AppLanguage::next() { return next(chosen(), systemLanguages()); }

std::string AppLanguage::next(const std::optional<std::string>& chosen,
                              std::span<const std::string> systemLanguages) {
    if (chosen) return *chosen;
    // Only the front entry counts: "ru-RU", "de" gives "ru", but "de", "ru-RU" gives "en".
    if (!systemLanguages.empty() && systemLanguages.front().starts_with("ru")) return "ru";
    return "en";
}

void AppLanguage::store(const std::optional<std::string>& code) { store(*UserDefaults::standard(), code); }

void AppLanguage::store(UserDefaults& defaults, const std::optional<std::string>& code) {
    // What this process shows was decided by the choice it started with.
    running();
    if (code)
        defaults.set(key, DefaultsValue::Array{DefaultsValue(*code)});
    else
        defaults.remove(key);
    defaults.synchronize();
}

void AppLanguage::relaunch() { Relaunch::relaunch(); }

std::vector<std::string> AppLanguage::systemLanguages() {
    std::vector<std::string> languages;
    for (const QString& language : QLocale::system().uiLanguages())
        languages.push_back(language.toStdString());
    return languages;
}

bool AppLanguage::loadQtTexts(QCoreApplication& app, const QString& folder) {
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Owned by the application, so it serves every window for the whole run.
    auto* texts = new QTranslator(&app);
    if (!texts->load(QStringLiteral("qtbase_") + QString::fromLatin1(textsLanguage.data(), textsLanguage.size()),
                     where)) {
        // Deleting it also detaches it from the application, so a failed load leaves nothing
        // behind.
        delete texts;
        return false;
    }
    return QCoreApplication::installTranslator(texts);
}

}  // namespace orvane
