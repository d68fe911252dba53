/*
 * Tests the recording settings page and the alerts that go with its takes. Rows are read as data
 * and their callbacks called directly; the outcome is looked up in the model's RecordSettings.
 * Microphones come from a fake audio system reached through actions.audio. They are read when the
 * page is shown, not when its rows are built, so a test that changes devices shows the page again
 * before it looks. Real widgets appear where they matter: the whole view for hiding and showing,
 * and the folder row for its buttons.
 */
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/recording_page.h"

#include <QPushButton>
#include <filesystem>

#include "app/ui/settings/settings_view.h"
#include "platform/audio/audio_system_fake.h"
#include "tests/app/ui/settings/settings_testing.h"

namespace orvane::testing {
namespace {

using settings::SettingsPage;

class RecordingPageTest : public SettingsTest {
protected:
    RecordingPageTest() {
        // Reads the member at each call, so a test can put a new fake in its place and the page
        // will get that one.
        actions.audio = [this] { return audio; };
        showPage(SettingsPage::recording);
    }

    // In AudioDevice the name is the id that the settings store, and the description is what the
    // page shows to people.
    void addMicrophone(const std::string& id, const std::string& name) {
        AudioDevice d;
        d.name = id;
        d.description = name;
        audio->addSource(d);
    }
    // Changes a copy and hands it back whole, so the fields a test does not mention keep their
    // values and the model gets one update.
    void edit(const std::function<void(RecordSettings&)>& change) {
        RecordSettings s = model->recordSettings();
        change(s);
        model->setRecordSettings(s);
    }
    std::vector<panel::FormSection> shown() { return page(SettingsPage::recording); }
    // An empty string stands for no warning row, so the cases without one compare like the others.
    // The text is copied out because the row belongs to the local list.
    std::string warning() {
        const auto sections = shown();
        const panel::Row* r = panel::findRow(sections, "recording.microphoneWarning");
        return r ? r->text : std::string();
    }

    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
};

TEST_F(RecordingPageTest, TakeRowsWriteTheTakeSettingsAndShowWhatIsStored) {
    auto sections = shown();
    const auto* take = panel::findSection(sections, "recording.take");
    // The list of ids below is read through this pointer, so a missing section ends the test here.
    ASSERT_NE(take, nullptr);
    std::vector<std::string> ids;
    for (const auto& r : take->rows) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"recording.quality", "recording.fps", "recording.sound",
                                             "recording.microphone", "recording.countdown", "recording.dock",
                                             "recording.asksScreen"}));
    EXPECT_EQ(row(sections, "recording.quality").hint, "Лёгкий H.264 для Reels, TikTok, Shorts");

    struct Case {
        const char* id;
        int choice;
        std::function<bool(const RecordSettings&)> stored;
    };
    // Each case chooses an option by index and names what must be stored: for example, rate option
    // 1 gives 60 and countdown option 3 gives 10. The countdown is chosen twice so that going back
    // to 0 is a real change.
    const Case cases[] = {
        {"recording.quality", 2,
         [](const RecordSettings& s) { return s.quality == RecordSettings::Quality::native; }},
        {"recording.fps", 1, [](const RecordSettings& s) { return s.fps == 60; }},
        {"recording.sound", 3,
         [](const RecordSettings& s) { return s.sound == RecordSettings::Sound::both; }},
        {"recording.countdown", 3, [](const RecordSettings& s) { return s.countdown == 10; }},
        {"recording.countdown", 0, [](const RecordSettings& s) { return s.countdown == 0; }},
    };
    for (const Case& c : cases) {
        // The page is built before the choice and again after it, so the selected index comes from
        // the stored settings and not from the row that was pressed.
        row(shown(), c.id).choose(c.choice);
        EXPECT_TRUE(c.stored(model->recordSettings())) << c.id << " " << c.choice;
        EXPECT_EQ(row(shown(), c.id).selected, c.choice) << c.id;
    }
    // The loop left the quality at native, so the hint has to differ from the one checked at the
    // top.
    EXPECT_EQ(row(shown(), "recording.quality").hint, "Пиксель в пиксель, HEVC");
    row(shown(), "recording.dock").setOn(false);
    row(shown(), "recording.asksScreen").setOn(false);
    EXPECT_FALSE(model->recordSettings().showsDock);
    EXPECT_FALSE(model->recordSettings().asksScreen);

    // A rate the picker does not offer selects nothing; choosing one stores it.
    edit([](RecordSettings& s) { s.fps = 24; });
    EXPECT_EQ(row(shown(), "recording.fps").selected, -1);
    row(shown(), "recording.fps").choose(0);
    EXPECT_EQ(model->recordSettings().fps, 30);
}

