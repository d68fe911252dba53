#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/choice.h"

class QMenu;
class QWidget;

namespace orvane {

// The application menu and the edit menu. Linux has no global application menu, so they are
// plain `QMenu`s that the status menu and the control bar host. Main thread only.
class MainMenu {
public:
    enum class Action { showAbout, openSettings, quit, undo, redo, cut, copy, paste, selectAll };

    // One row; a row without an action is a separator.
    struct Item {
        std::string title;
        std::string shortcut;  // Qt's portable key text; empty for none
        std::optional<Action> action;

        bool separator() const { return !action; }
        bool operator==(const Item&) const = default;
    };

    struct Menu {
        std::string title;
        std::vector<Item> items;
        bool operator==(const Menu&) const = default;
    };

    // What the application menu's items do; the edit items go to the focused widget.
    struct Actions {
        std::function<void()> showAbout;
        std::function<void()> openSettings;
        // The application's orderly quit; none quits the event loop.
        std::function<void()> quit;
    };

    // The application menu, then the edit menu.
    static std::vector<Menu> rows();
    static Menu applicationMenu();
    static Menu editMenu();

    // A menu of the rows, owned by `parent` when given.
    static QMenu* build(const Menu& menu, const Actions& actions, QWidget* parent = nullptr);
    // Both menus, the edit menu as a submenu of the application menu, for a host with room for
    // one menu.
    static std::unique_ptr<QMenu> buildAll(const Actions& actions);

    // Runs an edit action on the focused widget when it has one (text fields do); false when
    // nothing took it.
    static bool sendToFocus(Action action);
};

// The edit actions' names are also the text widgets' slot names that `sendToFocus` calls.
template <>
struct Choice<MainMenu::Action> {
    using A = MainMenu::Action;
    static constexpr std::array<ChoiceCase<A>, 9> cases{{
        {A::showAbout, "showAbout"},
        {A::openSettings, "openSettings"},
        {A::quit, "quit"},
        {A::undo, "undo"},
        {A::redo, "redo"},
        {A::cut, "cut"},
        {A::copy, "copy"},
        {A::paste, "paste"},
        {A::selectAll, "selectAll"},
    }};
};

}  // namespace orvane
