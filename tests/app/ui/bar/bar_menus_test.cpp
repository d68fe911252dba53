/*
 * Checks the menus of the control bar at three levels: the plain rows built from the model, the
 * QMenu made out of such rows, and the object that opens menus and cards beside their controls.
 * Most tests build rows, compare titles and check marks, call a row's closure and then look at the
 * model or at the recorded stage calls. Rows are a snapshot of the state at build time, so tests
 * build them again after a change. One fixture supplies the model and the stage; the placement
 * arithmetic needs neither.
 */
#include "app/ui/bar/bar_menus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

#include "app/model/app_model.h"
#include "app/model/effect_kind.h"
#include "platform/defaults/in_memory_defaults.h"
#include "tests/app/light/widget_application.h"
#include "tests/app/model/scratch_model.h"
#include "tests/app/ui/utf8.h"

namespace orvane {
namespace {

using Control = ControlBarState::Control;
using Kind = BarMenuRow::Kind;

using testing::q;

// The stage's pause as the shell keeps it, with every call counted.
struct Stage {
    // Tests write this directly to set up a case, which leaves no entry in setPausedCalls; only a
    // pause that goes through the closure is recorded.
    bool paused = false;
    std::vector<bool> setPausedCalls;
    int settings = 0;
    int fineTuning = 0;
    int about = 0;

    // The closures hold a pointer to this Stage, so it must stay in place and outlive the returned
    // actions and whatever rows or menus carry copies of them.
    ControlBarActions actions() {
        ControlBarActions a;
        a.isPaused = [this] { return paused; };
        a.setPaused = [this](bool p) {
            // Recorded even when the value does not change, so an empty list proves that a row
            // never touched the pause, not merely that it ended where it began.
            setPausedCalls.push_back(p);
            paused = p;
        };
        a.openSettings = [this] { ++settings; };
        a.openFineTuning = [this] { ++fineTuning; };
        a.showAbout = [this] { ++about; };
        return a;
    }
};

class BarMenusTest : public ::testing::Test {
protected:
    // The application object has to exist before the tests create a QWidget or QMenu. The folder
    // is a member, so it is already constructed when this body hands it to the model.
    BarMenusTest() {
        testing::widgetApplication();
        model = testing::scratchModel(folder);
    }

