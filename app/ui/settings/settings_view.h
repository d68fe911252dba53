#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>

#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_pages.h"
#include "app/ui/settings/settings_state.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QSplitter;
class QToolBar;

namespace orvane {
class AppModel;
class UserDefaults;
namespace panel {
class SectionForm;
}
}  // namespace orvane

namespace orvane::settings {

// The settings window's content: Back and Forward in a tool bar, and a splitter with the
// search field and the list of pages on one side and the page in a scroll area on the other.
// The window's title is the page's title. Everything it shows comes from the state and the
// model; it keeps no state of its own beyond what the page shown keeps. Main thread only.
class SettingsView : public QMainWindow {
public:
    using Actions = SettingsActions;

    static constexpr int kMinWidth = 760;
    static constexpr int kMinHeight = 540;
    static constexpr int kSidebarMin = 230;
    static constexpr int kSidebarMax = 280;
    static constexpr int kSidebarIcon = 20;

    SettingsView(AppModel& model, const Actions& actions, const SettingsLanguage& language,
                 SettingsState& state, std::shared_ptr<UserDefaults> defaults);
    ~SettingsView() override;
    SettingsView(const SettingsView&) = delete;
    SettingsView& operator=(const SettingsView&) = delete;

    // The colours: the model's light or dark look, or a forced one (snapshots).
    void forceDark(std::optional<bool> dark);
    bool dark() const { return dark_; }

    // The page's rows are evaluated again.
    void refresh();

    SettingsState& state() { return state_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* sidebar() const { return list_; }
    QLabel* nothingFound() const { return nothing_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QSplitter* splitter() const { return splitter_; }
    QScrollArea* scrollArea() const { return scroll_; }
    panel::SectionForm& form() const { return *form_; }
    // The pages listed in the sidebar now, in order.
    std::vector<SettingsPage> listedPages() const;

protected:
    // Coming on screen again reads afresh what the page keeps while shown (the microphones).
    void showEvent(QShowEvent* event) override;

private:
    void applyTheme();
    void pageShown();
    void fillSidebar();
    void selectCurrent();
    void historyChanged();

    AppModel& model_;
    const Actions& actions_;
    const SettingsLanguage& language_;
    SettingsState& state_;
    std::shared_ptr<UserDefaults> defaults_;
    PageLocal local_;
    std::optional<bool> forcedDark_;
    bool dark_ = true;

    QToolBar* toolbar_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* nothing_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    panel::SectionForm* form_ = nullptr;
    bool filling_ = false;
};

}  // namespace orvane::settings
