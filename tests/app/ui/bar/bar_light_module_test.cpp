/*
 * Checks the light module of the bar, which is a sun that switches the light and a title that
 * opens its card, or one round button once titles are shed. The look is worked out by a function
 * from the light and the bar state, so it is tested as a table without widgets. Switching is a
 * separate function that writes the model and remembers the first switch-on in the defaults. The
 * fixture then joins the module, the menus and the model, and drives them by mouse and through
 * accessibility actions.
 */
#include "app/ui/bar/bar_light_module.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "app/model/app_model.h"
#include "app/ui/bar/bar_menus.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/ui/bar/bar_testing.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;
using SunInk = LightModuleLook::SunInk;

using testing::setStep;

TEST(LightModuleLookTest, TheSunAndTheTitleFollowThePointerTheCardAndTheStep) {
    const QRectF frame(100, 6, 90, 48);  // sun ends at 100 + 14 + 28 = 142 at step 0
    struct Case {
        const char* name;
        bool on;
        int step;
        std::optional<Control> active;
        std::optional<double> pointerX;
        bool framed;
        bool overSwitch;
        double disc;
        SunInk ink;
        double sunOpacity;
        bool titleInked;
        bool compact;
    };
    // The disc is 0.92 whenever the light is on; when it is off, the disc is 0.11, or 0.2 while
    // the sun counts as hovered. The sun's opacity is 1 when hovered, otherwise 0.82 for on and
    // 0.62 for off. The sun's right edge is exclusive: 141 is still the sun and 142 is already the
    // title. At step 1 even 139 falls on the title, as the smaller padding moves that edge left.
    const std::vector<Case> cases{
        {"not lit, off", false, 0, {}, {}, true, false, 0.11, SunInk::dim, 0.62, false, false},
        {"not lit, on", true, 0, {}, {}, true, false, 0.92, SunInk::inverse, 0.82, false, false},
        {"pointer over the sun", false, 0, {}, 141, true, true, 0.2, SunInk::ink, 1, false, false},
        {"pointer over the title", false, 0, {}, 142, true, false, 0.11, SunInk::dim, 0.62, true, false},
        {"on, over the sun", true, 0, {}, 120, true, true, 0.92, SunInk::inverse, 1, false, false},
        {"narrower padding at step 1", false, 1, {}, 139, true, false, 0.11, SunInk::dim, 0.62, true, false},
        {"card open, pointer away: sun counts as hovered",
         false,
         0,
         Control::light,
         {},
         true,
         true,
         0.2,
         SunInk::ink,
         1,
         true,
         false},
        {"card open, no frame yet", false, 0, Control::light, 180, false, true, 0.2, SunInk::ink, 1, true,
         false},
        {"card open, pointer on the title", false, 0, Control::light, 180, true, false, 0.11, SunInk::dim,
         0.62, true, false},
        {"compact and lit: the sun", false, 2, {}, 180, true, true, 0.2, SunInk::ink, 1, false, true},
        {"compact, not lit", true, 3, {}, {}, true, false, 0.92, SunInk::inverse, 0.82, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlBarState state;
        setStep(state, c.step);
        // Without a frame the pointer cannot be placed inside the module, and an open card then
        // counts as hovering the sun.
        if (c.framed) state.frames[Control::light] = frame;
        state.frames[Control::stage] = QRectF(0, 6, 90, 48);
        state.setActive(c.active);
        // Moved last, after the active control is set. In rows with no active control the pointer
        // alone has to light the module, as the compact rows show: with a pointer the sun is
        // hovered, without one it is not.
        if (c.pointerX) state.pointer(QPointF(*c.pointerX, 20));
        const LightModuleLook l = lightModuleLook(c.on, state);
        EXPECT_EQ(l.overSwitch, c.overSwitch);
        EXPECT_DOUBLE_EQ(l.disc, c.disc);
        EXPECT_EQ(l.sunInk, c.ink);
        EXPECT_DOUBLE_EQ(l.sunOpacity, c.sunOpacity);
        EXPECT_EQ(l.titleInked, c.titleInked);
        EXPECT_EQ(l.compact, c.compact);
        EXPECT_EQ(l.symbol, c.on ? "sun.max.fill" : "sun.max");
    }
}

// With titles the sun and the title have separate tooltips, and the sun's names the action a click
// will take. From the compact button a click only opens the card, so its tooltip gives the present
// state instead.
TEST(LightModuleLookTest, TooltipsTellTheStateInBothForms) {
    ControlBarState state;
    EXPECT_EQ(lightModuleLook(true, state).tooltip, "Выключить свет");
    EXPECT_EQ(lightModuleLook(false, state).tooltip, "Включить свет — экран светит на лицо");
    EXPECT_EQ(lightModuleLook(false, state).titleTooltip, "Настроить свет");
    setStep(state, 2);
    EXPECT_EQ(lightModuleLook(true, state).tooltip, "Свет: Вкл · настроить");
    EXPECT_EQ(lightModuleLook(false, state).tooltip, "Свет: Выкл · настроить");
}

// Holds one module on a plain widget of 600 by 64, with menus that open their card from that same
// widget. No layout is involved, so a test that changes the step must also resize the module.
class LightModuleTest : public ::testing::Test {
protected:
    LightModuleTest() {
        AppModel::Environment env;
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        model = std::make_unique<AppModel>(std::move(env));
        menus = std::make_unique<ControlBarMenus>(*model, ControlBarActions{});
        // The menus get their anchor and state before the module is made and before anything can
        // ask for the card.
        menus->anchor = &anchor;
        menus->state = &state;
        anchor.resize(600, 64);
        module = new LightModule(state, *model, menus.get(), defaults, &anchor);
        module->resize(module->sizeHint());
    }

    // The popover may not exist yet, and that counts as not shown.
    bool cardShown() const { return menus->lightPopover() && menus->lightPopover()->isShown(); }
    // At step 0 the sun covers 14 to 42 across, so x = 20 hits it, and y = 24 is the middle of a
    // height of 48. In the compact form the same point falls on the single button.
    void clickSun() { testing::click(*module, QPointF(20, 24)); }

    // Members are initialised in the order they are declared, and Qt needs its application object
    // before any widget such as the anchor is constructed.
    QApplication& app = testing::widgetApplication();  // before the widgets below
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    ControlBarState state;
    QWidget anchor;
    std::unique_ptr<ControlBarMenus> menus;
    // A store apart from the one given to the model. The module uses it to remember that the light
    // has been switched on before.
    std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
    // Owned by the anchor as its parent.
    LightModule* module;
};

TEST(LightSwitchTest, OnlyTheFirstSwitchOnEverOpensTheCardAndOnlySwitchOnsBounce) {
    testing::widgetApplication();
    QTemporaryDir folder;
    AppModel::Environment env;
    env.defaults = std::make_shared<InMemoryDefaults>();
    env.presetFolder = folder.path().toStdString();
    AppModel model(std::move(env));
    InMemoryDefaults defaults;
    int changes = 0;
    QObject::connect(&model, &AppModel::lightChanged, [&] { ++changes; });

    // The last argument is reduce motion. The first call finds the light off and the key unset, so
    // it switches on, bounces, asks for the card and sets the key.
    LightSwitch first = switchLight(model, defaults, false);
    EXPECT_TRUE(first.on && first.bounce && first.openCard);
    EXPECT_TRUE(model.light().on);
    EXPECT_EQ(defaults.getBool(kLightSwitchedOnKey), true);
    LightSwitch off = switchLight(model, defaults, false);
    EXPECT_FALSE(off.on || off.bounce || off.openCard);
    // Here the key already keeps the card closed, and reduce motion alone holds back the bounce.
    LightSwitch again = switchLight(model, defaults, true);  // reduce motion
    EXPECT_TRUE(again.on);
    EXPECT_FALSE(again.bounce || again.openCard);
    EXPECT_EQ(changes, 3);  // one observed write per switch
}

TEST_F(LightModuleTest, TheSunSwitchesTheTitleAndTheCompactButtonOpenTheCard) {
    clickSun();
    EXPECT_TRUE(model->light().on);
    EXPECT_EQ(module->bounces(), 1);
    EXPECT_TRUE(cardShown());  // the first switch-on ever
    EXPECT_EQ(state.active(), Control::light);
    // Closed so that the next click meets the sun without an open card.
    menus->lightPopover()->close();

    clickSun();
    EXPECT_FALSE(model->light().on);
    clickSun();
    EXPECT_TRUE(model->light().on);
    // Three clicks but two bounces: on, off, on. Switching off adds none.
    EXPECT_EQ(module->bounces(), 2);
    EXPECT_FALSE(cardShown());

    // The title opens the card and leaves the light alone (past the moment in which a click
    // right after a close counts as the closing click).
    QThread::msleep(300);
    // Eight pixels from the right edge is well past the sun, so this lands on the title.
    testing::click(*module, QPointF(module->width() - 8, 24));
    EXPECT_TRUE(model->light().on);
    EXPECT_TRUE(cardShown());
    menus->lightPopover()->close();

    // Shed titles: one round button that opens the card, whatever part of it is clicked.
    setStep(state, 2);
    // The new step changes only the size hint; the resize has to be done by hand.
    module->resize(module->sizeHint());
    EXPECT_EQ(module->width(), 50);
    QThread::msleep(300);
    // The same point that switched the light before now leaves it on and opens the card.
    clickSun();
    EXPECT_TRUE(model->light().on);
    EXPECT_TRUE(cardShown());
    EXPECT_EQ(module->toolTip(), "Свет: Вкл · настроить");
}

// Assistive tools see the sun as the switch "Свет" and the title as the button "Настройки
// света", each with its action; once titles are shed, one button "Свет" opens the card.
TEST_F(LightModuleTest, TheSunAndTheTitleAreTwoControlsForAssistiveTools) {
    const auto spoken = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
    // Widgets that are not shown are reported as invisible, which would break the visibility
    // checks below.
    anchor.show();
    // Qt keeps these interfaces in its own cache, so the test must not delete them.
    QAccessibleInterface* group = spoken(module);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    QAccessibleInterface* sun = spoken(module->switchPart());
    QAccessibleInterface* title = spoken(module->titlePart());
    ASSERT_TRUE(sun && title);
    // indexOfChild returns -1 for an interface that is not a child, so this proves both parts hang
    // below the group.
    EXPECT_EQ(group->indexOfChild(sun) >= 0 && group->indexOfChild(title) >= 0, true);
    EXPECT_EQ(sun->text(QAccessible::Name), "Свет");
    EXPECT_EQ(sun->role(), QAccessible::CheckBox);
    EXPECT_TRUE(sun->state().checkable);
    EXPECT_FALSE(sun->state().checked);
    EXPECT_EQ(sun->text(QAccessible::Value), "Выкл");
    EXPECT_EQ(title->text(QAccessible::Name), "Настройки света");
    EXPECT_EQ(title->role(), QAccessible::Button);
    // The sun lies over the sun, the title over the title.
    EXPECT_LT(sun->rect().right(), title->rect().left() + 1);
    EXPECT_FALSE(sun->state().invisible);

    // Stops the test if the sun offers no toggle, since doAction on a missing action would only
    // show up later as a light that stayed off.
    ASSERT_TRUE(sun->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    sun->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCoreApplication::sendPostedEvents();  // the press runs on the next turn
    EXPECT_TRUE(model->light().on);
    EXPECT_TRUE(sun->state().checked);
    EXPECT_EQ(sun->text(QAccessible::Value), "Вкл");
    EXPECT_TRUE(cardShown());  // the first switch-on ever
    menus->lightPopover()->close();
    QThread::msleep(300);
    // Pressing the title must open the card without switching the light, just as a mouse click on
    // it does.
    title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::sendPostedEvents();  // the press runs on the next turn
    EXPECT_TRUE(model->light().on);
    EXPECT_TRUE(cardShown());
    menus->lightPopover()->close();

    setStep(state, 2);
    // The same interface is asked again without a new query, so the role and the name must follow
    // the step while a tool holds on to it. The two parts stay in existence and only turn
    // invisible.
    EXPECT_EQ(group->role(), QAccessible::Button);
    EXPECT_EQ(group->text(QAccessible::Name), "Свет");
    EXPECT_TRUE(sun->state().invisible);
    EXPECT_TRUE(title->state().invisible);
    QThread::msleep(300);
    group->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::sendPostedEvents();  // the press runs on the next turn
    EXPECT_TRUE(model->light().on);
    EXPECT_TRUE(cardShown());
}

TEST_F(LightModuleTest, ReduceMotionKeepsTheSunStill) {
    ReducedMotion::setForTesting(true);
    clickSun();
    // The override is not tied to this fixture, so it is taken back right after the click and
    // cannot reach later tests. The bounce is decided during the click, which is why it can still
    // be checked afterwards.
    ReducedMotion::setForTesting(std::nullopt);
    EXPECT_TRUE(model->light().on);
    EXPECT_EQ(module->bounces(), 0);
}

}  // namespace
}  // namespace orvane
