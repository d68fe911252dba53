/*
 * Checks the camera settings page, mostly as the plain description of sections and rows it
 * produces, and at the end as real widgets. A test changes the model, the defaults or the fake
 * screens, then asks for the sections again, since those fetched earlier are a snapshot. Calling a
 * row's `choose` or `setOn` stands in for the user, and the effect is read from the model, the
 * defaults or the recorded actions. Shared screens and standard defaults are global, so the
 * fixture swaps them in and puts them back.
 */
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <fstream>

#include "app/model/app_screen.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/settings_view.h"
#include "platform/screens/screens_fake.h"
#include "tests/app/ui/settings/settings_testing.h"

namespace orvane::testing {
namespace {

using settings::SettingsPage;
using P = SettingsPage;

// Builds a 1920 × 1080 screen at the given left edge, so edges of 0, 1920 and 3840 put screens
// side by side.
ScreenInfo screen(std::string id, std::string name, double x) {
    ScreenInfo s;
    s.frame = Rect(x, 0, 1920, 1080);
    s.visibleFrame = s.frame;
    s.identity = std::move(id);
    s.name = std::move(name);
    // `id` has been moved from by now, so the text is read back from the identity.
    s.output = "OUT-" + *s.identity;
    return s;
}

// The camera page over fake screens; the stage screen is read from the same defaults.
class CameraPage : public SettingsTest {
protected:
    // The fakes are in place before AppScreen is reset and the page is shown, so both work from
    // the fake screens and the test's defaults and not from the machine's.
    CameraPage() {
        before_ = Screens::setShared(&screens);
        standardBefore_ = UserDefaults::standard();
        UserDefaults::setStandard(defaults);
        AppScreen::reset();
        actions.chooseStageScreen = [this](const ScreenInfo& s) { chosen.push_back(s.name); };
        actions.pickStageScreen = [this] { ++picks; };
        showPage(P::camera);
    }
    // AppScreen is reset once more after the real screens and defaults are back, so that no stage
    // screen from a test stays behind for the next one.
    ~CameraPage() override {
        Screens::setShared(before_);
        UserDefaults::setStandard(standardBefore_);
        AppScreen::reset();
    }

    std::vector<panel::FormSection> camera() { return page(P::camera); }
    // The result points into `sections`, so a temporary list may be passed only when the result is
    // used within the same expression. EXPECT_NE does not stop the test, hence the static empty
    // section to return when the id is not found.
    const panel::FormSection& section(const std::vector<panel::FormSection>& sections, std::string_view id) {
        const panel::FormSection* s = panel::findSection(sections, id);
        EXPECT_NE(s, nullptr) << id;
        static panel::FormSection none;
        return s ? *s : none;
    }
    // Writes one byte so that the path exists on disk, and returns the full path.
    std::string touch(const std::string& name) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path) << "x";
        return path;
    }

    FakeScreens screens;
    std::vector<std::string> chosen;
    int picks = 0;

private:
    Screens* before_ = nullptr;
    std::shared_ptr<UserDefaults> standardBefore_;
};