    // Declared before the model because members are destroyed in reverse order: the model goes
    // first, while its folder still exists.
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
    Stage stage;
};

// A separator turns into a dash, so one flat list pins down the order of the rows and the group
// breaks together.
std::vector<QString> titles(const std::vector<BarMenuRow>& rows) {
    std::vector<QString> out;
    for (const BarMenuRow& r : rows) out.push_back(r.kind == Kind::separator ? QString("—") : r.title);
    return out;
}

// The result points into `rows`, so it may be used only while that vector lives; a temporary
// vector lasts to the end of the full expression. The first row with the title wins.
const BarMenuRow& row(const std::vector<BarMenuRow>& rows, const QString& title) {
    for (const BarMenuRow& r : rows)
        if (r.title == title) return r;
    // A missing title is recorded as a failure without stopping the test, so there must still be
    // something to refer to. Being static, this row outlives the call.
    static BarMenuRow none;
    ADD_FAILURE() << "no row " << title.toStdString();
    return none;
}

// Looks at the top level only: a check mark inside a submenu's own rows does not show up here.
std::vector<QString> checked(const std::vector<BarMenuRow>& rows) {
    std::vector<QString> out;
    for (const BarMenuRow& r : rows)
        if (r.checked) out.push_back(r.title);
    return out;
}

TEST_F(BarMenusTest, CameraMenuListsCamerasVideosAndTheFrameChoices) {
    // The desk camera is listed first on purpose: the default mark must go to the first camera
    // left after it is dropped, which is "a". Choosing "b" below keeps the check mark apart from
    // the default mark.
    model->setCameras({{"desk", "Desk View", true, "web.camera"},
                       {"a", "Встроенная", false, "web.camera"},
                       {"b", "USB", false, "web.camera"}});
    model->setSource(SourceChoice::camera("b"));
    const ControlBarActions actions = stage.actions();
    const CameraMenuWorld world{{"/v/one.mp4", "/v/two.mov"}, {}};
    const auto rows = cameraMenuRows(*model, actions, world);
    // The desk camera is left out; the first listed camera is the default one.
    EXPECT_EQ(titles(rows), (std::vector<QString>{q("Камеры"), q("Встроенная (по умолчанию)"), "USB", "—",
                                                  q("Видео"), "one.mp4", "two.mov", q("Открыть видеофайл…"),
                                                  "—", q("Зеркало"), q("Кадр на экране"),
                                                  q("Разрешение камеры"), q("Эффекты камеры…"), "—",
                                                  q("Выключить камеру")}));
    // Indices count separators too: 0 to 2 are the camera header and two cameras, 3 the separator,
    // 4 the video header, 5 and 6 the two files. That makes rows[6] further down "/v/two.mov".
    EXPECT_EQ(rows[0].kind, Kind::header);
    EXPECT_EQ(rows[4].kind, Kind::header);
    EXPECT_EQ(rows[5].symbol, "film");
    EXPECT_EQ(checked(rows), (std::vector<QString>{"USB", q("Зеркало")}));
    const BarMenuRow& fit = row(rows, q("Кадр на экране"));
    EXPECT_EQ(fit.kind, Kind::submenu);
    EXPECT_EQ(titles(fit.rows), (std::vector<QString>{q("Авто"), q("Заполнить экран"), q("Целиком")}));
    ASSERT_EQ(row(rows, q("Разрешение камеры")).rows.size(), 3u);
    // No system panel of camera effects here: the row is there, disabled, under the Linux name.
    const BarMenuRow& effects = row(rows, q("Эффекты камеры…"));
    EXPECT_FALSE(effects.enabled);
    EXPECT_EQ(effects.symbol, "camera.filters");
    for (const BarMenuRow& r : rows) EXPECT_FALSE(r.title.contains("macOS")) << r.title.toStdString();
    fit.rows[2].run();
    EXPECT_EQ(model->fit(), CoverMapping::Fit::whole);
    row(rows, q("Разрешение камеры")).rows[2].run();
    EXPECT_EQ(model->cameraResolution(), CameraResolution::hd1080);
    // The mirror was among the checked rows above, so running its row turns it off.
    row(rows, q("Зеркало")).run();
    EXPECT_FALSE(model->mirror());
    // Choosing a video while running switches without touching the pause.
    rows[6].run();
    EXPECT_EQ(model->source(), SourceChoice::video("/v/two.mov"));
    EXPECT_TRUE(stage.setPausedCalls.empty());
}

TEST_F(BarMenusTest, WhilePausedNothingIsCheckedButTheOffRowAndAChoiceResumes) {
    model->setCameras({{"a", "A", false, ""}});
    model->setSource(SourceChoice::video("/v/one.mp4"));
    stage.paused = true;
    const ControlBarActions actions = stage.actions();
    // The stored source is this very video, yet its row stays unchecked because of the pause. The
    // mirror is independent of the pause and keeps its mark.
    auto rows = cameraMenuRows(*model, actions, {{"/v/one.mp4"}, {}});
    EXPECT_EQ(checked(rows), (std::vector<QString>{q("Зеркало"), q("Выключить камеру")}));
    EXPECT_FALSE(row(settingsMenuRows(*model, actions), q("Показывать эффект")).checked);
    row(rows, q("A (по умолчанию)")).run();
    EXPECT_EQ(model->source(), SourceChoice::camera("a"));
    EXPECT_EQ(stage.setPausedCalls, std::vector<bool>{false});
    // The off row flips the pause it saw when the menu was built.
    stage.paused = true;
    rows = cameraMenuRows(*model, actions, {});
    row(rows, q("Выключить камеру")).run();
    EXPECT_FALSE(stage.paused);
    // The rows must be built anew here. The previous ones saw a paused stage, so their off row
    // would ask for false again instead of pausing.
    rows = cameraMenuRows(*model, actions, {});
    row(rows, q("Выключить камеру")).run();
    EXPECT_TRUE(stage.paused);
}

TEST_F(BarMenusTest, WithoutCamerasTheMenuSaysSoAndAVideoCanStillBeOpened) {
    model->setCameras({{"desk", "Desk View", true, ""}});
    model->setSource(SourceChoice::test());
    stage.paused = true;
    const ControlBarActions actions = stage.actions();
    // The picker returns whatever this holds when the row runs, not when the menu is built. The
    // same rows can therefore play a cancelled panel first and a chosen file afterwards.
    std::optional<SourceChoice> picked;
    const auto rows = cameraMenuRows(*model, actions, {{}, [&] { return picked; }});
    EXPECT_EQ(titles(rows)[1], q("Камер не найдено"));
    EXPECT_FALSE(rows[1].enabled);
    EXPECT_FALSE(rows[1].run);
    EXPECT_EQ(rows[1].symbol, "video.slash");
    // "Видео" stands with nothing under it but the open row.
    EXPECT_EQ(titles(rows)[3], q("Видео"));
    EXPECT_EQ(titles(rows)[4], q("Открыть видеофайл…"));
    // A cancelled panel changes nothing and does not resume; a chosen file does both.
    rows[4].run();
    EXPECT_EQ(model->source(), SourceChoice::test());
    EXPECT_TRUE(stage.setPausedCalls.empty());
    picked = SourceChoice::video("/films/a.mp4");
    rows[4].run();
    EXPECT_EQ(model->source(), SourceChoice::video("/films/a.mp4"));
    EXPECT_EQ(stage.setPausedCalls, std::vector<bool>{false});
}

TEST_F(BarMenusTest, EffectMenuHasTwentyRowsAndWritesTheLook) {
    const ControlBarActions actions = stage.actions();
    MotionSettings look = model->motion();
    look.effects.effect = "crt";
    model->setMotion(look);
    auto rows = effectMenuRows(*model, actions);
    // Twenty is a header, the row without an effect, fourteen kinds in rows 2 to 15, a separator
    // and three closing rows. Adding a kind shifts the fixed indices 16 to 19 used below.
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0].kind, Kind::header);
    EXPECT_EQ(rows[1].title, q("Без эффекта"));
    for (std::size_t i = 0; i < kAllEffectKinds.size(); ++i)
        EXPECT_EQ(rows[2 + i].title, QString::fromUtf8(title(kAllEffectKinds[i]).data())) << i;
    EXPECT_EQ(rows[16].kind, Kind::separator);
    EXPECT_EQ(titles(rows)[17], q("Следующий по хлопку"));
    EXPECT_EQ(titles(rows)[18], q("Следующий эффект"));
    EXPECT_EQ(titles(rows)[19], q("Настроить хлопок…"));
    EXPECT_EQ(checked(rows), std::vector<QString>{QString::fromUtf8(title(EffectKind::crt).data())});