TEST_F(RecordingPageTest, FootnoteSaysATakeIsRunningAlreadyDuringItsCountdown) {
    const auto footer = [this] { return panel::findSection(shown(), "recording.take")->footer; };
    EXPECT_EQ(footer(), "Те же настройки, что на панели перед записью.");
    model->setCountdown(3);
    EXPECT_EQ(footer(), "Идёт запись — изменения со следующего дубля.");
    // Cleared so that the recording alone has to bring the same footnote as the countdown did.
    model->setCountdown(0);
    model->setRecording(true);
    EXPECT_EQ(footer(), "Идёт запись — изменения со следующего дубля.");
}

TEST_F(RecordingPageTest, MicrophoneRowFollowsTheMicrophonesTheStoredChoiceAndAccess) {
    struct Case {
        const char* name;
        int microphones;
        // The id kept in the settings; without one the system's microphone is used.
        std::optional<std::string> stored;
        RecordSettings::Sound sound;
        bool connected;
        bool refused;
        panel::RowKind kind;
        std::vector<std::string> options;  // menu: the options; text: the value alone
        // Index into options for a menu; for a text row it is -1 and is not compared.
        int selected;
        std::string hint;
        bool enabled;
        std::string warning;
    };
    using S = RecordSettings::Sound;
    using K = panel::RowKind;
    const std::vector<std::string> two{"Как в системе", "Mic A", "Mic B"};
    // The row is a menu with two microphones or with a stored one that is gone, and plain text
    // otherwise. With Mic A connected and the stored one gone, the menu has three options, and
    // index 2, the missing one, stays selected. When the sound setting leaves the microphone out,
    // as system and none do, the row is disabled, its hint says what to turn on, and there is no
    // warning even if access is refused.
    const Case cases[] = {
        {"none at all",
         0,
         std::nullopt,
         S::microphone,
         true,
         false,
         K::text,
         {"Нет микрофона"},
         -1,
         "",
         true,
         ""},
        {"one", 1, std::nullopt, S::both, true, false, K::text, {"Mic A"}, -1, "", true, ""},
        {"two, default input named", 2, std::nullopt, S::microphone, true, false, K::menu, two, 0,
         "Сейчас: Mic B", true, ""},
        {"two, one stored", 2, "a", S::microphone, true, false, K::menu, two, 1, "", true, ""},
        {"stored one gone",
         1,
         "gone",
         S::microphone,
         true,
         false,
         K::menu,
         {"Как в системе", "Mic A", "Old mic — не подключён"},
         2,
         "",
         true,
         "Не подключён — запишем с системного."},
        {"stored one gone, sound off",
         0,
         "gone",
         S::system,
         true,
         false,
         K::menu,
         {"Как в системе", "Old mic — не подключён"},
         1,
         "Включи микрофон в «Звуке».",
         false,
         ""},
        {"no server yet",
         0,
         std::nullopt,
         S::microphone,
         false,
         false,
         K::text,
         {"Нет микрофона"},
         -1,
         "Спросим при записи.",
         true,
         ""},
        {"refused", 2, std::nullopt, S::microphone, true, true, K::menu, two, 0, "Сейчас: Mic B", true,
         "Нет доступа к микрофону"},
        {"refused, sound off", 2, std::nullopt, S::none, true, true, K::menu, two, 0,
         "Включи микрофон в «Звуке».", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so that devices, defaults and refusals of the case before do
        // not carry over.
        audio = std::make_shared<FakeAudioSystem>();
        if (c.microphones > 0) addMicrophone("a", "Mic A");
        if (c.microphones > 1) addMicrophone("b", "Mic B");
        // A monitor is never a microphone.
        AudioDevice monitor;
        monitor.name = "speakers.monitor";
        monitor.description = "Monitor of Speakers";
        monitor.monitorOf = "speakers";
        audio->addSource(monitor);
        // With two microphones b is the default input, hence "Сейчас: Mic B" in the hint. With
        // fewer there is no default.
        audio->setDefaults(c.microphones > 1 ? std::optional<std::string>("b") : std::nullopt, std::nullopt);
        audio->setConnected(c.connected);
        audio->setAccessRefused(c.refused);
        edit([&](RecordSettings& s) {
            s.sound = c.sound;
            s.microphoneID = c.stored;
            // Comparing an empty optional with text gives false, so only the cases with the lost
            // microphone get a name. That stored name is what the menu can still show when the
            // device is no longer listed.
            s.microphoneName = c.stored == "gone" ? std::optional<std::string>("Old mic") : std::nullopt;
        });
        // Has to come after the devices and settings are in place, because this is when the
        // microphones are read; shown() alone would give the earlier list.
        showPage(SettingsPage::recording);
        const auto sections = shown();
        const panel::Row& mic = row(sections, "recording.microphone");
        EXPECT_EQ(mic.kind, c.kind);
        if (c.kind == K::menu) {
            EXPECT_EQ(mic.options, c.options);
            EXPECT_EQ(mic.selected, c.selected);
            // A single divider at 1 sets the system's choice apart from the devices.
            EXPECT_EQ(mic.dividers, std::vector<int>{1});
        } else {
            EXPECT_EQ(mic.valueText, c.options.front());
        }
        EXPECT_EQ(mic.hint, c.hint);
        EXPECT_EQ(mic.enabled, c.enabled);
        EXPECT_EQ(warning(), c.warning);
    }
}

TEST_F(RecordingPageTest, ChoosingAMicrophoneStoresItsIdThenItsName) {
    addMicrophone("a", "Mic A");
    addMicrophone("b", "Mic B");
    edit([](RecordSettings& s) { s.sound = RecordSettings::Sound::microphone; });
    showPage(SettingsPage::recording);
    // The id and the name are stored one after the other, each with its own signal, so one choice
    // makes two changes. The counter is connected after the edit above, which is therefore not
    // counted.
    int changes = 0;
    QObject::connect(model.get(), &AppModel::recordSettingsChanged, [&changes] { ++changes; });
    // Index 0 is the system's choice and 1 is Mic A, so 2 is Mic B.
    row(shown(), "recording.microphone").choose(2);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(model->recordSettings().microphoneID, "b");
    EXPECT_EQ(model->recordSettings().microphoneName, "Mic B");
    // Going back to the system's choice must clear the name along with the id, or a stale name
    // would stay in the settings.
    row(shown(), "recording.microphone").choose(0);
    EXPECT_EQ(model->recordSettings().microphoneID, std::nullopt);
    EXPECT_EQ(model->recordSettings().microphoneName, std::nullopt);
}

TEST_F(RecordingPageTest, MicrophonesAreReadWhenThePageIsShownNotWhileItStays) {
    addMicrophone("a", "Mic A");
    EXPECT_EQ(row(shown(), "recording.microphone").kind, panel::RowKind::text);
    // No microphone and one microphone both give a text row, and two give a menu. The turn to a
    // menu is therefore the sign that Mic B has been read, and it comes only with the next
    // showPage.
    addMicrophone("b", "Mic B");
    EXPECT_EQ(row(shown(), "recording.microphone").kind, panel::RowKind::text);
    showPage(SettingsPage::recording);
    EXPECT_EQ(row(shown(), "recording.microphone").kind, panel::RowKind::menu);
}

TEST_F(RecordingPageTest, TheWindowShownAgainReadsTheMicrophonesAgain) {
    addMicrophone("a", "Mic A");
    state.setPage(SettingsPage::recording);
    settings::SettingsView view{*model, actions, language, state, defaults};
    // Asks the view's own form for its sections instead of building the page anew, so the result
    // is what the window holds at that moment.
    const auto kind = [&view] { return row(view.form().sections(), "recording.microphone").kind; };
    view.show();
    EXPECT_EQ(kind(), panel::RowKind::text);
    addMicrophone("b", "Mic B");
    EXPECT_EQ(kind(), panel::RowKind::text);
    // The page stays the same throughout; hiding the window and showing it again is enough to have
    // the devices read once more.
    view.hide();
    view.show();
    EXPECT_EQ(kind(), panel::RowKind::menu);
}

TEST_F(RecordingPageTest, AnUnusableFolderIsNamedAndTheDefaultOneShown) {
    const std::filesystem::path base(folder.path().toStdString());
    const std::filesystem::path chosen = base / "Takes";
    std::filesystem::create_directories(chosen);
    edit([&](RecordSettings& s) { s.folderPath = chosen.string(); });
    EXPECT_EQ(row(shown(), "recording.folder").valueText, chosen.string());
    EXPECT_EQ(panel::findRow(shown(), "recording.folderUnavailable"), nullptr);

    // Only the disk changes here. The settings keep the old path, so the page has to check the
    // folder each time it is built.
    std::filesystem::remove(chosen);
    const RecordSettings& s = model->recordSettings();
    EXPECT_EQ(row(shown(), "recording.folder").valueText, RecordSettings::folder().string());
    EXPECT_EQ(row(shown(), "recording.folder").text, s.folderTitle());
    EXPECT_EQ(row(shown(), "recording.folderUnavailable").text,
              "Папка «Takes» недоступна — дубли идут в " + s.folderTitle() + ".");
    // With a slash at the end, std::filesystem gives an empty filename for the path; the warning
    // must name the folder "Takes" all the same.
    edit([&](RecordSettings& r) { r.folderPath = chosen.string() + "/"; });
    EXPECT_EQ(row(shown(), "recording.folderUnavailable").text,
              "Папка «Takes» недоступна — дубли идут в " + s.folderTitle() + ".");

    // The default folder chosen by hand is in force, made or not yet: nothing is unavailable.
    edit([](RecordSettings& r) { r.folderPath = RecordSettings::folder().string(); });
    EXPECT_EQ(panel::findRow(shown(), "recording.folderUnavailable"), nullptr);
}

TEST_F(RecordingPageTest, FolderButtonsAskTheShell) {
    // The buttons only make the model emit a signal, so counting the signals checks them without
    // opening a folder or a dialog.
    int opens = 0, chooses = 0;
    QObject::connect(model.get(), &AppModel::onOpenRecordings, [&opens] { ++opens; });
    QObject::connect(model.get(), &AppModel::onChooseRecordFolder, [&chooses] { ++chooses; });
    const auto sections = shown();
    const panel::Row& folderRow = row(sections, "recording.folder");
    // The view has no parent here, so the unique_ptr owns it. updateView comes before the buttons
    // are read.
    std::unique_ptr<QWidget> view(folderRow.makeView());
    folderRow.updateView(view.get());
    const auto buttons = view->findChildren<QPushButton*>();
    // Both buttons are used by index below, so their number is settled first.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Показать");
    EXPECT_EQ(buttons[1]->text(), "Изменить…");
    buttons[0]->click();
    buttons[1]->click();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(chooses, 1);
}

TEST_F(RecordingPageTest, FileNameRowShowsTheNameATakeStartedNowGets) {
    const std::string name = row(shown(), "recording.fileName").valueText;
    // rfind with position 0 tries only the start of the string, so this tests for a prefix; the
    // part after it is left open.
    EXPECT_EQ(name.rfind("Orvane ", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".mov");
    const auto alert = settings::transparencyAlert();
    EXPECT_EQ(alert->text(), "Фон в этом файле прозрачный");
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), "Понятно");
}