TEST_F(CameraPage, TheSourcePickerAlwaysHoldsTheCurrentSource) {
    // The third field marks a desk view.
    const std::vector<CameraInfo> two{{"a", "Front", false, ""}, {"b", "Side", false, ""}};
    struct Case {
        SourceChoice source;
        std::vector<CameraInfo> cameras;
        std::vector<std::string> options;
        std::vector<int> dividers;
        int selected;
        std::string hint;
    } cases[] = {
        {SourceChoice::test(),
         two,
         {"Тестовая картинка", "Front", "Side"},
         {1},
         0,
         "Сейчас вместо камеры — тестовая картинка."},
        {SourceChoice::video("/clips/clip.mov"),
         {},
         {"Видео: clip.mov"},
         {},
         0,
         "Подключи камеру — появится здесь сама."},
        {SourceChoice::camera("b"), two, {"Front", "Side"}, {}, 1, "Новая камера появится в списке сама."},
        // A camera that is not connected keeps its own entry, chosen.
        {SourceChoice::camera("gone"),
         two,
         {"Front", "Side", "Old cam (не подключена)"},
         {},
         2,
         "Новая камера появится в списке сама."},
        // Desk views are never offered.
        {SourceChoice::test(),
         {{"d", "Desk", true, ""}, {"a", "Front", false, ""}},
         {"Тестовая картинка", "Front"},
         {1},
         0,
         "Сейчас вместо камеры — тестовая картинка."},
    };
    // The name of the current source, remembered apart from the list. It labels the camera `gone`,
    // which the list cannot name, while a connected one such as `b` shows its name from the list.
    model->setSourceName("Old cam");
    for (const Case& c : cases) {
        model->setCameras(c.cameras);
        model->setSource(c.source);
        const auto sections = camera();
        const panel::Row& source = row(sections, "camera.source");
        EXPECT_EQ(source.kind, panel::RowKind::menu);
        EXPECT_EQ(source.options, c.options);
        EXPECT_EQ(source.dividers, c.dividers);
        EXPECT_EQ(source.selected, c.selected);
        EXPECT_EQ(source.hint, c.hint);
        // The kind of the source decides, not the connection: mirroring stays enabled for the
        // camera that is not connected.
        const bool isCamera = c.source.kind() == SourceChoice::Kind::camera;
        EXPECT_EQ(row(sections, "camera.mirror").enabled, isCamera);
        EXPECT_EQ(row(sections, "camera.mirror").hint,
                  isCamera ? "Как в селфи: поднимешь правую руку — окна справа." : "Только для камеры.");
    }

    // A camera source with only a desk view: no picker, nothing to choose.
    model->setCameras({{"d", "Desk", true, ""}});
    // The source is the desk view itself, and still it gets no entry of its own, unlike a camera
    // that is not connected.
    model->setSource(SourceChoice::camera("d"));
    const auto noCamera = camera();
    const panel::Row& none = row(noCamera, "camera.source");
    EXPECT_EQ(none.kind, panel::RowKind::text);
    EXPECT_EQ(none.valueText, "Камер не найдено");
    EXPECT_EQ(none.hint, "Подключи камеру — появится здесь сама.");
}

TEST_F(CameraPage, ChoosingWritesTheModelOnlyOnAChange) {
    model->setCameras({{"a", "Front", false, ""}});
    model->setSource(SourceChoice::test());
    int changes = 0;
    QObject::connect(model.get(), &AppModel::sourceChanged, [&] { ++changes; });
    // Entry 0 is the test picture, already the source, so no signal may come. Entry 1 is the only
    // camera.
    row(camera(), "camera.source").choose(0);
    EXPECT_EQ(changes, 0);
    row(camera(), "camera.source").choose(1);
    EXPECT_EQ(model->source(), SourceChoice::camera("a"));
    EXPECT_EQ(changes, 1);

    row(camera(), "camera.mirror").setOn(false);
    EXPECT_FALSE(model->mirror());
    EXPECT_EQ(defaults->getBool("mirror"), false);

    // The automatic fit comes last, so choosing it is a real change from entry 2 and the stored
    // value checked after the loop is `auto`.
    const std::pair<int, std::string> fits[] = {
        {1, "Без полос; лишнее по краям обрезается."},
        {2, "Весь кадр, по краям полосы."},
        {0, "Заполняет экран, если формы близки, иначе целиком — лицо не обрежется."}};
    for (const auto& [index, hint] : fits) {
        row(camera(), "camera.fit").choose(index);
        EXPECT_EQ(row(camera(), "camera.fit").selected, index);
        EXPECT_EQ(row(camera(), "camera.fit").hint, hint);
    }
    EXPECT_EQ(defaults->getString("pictureFit"), "auto");

    const auto sections = camera();
    const panel::Row& resolution = row(sections, "camera.resolution");
    // Fatal on a mismatch, because the entries are indexed right below.
    ASSERT_EQ(resolution.options.size(), 3u);
    // Finding the text at position 0 makes this a prefix test; what follows the bracket is left
    // open.
    EXPECT_EQ(resolution.options[0].rfind("Авто (", 0), 0u);
    EXPECT_EQ(resolution.options[1], "720p");
    resolution.choose(2);
    EXPECT_EQ(model->cameraResolution(), CameraResolution::hd1080);

    EXPECT_EQ(row(camera(), "camera.theme").options,
              (std::vector<std::string>{"Как в системе", "Светлые", "Тёмные"}));
    row(camera(), "camera.theme").choose(1);
    EXPECT_EQ(model->windowTheme(), WindowTheme::light);
    EXPECT_EQ(defaults->getString("windowTheme"), "light");
    EXPECT_EQ(row(camera(), "camera.theme").selected, 1);
}

