/*
 * Pins down how the interface language is picked from a stored choice or the system's list, how
 * that choice is kept in the defaults store, and how Qt's own texts follow it. The second half
 * covers starting the program again: the command names the running executable and the process to
 * wait for, a process id is parsed from text, and the wait ends when that process does. Stored
 * choices go through in-memory defaults, while the Qt texts are loaded into the one shared
 * application and must be taken out again.
 */
#include "app/shell/app_language.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <filesystem>

#include "app/shell/relaunch.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

// Qt's own dialogs speak the program's language; without Qt's translations they stay as they
// were and the load says so.
TEST(AppLanguage, QtsOwnTextsFollowTheProgramsLanguage) {
    QApplication& app = testing::widgetApplication();
    EXPECT_FALSE(AppLanguage::loadQtTexts(app, QStringLiteral("/nonexistent")));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Cancel"), "Cancel");
    // The failure checks above need no installed files, so they run even where the rest is
    // skipped.
    if (!std::filesystem::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() + "/qtbase_ru.qm"))
        GTEST_SKIP() << "Qt's translations are not installed (scripts/install-deps installs them)";
    ASSERT_TRUE(AppLanguage::loadQtTexts(app));
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    EXPECT_NE(lookIn, "Look in:");
    EXPECT_TRUE(lookIn.contains(QRegularExpression(QStringLiteral("[А-Яа-я]")))) << lookIn.toStdString();
    // The other tests of this program see Qt's texts as they were.
    for (QTranslator* texts : app.findChildren<QTranslator*>()) {
        // The translators are children of the application, which outlives this test, so they are
        // unhooked and deleted here.
        QCoreApplication::removeTranslator(texts);
        delete texts;
    }
}

TEST(AppLanguage, NextIsTheChoiceElseTheSystemsFirstLanguage) {
    struct Case {
        std::optional<std::string> chosen;
        std::vector<std::string> system;
        std::string expected;
    };
    // Only the system's first entry counts, without its region: "en-US" before "ru-RU" gives "en".
    // An unsupported "de-DE" or an empty list also gives "en".
    const Case cases[] = {
        {std::nullopt, {"ru-UA", "en-US"}, "ru"},
        {std::nullopt, {"ru"}, "ru"},
        {std::nullopt, {"en-US", "ru-RU"}, "en"},
        {std::nullopt, {}, "en"},
        {std::nullopt, {"de-DE"}, "en"},
        {"en", {"ru-RU"}, "en"},
        {"ru", {"en"}, "ru"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppLanguage::next(c.chosen, c.system), c.expected);
}

TEST(AppLanguage, StoredChoiceRoundTrips) {
    InMemoryDefaults defaults;
    EXPECT_FALSE(AppLanguage::chosen(defaults));
    AppLanguage::store(defaults, "ru");
    EXPECT_EQ(AppLanguage::chosen(defaults), "ru");
    // The choice is kept as a one-element array, and storing none removes the key altogether.
    EXPECT_EQ(defaults.getArray("AppleLanguages"), DefaultsValue::Array{DefaultsValue("ru")});
    AppLanguage::store(defaults, std::nullopt);
    EXPECT_FALSE(AppLanguage::chosen(defaults));
    EXPECT_FALSE(defaults.get("AppleLanguages"));
}

TEST(AppLanguage, StoredValuesOfOtherShapesAreNoChoice) {
    // A bare string, an empty array, and an array whose first element is a number, even with "ru"
    // second.
    const DefaultsValue values[] = {DefaultsValue("ru"), DefaultsValue::Array{},
                                    DefaultsValue::Array{DefaultsValue(1), DefaultsValue("ru")}};
    for (const auto& value : values) {
        InMemoryDefaults defaults({{"AppleLanguages", value}});
        EXPECT_FALSE(AppLanguage::chosen(defaults));
    }
    EXPECT_EQ(AppLanguage::all[0], (AppLanguage::Language{"en", "English"}));
    EXPECT_EQ(AppLanguage::all[1], (AppLanguage::Language{"ru", "Русский"}));
}

TEST(Relaunch, StartsThisProgramsOwnFileDirectly) {
    const auto command = Relaunch::command();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(command->program.filename(), "orvane_app_shell_tests");
    EXPECT_EQ(command->waitFor, ::getpid());
}

TEST(Relaunch, ProcessIdsFromTheEnvironmentAreReadStrictly) {
    const std::pair<const char*, std::optional<pid_t>> cases[] = {
        {"4242", 4242},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {" 12", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Relaunch::parseProcessId(text), expected) << text;
}

TEST(Relaunch, WaitsUntilTheOldProcessHasEnded) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs none of the exit handlers copied from the test
    // program.
    if (child == 0) {
        ::usleep(200 * 1000);
        ::_exit(0);
    }
    // Never reaped while waiting: an ended process nobody collected counts as gone.
    EXPECT_TRUE(Relaunch::waitForExit(child, 30.0, 0.02));
    int status = 0;
    ::waitpid(child, &status, 0);
    // Once reaped, the child no longer exists, so even a zero time limit succeeds; this process is
    // still running, so its wait times out.
    EXPECT_TRUE(Relaunch::waitForExit(child, 0.0));
    EXPECT_FALSE(Relaunch::waitForExit(::getpid(), 0.1, 0.02));
}

}  // namespace
}  // namespace orvane
