#include "app/shell/main_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "app/shell/settings_hook.h"

namespace orvane {
namespace {

using Action = MainMenu::Action;

TEST(MainMenu, RowsAreTheApplicationMenuThenTheEditMenu) {
    // An empty row stands for a separator. Order, texts and keys are all part of the comparison,
    // so a changed label has to be changed here too.
    const std::vector<MainMenu::Menu> expected = {
        {"Orvane",
         {{"О Orvane", "", Action::showAbout},
          {},
          {"Настройки…", "Ctrl+,", Action::openSettings},
          {},
          {"Выйти из Orvane", "Ctrl+Q", Action::quit}}},
        {"Правка",
         {{"Отменить", "Ctrl+Z", Action::undo},
          {"Повторить", "Ctrl+Shift+Z", Action::redo},
          {},
          {"Вырезать", "Ctrl+X", Action::cut},
          {"Скопировать", "Ctrl+C", Action::copy},
          {"Вставить", "Ctrl+V", Action::paste},
          {"Выбрать все", "Ctrl+A", Action::selectAll}}},
    };
    EXPECT_EQ(MainMenu::rows(), expected);
}

class MainMenuQt : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before the QApplication is constructed, which is when Qt picks its platform
        // plugin; the tests then need no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of this method.
        static int argc = 1;
        static char name[] = "main_menu_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

    // Matches the exact text and returns null when no item has it. Most callers use the result
    // directly, so a renamed item would crash the test rather than fail a check.
    static QAction* find(QMenu& menu, const QString& title) {
        for (QAction* a : menu.actions())
            if (a->text() == title) return a;
        return nullptr;
    }
    std::unique_ptr<QApplication> app;
};

TEST_F(MainMenuQt, ItemsRunTheirActionsAndCarryTheirKeys) {
    int about = 0, settings = 0, quits = 0;
    // The callbacks go by position: about, settings, quit. The caller owns the returned menu.
    std::unique_ptr<QMenu> menu(MainMenu::build(MainMenu::applicationMenu(),
                                                {[&] { ++about; }, [&] { ++settings; }, [&] { ++quits; }}));
    EXPECT_EQ(menu->title(), "Orvane");
    // Three items and two separators.
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());

    QAction* settingsItem = find(*menu, "Настройки…");
    ASSERT_NE(settingsItem, nullptr);
    EXPECT_EQ(settingsItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(find(*menu, "Выйти из Orvane")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(find(*menu, "О Orvane")->shortcut().isEmpty());

    find(*menu, "О Orvane")->trigger();
    settingsItem->trigger();
    // Triggered twice so that its count differs from the other two and a repeated action is seen
    // to run again.
    settingsItem->trigger();
    find(*menu, "Выйти из Orvane")->trigger();
    EXPECT_EQ(about, 1);
    EXPECT_EQ(settings, 2);
    EXPECT_EQ(quits, 1);

    // An item whose action the host did not give is shown disabled rather than doing nothing.
    std::unique_ptr<QMenu> partial(MainMenu::build(MainMenu::applicationMenu(), {}));
    EXPECT_FALSE(find(*partial, "О Orvane")->isEnabled());
    // Quit stays enabled even with no callback given, unlike the about item.
    EXPECT_TRUE(find(*partial, "Выйти из Orvane")->isEnabled());

    std::unique_ptr<QMenu> all = MainMenu::buildAll({});
    // In the combined menu each checked entry is an action carrying a submenu; the edit menu comes
    // last.
    QAction* last = all->actions().back();
    ASSERT_NE(last->menu(), nullptr);
    EXPECT_EQ(last->menu()->title(), "Правка");
}

TEST_F(MainMenuQt, EditItemsReachTheFocusedTextField) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit("привет", &window);
    auto* button = new QPushButton("ok", &window);
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    // Focus goes to a widget only in the active window, and the assertion below stops the test if
    // it did not arrive.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);

    std::unique_ptr<QMenu> edit(MainMenu::build(MainMenu::editMenu(), {}));
    // The steps build on each other: cut needs the selection, undo needs the cut, and redo needs
    // the undo.
    find(*edit, "Выбрать все")->trigger();
    EXPECT_EQ(field->selectedText(), "привет");
    find(*edit, "Вырезать")->trigger();
    EXPECT_EQ(field->text(), "");
    find(*edit, "Отменить")->trigger();
    EXPECT_EQ(field->text(), "привет");
    find(*edit, "Повторить")->trigger();
    EXPECT_EQ(field->text(), "");

    // A focused widget without editing slots takes nothing.
    button->setFocus();
    EXPECT_FALSE(MainMenu::sendToFocus(Action::paste));
}

// Holds a reference to the test's list, so the list must outlive the window. The test declares it
// before the hook, which therefore goes first.
class RecordingSettings final : public SettingsWindowShow {
public:
    explicit RecordingSettings(std::vector<std::optional<std::string>>& shown) : shown_(shown) {}
    void show(std::optional<std::string> page) override { shown_.push_back(std::move(page)); }

private:
    std::vector<std::optional<std::string>>& shown_;
};

TEST(SettingsHook, MakesTheWindowOnceOnFirstOpenAndPassesThePage) {
    std::vector<std::optional<std::string>> shown;
    int made = 0;
    SettingsHook hook([&] {
        ++made;
        return std::make_unique<RecordingSettings>(shown);
    });
    // Nothing is made at construction; the factory waits for the first open.
    EXPECT_EQ(hook.window(), nullptr);
    hook.open();
    SettingsWindowShow* first = hook.window();
    hook.open("camera");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(hook.window(), first);
    // Opening without a page reaches the window as nullopt, and the second call reuses the same
    // window with its page.
    EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{std::nullopt, "camera"}));

    // Without a factory, opening does nothing and leaves the window null.
    SettingsHook none;
    none.open();
    EXPECT_EQ(none.window(), nullptr);
}

}  // namespace
}  // namespace orvane
