// The stems folder and a video's own sound as the shell's sound inputs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/app_controller.h"
#include "app/sound/stems_source.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/camera/camera_device_fake.h"
#include "platform/clock/clock.h"
#include "tests/app/shell/lab_shell_fixture.h"
#include "tests/app/sound/wav_fixture.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::SoundScratchFolder;

// Two seconds of mono: a 1 kHz burst of 20 ms every half second, or a steady low tone.
std::vector<float> clicks() {
    std::vector<float> samples(96000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 48000;
        samples[i] =
            std::fmod(t, 0.5) < 0.02 ? static_cast<float>(0.9 * std::sin(2 * M_PI * 1000 * t)) : 0.0f;
    }
    return samples;
}

std::vector<float> tone() {
    std::vector<float> samples(96000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 60 * static_cast<double>(i) / 48000));
    return samples;
}

class StemsWiring : public testing::LabShellFixture {
protected:
    // A controller that plays nothing aloud, so no sound server is needed.
    void SetUp() override {
        LabShellFixture::SetUp();
        remake(nullptr);
    }

    // Without `speakers` the run is muted; with them a video plays aloud into them.
    void remake(std::shared_ptr<AudioSystem> speakers) {
        controller.reset();
        queue.drain();
        Options options;
        options.mute = speakers == nullptr;
        AppController::Environment environment;
        environment.model = testing::modelEnvironment(defaults, queue, clock);
        environment.cameras = std::make_shared<FakeCameraLayer>();
        environment.videoSpeakers = std::move(speakers);
        controller = std::make_unique<AppController>(std::move(options), std::move(environment));
        controller->wireModel();
        controller->makeLabWindows(stage);
    }

    // Runs the main queue until `done` holds.
    template <class F>
    bool settles(F done) {
        return testing::eventually([&] {
            queue.drain();
            return done();
        });
    }

    int onsetsSince(double since) {
        int onsets = 0;
        for (const auto& s : controller->soundListener().snapshot(since).samples) onsets += s.onset ? 1 : 0;
        return onsets;
    }
};

TEST_F(StemsWiring, FolderStartsKeepsAndRestarts) {
    SoundScratchFolder two("stems-two");
    testing::writeFloatWav(two.path() / "kick.wav", clicks(), 1, 48000);
    testing::writeFloatWav(two.path() / "bass.wav", tone(), 1, 48000);
    SoundScratchFolder one("stems-one");
    testing::writeFloatWav(one.path() / "vocal.wav", tone(), 1, 48000);
    SoundScratchFolder empty("stems-empty");

    model().setMode(AppModel::Mode::sound);
    // A folder switched away from while it decodes never begins.
    model().setSoundInput(SoundInput::stems(one.path().string()));
    model().setSoundInput(SoundInput::stems(two.path().string()));
    ASSERT_TRUE(settles([&] { return controller->stemSource() != nullptr; }));
    StemSource* running = controller->stemSource();
    EXPECT_EQ(running->folder(), two.path());
    EXPECT_EQ(model().soundSourceName(), "Стемы · 2 дорожки");
    ASSERT_EQ(model().stems().stems.size(), 2u);
    EXPECT_TRUE(fs::exists(two.path() / "orvane-stems.json"));
    const double began = mediaTime();
    EXPECT_TRUE(testing::eventually([&] { return onsetsSince(began) >= 2; }));

    // The user's role edit reaches the playing source.
    StemSet edited = model().stems();
    edited.stems[0].role = InstrumentRole::silent;
    model().setStems(edited);
    EXPECT_EQ(running->set(), edited);

    // Asked again for the same folder, the source plays on.
    controller->updateSound();
    queue.drain();
    EXPECT_EQ(controller->stemSource(), running);

    model().setSoundInput(SoundInput::stems(one.path().string()));
    ASSERT_TRUE(settles(
        [&] { return controller->stemSource() && controller->stemSource()->folder() == one.path(); }));
    EXPECT_EQ(model().soundSourceName(), "Стемы · 1 дорожка");
    EXPECT_EQ(model().stems().stems.size(), 1u);

    // A folder without sound: told in the name and the error line, nothing runs.
    model().setSoundInput(SoundInput::stems(empty.path().string()));
    ASSERT_TRUE(settles([&] { return model().soundSourceName() == "Стемы не открылись"; }));
    EXPECT_EQ(controller->stemSource(), nullptr);
    EXPECT_TRUE(model().stems().stems.empty());
    ASSERT_TRUE(model().error().has_value());
    EXPECT_EQ(*model().error(), "Стемы из «" + empty.path().filename().string() +
                                    "»: В папке нет звуковых файлов (WAV, AIFF, CAF, M4A, MP3, FLAC)");

    // Leaving the modes that hear sound ends the stems.
    model().setSoundInput(SoundInput::stems(one.path().string()));
    ASSERT_TRUE(settles([&] { return controller->stemSource() != nullptr; }));
    model().setMode(AppModel::Mode::motion);
    EXPECT_EQ(controller->stemSource(), nullptr);
    EXPECT_TRUE(model().stems().stems.empty());
    EXPECT_EQ(model().soundSourceName(), "—");
}