    int looks = 0;
    // Counts change signals, so that one chosen row is seen to announce one change. The count is
    // compared before the later writes to the look.
    QObject::connect(model.get(), &AppModel::motionChanged, [&] { ++looks; });
    rows[1].run();
    EXPECT_EQ(model->motion().effects.effect, "none");
    EXPECT_EQ(looks, 1);
    // This switch stays on for the rest of the test, which is why the last check finds the clap
    // row marked although no effect is.
    rows[17].run();
    EXPECT_TRUE(model->clapSwitch().enabled);
    rows[19].run();
    EXPECT_EQ(stage.fineTuning, 1);

    // A stored effect that names no kind checks nothing.
    look = model->motion();
    // This differs from "none" as well, so the row without an effect must not be checked either.
    look.effects.effect = "original";
    model->setMotion(look);
    rows = effectMenuRows(*model, actions);
    EXPECT_EQ(checked(rows), std::vector<QString>{q("Следующий по хлопку")});
}

TEST_F(BarMenusTest, PresetGroupsAreSeparatedOnlyBetweenThem) {
    const Preset built{"Неон", {}, true, std::nullopt};
    const Preset built2{"Тихо", {}, true, std::nullopt};
    const Preset mine{"мой", {}, false, std::nullopt};
    struct Case {
        std::vector<Preset> presets;
        std::vector<QString> titles;
    };
    const Case cases[] = {
        {{}, {}},
        {{mine}, {q("мой")}},
        {{built, built2}, {q("Неон"), q("Тихо")}},
        // The list's order is kept inside each group; built-ins come first.
        {{mine, built, built2}, {q("Неон"), q("Тихо"), "—", q("мой")}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> chosen;
        // "Тихо" is passed as the current preset in each case, including those whose list lacks
        // it; there no row may be checked.
        const auto rows =
            presetRows(c.presets, std::string("Тихо"), [&](const std::string& n) { chosen.push_back(n); });
        EXPECT_EQ(titles(rows), c.titles);
        for (const BarMenuRow& r : rows) {
            EXPECT_EQ(r.checked, r.title == q("Тихо"));
            // A separator has no closure. Skipping it makes the number of names equal the number
            // of presets: the last case has four rows but three calls.
            if (r.run) r.run();
        }
        EXPECT_EQ(chosen.size(), c.presets.size());
    }
}

TEST_F(BarMenusTest, SettingsMenuPreviewRowSwitchesModesAndResumes) {
    const ControlBarActions actions = stage.actions();
    model->setMode(AppMode::preview);
    auto rows = settingsMenuRows(*model, actions);
    EXPECT_EQ(titles(rows),
              (std::vector<QString>{q("Показывать эффект"), q("Зеркало"), q("Просмотр эффекта"), "—",
                                    q("Тонкая настройка…"), q("Настройки…"), "—", q("О Orvane")}));
    EXPECT_EQ(row(rows, q("Настройки…")).shortcut, "Ctrl+,");
    EXPECT_TRUE(row(rows, q("Просмотр эффекта")).checked);
    // Choosing the row while it is checked leaves the preview, and the mode falls back to motion.
    row(rows, q("Просмотр эффекта")).run();
    EXPECT_EQ(model->mode(), AppMode::motion);
    // Paused in another mode: the row is off, and choosing it switches and resumes.
    model->setMode(AppMode::sound);
    stage.paused = true;
    rows = settingsMenuRows(*model, actions);
    EXPECT_FALSE(row(rows, q("Просмотр эффекта")).checked);
    row(rows, q("Просмотр эффекта")).run();
    EXPECT_EQ(model->mode(), AppMode::preview);
    EXPECT_FALSE(stage.paused);
    row(rows, q("Настройки…")).run();
    row(rows, q("О Orvane")).run();
    EXPECT_EQ(stage.settings, 1);
    EXPECT_EQ(stage.about, 1);
    // Closures the shell left empty do nothing.
    for (const BarMenuRow& r : settingsMenuRows(*model, ControlBarActions{}))
        if (r.run) r.run();
}

TEST_F(BarMenusTest, InkMenuNamesTheThemeAndSetsTheInk) {
    // The automatic ink contrasts with the theme: a dark system theme gives light symbols and a
    // light one gives dark symbols. The automatic row stays checked both times, since the theme
    // changes only its subtitle.
    for (const bool dark : {true, false}) {
        model->setDarkTheme(dark);
        const auto rows = inkMenuRows(*model);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].title, q("Символы"));
        EXPECT_EQ(rows[1].subtitle,
                  dark ? q("Как тема системы — сейчас светлые") : q("Как тема системы — сейчас тёмные"));
        EXPECT_EQ(checked(rows), std::vector<QString>{rows[1].title});
    }
    // Row 3 is the dark ink, after the header, the automatic row and the light ink. The temporary
    // vector lives until the statement ends, so the closure is still there while it runs.
    inkMenuRows(*model)[3].run();
    EXPECT_EQ(model->motion().effects.glyphs.ink, GlyphSettings::Ink::dark);
    EXPECT_EQ(checked(inkMenuRows(*model)), std::vector<QString>{q("Тёмные")});
}

