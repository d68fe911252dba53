/*
 * Runs StemSource against scratch folders of generated sound files: loading and role binding
 * first, then feeding the analysis, then playing aloud. Most tests build a Rig, whose fake clock
 * and fake audio system let them step time and pull sound by hand, so expected frames and levels
 * are exact. A source is loaded before it is begun or fed, and ending it clears the published
 * tracks and closes its stream. The role file in the folder carries state from one source to the
 * next. The last test uses a real sound server and the system clock, so it polls for results
 * instead of stepping.
 */
#include "app/sound/stems_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "app/sound/sound_listener.h"
#include "app/sound/sound_pulse.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/clock/fake_clock.h"
#include "platform/dispatch/fake_main_queue.h"
#include "tests/app/sound/wav_fixture.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

using testing::eventually;
using testing::readBytes;
using testing::readWav;
using testing::SoundScratchFolder;
using testing::writeBytes;
using testing::writeFloatWav;

// Fixtures written at this rate need one second per kRate frames, which keeps the expected times
// below simple fractions.
constexpr int kRate = 48000;

AudioDevice speakerDevice() {
    AudioDevice device;
    device.name = "speakers";
    return device;
}

// The count is in samples, not frames per channel, so a stereo caller has to double it.
std::vector<float> constant(std::size_t frames, float value) { return std::vector<float>(frames, value); }

// Clicks of 5 ms every quarter second over silence.
std::vector<float> clicks(std::size_t frames) {
    std::vector<float> samples(frames, 0.0f);
    // A quarter second is 12000 samples and the click is the first 240 of them, so one second
    // holds clicks at 0, 12000, 24000 and 36000. The sign flips on each sample inside a click.
    for (std::size_t i = 0; i < frames; ++i)
        if (i % (kRate / 4) < kRate / 200) samples[i] = (i % 2 ? 0.8f : -0.8f);
    return samples;
}

// Members are constructed in declaration order, so the clock must stay ahead of the listener and
// pulse that are built from it. Tests that keep a source declare it after the Rig, so the source
// is destroyed first.
struct Rig {
    FakeClock clock{0.0};
    SoundListener listener{clock};
    SoundPulse pulse{clock};
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();

    // Sources made by one Rig share its clock, listener, pulse and audio system, so advancing the
    // clock moves them together. They are muted unless a test asks otherwise.
    std::unique_ptr<StemSource> source(const std::filesystem::path& folder, bool audible = false) {
        return std::make_unique<StemSource>(folder, listener, audible, audio, clock, pulse);
    }
};

TEST(StemSource, BindsRolesAndWritesTheStemsFile) {
    SoundScratchFolder folder("stems-bind");
    // The capital letter checks that binding a role by name ignores case, while the set keeps the
    // file name as written.
    writeFloatWav(folder.path() / "Kick.wav", clicks(kRate), 1, kRate);
    std::filesystem::create_directories(folder.path() / "low");
    // Two channels times 88200 frames gives two seconds. Being in a subfolder, the file is known
    // in the set by its relative path, "low/bass.wav".
    writeFloatWav(folder.path() / "low" / "bass.wav", constant(2 * 2 * 44100, 0.2f), 2, 44100);  // 2 s
    writeBytes(folder.path() / "notes.txt", "not sound");

    Rig rig;
    auto source = rig.source(folder.path());
    ASSERT_TRUE(source->load());
    const StemSet set = source->set();
    ASSERT_EQ(set.stems.size(), 2u);
    EXPECT_EQ(set.role("Kick.wav"), InstrumentRole::hit);
    EXPECT_EQ(set.role("low/bass.wav"), InstrumentRole::bass);
    EXPECT_EQ(source->name(), "Стемы · 2 дорожки");
    EXPECT_NEAR(source->loop(), 2.0, 0.01);  // the longest track, resampled to 48 kHz
    // Nothing has been applied yet, so the file read here was written by load() itself.
    const auto written = StemSet::decode(readBytes(folder.path() / "orvane-stems.json"));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, set);

    // An edited role is taken and saved; the next load keeps it.
    StemSet edited = set;
    edited.set(InstrumentRole::silent, "low/bass.wav");
    source->apply(edited);
    EXPECT_EQ(source->set().role("low/bass.wav"), InstrumentRole::silent);
    // A second source on the same folder shares nothing with the first but the disk. The name
    // bass.wav alone would bind to bass, so finding silent again proves that apply() saved the
    // edit.
    auto again = rig.source(folder.path());
    ASSERT_TRUE(again->load());
    EXPECT_EQ(again->set(), edited);
}