// The settings say "— слушаем микрофон." while the chosen stems folder is not there: the
// microphone is heard from the moment the folder goes (or from the start) until it returns,
// and then the stems play again.
TEST_F(StemsWiring, MissingFolderIsHeardThroughTheMicrophoneUntilItReturns) {
    model().setMode(AppModel::Mode::sound);
    const std::string microphone = model().soundSourceName();  // what the microphone starter shows here
    ASSERT_NE(microphone, "—");
    const auto watched = [&](auto done) {
        return settles([&] {
            QCoreApplication::processEvents();
            return done();
        });
    };

    SoundScratchFolder scratch("stems-away");
    const fs::path folder = scratch.path() / "song";
    const fs::path away = scratch.path() / "song-unplugged";
    fs::create_directories(folder);
    testing::writeFloatWav(folder / "vocal.wav", tone(), 1, 48000);
    model().setSoundInput(SoundInput::stems(folder.string()));
    ASSERT_TRUE(watched([&] { return controller->stemSource() != nullptr; }));
    EXPECT_EQ(model().soundSourceName(), "Стемы · 1 дорожка");

    fs::rename(folder, away);
    ASSERT_TRUE(watched([&] { return controller->stemSource() == nullptr; }));
    EXPECT_EQ(model().soundSourceName(), microphone);
    EXPECT_TRUE(model().stems().stems.empty());
    EXPECT_FALSE(model().error().has_value());

    fs::rename(away, folder);
    ASSERT_TRUE(watched([&] { return controller->stemSource() != nullptr; }));
    EXPECT_EQ(model().soundSourceName(), "Стемы · 1 дорожка");
    EXPECT_EQ(model().soundInput(), SoundInput::stems(folder.string()));

    // Chosen while missing: the microphone at once, and no failed load.
    const fs::path later = scratch.path() / "later";
    model().setSoundInput(SoundInput::stems(later.string()));
    queue.drain();
    EXPECT_EQ(controller->stemSource(), nullptr);
    EXPECT_EQ(model().soundSourceName(), microphone);
    fs::create_directories(later);
    testing::writeFloatWav(later / "kick.wav", clicks(), 1, 48000);
    ASSERT_TRUE(watched([&] { return controller->stemSource() != nullptr; }));
    EXPECT_EQ(controller->stemSource()->folder(), later);

    // Not hearing sound, nothing is started when the folder goes or comes.
    model().setMode(AppModel::Mode::motion);
    fs::rename(later, away);
    for (int i = 0; i < 15; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    queue.drain();
    EXPECT_EQ(model().soundSourceName(), "—");
}

// Makes a three-second movie whose sound is the click track; false when ffmpeg cannot.
bool clickMovie(const fs::path& file) {
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=15:duration=3 -f lavfi -i "
        "\"aevalsrc='if(lt(mod(t\\,0.5)\\,0.02)\\,0.9*sin(2*PI*1000*t)\\,0)':s=48000:d=3\" -c:a aac "
        "-shortest "
        "-c:v mpeg4 -pix_fmt yuv420p '" +
        file.string() + "'";
    return std::system(command.c_str()) == 0 && fs::exists(file);
}

TEST_F(StemsWiring, VideoSoundFeedsTheListenerInsteadOfTheMicrophone) {
    SoundScratchFolder folder("video-sound-shell");
    const fs::path movie = folder.path() / "clicks.mp4";
    ASSERT_TRUE(clickMovie(movie));

    model().setMode(AppModel::Mode::sound);
    ASSERT_EQ(model().soundInput(), SoundInput::automatic());
    const double began = mediaTime();
    model().setSource(SourceChoice::video(movie.string()));
    EXPECT_TRUE(controller->sources().hasVideoSound());
    // No microphone was tried: its name would say so.
    EXPECT_EQ(model().soundSourceName(), "Звук видео");
    // The source begins from the main queue; its frames are left there, as this controller
    // has no stage to show them on.
    queue.drain();
    EXPECT_TRUE(testing::eventually([&] { return onsetsSince(began) >= 2; }));
    EXPECT_EQ(model().soundSourceName(), "Звук видео");

    // An input chosen by the user takes over from the video's sound.
    model().setSoundInput(SoundInput::signal());
    EXPECT_FALSE(controller->sources().hasVideoSound());
    EXPECT_TRUE(controller->playsSignal());

    // Back to automatic, then a mode that hears nothing: the video goes silent.
    model().setSoundInput(SoundInput::automatic());
    EXPECT_TRUE(controller->sources().hasVideoSound());
    model().setMode(AppModel::Mode::motion);
    EXPECT_FALSE(controller->sources().hasVideoSound());
    EXPECT_EQ(model().soundSourceName(), "—");
}

// The switch of the video's sound in the room acts on the video while it plays: its stream to
// the speakers closes and opens again, the same source goes on, and the windows keep hearing it.
TEST_F(StemsWiring, VideoSoundSwitchActsOnThePlayingVideo) {
    SoundScratchFolder folder("video-sound-switch");
    const fs::path movie = folder.path() / "clicks.mp4";
    ASSERT_TRUE(clickMovie(movie));
    auto speakers = std::make_shared<FakeAudioSystem>();
    AudioDevice sink;
    sink.name = "speakers";
    speakers->addSink(sink);
    speakers->setDefaults(std::nullopt, "speakers");
    remake(speakers);

    model().setMode(AppModel::Mode::sound);
    ASSERT_TRUE(model().videoSoundAudible());
    model().setSource(SourceChoice::video(movie.string()));
    // The source begins from the main queue; its frames are left there (no stage here).
    queue.drain();
    ASSERT_TRUE(testing::eventually([&] { return speakers->openStreams() == 1; }));
    const FrameSource* playing = controller->sources().source();

    model().setVideoSoundAudible(false);
    EXPECT_EQ(speakers->openStreams(), 0);
    const double muted = mediaTime();
    EXPECT_TRUE(testing::eventually([&] { return onsetsSince(muted) >= 2; }));

    model().setVideoSoundAudible(true);
    EXPECT_EQ(speakers->openStreams(), 1);
    EXPECT_EQ(controller->sources().source(), playing);
    EXPECT_TRUE(controller->sources().hasVideoSound());
}

}  // namespace
}  // namespace orvane