TEST_F(BarMenusTest, ModeButtonsPauseTheirOwnModeAndSwitchToOthers) {
    ControlBarMenus menus(*model, stage.actions());
    struct Case {
        AppMode shown;
        bool paused;
        AppMode clicked;
        AppMode mode;
        bool pausedAfter;
    };
    // Clicking the mode on show flips the pause; clicking another one switches to it and leaves
    // the stage running. In the last row a paused glyphs mode becomes collage and resumes.
    const Case cases[] = {
        {AppMode::motion, false, AppMode::motion, AppMode::motion, true},
        {AppMode::motion, true, AppMode::motion, AppMode::motion, false},
        {AppMode::motion, false, AppMode::sound, AppMode::sound, false},
        {AppMode::glyphs, true, AppMode::collage, AppMode::collage, false},
    };
    for (const Case& c : cases) {
        model->setMode(c.shown);
        stage.paused = c.paused;
        menus.toggle(c.clicked);
        EXPECT_EQ(model->mode(), c.mode);
        EXPECT_EQ(stage.paused, c.pausedAfter);
    }
    const auto& modes = ControlBarMenus::modes();
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes[1].mode, AppMode::sound);
    EXPECT_EQ(modes[1].control, Control::sound);
    EXPECT_EQ(modes[1].title, q("Окна + звук"));
    EXPECT_EQ(modes[3].icon, "photo.stack");
}

