/*
 * Checks the sound settings page by changing an app model, building the page's rows from it and
 * comparing their texts, options, hints and tones. Control also runs the other way: a test presses
 * a row through choose, setOn or its widget's button, then reads the model to see what the press
 * did. After a change the sections are built again, because rows fetched earlier still describe
 * the old state; the last test instead holds a live view and expects it to follow by itself.
 * Microphone permission and the folder picker are callbacks answered from fixture fields, so a
 * test steers them by assigning those fields.
 */
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <fstream>

#include "app/ui/panel/section_form.h"
#include "app/ui/settings/page_chrome.h"
#include "app/ui/settings/settings_view.h"
#include "tests/app/ui/settings/settings_testing.h"

namespace orvane::testing {
namespace {

using settings::MicrophoneAccess;
using P = settings::SettingsPage;

class SoundPage : public SettingsTest {
protected:
    SoundPage() {
        // Both callbacks are installed before showPage, so a permission read made while the page
        // opens already goes through the counter. They capture the fixture and look at its fields
        // when called, so a test can change the answer after the page is shown.
        actions.microphoneAccess = [this] {
            ++accessReads;
            return access;
        };
        actions.pickStemsFolder = [this] { return picked; };
        showPage(P::sound);
    }
    // Returns a new vector on each call. A row used beyond one statement needs that vector kept in
    // a local, since a pointer or reference into a temporary result dies at the end of the
    // statement.
    std::vector<panel::FormSection> sound() { return page(P::sound); }
    std::string folderAt(const char* name) {
        const auto path = std::filesystem::path(folder.path().toStdString()) / name;
        std::filesystem::create_directories(path);
        return path.string();
    }

