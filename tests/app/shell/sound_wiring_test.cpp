// Which sound input the shell runs for the mode and the chosen input, and the clap recordings.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

#include "app/shell/app_controller.h"
#include "platform/camera/camera_device_fake.h"
#include "tests/app/shell/lab_shell_fixture.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class SoundWiring : public testing::LabShellFixture {
protected:
    void SetUp() override {
        LabShellFixture::SetUp();
        folder_ = fs::temp_directory_path() / ("orvane-claps-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
    }
    void TearDown() override {
        LabShellFixture::TearDown();
        fs::remove_all(folder_);
    }

    // A new controller on the same model environment, with `options` and the test's clap folder.
    void remake(Options options, fs::path clapFolder = {}) {
        controller.reset();
        queue.drain();
        AppController::Environment environment;
        environment.model = testing::modelEnvironment(defaults, queue, clock);
        environment.cameras = std::make_shared<FakeCameraLayer>();
        environment.clapFolder = clapFolder.empty() ? folder_ : clapFolder;
        controller = std::make_unique<AppController>(std::move(options), std::move(environment));
        controller->wireModel();
        controller->makeLabWindows(stage);
    }

    std::optional<double> lastFed() {
        SoundListener& listener = controller->soundListener();
        std::lock_guard lock(listener.lock());
        return listener.lastFed();
    }

    fs::path folder_;
};

// The command line's signal wins over the chosen microphone in sound mode; motion mode with
// nothing listening stops it, names no input and empties the reading.
TEST_F(SoundWiring, SignalRunsForTheSoundModeAndEverythingStopsInMotion) {
    Options options;
    options.signal = Options::Signal{TestSignal::Kind::metronome, 120};
    remake(options);
    model().setSoundInput(SoundInput::microphone("usb-mic"));
    EXPECT_FALSE(controller->playsSignal());

    model().setMode(AppModel::Mode::sound);
    ASSERT_TRUE(controller->playsSignal());
    EXPECT_EQ(model().soundSourceName(), "Тестовый сигнал: Метроном (бочка)");
    // The signal really feeds the listener, from its own thread.
    EXPECT_TRUE(testing::eventually([&] { return lastFed().has_value(); }));

    SoundReactor::State heard;
    heard.level = 0.6;
    heard.onsets = 3;
    model().setSound(heard);
    model().setMode(AppModel::Mode::motion);
    EXPECT_FALSE(controller->playsSignal());
    EXPECT_EQ(model().soundSourceName(), "—");
    EXPECT_EQ(model().sound(), SoundReactor::State{});
}

// Inputs that have no source yet say they did not start rather than pretending to listen; a
// test signal chosen as the input plays the model's kind.
TEST_F(SoundWiring, EachChosenInputGetsItsStarter) {
    const struct {
        SoundInput input;
        const char* name;
        bool signal;
    } cases[] = {
        {SoundInput::automatic(), "Микрофон не запустился", false},
        {SoundInput::microphone("usb-mic"), "Микрофон не запустился", false},
        {SoundInput::system(), "Системный звук не запустился", false},
        // A stems folder that is not there: the microphone is heard meanwhile.
        {SoundInput::stems("/tmp/no-stems"), "Микрофон не запустился", false},
        {SoundInput::signal(), "Тестовый сигнал: Ровный шум", true},
    };
    model().setTestSignal(TestSignal::Kind::noise);
    model().setMode(AppModel::Mode::sound);
    for (const auto& c : cases) {
        model().setSoundInput(c.input);
        // A stems folder is read on a worker and answers through the main queue.
        testing::eventually([&] {
            queue.drain();
            return model().soundSourceName() == c.name;
        });
        EXPECT_EQ(model().soundSourceName(), c.name) << c.name;
        EXPECT_EQ(controller->playsSignal(), c.signal) << c.name;
    }
    // Another kind restarts the signal with it.
    model().setTestSignal(TestSignal::Kind::drums);
    EXPECT_EQ(model().soundSourceName(), "Тестовый сигнал: Барабаны: бочка, малый, хэт");
    EXPECT_TRUE(controller->playsSignal());
    // Pausing stops the signal too.
    controller->setPaused(true);
    EXPECT_FALSE(controller->playsSignal());
    EXPECT_EQ(model().soundSourceName(), "—");
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) files.push_back(entry.path());
    return files;
}

void feedSound(SoundListener& listener, double endingAt) {
    const std::vector<float> samples(4800, 0.25f);
    std::lock_guard lock(listener.lock());
    listener.analyze(samples, 48000, endingAt);
}

TEST_F(SoundWiring, ClapRecordingsAreNewFilesAndAnEmptyOneLeavesNothing) {
    remake(Options{});
    // Nothing heard: no entry, no file left behind, no recording shown.
    controller->recordClaps(true);
    ASSERT_TRUE(model().clapRecording().has_value());
    controller->recordClaps(false);
    EXPECT_FALSE(model().clapRecording().has_value());
    EXPECT_TRUE(model().clapRecordings().empty());
    EXPECT_TRUE(filesIn(folder_).empty());

    // Two recordings within the same second or not: two files, neither replacing the other.
    model().setClapsHeard(4);
    for (int i = 0; i < 2; ++i) {
        controller->recordClaps(true);
        ASSERT_TRUE(model().clapRecording().has_value());
        EXPECT_EQ(model().clapRecording()->claps, 4);
        feedSound(controller->soundListener(), 10.0 + i);
        controller->recordClaps(false);
    }
    const auto& recorded = model().clapRecordings();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_NE(recorded[0], recorded[1]);
    const std::regex name(R"(claps-\d{4}-\d\d-\d\dT\d{6}(-\d+)?\.wav)");
    for (const auto& file : recorded) {
        EXPECT_EQ(file.parent_path(), folder_);
        EXPECT_TRUE(std::regex_match(file.filename().string(), name)) << file;
        EXPECT_GT(fs::file_size(file), 4800u * 4) << file;
    }
    EXPECT_EQ(filesIn(folder_).size(), 2u);
}

// A folder that cannot be made: the failure is told and nothing shows as recording.
TEST_F(SoundWiring, ClapRecordingThatCannotStartIsReported) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "file") << "x";
    remake(Options{}, folder_ / "file" / "Recordings");
    controller->recordClaps(true);
    EXPECT_FALSE(model().clapRecording().has_value());
    ASSERT_TRUE(model().error().has_value());
    EXPECT_NE(model().error()->find("Запись хлопков не началась"), std::string::npos);
    controller->recordClaps(false);
    EXPECT_TRUE(model().clapRecordings().empty());
}

}  // namespace
}  // namespace orvane