TEST(BarMenuPlacementTest, OpensAboveTheControlOnlyWhenThereIsNoRoomBelow) {
    const QRectF frame(100, 10, 40, 30);  // bottom at 40
    struct Case {
        std::optional<double> room;
        double y;
    };
    // The menu is 300 high and keeps a gap of 6. Below the control it starts at 40 + 6 = 46, which
    // also holds when the room is unknown. Room of 312, its height plus 12, is just enough; at
    // 311.9 it goes above, to 10 - 6 - 300 = -296. That negative value is not clamped.
    const Case cases[] = {{std::nullopt, 46}, {312, 46}, {311.9, 10 - 6 - 300}, {0, -296}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(barMenuY(frame, 300, c.room), c.y);
}

TEST_F(BarMenusTest, AMenuHighlightsItsControlWhileOpenAndRunsTheChosenRow) {
    QWidget anchor;
    anchor.resize(600, 60);
    ControlBarState state;
    state.frames[Control::ink] = QRectF(200, 6, 36, 48);
    // Gives the state a pointer position, so the check after the menu closes can show that it was
    // cleared.
    state.pointer(QPointF(210, 20));
    ControlBarMenus menus(*model, stage.actions());
    menus.state = &state;
    std::optional<Control> activeWhileOpen;
    QPoint at;
    std::vector<QString> texts;
    // Stands in for showing the menu, which would wait for a user. The highlight has to be read in
    // here, because it is gone once the menu call returns.
    menus.popUp = [&](QMenu& menu, QPoint where) {
        activeWhileOpen = state.active();
        at = where;
        for (QAction* a : menu.actions()) texts.push_back(a->text());
        // The user picks "Светлые".
        menu.actions()[2]->trigger();
    };
    // Without an anchor nothing happens.
    menus.ink();
    EXPECT_FALSE(activeWhileOpen);
    menus.anchor = &anchor;
    menus.ink();
    EXPECT_EQ(activeWhileOpen, Control::ink);
    // The menu lines up with the control's left edge at 200, and its top is the control's bottom
    // plus the gap: 6 + 48 + 6 = 60.
    EXPECT_EQ(at, anchor.mapToGlobal(QPoint(200, 60)));
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], q("Символы"));
    EXPECT_EQ(texts[2], q("Светлые\nДля тёмного фона"));
    EXPECT_EQ(model->motion().effects.glyphs.ink, GlyphSettings::Ink::light);
    EXPECT_FALSE(state.active());
    EXPECT_FALSE(state.pointer());
    // Without state the menu still opens, at the anchor's corner.
    menus.state = nullptr;
    // With no state there is no control frame, so an empty one at the origin gives x 0 and y 0 +
    // 6. The same callback runs again and triggers the third action of this menu too.
    menus.effect();
    EXPECT_EQ(at, anchor.mapToGlobal(QPoint(0, 6)));
}

TEST_F(BarMenusTest, BuiltMenusCarryHeadersChecksAndShortcuts) {
    // The rows and the actions are temporaries, gone after this statement. The about row triggered
    // further down works only if the menu keeps its own copy of the closure.
    const auto menu = buildBarMenu(settingsMenuRows(*model, stage.actions()));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 8);
    EXPECT_TRUE(actions[0]->isCheckable());
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[5]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_NE(qobject_cast<ActionMenuItem*>(actions[7]), nullptr);
    actions[7]->trigger();
    EXPECT_EQ(stage.about, 1);
    const auto camera = buildBarMenu(cameraMenuRows(*model, stage.actions(), {}));
    // A header is built as a separator that carries text, so isSeparator() alone cannot tell it
    // from a plain divider.
    EXPECT_TRUE(camera->actions()[0]->isSeparator());
    EXPECT_EQ(camera->actions()[0]->text(), q("Камеры"));
    EXPECT_FALSE(camera->actions()[1]->isEnabled());
}