    MicrophoneAccess access = MicrophoneAccess::authorized;
    int accessReads = 0;
    // Empty means the picker was cancelled; a path is the folder it returns.
    std::optional<std::filesystem::path> picked;
    const std::vector<MicrophoneInfo> twoMics{{"usb", "USB Mic"}, {"built", "Built-in"}};
};

// The entries stand in a fixed order: automatic, system sound, the test signal only while it is
// chosen, the connected microphones, then an entry for an unplugged microphone or a stems folder
// if that is the input. The divider index is that of the first connected microphone, so it is 2
// normally, 3 with the test signal, and absent when none is connected. For "built" the selected
// index is 2 fixed entries plus position 1 in twoMics, which gives 3.
TEST_F(SoundPage, PickerListsWhatTheChosenInputAllows) {
    struct Case {
        SoundInput chosen;
        std::vector<MicrophoneInfo> mics;
        std::vector<std::string> titles;
        std::vector<int> dividers;
        int selected;
        std::string hint;
    };
    const std::string waiting = "Микрофон появится в списке, когда подключишь.";
    const Case cases[] = {
        {SoundInput::automatic(), {}, {"Авто", "Системный звук компьютера"}, {}, 0, waiting},
        {SoundInput::automatic(),
         twoMics,
         {"Авто", "Системный звук компьютера", "USB Mic", "Built-in"},
         {2},
         0,
         waiting},
        {SoundInput::system(),
         {},
         {"Авто", "Системный звук компьютера"},
         {},
         1,
         "Всё, что играет на компьютере: музыка, видео в браузере, любое приложение."},
        {SoundInput::signal(),
         twoMics,
         {"Авто", "Системный звук компьютера", "Тестовый сигнал (песочница)", "USB Mic", "Built-in"},
         {3},
         2,
         "Звук, который приложение играет само; настраивается в песочнице."},
        {SoundInput::microphone("built"),
         twoMics,
         {"Авто", "Системный звук компьютера", "USB Mic", "Built-in"},
         {2},
         3,
         ""},
        // Unplugged: shown as itself, selected; the hint is empty while others exist.
        {SoundInput::microphone("gone"),
         twoMics,
         {"Авто", "Системный звук компьютера", "USB Mic", "Built-in", "Микрофон — не подключён"},
         {2},
         4,
         ""},
        {SoundInput::microphone("gone"),
         {},
         {"Авто", "Системный звук компьютера", "Микрофон — не подключён"},
         {},
         2,
         waiting},
        {SoundInput::stems("/music/song"),
         twoMics,
         {"Авто", "Системный звук компьютера", "USB Mic", "Built-in", "Стемы"},
         {2},
         4,
         "Каждая дорожка знает свою роль по имени файла."},
    };
    // The cases share one model with no reset between them, so each sets both the input and the
    // microphone list before the page is read. The trace gives the index of the failing case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        model->setSoundInput(c.chosen);
        model->setMicrophones(c.mics);
        const auto sections = sound();
        const panel::Row& listen = row(sections, "sound.listen");
        EXPECT_EQ(listen.title, "Слушать");
        EXPECT_EQ(listen.options, c.titles);
        EXPECT_EQ(listen.dividers, c.dividers);
        EXPECT_EQ(listen.selected, c.selected);
        EXPECT_EQ(listen.hint, c.hint);
    }
}

TEST_F(SoundPage, ChoosingSetsTheInputAndTheSignalCannotBeChosenBack) {
    model->setMicrophones(twoMics);
    model->setSoundInput(SoundInput::signal());
    // While the signal is chosen it takes index 2, which moves "usb" to 3. Once the microphone is
    // chosen the signal's entry disappears and "usb" is back at 2.
    row(sound(), "sound.listen").choose(3);
    EXPECT_EQ(model->soundInput(), SoundInput::microphone("usb"));
    const auto options = row(sound(), "sound.listen").options;
    EXPECT_EQ(std::count(options.begin(), options.end(), "Тестовый сигнал (песочница)"), 0);

    // The folder's own entry keeps the folder.
    model->setSoundInput(SoundInput::stems("/music/song"));
    // Two fixed entries and two microphones put the folder's entry at 4. Choosing it must not
    // replace the input with an empty folder or open the picker.
    row(sound(), "sound.listen").choose(4);
    EXPECT_EQ(model->soundInput(), SoundInput::stems("/music/song"));
    row(sound(), "sound.listen").choose(0);
    EXPECT_EQ(model->soundInput(), SoundInput::automatic());
    // Out of range (a stale row) changes nothing.
    row(sound(), "sound.listen").choose(9);
    EXPECT_EQ(model->soundInput(), SoundInput::automatic());
}

TEST_F(SoundPage, StemsFolderIsPickedShownAndWarnedAboutWhenGone) {
    auto sections = sound();
    const panel::Row& empty = row(sections, "sound.stems");
    EXPECT_EQ(empty.text, "Стемы из папки");
    EXPECT_EQ(empty.hint, "Дорожки из DAW: kick.wav, bass.wav, vocal.wav…");
    EXPECT_EQ(empty.valueText, "");
    EXPECT_EQ(empty.options, std::vector<std::string>{"Выбрать…"});

    // Cancelling changes nothing.
    model->setSoundInput(SoundInput::system());
    // picked is still empty here, so the press gets no folder and the system sound set above has
    // to survive it.
    row(sound(), "sound.stems").choose(0);
    EXPECT_EQ(model->soundInput(), SoundInput::system());

    const std::string song = folderAt("song");
    // The trailing slash is deliberate: the filename of a path ending in a slash is empty, yet the
    // row must show "song". The model keeps the path exactly as picked, slash included.
    picked = song + "/";
    row(sound(), "sound.stems").choose(0);
    EXPECT_EQ(model->soundInput(), SoundInput::stems(song + "/"));
    sections = sound();
    EXPECT_EQ(row(sections, "sound.stems").valueText, "song");
    EXPECT_EQ(panel::findRow(sections, "sound.stemsWarning"), nullptr);

    // This remove deletes only an empty directory, which folderAt has just made. The model is not
    // touched, so the warning below can come only from looking at the disk again when the sections
    // are built.
    std::filesystem::remove(song);
    sections = sound();
    const panel::Row& warning = row(sections, "sound.stemsWarning");
    EXPECT_EQ(warning.text, "Папка «song» недоступна — слушаем микрофон.");
    EXPECT_EQ(warning.options, std::vector<std::string>{"Выбрать…"});
    // Directly under the stems row.
    const auto& rows = panel::findSection(sections, "sound.source")->rows;
    // Uses at, so a section with too few rows throws and fails the test instead of reading past
    // the end.
    EXPECT_EQ(rows.at(2).id, "sound.stemsWarning");
    EXPECT_EQ(rows.at(1).id, "sound.stems");

    picked = folderAt("other");
    auto press = [&] {
        // The warning's button runs through its widget; the row model carries the same press.
        QWidget* w = panel::findRow(sound(), "sound.stemsWarning")->makeView();
        // updateView follows makeView so that the widget carries the row's current content and
        // press before the click. The widget has no other owner here, so it is deleted by hand.
        panel::findRow(sound(), "sound.stemsWarning")->updateView(w);
        w->findChild<QPushButton*>()->click();
        delete w;
    };
    press();
    EXPECT_EQ(model->soundInput(), SoundInput::stems(*picked));
    EXPECT_EQ(panel::findRow(sound(), "sound.stemsWarning"), nullptr);
}

TEST_F(SoundPage, VideoSoundFollowsThePlayingVideo) {
    model->setSource(SourceChoice::test());
    auto sections = sound();
    const panel::Row& off = row(sections, "sound.videoSound");
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.tone, panel::Tone::secondary);
    EXPECT_EQ(off.hint, "Когда вместо камеры играет видео.");
    model->setSoundInput(SoundInput::system());
    // System sound alone does not raise the warning; a video has to be the source as well.
    EXPECT_EQ(panel::findRow(sound(), "sound.videoWarning"), nullptr);