// A take that lost one frame in a hundred or more says how many, of how many, and what helps;
// fewer losses, or none at all, say nothing.
TEST_F(RecordingPageTest, ATakeThatLostFramesNamesTheLossFromOneInAHundred) {
    struct Case {
        std::int64_t frames;
        std::int64_t dropped;
        std::optional<std::string> start;
    };
    // The share is taken of written and lost frames together. 199 and 1 make 1 of 200, half a
    // percent, which is passed over; 99 and 1 make exactly 1 of 100 and are reported. 46 of 304 is
    // about 15.1 and shows as 15 %. Nothing written and nothing lost must not divide by zero, and
    // a negative loss counts as none.
    const Case cases[] = {
        {304, 0, std::nullopt},
        {0, 0, std::nullopt},
        {199, 1, std::nullopt},
        {99, 1, "В дубле пропали кадры: 1 из 100 (1 %)"},
        {258, 46, "В дубле пропали кадры: 46 из 304 (15 %)"},
        {0, 12, "В дубле пропали кадры: 12 из 12 (100 %)"},
        {10, -3, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto text = settings::droppedFramesText(c.frames, c.dropped);
        // Has to stop the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(text.has_value(), c.start.has_value()) << c.frames << " " << c.dropped;
        if (!text) {
            // The alert follows the text: where there is nothing to say, no box is made.
            EXPECT_EQ(settings::droppedFramesAlert(c.frames, c.dropped), nullptr);
            continue;
        }
        // Only the beginning is compared; the advice after it is checked just for the name of the
        // quality.
        EXPECT_TRUE(text->toStdString().starts_with(*c.start)) << text->toStdString();
        EXPECT_NE(text->indexOf("«Соцсети»"), -1) << "the quality to choose is named as its menu names it";
        const auto alert = settings::droppedFramesAlert(c.frames, c.dropped);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Дубль записан с пропусками");
        EXPECT_EQ(alert->informativeText(), *text);
    }
}

}  // namespace
}  // namespace orvane::testing