TEST_F(CameraPage, OneWarningUnderTheCameraAndNoButtonToAnotherSystem) {
    EXPECT_EQ(panel::findRow(camera(), "camera.access"), nullptr);
    EXPECT_EQ(panel::findRow(camera(), "camera.error"), nullptr);
    // The error is set first and stays in the model, so the test can tell a hidden warning from a
    // cleared one.
    model->setError(std::string("Камера занята другой программой."));
    EXPECT_EQ(row(camera(), "camera.error").text, "Камера занята другой программой.");
    cameraDenied = true;
    const auto sections = camera();
    EXPECT_EQ(panel::findRow(sections, "camera.error"), nullptr);
    EXPECT_EQ(row(sections, "camera.access").text, "Нет доступа к камере.");
    // No options means the row offers nothing to press.
    EXPECT_TRUE(row(sections, "camera.access").options.empty());
    // The warning stands right under the picker.
    const auto& rows = section(sections, "camera.camera").rows;
    // The picker is row 0, so the warning has to be row 1; the size is checked first to keep that
    // index in range.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1].id, "camera.access");
    // Access granted while the page stays shown: the next evaluation drops the warning.
    cameraDenied = false;
    EXPECT_EQ(panel::findRow(camera(), "camera.access"), nullptr);
    // The error was only hidden behind the missing access and shows again without being set anew.
    EXPECT_EQ(row(camera(), "camera.error").text, "Камера занята другой программой.");
}

TEST_F(CameraPage, ScreensListTheStageScreenAndFreezeDuringATake) {
    // None, then one: a single row with the name, no picker and no footer.
    for (const auto& [list, value] : std::vector<std::pair<std::vector<ScreenInfo>, std::string>>{
             {{}, "—"}, {{screen("1", "Built-in", 0)}, "Built-in"}}) {
        screens.screens = list;
        const auto sections = camera();
        EXPECT_EQ(row(sections, "camera.screen").valueText, value);
        EXPECT_EQ(panel::findRow(sections, "camera.pickScreen"), nullptr);
        EXPECT_TRUE(section(sections, "camera.screens").footer.empty());
    }

    // From two screens on, each gets a row with its index in the id, instead of the single
    // `camera.screen` row.
    screens.screens = {screen("1", "Built-in", 0), screen("2", "Wide", 1920)};
    auto sections = camera();
    EXPECT_EQ(row(sections, "camera.screen.0").valueText, "menubar.rectangle");
    EXPECT_EQ(row(sections, "camera.screen.1").valueText, "display");
    EXPECT_TRUE(row(sections, "camera.screen.0").on);
    EXPECT_FALSE(row(sections, "camera.screen.1").on);
    EXPECT_EQ(section(sections, "camera.screens").footer, "Здесь играют эффекты и идёт запись.");
    // This row works as a button: its entry 0 asks the shell to pick a screen and changes nothing
    // here by itself.
    row(sections, "camera.pickScreen").choose(0);
    EXPECT_EQ(picks, 1);

    // The remembered screen is where the check stands.
    AppScreen::remember(screens.screens[1]);
    sections = camera();
    EXPECT_FALSE(row(sections, "camera.screen.0").on);
    EXPECT_TRUE(row(sections, "camera.screen.1").on);
    EXPECT_EQ(panel::findRow(sections, "camera.screenMissing"), nullptr);

    // Unplugged: the warning names it, the check falls back to the main screen.
    screens.screens.push_back(screen("3", "Third", 3840));
    screens.screens.erase(screens.screens.begin() + 1);
    sections = camera();
    EXPECT_EQ(row(sections, "camera.screenMissing").text,
              "«Wide» не подключён — эффекты здесь, пока он не вернётся.");
    EXPECT_TRUE(row(sections, "camera.screen.0").on);
    // Falling back does not overwrite the choice: the identity of the unplugged screen stays
    // stored.
    EXPECT_EQ(defaults->getString(AppScreen::kStageDisplayKey), "2");

    // One state at a time: first a recording without a countdown, then a countdown of 3 without a
    // recording. Either alone must freeze the rows.
    for (bool countdown : {false, true}) {
        model->setRecording(!countdown);
        model->setCountdown(countdown ? 3 : 0);
        sections = camera();
        EXPECT_FALSE(row(sections, "camera.screen.0").enabled);
        EXPECT_FALSE(row(sections, "camera.pickScreen").enabled);
        EXPECT_EQ(section(sections, "camera.screens").footer, "Во время записи экран не меняется.");
    }
}