TEST_F(BarMenusTest, CardsOpenByTheirExactNameOnly) {
    QWidget anchor;
    anchor.resize(600, 60);
    ControlBarState state;
    ControlBarMenus menus(*model, stage.actions());
    menus.anchor = &anchor;
    menus.state = &state;
    // Names are case-sensitive. The refused call must also not create the popover, which exists
    // only after the card is first opened.
    EXPECT_FALSE(openCard("Light", &menus, &state));
    EXPECT_EQ(menus.lightPopover(), nullptr);
    EXPECT_EQ(noCardLine("nonsense"), "open-card: no card nonsense (light, style, stickers, stage)");
    EXPECT_TRUE(openCard("stage", &menus, &state));
    EXPECT_EQ(state.active(), Control::stage);
    // Opened while the stage card is still the active one, so the highlight has to move from one
    // control to the other.
    EXPECT_TRUE(openCard("light", &menus, &state));
    ASSERT_NE(menus.lightPopover(), nullptr);
    EXPECT_TRUE(menus.lightPopover()->isShown());
    EXPECT_EQ(state.active(), Control::light);
    // The sticker picker is not there yet: its control asks for it.
    int asked = 0;
    QObject::connect(&menus, &ControlBarMenus::stickerPickerRequested, [&] { ++asked; });
    EXPECT_TRUE(openCard("stickers", &menus, &state));
    EXPECT_EQ(asked, 1);
    // Without menus or state the names still count and nothing breaks.
    EXPECT_TRUE(openCard("style", nullptr, nullptr));
    menus.lightPopover()->close();
    EXPECT_FALSE(state.active());
}

// Every menu drawn into one sheet, for looking at.
TEST_F(BarMenusTest, Gallery) {
    model->setCameras(
        {{"a", "Встроенная камера", false, "web.camera"}, {"b", "USB Camera", false, "web.camera"}});
    model->setSource(SourceChoice::camera("a"));
    const ControlBarActions actions = stage.actions();
    // The last entry copies the submenu's rows out of a temporary menu before that menu is
    // destroyed at the end of this declaration.
    const std::vector<std::vector<BarMenuRow>> menus = {
        cameraMenuRows(*model, actions, {{"/home/me/Видео/танец.mp4"}, {}}),
        effectMenuRows(*model, actions),
        presetMenuRows(*model),
        settingsMenuRows(*model, actions),
        inkMenuRows(*model),
        row(cameraMenuRows(*model, actions, {}), q("Кадр на экране")).rows,
    };
    std::vector<QImage> pictures;
    int width = 0, height = 0;
    for (const auto& rows : menus) {
        const auto menu = buildBarMenu(rows);
        // The menu is never popped up, so it has to be given its size by hand before it is
        // grabbed.
        menu->adjustSize();
        // Hover the second row so the highlight shows.
        menu->setActiveAction(menu->actions().value(1));
        pictures.push_back(menu->grab().toImage());
        width += pictures.back().width() + 16;
        height = std::max(height, pictures.back().height());
        EXPECT_GT(pictures.back().width(), 100);
    }
    // Each picture already brought 16 for the gap after it; the extra 16 is the left margin.
    // Pictures 200 and 250 wide add up to 482, and the sheet is 498 wide. The 32 in height leaves
    // 16 above and below the tallest one.
    QImage sheet(width + 16, height + 32, QImage::Format_ARGB32);
    sheet.fill(QColor(90, 110, 140));
    QPainter p(&sheet);
    int x = 16;
    for (const QImage& picture : pictures) {
        p.drawImage(x, 16, picture);
        x += picture.width() + 16;
    }
    p.end();
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    // Saving an image does not create folders, so the path is made first; mkpath also succeeds
    // when it already exists.
    QDir().mkpath(out);
    EXPECT_TRUE(sheet.save(out + "/bar-menus.png"));
}

}  // namespace
}  // namespace orvane
