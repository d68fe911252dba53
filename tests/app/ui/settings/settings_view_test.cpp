/*
 * Drives the settings view itself: the sidebar, the search field, the back and forward actions and
 * the form of the current page. The view and the tests share one SettingsState, so an input to a
 * widget is checked on the state, and a change of the state on the widgets. The model and the
 * fixture's shell answers feed the form in the same way.
 */
#include "app/ui/settings/settings_view.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "app/ui/panel/section_form.h"
#include "tests/app/ui/settings/settings_testing.h"

namespace orvane::testing {
namespace {

using settings::SettingsPage;
using P = SettingsPage;

class SettingsViewTest : public SettingsTest {
protected:
    // As a member of the derived class it is made after the base constructor has filled actions
    // and language, and destroyed before the model it refers to. Unlike in the page tests, the
    // model must therefore not be replaced.
    settings::SettingsView view{*model, actions, language, state, defaults};

    // Picks the row by its visible title, as a click would. A page that the search has filtered
    // out is not found, and the selection stays as it was.
    void select(P page) {
        QListWidget* list = view.sidebar();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == settings::pageTitle(page)) list->setCurrentItem(list->item(i));
    }
};

TEST_F(SettingsViewTest, SearchListsTheMatchingPagesAndKeepsThePageShown) {
    EXPECT_EQ(view.listedPages().size(), 9u);
    // isHidden tells whether the label itself was hidden. isVisible would be false here in any
    // case, since the view is never shown.
    EXPECT_TRUE(view.nothingFound()->isHidden());

    // Typing into the field filters at once.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("з"));
    QApplication::sendEvent(view.searchField(), &key);
    EXPECT_EQ(state.search(), QStringLiteral("з"));

    state.setSearch(QStringLiteral("  звук  "));
    EXPECT_EQ(view.listedPages(), (std::vector<P>{P::recording, P::models, P::sound, P::advanced}));
    // The field keeps the blanks as typed, though the search ignores them.
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("  звук  "));

    state.setSearch(QStringLiteral("zzz"));
    EXPECT_TRUE(view.listedPages().empty());
    EXPECT_FALSE(view.nothingFound()->isHidden());
    // A search narrows the list but does not navigate, even when the page shown is no longer
    // listed.
    EXPECT_EQ(state.page(), P::general);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Общие"));
    // The form still holds the rows of the general page.
    EXPECT_NE(view.form().rowWidget("general.barVisible"), nullptr);

    state.setSearch(QString());
    EXPECT_EQ(view.listedPages(), std::vector<P>(settings::kAllPages.begin(), settings::kAllPages.end()));
    EXPECT_TRUE(view.nothingFound()->isHidden());
}

TEST_F(SettingsViewTest, ChoosingAPageThenBackAndForward) {
    EXPECT_FALSE(view.backAction()->isEnabled());
    EXPECT_FALSE(view.forwardAction()->isEnabled());
    select(P::camera);
    EXPECT_EQ(state.page(), P::camera);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Камера и экран"));
    EXPECT_TRUE(view.backAction()->isEnabled());
    EXPECT_FALSE(view.forwardAction()->isEnabled());
    // The page already chosen adds nothing to the way back.
    select(P::camera);
    // One entry, from general to camera; a second would make the back action appear to do nothing.
    EXPECT_EQ(state.backPages().size(), 1u);

    view.backAction()->trigger();
    EXPECT_EQ(state.page(), P::general);
    EXPECT_TRUE(view.forwardAction()->isEnabled());
    EXPECT_FALSE(view.backAction()->isEnabled());
    // The selection in the sidebar has to follow a step that did not start there.
    EXPECT_EQ(view.sidebar()->currentItem()->text(), QStringLiteral("Общие"));
    view.forwardAction()->trigger();
    EXPECT_EQ(state.page(), P::camera);
}

TEST_F(SettingsViewTest, GeneralPageTakesTheBarFromTheShellWhenShownAndFollowsTheModel) {
    select(P::keys);
    // Changed while another page is open, so the value can only arrive when the general page is
    // shown.
    barOnScreen = false;
    select(P::general);
    EXPECT_FALSE(state.barVisible());
    auto* check = view.form().control("general.barVisible");
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->property("checked").toBool());

    // The same button is checked before and after recording starts, so the form has to update it
    // in place.
    auto* welcome = view.form().buttons("general.welcome").at(0);
    EXPECT_TRUE(welcome->isEnabled());
    model->setRecording(true);
    EXPECT_FALSE(welcome->isEnabled());
}

TEST_F(SettingsViewTest, ThemeFollowsTheModelUnlessForced) {
    model->setDarkTheme(false);
    const QColor light = view.palette().color(QPalette::Window);
    model->setDarkTheme(true);
    const QColor dark = view.palette().color(QPalette::Window);
    // Compared by lightness, so the exact theme colours may change without breaking the test.
    EXPECT_GT(light.lightness(), dark.lightness());
    // The model is still dark here, so getting the light colour back shows that the forced theme
    // wins.
    view.forceDark(false);
    EXPECT_EQ(view.palette().color(QPalette::Window), light);
    EXPECT_FALSE(view.form().dark());
}

}  // namespace
}  // namespace orvane::testing