TEST_F(CameraPage, ClearingTheRecentVideosEmptiesTheListForGood) {
    const std::string clip = touch("clip.mov");
    // Only a path, with no file behind it, so it must get no row although it is stored.
    const std::string gone = folder.filePath("gone.mov").toStdString();
    defaults->set("recentVideos", DefaultsValue::Array{DefaultsValue(clip), DefaultsValue(gone)});
    // The fixture showed the page before the list was stored, so it is shown again here.
    showPage(P::camera);
    auto sections = camera();
    // The row's id carries the full path, its text only the file name.
    EXPECT_EQ(row(sections, "camera.video." + clip).text, "clip.mov");
    EXPECT_EQ(panel::findRow(sections, "camera.video." + gone), nullptr);
    EXPECT_EQ(panel::findRow(sections, "camera.noVideos"), nullptr);

    row(sections, "camera.clearVideos").choose(0);
    // Clearing asks for exactly one new evaluation of the page.
    EXPECT_EQ(invalidated, 1);
    EXPECT_FALSE(defaults->get("recentVideos"));
    EXPECT_NE(panel::findRow(camera(), "camera.noVideos"), nullptr);
    // Showing the page anew must not bring the list back, which it would if only the page's own
    // copy had been emptied.
    showPage(P::camera);
    EXPECT_NE(panel::findRow(camera(), "camera.noVideos"), nullptr);
    EXPECT_EQ(section(camera(), "camera.videos").footer, "Видео открывают в меню камеры на панели.");
}

// The drawn page: a click on a screen asks the shell and moves the check; model changes show at once.
TEST_F(CameraPage, TheWindowFollowsTheModelAndTheClicks) {
    screens.screens = {screen("1", "Built-in", 0), screen("2", "Wide", 1920)};
    // The fixture's action only records the name. This one also remembers the screen, without
    // which the check would have nothing to follow.
    actions.chooseStageScreen = [this](const ScreenInfo& s) {
        chosen.push_back(s.name);
        AppScreen::remember(s);
    };
    state.setPage(P::camera);
    settings::SettingsView view{*model, actions, language, state, defaults};
    auto* wide = qobject_cast<QPushButton*>(view.form().control("camera.screen.1"));
    // The cast gives null for a missing control and for one of another type, so this covers both.
    ASSERT_NE(wide, nullptr);
    EXPECT_FALSE(wide->isChecked());
    wide->click();
    EXPECT_EQ(chosen, std::vector<std::string>{"Wide"});
    // The same pointer is read after the click, so the form has to update this button in place and
    // not build another.
    EXPECT_TRUE(wide->isChecked());

    model->setCameras({{"a", "Front", false, ""}});
    auto* source = qobject_cast<QComboBox*>(view.form().control("camera.source"));
    ASSERT_NE(source, nullptr);
    // findText gives -1 when no entry matches. No event loop runs between the change and this
    // line, so the form must have followed the model directly.
    EXPECT_NE(source->findText(QStringLiteral("Front")), -1);
    model->setFit(CoverMapping::Fit::whole);
    auto* fit = qobject_cast<QComboBox*>(view.form().control("camera.fit"));
    ASSERT_NE(fit, nullptr);
    // Entry 2 is the whole picture, the same order as in the rows of `camera.fit`.
    EXPECT_EQ(fit->currentIndex(), 2);
}

}  // namespace
}  // namespace orvane::testing
