/*
 * Checks the clap section with the test playing the part of the shell. The section asks for a
 * recording to start or stop through the model's onClapRecording signal, which the fixture logs;
 * the test then answers by setting the recording, the claps heard and the recorded files on the
 * model. Rows are built again after such an answer, because their texts, options and setters
 * follow the state at the time of building.
 */
#include "app/ui/panel/clap_section.h"

#include "app/ui/panel/sections.h"
#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

class ClapSectionTest : public testing::PanelTest {
protected:
    // Logs true for a request to start and false for a request to stop. The model belongs to the
    // base class, so it already exists when `section` is initialised from it.
    ClapSectionTest() {
        QObject::connect(model.get(), &AppModel::onClapRecording, model.get(),
                         [this](bool start) { requests.push_back(start); });
    }
    std::vector<panel::FormSection> build() { return section->build(); }
    // Copies the stored switch and changes one field, so the chosen effects are kept.
    void switchOn(bool on = true) {
        ClapSwitch s = model->clapSwitch();
        s.enabled = on;
        model->setClapSwitch(s);
    }

    std::unique_ptr<panel::PanelSection> section = panel::makeClapSection(*model, services);
    std::vector<bool> requests;
};

TEST_F(ClapSectionTest, RecordingStatusCountsWholeSecondsAndClapsSinceTheStart) {
    struct Case {
        std::chrono::system_clock::duration elapsed;
        std::int64_t claps;
        const char* text;
    } cases[] = {
        {65900ms, 7, "Запись 1:05 · услышано хлопков: 7"}, {0s, 0, "Запись 0:00 · услышано хлопков: 0"},
        {59999ms, 1, "Запись 0:59 · услышано хлопков: 1"}, {3605s, 12, "Запись 60:05 · услышано хлопков: 12"},
        {-3s, 0, "Запись 0:00 · услышано хлопков: 0"},  // the clock went back
    };
    // Parts of a second are cut off, so 65900 ms is 65 s and reads 1:05. Minutes do not roll over
    // into hours, as 3605 s gives 60:05, and a negative time counts as zero.
    for (const auto& c : cases) EXPECT_EQ(panel::clapRecordingStatus(c.elapsed, c.claps), c.text);
}

TEST_F(ClapSectionTest, TheRecordingLineAsksTheShellAndShowsTheRecording) {
    switchOn();
    auto line = row(build(), "clap.recording");
    EXPECT_EQ(line.options, std::vector<std::string>{"Записать пробу"});
    // Choosing only asks; the line changes once the model has been told of the recording.
    line.choose(0);
    EXPECT_EQ(requests, std::vector<bool>{true});

    // The shell answers: a recording since 65.9 s ago, with 7 claps taken since.
    model->setClapsHeard(3);
    // The 3 is the number of claps heard when the recording began, so 10 heard later leaves 10 - 3
    // = 7 for the status.
    model->setClapRecording(AppModel::ClapRecording{std::chrono::system_clock::now() - 65900ms, 3});
    model->setClapsHeard(10);
    line = row(build(), "clap.recording");
    EXPECT_TRUE(line.on);
    EXPECT_EQ(line.options, std::vector<std::string>{"Остановить"});
    EXPECT_EQ(line.valueText, "Запись 1:05 · услышано хлопков: 7");
    line.choose(0);
    EXPECT_EQ(requests, (std::vector<bool>{true, false}));

    // Stopped with a file: it can be shown, the newest one.
    model->setClapRecording(std::nullopt);
    // The second option appears along with the files, and the last path in the list counts as the
    // newest.
    model->setClapRecordings({"/r/claps-1.wav", "/r/claps-2.wav"});
    line = row(build(), "clap.recording");
    ASSERT_EQ(line.options.size(), 2u);
    line.choose(1);
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/r/claps-2.wav"});
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(ClapSectionTest, WithTheSwitchOffEveryRowIsDimmedAndARecordingCannotBeStopped) {
    model->setClapRecording(AppModel::ClapRecording{std::chrono::system_clock::now(), 0});
    model->setLastClap(std::chrono::system_clock::now());
    auto sections = build();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].headerSwitch, false);
    for (const auto& r : sections[0].rows) {
        // The hint is the one row exempt from dimming.
        if (r.id == "clap.hint") continue;
        EXPECT_FALSE(r.enabled) << r.id;
        EXPECT_TRUE(r.dimmed) << r.id;
    }
    // The setter is left empty, so there is nothing for a click to call.
    EXPECT_FALSE(row(sections, "clap.recording").choose);
    sections[0].setHeaderSwitch(true);
    EXPECT_TRUE(model->clapSwitch().enabled);
    EXPECT_TRUE(model->clapRecording().has_value());  // still recording
    // Turning the section on left the recording running, and the same line now stops it, which is
    // this test's first request.
    row(build(), "clap.recording").choose(0);
    EXPECT_EQ(requests, std::vector<bool>{false});
}

TEST_F(ClapSectionTest, EffectsAreStoredInKindOrderAndUnknownNamesDropOut) {
    ClapSwitch s;
    s.enabled = true;
    // A name that is no known effect ticks nothing in the grid and is gone after the first write.
    s.effects = {"bogus"};
    model->setClapSwitch(s);
    auto grid = row(build(), "clap.effects");
    ASSERT_EQ(grid.options.size(), 14u);
    EXPECT_EQ(grid.options[13], "Blob · сцена");
    EXPECT_EQ(std::count(grid.checked.begin(), grid.checked.end(), true), 0);
    grid.setChecked(5, true);  // datamosh
    EXPECT_EQ(model->clapSwitch().effects, std::vector<std::string>{"datamosh"});
    // Ticked second but stored first, since the list follows the grid's order and not the order of
    // the clicks.
    row(build(), "clap.effects").setChecked(0, true);  // nightVision
    EXPECT_EQ(model->clapSwitch().effects, (std::vector<std::string>{"nightVision", "datamosh"}));
    row(build(), "clap.effects").setChecked(5, false);
    row(build(), "clap.effects").setChecked(0, false);
    EXPECT_TRUE(model->clapSwitch().effects.empty());
    EXPECT_EQ(model->clapSwitch().enabled, true);
}

TEST_F(ClapSectionTest, TheLastClapShowsOnlyAfterAClap) {
    switchOn();
    // The button applies an effect, but pressing it is not a clap, so the line still shows no
    // time.
    row(build(), "clap.next").choose(0);
    EXPECT_NE(model->motion().effects.effect, "none");
    EXPECT_EQ(row(build(), "clap.next").valueText, "");
    model->clapped();
    // On the button's line, at its trailing end.
    auto when = row(build(), "clap.next");
    // The time itself varies from run to run, so the test checks the fixed beginning and that
    // something follows it.
    EXPECT_EQ(when.valueText.rfind("Последний хлопок: ", 0), 0u) << when.valueText;
    EXPECT_GT(when.valueText.size(), std::string("Последний хлопок: ").size());
}

}  // namespace
}  // namespace orvane