    model->setSource(SourceChoice::video("/films/a.mp4"));
    model->setSoundInput(SoundInput::automatic());
    sections = sound();
    const panel::Row& on = row(sections, "sound.videoSound");
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.tone, panel::Tone::normal);
    EXPECT_EQ(on.hint, "Окна слышат видео в любом случае; выключи, чтобы не звучало в комнате.");
    EXPECT_EQ(panel::findRow(sections, "sound.videoWarning"), nullptr);
    // The current value is read and inverted, so the check holds whichever way the setting starts.
    const bool was = model->videoSoundAudible();
    row(sections, "sound.videoSound").setOn(!was);
    EXPECT_EQ(model->videoSoundAudible(), !was);

    model->setSoundInput(SoundInput::microphone("usb"));
    // The warning quotes this name, the source being heard, and the test does not fill the
    // microphone list for it.
    model->setSoundSourceName("USB Mic");
    sections = sound();
    const panel::Row& warning = row(sections, "sound.videoWarning");
    EXPECT_EQ(warning.text, "Играет видео, но окна слушают «USB Mic».");
    EXPECT_EQ(warning.options, std::vector<std::string>{"Авто"});
    QWidget* w = warning.makeView();
    warning.updateView(w);
    w->findChild<QPushButton*>()->click();
    delete w;
    EXPECT_EQ(model->soundInput(), SoundInput::automatic());
    EXPECT_EQ(panel::findRow(sound(), "sound.videoWarning"), nullptr);
}