TEST(StemSource, LoadsOnAWorkerAndHandsBackOnTheMainQueue) {
    SoundScratchFolder folder("stems-worker");
    writeFloatWav(folder.path() / "kick.wav", clicks(kRate), 1, kRate);
    Rig rig;
    FakeMainQueue main;
    // The queue is process-wide and this one is a local, so the previous queue is put back before
    // the assertion that could leave the test early.
    MainQueue* before = MainQueue::setShared(&main);
    std::shared_ptr<StemSource> loaded;
    bool ok = false;
    bool onMain = false;
    StemSource::loadInBackground(rig.source(folder.path()),
                                 [&](std::shared_ptr<StemSource> source, auto outcome) {
                                     onMain = main.isCurrent();
                                     ok = static_cast<bool>(outcome);
                                     loaded = std::move(source);
                                 });
    // The worker's answer waits in the fake queue until someone drains it, so the poll has to
    // drain on each try. The callback then runs on this thread, inside drain().
    EXPECT_TRUE(eventually([&] {
        main.drain();
        return loaded != nullptr;
    }));
    MainQueue::setShared(before);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), "Стемы · 1 дорожка");
}

// Once the program leaves, no load starts and none reports. Abandoning lasts for the process,
// so it is tried in a child.
TEST(StemSource, AbandonedLoaderTakesNoMoreWork) {
    // The threadsafe style starts the child by running the test binary afresh, so it does not
    // inherit a fork of a process that already has worker threads from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells which step failed: 2 when abandoning did not finish in time, 3 when a
    // reference was kept. A use count of 1 means just the local pointer is left; a queued job or
    // stored callback would make it 2.
    EXPECT_EXIT(
        {
            SoundScratchFolder folder("stems-abandoned");
            writeFloatWav(folder.path() / "kick.wav", clicks(kRate), 1, kRate);
            Rig rig;
            // Nothing runs: the wait ends at once.
            if (!StemSource::abandonLoading(std::chrono::seconds(30))) std::_Exit(2);
            std::shared_ptr<StemSource> source = rig.source(folder.path());
            auto told = std::make_shared<bool>(false);
            StemSource::loadInBackground(source, [told](std::shared_ptr<StemSource>, auto) { *told = true; });
            // Neither the source nor the answer is kept anywhere.
            std::_Exit(source.use_count() == 1 && told.use_count() == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StemSource, TracksWordAgreesWithTheCount) {
    // Russian picks the form by the last digits: 1 takes the singular, 2 to 4 the second form, the
    // rest the third. Numbers ending in 11 to 14 are the exception, so 21 goes with 1 but 11 and
    // 111 go with 5.
    const std::pair<long long, const char*> cases[] = {
        {1, "дорожка"},  {3, "дорожки"},  {5, "дорожек"},   {11, "дорожек"}, {12, "дорожек"},
        {21, "дорожка"}, {22, "дорожки"}, {111, "дорожек"}, {0, "дорожек"},
    };
    for (const auto& [count, word] : cases) EXPECT_EQ(StemSource::tracksWord(count), word) << count;
}

TEST(StemSource, FoldersWithoutSoundAndBrokenFiles) {
    {
        SoundScratchFolder folder("stems-empty");
        writeBytes(folder.path() / "readme.txt", "x");
        // A sound file without frames is passed over rather than called unreadable, so this folder
        // counts as having no sound.
        writeFloatWav(folder.path() / "silent.wav", {}, 1, kRate);  // zero length
        Rig rig;
        // The source is a temporary that is gone after this statement, so the error has to carry
        // its own kind and text.
        auto loaded = rig.source(folder.path())->load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, StemSource::Failure::Kind::noSound);
        EXPECT_EQ(loaded.error().description(),
                  "В папке нет звуковых файлов (WAV, AIFF, CAF, M4A, MP3, FLAC)");
    }
    {
        SoundScratchFolder folder("stems-broken");
        writeFloatWav(folder.path() / "kick.wav", clicks(kRate), 1, kRate);
        writeBytes(folder.path() / "vocal.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk" + std::string(3000, '\x7f'));
        // The first test binds Kick.wav to hit, so a saved role of bass with gain 0.5 differs from
        // what fresh binding would write, and a rewrite would show.
        const std::string saved = R"({"stems":[{"file":"kick.wav","role":"bass","gain":0.5}]})";
        writeBytes(folder.path() / "orvane-stems.json", saved);
        Rig rig;
        // One unreadable file fails the whole load, even though kick.wav beside it is good.
        auto loaded = rig.source(folder.path())->load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, StemSource::Failure::Kind::unreadable);
        EXPECT_EQ(loaded.error().file, "vocal.wav");
        EXPECT_NE(loaded.error().description().find("vocal.wav"), std::string::npos);
        // Nothing the user had is touched: the saved roles stay as they were.
        EXPECT_EQ(readBytes(folder.path() / "orvane-stems.json"), saved);
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "vocal.wav"));
    }
}

