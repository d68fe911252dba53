/*
 * Checks the buttons of the control bar against a real model with in-memory settings. A button
 * gets the model and the bar state when it is built, and its look is read again after each change,
 * so the tests write to one side and look at the other. Clicks travel the opposite way: through
 * the menus object and the fixture's closures back into the model, or into a recorded list when a
 * menu opens. The last tests cover reported frames, chip titles and a picture of the whole row.
 */
#include "app/ui/bar/bar_buttons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "app/ui/bar/bar_chip.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/ui/utf8.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;
using Ink = GlyphSettings::Ink;

using testing::q;

// Falls back to the first mode when none matches, so an unlisted mode shows up as a wrong title or
// mode in the caller, not as a crash. The result refers into the list behind modes(), so that list
// has to outlive the call.
const ControlBarMenus::ModeChoice& choice(AppMode mode) {
    for (const auto& c : ControlBarMenus::modes())
        if (c.mode == mode) return c;
    return ControlBarMenus::modes().front();
}

// The bar's world: a model whose pause the shell's closures keep, the menus, the state and a
// host named as the bar space. Menus pop up into `opened` instead of on screen.
class BarButtonsTest : public ::testing::Test {
protected:
    BarButtonsTest() {
        testing::widgetApplication();
        AppModel::Environment env;
        // Settings stay in memory and presets go to a temporary folder, so a run neither reads nor
        // changes the user's own.
        env.defaults = std::make_shared<InMemoryDefaults>();
        env.presetFolder = folder.path().toStdString();
        model = std::make_unique<AppModel>(std::move(env));
        ControlBarActions actions;
        // The closures ask the model at the moment of the call, so a pause written by a test
        // directly and one made by a click are the same pause.
        actions.isPaused = [this] { return model->paused(); };
        actions.setPaused = [this](bool p) { model->setPaused(p); };
        menus = std::make_unique<ControlBarMenus>(*model, actions);
        menus->anchor = &host;
        menus->state = &state;
        // Copies the texts at once and keeps no pointer to the menu or its actions. Separators are
        // skipped because they carry no title to compare.
        menus->popUp = [this](QMenu& menu, QPoint) {
            QStringList titles;
            for (QAction* a : menu.actions())
                if (!a->isSeparator()) titles << a->text();
            opened.push_back(titles);
        };
        // Frames are reported relative to the marked widget, which lets a test compare them with
        // the geometry of the host's direct children.
        markBarSpace(host);
        host.resize(600, 60);
    }

    // Reads the whole motion settings, changes one field and writes them back, so the other
    // settings survive.
    void setInk(Ink ink) {
        MotionSettings m = model->motion();
        m.effects.glyphs.ink = ink;
        model->setMotion(m);
    }

    // The application first: the host below is a widget.
    bool app_ = (testing::widgetApplication(), true);
    // Declared before the model so that the folder is deleted only after the model that was given
    // its path is gone.
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    ControlBarState state;
    // Declared after the state: buttons left as children of the host die with it, while the state
    // they were given is still alive.
    QWidget host;
    // Holds pointers to the host and the state and works on the model, so it comes after all three
    // and is destroyed first.
    std::unique_ptr<ControlBarMenus> menus;
    // One entry for each menu popped up, so the size tells how many menus a click opened.
    std::vector<QStringList> opened;
};

// Calls the look function directly, with no widget. A button is selected when its mode is the
// model's and the model is not paused; it is highlighted when selected or when its control is the
// lit one.
TEST_F(BarButtonsTest, ModeButtonsAreSelectedOnlyWhileTheirModeRunsAndLitByThePointerAlone) {
    struct Case {
        const char* name;
        AppMode mode;
        bool paused;
        std::optional<Control> active;  // stands in for the pointer: the lit control
        AppMode button;
        bool highlighted;
        bool selected;
    };
    // In the last row glyphs is paused and the windows control is lit. The button asked about is
    // motion, whose control that is, so it is highlighted but not selected.
    const Case cases[] = {
        {"running mode", AppMode::glyphs, false, {}, AppMode::glyphs, true, true},
        {"paused: nothing selected", AppMode::glyphs, true, {}, AppMode::glyphs, false, false},
        {"another mode", AppMode::glyphs, false, {}, AppMode::motion, false, false},
        {"lit only inks", AppMode::glyphs, true, Control::windows, AppMode::motion, true, false},
    };
    for (const Case& c : cases) {
        // Mode, pause and lit control are all written for each row, because the rows share one
        // model and state and would otherwise inherit the row before.
        model->setMode(c.mode);
        model->setPaused(c.paused);
        state.setActive(c.active);
        const CaptionLook look = modeButtonLook(choice(c.button), *model, state);
        EXPECT_EQ(look.highlighted, c.highlighted) << c.name;
        EXPECT_EQ(look.selected, c.selected) << c.name;
        EXPECT_EQ(look.dim, 0.55) << c.name;
        EXPECT_EQ(look.caption, choice(c.button).title) << c.name;
        EXPECT_EQ(look.tooltip, choice(c.button).hint) << c.name;
    }
}