TEST_F(SoundPage, AccessRowsByPermissionAndSystemSound) {
    struct Case {
        MicrophoneAccess access;
        std::string text, value;
        bool warning;
    };
    const Case cases[] = {
        {MicrophoneAccess::authorized, "Микрофон", "Разрешён", false},
        {MicrophoneAccess::notDetermined, "Микрофон", "Спросим, когда понадобится", false},
        {MicrophoneAccess::denied, "Нет доступа к микрофону.", "", true},
        {MicrophoneAccess::restricted, "Нет доступа к микрофону.", "", true},
    };
    for (const Case& c : cases) {
        access = c.access;
        // The page is opened again for each case because the permission is read on opening;
        // changing access alone would leave the previous case's row in place.
        showPage(P::sound);
        const auto sections = sound();
        const panel::Row& mic = row(sections, "sound.microphone");
        EXPECT_EQ(mic.text, c.text);
        EXPECT_EQ(mic.valueText, c.value);
        EXPECT_EQ(mic.customKind, c.warning ? "settings.warning" : "settings.value");
        // No pane here grants it: no button.
        EXPECT_TRUE(mic.options.empty());
    }
    // Read once while shown, not at every redraw.
    const int reads = accessReads;
    access = MicrophoneAccess::authorized;
    sound();
    EXPECT_EQ(accessReads, reads);

    const auto sections = sound();
    const panel::Row& idle = row(sections, "sound.system");
    EXPECT_EQ(idle.valueText, "Спросим при выборе «Системный звук компьютера»");
    EXPECT_EQ(idle.hint, "");
    model->setSoundInput(SoundInput::system());
    SoundReactor::State heard;
    heard.open = true;
    // With system sound chosen, the open flag decides the row: true gives "Слышно" in the normal
    // tone, while the default state set below gives "Пока тихо" in the secondary one.
    model->setSound(heard);
    EXPECT_EQ(row(sound(), "sound.system").valueText, "Слышно");
    EXPECT_EQ(row(sound(), "sound.system").tone, panel::Tone::normal);
    EXPECT_FALSE(row(sound(), "sound.system").hint.empty());
    model->setSound(SoundReactor::State{});
    EXPECT_EQ(row(sound(), "sound.system").valueText, "Пока тихо");
    EXPECT_EQ(row(sound(), "sound.system").tone, panel::Tone::secondary);
    EXPECT_EQ(panel::findSection(sound(), "sound.access")->footer,
              "Orvane слушает только для окон; звук не записывается, пока ты не включишь его в «Записи».");
}

TEST_F(SoundPage, ToolsOpenThePanelsAndFineTuning) {
    int panels = 0, whoPlays = 0;
    QObject::connect(model.get(), &AppModel::onToggleSoundPanel, [&] { ++panels; });
    QObject::connect(model.get(), &AppModel::onToggleWhoPlays, [&] { ++whoPlays; });
    auto sections = sound();
    const auto& tools = panel::findSection(sections, "sound.tools")->rows;
    // Asserts instead of expecting, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].text, "Звуковая панель");
    EXPECT_EQ(tools[1].text, "Кто играет");
    EXPECT_EQ(tools[2].text, "Отклик окон на звук");
    EXPECT_EQ(tools[2].options, std::vector<std::string>{"Тонкая настройка…"});
    for (const auto& r : tools) r.choose(0);
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(whoPlays, 1);
    EXPECT_EQ(fineTunings, 1);
}

// The window redraws the page for changes made elsewhere, and reads the permission again when the
// application comes back.
TEST_F(SoundPage, ShownPageFollowsTheModelAndTheReturningApplication) {
    // The page is opened in the shared state before the view is built, so the view comes up
    // already showing it.
    state.open(P::sound);
    settings::SettingsView view{*model, actions, language, state, defaults};
    // Returns a copy of the row, so the result stays valid when a later change makes the form
    // replace its sections. An unknown id would dereference null.
    auto shown = [&](std::string_view id) { return *panel::findRow(view.form().sections(), id); };
    EXPECT_EQ(shown("sound.listen").selected, 0);
    model->setMicrophones(twoMics);
    model->setSoundInput(SoundInput::microphone("built"));
    // Nothing rebuilds the page or runs the event loop between the setters and this check, so the
    // view has to update within the model's own notifications.
    EXPECT_EQ(shown("sound.listen").selected, 3);
    model->setSoundInput(SoundInput::system());
    SoundReactor::State heard;
    heard.open = true;
    model->setSound(heard);
    EXPECT_EQ(shown("sound.system").valueText, "Слышно");

    access = MicrophoneAccess::denied;
    // The permission is already denied, but the shown row keeps the old answer until the
    // application becomes active.
    EXPECT_EQ(shown("sound.microphone").customKind, "settings.value");
    // The signal is emitted by hand, so the test does not depend on a real window gaining focus.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(shown("sound.microphone").customKind, "settings.warning");
}

}  // namespace
}  // namespace orvane::testing