// Files found by fuzzing: none may crash the loader or hold it.
TEST(StemSource, OddFilesNeitherCrashNorHoldTheLoader) {
    {
        // A track that turns from stereo to mono, and a FIFO where the stems file goes.
        SoundScratchFolder folder("stems-odd");
        std::filesystem::copy_file(
            std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/app/sound/data/stereo-then-mono.mp3",
            folder.path() / "vocal.mp3");
        Rig rig;
        auto source = rig.source(folder.path());
        // Opening a FIFO for reading normally blocks until a writer appears, so a loader that
        // opened whatever bears this name would hang.
        EXPECT_FALSE(testing::waitedOnFifo(
            folder.path() / "orvane-stems.json",
            [&] {
                const auto loaded = source->load();
                // The streamed message is evaluated only when the expectation fails, so error() is
                // not called on a successful result.
                EXPECT_TRUE(loaded) << loaded.error().description();
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(source->trackCount(), 1u);
    }
    {
        // A playlist under a sound file's name, naming a FIFO.
        SoundScratchFolder folder("stems-playlist");
        writeFloatWav(folder.path() / "kick.wav", clicks(kRate), 1, kRate);
        const auto held = folder.path() / "held.ts";
        // The content is a playlist despite the .mp3 name. A decoder that goes by content could
        // follow the entry and block on held.ts, so the file must be refused without opening what
        // it names.
        writeBytes(folder.path() / "vocal.mp3",
                   "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + held.string() + "\n#EXT-X-ENDLIST\n");
        Rig rig;
        EXPECT_FALSE(testing::waitedOnFifo(
            held,
            [&] {
                const auto loaded = rig.source(folder.path())->load();
                ASSERT_FALSE(loaded);
                EXPECT_EQ(loaded.error().kind, StemSource::Failure::Kind::unreadable);
                EXPECT_EQ(loaded.error().file, "vocal.mp3");
            },
            std::chrono::seconds(10)));
    }
}

// A path that is missing or no folder is said as such, not as a folder without sound.
TEST(StemSource, MissingFoldersAndFilesAreNamedForWhatTheyAre) {
    SoundScratchFolder folder("stems-paths");
    writeFloatWav(folder.path() / "song.wav", clicks(kRate), 1, kRate);
    using Kind = StemSource::Failure::Kind;
    // The cases are a missing path, a regular file and a device. song.wav is playable sound, so it
    // is refused for not being a folder, not for its content.
    const struct {
        std::filesystem::path path;
        Kind kind;
        std::string description;
    } cases[] = {
        {folder.path() / "gone", Kind::noFolder, "Папка не найдена: " + (folder.path() / "gone").string()},
        {folder.path() / "song.wav", Kind::notFolder,
         "Это не папка: " + (folder.path() / "song.wav").string()},
        {"/dev/null", Kind::notFolder, "Это не папка: /dev/null"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto loaded = rig.source(c.path)->load();
        ASSERT_FALSE(loaded) << c.path;
        EXPECT_EQ(loaded.error().kind, c.kind) << c.path;
        EXPECT_EQ(loaded.error().description(), c.description);
    }
    // Loading writes a stems file into a good folder, so this checks that a missing one is not
    // created along the way.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "gone")) << "nothing is made";
}

TEST(StemSource, ShortStemIsSilentPastItsEndAndRolesAreTold) {
    SoundScratchFolder folder("stems-short");
    writeFloatWav(folder.path() / "bass.wav", constant(kRate, 0.25f), 1, kRate);      // 1 s
    writeFloatWav(folder.path() / "vocal.wav", constant(kRate / 2, 0.5f), 1, kRate);  // 0.5 s
    writeFloatWav(folder.path() / "pad.wav", constant(kRate, 0.0f), 1, kRate);
    // Just pad.wav is listed. The other two files still get bass and voice from their names, as
    // the role checks below show.
    writeBytes(folder.path() / "orvane-stems.json",
               R"({"stems":[{"file":"pad.wav","role":"silent","gain":1}]})");
    Rig rig;
    auto source = rig.source(folder.path());
    ASSERT_TRUE(source->load());
    ASSERT_EQ(source->set().role("pad.wav"), InstrumentRole::silent);
    const auto recording = folder.path() / "heard.wav";
    // Recording starts before the first feed, so sample 0 of the file is media time 0 and the
    // times below can be used as indexes.
    rig.listener.startRecording(recording);
    // Stepped by hand without its thread: the loops start at media time 0.
    rig.clock.advance(1.5);
    source->feedDue();
    // 1.5 s is 72000 frames, and the integer division drops a last partial block: sound is fed in
    // whole blocks.
    ASSERT_EQ(source->fed(),
              static_cast<std::int64_t>(1.5 * kRate) / StemSource::kBlock * StemSource::kBlock);
    {
        // The roles are read by reference from the live reactor state, so the lock is held for the
        // whole block.
        std::lock_guard lock(rig.listener.lock());
        const auto& roles = rig.listener.reactor().state().roles;
        ASSERT_TRUE(roles.contains(InstrumentRole::bass));
        EXPECT_TRUE(roles.at(InstrumentRole::bass).present);
        EXPECT_TRUE(roles.contains(InstrumentRole::voice));
        EXPECT_FALSE(roles.contains(InstrumentRole::silent) && roles.at(InstrumentRole::silent).present);
    }
    // Read before end(), which empties the published tracks. Tracks are keyed here by file name
    // without the extension.
    const auto tracks = rig.pulse.read().sound.tracks;
    EXPECT_TRUE(tracks.contains("pad"));  // metered and published though silent
    EXPECT_TRUE(tracks.contains("vocal"));
    source->end();
    EXPECT_TRUE(rig.pulse.read().sound.tracks.empty());

    const auto stopped = rig.listener.stopRecording();
    ASSERT_TRUE(stopped);
    const std::vector<float> mix = readWav(*stopped);
    // Block rounding can leave slightly less than 1.5 s, so the bound is 1.4 s, or 67200 samples.
    // That still covers the latest index used, 60000 at 1.25 s.
    ASSERT_GE(mix.size(), static_cast<std::size_t>(1.4 * kRate));
    const auto at = [&](double seconds) { return mix[static_cast<std::size_t>(seconds * kRate)]; };
    // The mix is the tracks' mean: both sound, then the short one is silent until the
    // loop turns, then both again.
    EXPECT_NEAR(at(0.25), (0.25f + 0.5f) / 3, 1e-6);
    // The divisor is 3 because the silent pad counts in the mean. With both others sounding that
    // gives 0.75 / 3 = 0.25; here the vocal has ended and 0.25 / 3 is left.
    EXPECT_NEAR(at(0.75), 0.25f / 3, 1e-6);
    EXPECT_NEAR(at(1.25), (0.25f + 0.5f) / 3, 1e-6);
}

TEST(StemSource, PlaysAloudInStepUnlessMuted) {
    SoundScratchFolder folder("stems-play");
    writeFloatWav(folder.path() / "bass.wav", constant(kRate, 0.25f), 1, kRate);
    writeFloatWav(folder.path() / "vocal.wav", constant(kRate / 2, 0.5f), 1, kRate);
    writeBytes(folder.path() / "orvane-stems.json", R"({"stems":[{"file":"bass.wav","role":"bass","gain":2},)"
                                                    R"({"file":"vocal.wav","role":"voice","gain":1}]})");
    Rig rig;
    rig.audio->addSink(speakerDevice());
    rig.audio->setDefaults(std::nullopt, "speakers");

    auto muted = rig.source(folder.path(), false);
    ASSERT_TRUE(muted->load());
    muted->begin();
    // A muted source can begin and end without ever opening a stream, even with a default sink
    // present.
    EXPECT_EQ(rig.audio->openStreams(), 0);
    muted->end();

    auto source = rig.source(folder.path(), true);
    ASSERT_TRUE(source->load());
    source->begin();
    ASSERT_EQ(rig.audio->openStreams(), 1);
    // The server asks from the moment the loops start: stereo, with the gains, the short
    // track silent past its end.
    rig.clock.advance(StemSource::kLead);
    // 1000 frames are about 21 ms, well inside the vocal's 24000 frames, so both tracks sound
    // throughout.
    rig.audio->pull("speakers", 1000);
    std::vector<float> played = rig.audio->played("speakers");
    ASSERT_EQ(played.size(), 2u * 1000);
    // Heard sound is a sum with gains, not the mean that the analysis gets: 0.25 * 2 + 0.5 = 1.0.
    // Samples are interleaved, so 1998 and 1999 are the left and right of the last frame.
    EXPECT_NEAR(played[2 * 999], 0.25f * 2 + 0.5f, 1e-5);
    EXPECT_NEAR(played[2 * 999 + 1], 0.25f * 2 + 0.5f, 1e-5);
    // A server that stalls past the short track's end picks up where the analysis is.
    rig.clock.advance(0.6);
    rig.audio->pull("speakers", 10);
    played = rig.audio->played("speakers");
    // The clock is now past 0.5 s, where the vocal has ended, leaving 0.5 from the bass. Going on
    // from frame 1000 instead would still include the vocal and give 1.0.
    EXPECT_NEAR(played.back(), 0.25f * 2, 1e-5);
    source->end();
    EXPECT_EQ(rig.audio->openStreams(), 0);
}

TEST(StemSource, PlaysThroughTheSoundServer) {
    testing::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    std::shared_ptr<AudioSystem> audio = AudioSystem::connectPulse();
    ASSERT_TRUE(audio->connected());
    SoundScratchFolder folder("stems-server");
    std::vector<float> tone(kRate);
    // 0.0576 radians per sample at 48 kHz is a tone of about 440 Hz, peaking at 0.4.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * static_cast<float>(std::sin(0.0576 * i));
    writeFloatWav(folder.path() / "vocal.wav", tone, 1, kRate);

    std::mutex mutex;
    float loudest = 0;
    // A sink's monitor carries what is played into that sink, so this recording hears the source's
    // output. The chunks arrive outside the test's thread, hence the mutex around the peak.
    auto heard = audio->record("orvane_null.monitor", 1,
                               [&](const AudioChunk& chunk) {
                                   std::lock_guard lock(mutex);
                                   for (std::size_t i = 0;
                                        i < chunk.frames * static_cast<std::size_t>(chunk.channels); ++i)
                                       loudest = std::max(loudest, std::abs(chunk.samples[i]));
                               },
                               {});
    ASSERT_TRUE(heard.ok()) << heard.error().message;

    SoundListener listener;
    StemSource source(folder.path(), listener, true, audio, systemClock(), SoundPulse::shared());
    ASSERT_TRUE(source.load());
    source.begin();
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        // The threshold sits below the tone's 0.4 peak, so small level changes on the way through
        // the server do not matter, while silence cannot pass.
        return loudest > 0.3f;
    }));
    // The analysis runs on its own clock beside the heard sound.
    EXPECT_TRUE(eventually([&] { return source.fed() > kRate / 4; }));
    source.end();
}

}  // namespace
}  // namespace orvane