TEST_F(BarButtonsTest, ClickingAModeSwitchesPausesAndResumes) {
    // The host is only the parent; the pointer deletes the button at the end of the test, which
    // also takes it off the host, so it is not deleted twice.
    std::unique_ptr<CaptionButton> glyphs(
        modeButton(choice(AppMode::glyphs), *model, state, menus.get(), &host));
    std::unique_ptr<CaptionButton> windows(
        modeButton(choice(AppMode::motion), *model, state, menus.get(), &host));
    model->setMode(AppMode::motion);
    model->setPaused(false);

    testing::click(*glyphs);  // another mode: switch
    EXPECT_EQ(model->mode(), AppMode::glyphs);
    EXPECT_TRUE(glyphs->look().selected);
    // The click went to the other button. This one lost its selection because both read the same
    // model.
    EXPECT_FALSE(windows->look().selected);

    testing::click(*glyphs);  // the running mode: pause, every button loses its fill
    EXPECT_TRUE(model->paused());
    EXPECT_FALSE(glyphs->look().selected);

    testing::click(*glyphs);  // the paused mode: resume and select again
    EXPECT_FALSE(model->paused());
    EXPECT_EQ(model->mode(), AppMode::glyphs);
    EXPECT_TRUE(glyphs->look().selected);

    model->setPaused(true);  // switching from a pause resumes too
    testing::click(*windows);
    EXPECT_EQ(model->mode(), AppMode::motion);
    EXPECT_FALSE(model->paused());
}

TEST_F(BarButtonsTest, TheInkButtonNamesTheInkAndOpensTheInkMenu) {
    struct Case {
        Ink ink;
        const char* symbol;
        const char* caption;
    };
    const Case cases[] = {
        {Ink::automatic, "circle.lefthalf.filled", "Авто"},
        {Ink::light, "circle.fill", "Светлые"},
        {Ink::dark, "circle", "Тёмные"},
    };
    // One button serves all rows, so a caption fixed when the button was built would fail from the
    // second ink on.
    std::unique_ptr<CaptionButton> ink(inkButton(*model, state, menus.get(), &host));
    for (const Case& c : cases) {
        setInk(c.ink);
        const CaptionLook look = ink->look();
        EXPECT_EQ(look.icon, c.symbol);
        EXPECT_EQ(look.caption, q(c.caption));
        EXPECT_FALSE(look.selected);
        EXPECT_FALSE(look.highlighted);
        EXPECT_EQ(look.dim, 0.62);
    }
    EXPECT_EQ(ink->sizeHint(), QSize(72, 48));
    // With no lit control the button was not highlighted in any row above; lighting its control is
    // the one thing changed here.
    state.setActive(Control::ink);
    EXPECT_TRUE(ink->look().highlighted);

    testing::click(*ink);
    // Must stop the test on failure, since the next line reads the first entry.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].join("|").contains(q("Тёмные")));
}

TEST_F(BarButtonsTest, TheClapButtonFlipsOnlyEnabledAndFollowsEveryWriter) {
    std::unique_ptr<CaptionButton> clap(clapButton(*model, state, &host));
    // The other fields get values of their own so that a click that rebuilt the switch from
    // defaults would fail the comparison below.
    ClapSwitch before = model->clapSwitch();
    before.sensitivity = 0.8;
    before.effects = {"crt", "dither"};
    before.includesOriginal = true;
    model->setClapSwitch(before);
    int changes = 0;
    // Connected after the setup write, so the count covers the click alone.
    QObject::connect(model.get(), &AppModel::clapSwitchChanged, [&] { ++changes; });

    EXPECT_EQ(clap->look().icon, "hands.clap");
    EXPECT_FALSE(clap->look().selected);
    testing::click(*clap);
    ClapSwitch expected = before;
    expected.enabled = true;
    EXPECT_EQ(model->clapSwitch(), expected);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(clap->look().icon, "hands.clap.fill");
    EXPECT_TRUE(clap->look().selected && clap->look().highlighted);

    // Writes the switch back without touching the button, so its look has to come from the model
    // and not from a memory of its own click.
    model->setClapSwitch(before);  // another writer turns it off
    EXPECT_FALSE(clap->look().selected);
}

