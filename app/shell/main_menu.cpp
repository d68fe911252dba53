/*
 * Describes the two menus as plain rows of title, key and action, then turns such rows into
 * `QMenu`s. `build` gives each row its handler: the application's rows run the callbacks in
 * `Actions`, the editing rows go through `sendToFocus`. The row data is kept apart from the
 * widgets, so `rows` can be read without creating a menu.
 */
#include "app/shell/main_menu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include "app/shell/app_info.h"

namespace orvane {

namespace {

using Action = MainMenu::Action;
using Item = MainMenu::Item;

// An empty `Item` has no action, which is exactly what `separator()` tests.
Item separator() { return {}; }

QString menuQString(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

MainMenu::Menu MainMenu::applicationMenu() {
    const std::string app(kAppName);
    return {app,
            {
                {"О " + app, "", Action::showAbout},
                separator(),
                {"Настройки…", "Ctrl+,", Action::openSettings},
                separator(),
                {"Выйти из " + app, "Ctrl+Q", Action::quit},
            }};
}

MainMenu::Menu MainMenu::editMenu() {
    return {"Правка",
            {
                {"Отменить", "Ctrl+Z", Action::undo},
                {"Повторить", "Ctrl+Shift+Z", Action::redo},
                separator(),
                {"Вырезать", "Ctrl+X", Action::cut},
                {"Скопировать", "Ctrl+C", Action::copy},
                {"Вставить", "Ctrl+V", Action::paste},
                {"Выбрать все", "Ctrl+A", Action::selectAll},
            }};
}

std::vector<MainMenu::Menu> MainMenu::rows() { return {applicationMenu(), editMenu()}; }

// The focused widget is looked up at the moment of the call. True means its slot was invoked, not
// that any text changed.
bool MainMenu::sendToFocus(Action action) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return false;
    const std::string_view slot = toString(action);
    // Text widgets name their editing slots after the actions; other widgets have none.
    const QByteArray signature = QByteArray(slot.data(), static_cast<int>(slot.size())) + "()";
    // The lookup needs the full signature, the call the bare name: "copy()" is 6 characters, and
    // dropping the last 2 leaves "copy".
    if (focus->metaObject()->indexOfMethod(signature.constData()) < 0) return false;
    return QMetaObject::invokeMethod(focus, signature.left(signature.size() - 2).constData());
}

QMenu* MainMenu::build(const Menu& menu, const Actions& actions, QWidget* parent) {
    auto* m = new QMenu(menuQString(menu.title), parent);
    for (const Item& item : menu.items) {
        // Separators must leave the loop here, since `item.action` is dereferenced below.
        if (item.separator()) {
            m->addSeparator();
            continue;
        }
        QAction* a = m->addAction(menuQString(item.title));
        if (!item.shortcut.empty())
            a->setShortcut(QKeySequence(menuQString(item.shortcut), QKeySequence::PortableText));
        const Action action = *item.action;
        std::function<void()> run;
        switch (action) {
            case Action::showAbout:
                run = actions.showAbout;
                break;
            case Action::openSettings:
                run = actions.openSettings;
                break;
            case Action::quit:
                // Only quit has a fallback; a missing `showAbout` or `openSettings` leaves `run`
                // empty, which greys the row out.
                run = actions.quit ? actions.quit : [] { QCoreApplication::quit(); };
                break;
            default:
                run = [action] { sendToFocus(action); };
                break;
        }
        if (!run)
            a->setEnabled(false);
        else
            QObject::connect(a, &QAction::triggered, m, [run] { run(); });
    }
    return m;
}

std::unique_ptr<QMenu> MainMenu::buildAll(const Actions& actions) {
    std::unique_ptr<QMenu> app(build(applicationMenu(), actions));
    app->addSeparator();
    // `addMenu` takes no ownership, so the edit menu gets `app` as parent and dies with it.
    app->addMenu(build(editMenu(), actions, app.get()));
    return app;
}

}  // namespace orvane