TEST_F(BarButtonsTest, TheClapIconBouncesOnEveryHeardClapInEitherForm) {
    std::unique_ptr<CaptionButton> clap(clapButton(*model, state, &host));
    // A made-up time point: what counts is whether the value changes, not how it relates to the
    // real clock.
    const auto t0 = AppModel::Time(std::chrono::seconds(100));
    model->setLastClap(t0);
    ClapSwitch on = model->clapSwitch();
    on.enabled = true;
    // The first clap came while the switch was off, the next comes while it is on. Turning it on
    // must not bounce by itself, or the total would be 3 instead of 2.
    model->setClapSwitch(on);
    model->setLastClap(t0 + std::chrono::seconds(1));
    model->setLastClap(t0 + std::chrono::seconds(1));  // no change, no bounce
    EXPECT_EQ(clap->bounces(), 2);
}

TEST_F(BarButtonsTest, TheSettingsButtonOpensTheSettingsMenu) {
    std::unique_ptr<SettingsButton> settings(settingsButton(state, menus.get(), &host));
    EXPECT_EQ(settings->sizeHint(), QSize(58, 48));
    EXPECT_FALSE(settings->look().lit);
    state.setActive(Control::settings);
    EXPECT_TRUE(settings->look().lit);
    testing::click(*settings);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(BarButtonsTest, ButtonsReportTheirFramesAndWorkWithoutMenus) {
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(8, 6, 8, 6);
    auto* mode = modeButton(choice(AppMode::collage), *model, state, nullptr, &host);
    auto* clap = clapButton(*model, state, &host);
    auto* settings = settingsButton(state, nullptr, &host);
    row->addWidget(mode);
    row->addWidget(clap);
    row->addWidget(settings);
    host.show();
    // Resizes the host to what the layout asks for, so the frames checked below must match the
    // positions after that.
    host.adjustSize();
    for (auto [control, widget] : {std::pair<Control, QWidget*>{Control::collage, mode},
                                   {Control::clap, clap},
                                   {Control::settings, settings}}) {
        // Checked before the lookup because indexing the map would insert an empty frame for a
        // missing control.
        ASSERT_TRUE(state.frames.count(control));
        EXPECT_EQ(state.frames[control], QRectF(widget->geometry()));
    }
    testing::click(*mode);  // no menus: nothing happens, nothing breaks
    testing::click(*settings);
    // The test never sets a mode, so this relies on the model not starting in collage. It shows
    // that the switch goes through the menus, which are null here.
    EXPECT_NE(model->mode(), AppMode::collage);
    host.hide();
}

TEST_F(BarButtonsTest, TitlesOfTheEffectAndPresetChips) {
    struct Case {
        const char* effect;
        QString title;
    };
    // An identifier that names no effect gets the same title as none, so a bad stored value still
    // gives the chip a readable text.
    const Case cases[] = {{"crt", q(std::string(title(EffectKind::crt)).c_str())},
                          {"none", q("Без эффекта")},
                          {"bogus", q("Без эффекта")}};
    for (const Case& c : cases) {
        MotionSettings m = model->motion();
        m.effects.effect = c.effect;
        model->setMotion(m);
        EXPECT_EQ(effectTitle(*model), c.title) << c.effect;
    }
    model->presets().setSelectedName(std::nullopt);
    EXPECT_EQ(presetTitle(*model), q("Пресет"));
    // The name is shown as it stands; the test saves no preset under it.
    model->presets().setSelectedName("Моя штука №2");
    EXPECT_EQ(presetTitle(*model), q("Моя штука №2"));
}

TEST_F(BarButtonsTest, PictureOfTheRow) {
    model->setMode(AppMode::glyphs);
    ClapSwitch on = model->clapSwitch();
    on.enabled = true;
    model->setClapSwitch(on);
    setInk(Ink::light);
    // Lights the ink button while glyphs is the running mode, so the picture holds both a selected
    // button and one that is merely lit.
    state.setActive(Control::ink);
    QWidget row;
    markBarSpace(row);
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    // Built without a parent; adding them to the layout hands them to the row, which is destroyed
    // before the fixture's model, state and menus.
    for (const auto& c : ControlBarMenus::modes())
        layout->addWidget(modeButton(c, *model, state, menus.get()));
    layout->addWidget(inkButton(*model, state, menus.get()));
    layout->addWidget(clapButton(*model, state));
    layout->addWidget(settingsButton(state, menus.get()));
    const QImage picture = renderOffscreen(row);
    ASSERT_FALSE(picture.isNull());
    // A lower bound of 220 + 72 + 55 + 58 = 405 for the buttons alone; margins and spacing come on
    // top.
    EXPECT_GE(picture.width(), 4 * 55 + 72 + 55 + 58);
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    // Saving does not create folders, so without this the check on save below would fail in a
    // fresh build tree.
    QDir().mkpath(out);
    EXPECT_TRUE(picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(out + "/bar-buttons.png"));
}

}  // namespace
}  // namespace orvane
