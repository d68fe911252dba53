/*
 * Plays small video files through the source and checks what arrives, when, and how playing ends.
 * The clips are made with ffmpeg once and shared between processes, while each process writes to a
 * scratch folder of its own. Frames arrive on the source's thread, so a collector stores them with
 * their arrival time and the tests wait on it before they compare. Fake sounds record seeks and
 * stops or hold the opening back. Most timing checks rely on the clips having ten pictures in one
 * second.
 */
#include "app/sources/video_file_source.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/display.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/sources/sources_config.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "tests/support/fifo.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

struct Seen {
    Frame frame;
    double time;
};

// Called from the source's thread and read from the test's. The mutex guards the list, and seen
// returns a copy, so the test can go on comparing while pictures still arrive.
class Collector {
public:
    void add(Frame f) {
        std::lock_guard lock(mutex_);
        // The time is taken under the lock, so the list's order is also the order of its times.
        seen_.push_back({std::move(f), mediaTime()});
        changed_.notify_all();
    }
    bool waitFor(std::size_t n, double seconds = 20) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return seen_.size() >= n; });
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// Stands in for a sound track and records what the source asks of it. Without sound, load fails
// and there is no sample rate. Seeks and stops may come from another thread, so both are kept
// under the mutex.
class FakeSound final : public VideoFileSource::Sound {
public:
    explicit FakeSound(bool hasSound) : hasSound_(hasSound) {}
    bool load(const std::string&) override { return hasSound_; }
    std::optional<double> sampleRate() const override {
        return hasSound_ ? std::optional<double>(48000) : std::nullopt;
    }
    void seek(std::int64_t sample) override {
        std::lock_guard lock(mutex_);
        seeks.push_back(sample);
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        ++stops;
        changed_.notify_all();
    }
    bool waitStopped(double seconds = 20) {
        std::unique_lock lock(mutex_);
        // Tests the count, not the signal alone, so a stop that came before the wait is not
        // missed.
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stops > 0; });
    }
    std::vector<std::int64_t> seekList() {
        std::lock_guard lock(mutex_);
        return seeks;
    }
    int stopCount() {
        std::lock_guard lock(mutex_);
        return stops;
    }

private:
    bool hasSound_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int64_t> seeks;
    int stops = 0;
};

std::uint64_t hashOf(const Frame& f) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < f.height(); ++y) {
        const std::uint8_t* row = f.pixelBuffer->row(y);
        // Covers just the visible bytes of each row, so padding at a row's end cannot make equal
        // pictures differ. The multiplication wraps round, which is well defined for unsigned
        // numbers, and makes the hash depend on the order of the bytes.
        for (int i = 0; i < f.width() * 4; ++i) h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

// The clips every test reads, made once per build folder: ctest runs each test in a process
// of its own, and making them costs seconds. A folder is made aside and renamed into place,
// so a process sees either no clips or all of them, and parallel processes that both made
// them keep the first.
fs::path makeClips(const fs::path& into) {
    const auto ffmpeg = [](const std::string& args) {
        // The command goes through the shell, and just an exit status of 0 counts as success.
        // Without -nostdin ffmpeg could read the test's own input.
        return std::system(("ffmpeg -nostdin -y -v error " + args).c_str()) == 0;
    };
    // Ten pictures a second for one second, 64 by 36 pixels. The tests below count on passes of
    // exactly ten.
    const std::string test = " -f lavfi -i testsrc=size=64x36:rate=10 -t 1 -c:v libx264 -pix_fmt yuv420p ";
    const std::string mjpeg = " -f lavfi -i testsrc=size=64x36:rate=10 -t 1 -c:v mjpeg ";
    // The recipe names the folder, so changing it makes new clips.
    const std::vector<std::pair<std::string, std::string>> recipe = {
        {"clip.mp4", test + "{}"},
        {"turned.mp4", "-i {clip.mp4} -c copy -metadata:s:v rotate=90 {}"},
        {"late.mp4", test + "-output_ts_offset 10 {}"},
        {"tone.m4a", "-f lavfi -i sine=duration=1 {}"},
        {"wiped.mkv", mjpeg + "{}"},
    };
    // Names and arguments are joined and hashed into the folder's name. An offset of 11 instead of
    // 10 for late.mp4, for example, leads to another folder, and the old one is left alone.
    std::string all;
    for (const auto& [name, args] : recipe) all += name + "=" + args + "\n";
    const fs::path done = into / ("video-clips-" + std::to_string(std::hash<std::string>{}(all)));
    if (fs::is_directory(done)) return done;

    fs::create_directories(into);
    // Made inside the target's parent folder so that the later rename stays on one file system,
    // where it is a single step.
    std::string pattern = (into / "making-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    const fs::path aside = pattern;
    // Fills in a recipe's placeholders: {clip.mp4}, ten characters long, becomes the path of the
    // first clip, and {} the output file. A recipe that uses the first clip must therefore come
    // after it in the list.
    const auto place = [&](std::string args, const std::string& name) {
        for (std::size_t at; (at = args.find("{clip.mp4}")) != std::string::npos;)
            args.replace(at, 10, (aside / "clip.mp4").string());
        args.replace(args.find("{}"), 2, (aside / name).string());
        return args;
    };
    bool made = true;
    // After the first failure the remaining commands are skipped, and the half-made folder is
    // removed below.
    for (const auto& [name, args] : recipe) made = made && ffmpeg(place(args, name));
    if (made) {
        // Motion JPEG whose pictures are wiped: the container is sound, nothing decodes.
        std::string bytes;
        {
            std::ifstream in(aside / "wiped.mkv", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        // Each picture runs from its start marker to its end marker, both included. It is
        // overwritten with zeros instead of cut out, so the file keeps its length and the
        // container's sizes and positions still hold.
        for (std::size_t i = 0;;) {
            const std::size_t start = bytes.find("\xff\xd8\xff", i);
            if (start == std::string::npos) break;
            const std::size_t end = bytes.find("\xff\xd9", start);
            if (end == std::string::npos) break;
            std::fill(bytes.begin() + start, bytes.begin() + end + 2, '\0');
            i = end + 2;
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the folder gets its final name.
        std::ofstream(aside / "wiped.mkv", std::ios::binary | std::ios::trunc) << bytes;
    }
    std::error_code ignored;
    // Renaming onto a folder that already has files fails. That is how a process that comes second
    // notices: it drops its own clips and returns the ones in place. If there are none either, the
    // empty path reports failure.
    if (made && std::rename(aside.c_str(), done.c_str()) == 0) return done;
    fs::remove_all(aside, ignored);
    return fs::is_directory(done) ? done : fs::path();
}

class VideoFileSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once for the suite in each process, and finds the clips ready when an earlier
        // process has made them.
        folder = makeClips(fs::path(ORVANE_BINARY_DIR) / "test-fixtures");
        ASSERT_FALSE(folder.empty()) << "could not make the video clips";
        // What a test writes goes to a folder of this process's own.
        char pattern[] = "/tmp/orvane-video-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        // The path is empty when the setup failed early. The clips stay, since other processes may
        // be reading them.
        if (!scratch.empty()) fs::remove_all(scratch, ignored);
    }

    static std::string at(const std::string& name) { return (folder / name).string(); }
    static bool ffmpeg(const std::string& args) {
        return std::system(("ffmpeg -nostdin -y -v error " + args).c_str()) == 0;
    }
    // The file's first picture as ffmpeg itself shows it (turned upright), BGRA.
    static std::vector<std::uint8_t> referencePicture(const std::string& name) {
        // The raw file has no header, so its size is exactly width times height times 4. A failed
        // command gives an empty vector, which the caller's size check catches.
        const std::string raw = (scratch / (name + ".bgra")).string();
        if (!ffmpeg("-i " + at(name) + " -frames:v 1 -f rawvideo -pix_fmt bgra " + raw)) return {};
        std::ifstream in(raw, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static fs::path folder;   // the clips, shared with other processes: read only
    static fs::path scratch;  // this process's own
};

fs::path VideoFileSourceTest::folder;
fs::path VideoFileSourceTest::scratch;

TEST(VideoFileSourceNameTest, NameAndHomeFolder) {
    // The configuration is global to the process, so the empty one installed further down also
    // keeps this home from reaching later tests.
    SourcesConfig::install({.home = "/home/ada"});
    VideoFileSource source("~/Movies/walk.mp4");
    EXPECT_EQ(source.name(), "Video: walk.mp4");
    EXPECT_EQ(source.path(), "/home/ada/Movies/walk.mp4");
    // Just a tilde at the very start and followed by a slash stands for the home. One in the
    // middle, or one with a name after it, is left as it is.
    EXPECT_EQ(VideoFileSource::expandHome("/a/~/b.mp4"), "/a/~/b.mp4");
    EXPECT_EQ(VideoFileSource::expandHome("~other/b.mp4"), "~other/b.mp4");
    // Without a home the path stays as written.
    SourcesConfig::install({});
    EXPECT_EQ(VideoFileSource::expandHome("~/b.mp4"), "~/b.mp4");
}

TEST(VideoFileSourceOrientationTest, DisplayMatricesTurnPicturesUpright) {
    // A 3×2 picture whose pixels are numbered row by row.
    PixelBufferRef source = PixelBuffer::create(3, 2);
    for (int y = 0; y < 2; ++y) {
        // The value tells where a pixel came from: 12 is column 2 of row 1. Whole 32-bit pixels
        // are written, so mixed-up channels would show as well.
        for (int x = 0; x < 3; ++x) reinterpret_cast<std::uint32_t*>(source->row(y))[x] = 10 * y + x;
    }
    // Matrices as containers store them: (x, y) goes to (m0·x + m3·y, m1·x + m4·y), y down, 16.16.
    constexpr std::int32_t one = 65536;
    struct Case {
        const char* what;
        std::array<std::int32_t, 9> matrix;
        // The expected picture also sets the size of the target, so a quarter turn of 3 by 2 needs
        // a target of 2 by 3.
        std::vector<std::vector<std::uint32_t>> rows;
    };
    const Case cases[] = {
        {"identity", {one, 0, 0, 0, one, 0, 0, 0, 1 << 30}, {{0, 1, 2}, {10, 11, 12}}},
        // What "rotate=90" writes into an MP4 file; ffmpeg shows it turned counterclockwise.
        {"counterclockwise", {0, -one, 0, one, 0, 0, 0, 0, 1 << 30}, {{2, 12}, {1, 11}, {0, 10}}},
        {"half turn", {-one, 0, 0, 0, -one, 0, 0, 0, 1 << 30}, {{12, 11, 10}, {2, 1, 0}}},
        {"clockwise", {0, one, 0, -one, 0, 0, 0, 0, 1 << 30}, {{10, 0}, {11, 1}, {12, 2}}},
        {"mirrored", {-one, 0, 0, 0, one, 0, 0, 0, 1 << 30}, {{2, 1, 0}, {12, 11, 10}}},
        // A slightly skewed quarter turn snaps to the nearest one.
        {"near clockwise",
         {3000, one - 100, 0, -one + 50, 2000, 0, 0, 0, 1 << 30},
         {{10, 0}, {11, 1}, {12, 2}}},
    };
    for (const Case& c : cases) {
        // Clockwise, for example, sends (x, y) to (-y, x). Pixel 10 at (0, 1) lands on (-1, 0) and
        // pixel 0 stays at (0, 0). Shifted back into the picture, the first row reads 10, 0.
        const auto o = VideoFileSource::Orientation::fromDisplayMatrix(c.matrix);
        EXPECT_EQ(o.isIdentity(), std::string(c.what) == "identity") << c.what;
        const int h = static_cast<int>(c.rows.size());
        const int w = static_cast<int>(c.rows[0].size());
        PixelBufferRef target = PixelBuffer::create(w, h);
        ASSERT_TRUE(o.apply(*source, *target)) << c.what;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(target->row(y))[x], c.rows[y][x])
                    << c.what << " at " << x << "," << y;
            }
        }
    }
    // ffmpeg's own helpers agree: its mirror flag mirrors.
    std::array<std::int32_t, 9> flipped{};
    // The helper fills in a plain identity first, because the flip only changes the signs of a
    // matrix that is already there.
    av_display_rotation_set(flipped.data(), 0);
    av_display_matrix_flip(flipped.data(), 1, 0);
    EXPECT_EQ(VideoFileSource::Orientation::fromDisplayMatrix(flipped),
              (VideoFileSource::Orientation{-1, 0, 0, 1}));
    // A degenerate matrix changes nothing.
    EXPECT_TRUE(VideoFileSource::Orientation::fromDisplayMatrix({}).isIdentity());
}

TEST_F(VideoFileSourceTest, FilesWithoutPictureTracksOrUnreadableFilesFailToStart) {
    VideoFileSource tone(at("tone.m4a"));
    // play returns the source's own error with its kind, whereas start, used below, returns a
    // general one with just a description.
    auto result = tone.play([](Frame) {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, VideoFileSource::VideoError::Kind::noVideoTrack);
    EXPECT_EQ(result.error().description(), "no video track in " + at("tone.m4a"));

    VideoFileSource missing(at("missing.mp4"));
    auto started = missing.start([](Frame) {});
    ASSERT_FALSE(started.ok());
    // Searching backwards from position 0 tests for a prefix. The reason after the colon comes
    // from elsewhere and is left open.
    EXPECT_EQ(started.error().description.rfind("cannot read " + at("missing.mp4") + ": ", 0), 0u);
}

// A FIFO or device under the name would hold the open for as long as it likes.
TEST_F(VideoFileSourceTest, OnlyRegularFilesAreOpened) {
    const fs::path fifo = scratch / "pipe.mp4";
    EXPECT_FALSE(orvane::testing::waitedOnFifo(fifo, [&] {
        VideoFileSource source(fifo.string());
        const auto result = source.play([](Frame) {});
        // Inside a lambda ASSERT leaves just the lambda, so the test itself goes on after a
        // failure here.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description(), "cannot read " + fifo.string() + ": not a regular file");
    }));
    // A device that can be opened and read without end, so it has to be refused for its type.
    VideoFileSource device("/dev/zero");
    EXPECT_FALSE(device.play([](Frame) {}).ok());

    // Nor does a playlist under a movie's name reach the FIFO it names.
    const fs::path named = scratch / "held.ts";
    const fs::path playlist = scratch / "playlist.mp4";
    // The content is a playlist although the name says movie. The source must go by the detected
    // format and refuse it before it opens the segment named inside.
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                            << named.string() << "\n#EXT-X-ENDLIST\n";
    EXPECT_FALSE(orvane::testing::waitedOnFifo(
        named,
        [&] {
            VideoFileSource source(playlist.string());
            const auto result = source.play([](Frame) {});
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().description().find("(hls) is not a movie's"), std::string::npos)
                << result.error().description();
        },
        std::chrono::seconds(10)));
}

// A sound whose loading, part of opening the file, waits until the test lets it go.
class HeldSound final : public VideoFileSource::Sound {
public:
    bool load(const std::string&) override {
        // Tells the test that loading has begun, then blocks the opening until release. A promise
        // can be set just once, so each object serves for a single load and a single release.
        loading_.set_value();
        released_.get_future().wait();
        return false;
    }
    std::optional<double> sampleRate() const override { return std::nullopt; }
    void seek(std::int64_t) override {}
    void stop() override {}
    bool waitLoading() {
        return loadingSeen_.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    void release() { released_.set_value(); }

private:
    std::promise<void> loading_;
    // Initialised from the promise above, so it has to stay declared after it.
    std::future<void> loadingSeen_ = loading_.get_future();
    std::promise<void> released_;
};

TEST_F(VideoFileSourceTest, BeginReturnsAtOnceAndTellsTheOutcomeFromItsThread) {
    using Outcome = Result<Unit, VideoFileSource::VideoError>;
    auto sound = std::make_shared<HeldSound>();
    Collector collector;
    std::promise<Outcome> opened;
    std::future<Outcome> outcome = opened.get_future();
    VideoFileSource source(at("clip.mp4"), sound);
    source.begin([&](Frame f) { collector.add(std::move(f)); },
                 [&](const Outcome& o) { opened.set_value(o); });
    // The caller is back while the file is still being opened.
    ASSERT_TRUE(sound->waitLoading());
    // Loading is still held here, so an outcome now would mean that it was told before the opening
    // had finished.
    EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    sound->release();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The held sound reports that it could not load, and the opening still succeeds: a video plays
    // without its sound.
    EXPECT_TRUE(outcome.get().ok());
    EXPECT_TRUE(collector.waitFor(3));
    source.stop();

    std::promise<Outcome> failed;
    std::future<Outcome> failure = failed.get_future();
    VideoFileSource tone(at("tone.m4a"));
    // A failure takes the same path as a success. begin returns nothing to check, so the callback
    // is the one place to learn of it.
    tone.begin([](Frame) {}, [&](const Outcome& o) { failed.set_value(o); });
    ASSERT_EQ(failure.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const Outcome told = failure.get();
    ASSERT_FALSE(told.ok());
    EXPECT_EQ(told.error().kind, VideoFileSource::VideoError::Kind::noVideoTrack);
}

TEST_F(VideoFileSourceTest, PacesByPresentationTimeAndLoops) {
    auto sound = std::make_shared<FakeSound>(true);
    std::optional<bool> soundLoaded;
    Collector collector;
    VideoFileSource source(at("clip.mp4"), sound, [&](bool loaded) { soundLoaded = loaded; });
    ASSERT_TRUE(source.start([&](Frame f) { collector.add(std::move(f)); }).ok());
    // Read straight after start without waiting, so the callback must have run before start
    // returned.
    EXPECT_EQ(soundLoaded, true);
    // Two full passes of ten and the first two pictures of a third.
    ASSERT_TRUE(collector.waitFor(22));
    source.stop();
    EXPECT_EQ(sound->stopCount(), 1);

    const auto seen = collector.seen();
    EXPECT_EQ(seen[0].frame.width(), 64);
    EXPECT_EQ(seen[0].frame.height(), 36);
    // Never early: picture k of a pass is due k/10 s after the pass's first one.
    for (int k = 1; k < 10; ++k) EXPECT_GE(seen[k].time - seen[0].time, k * 0.1 - 0.005) << k;
    // Each pass is measured from its own first picture, so time spent on going back to the start
    // does not count as lateness. Picture 13, for example, may not come sooner than 0.3 s after
    // picture 10, less 5 ms of tolerance.
    for (int k = 11; k < 20; ++k) EXPECT_GE(seen[k].time - seen[10].time, (k - 10) * 0.1 - 0.005) << k;
    EXPECT_GE(seen[10].time - seen[9].time, 0.0);
    // The second pass shows the same pictures again.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(hashOf(seen[k].frame), hashOf(seen[k + 10].frame)) << k;
    // Shows that pictures within a pass differ. Otherwise the equal hashes above would prove
    // nothing about their order.
    EXPECT_NE(hashOf(seen[0].frame), hashOf(seen[5].frame));
    // The sound goes back to the first picture's time at the start of every pass.
    const auto seeks = sound->seekList();
    // At least two, since the wait above saw two passes begin. The clip's first picture is at time
    // 0, hence sample 0.
    ASSERT_GE(seeks.size(), 2u);
    for (std::int64_t s : seeks) EXPECT_EQ(s, 0);
}

// A new pass goes back to the start of the file already open: opening it again at every loop
// (probing it, starting a decoder) held the picture up on a busy machine. The file is gone
// after the first pass has begun, so only the open one can give the later passes.
TEST_F(VideoFileSourceTest, LaterPassesRestartTheOpenFile) {
    // Works on a copy because the test deletes the file, and the shared clips must stay as they
    // are.
    const fs::path copy = scratch / "passes.mp4";
    fs::copy_file(at("clip.mp4"), copy, fs::copy_options::overwrite_existing);
    auto sound = std::make_shared<FakeSound>(true);
    Collector collector;
    VideoFileSource source(copy.string(), sound);
    ASSERT_TRUE(source.start([&](Frame f) { collector.add(std::move(f)); }).ok());
    // Two pictures prove that the file is open. Its content then stays readable through the open
    // descriptor after the name is gone.
    ASSERT_TRUE(collector.waitFor(2));
    fs::remove(copy);
    // Three full passes and the first picture of a fourth, so two complete repeats can be compared
    // with the first pass.
    ASSERT_TRUE(collector.waitFor(31)) << "the loop ended with its file";
    source.stop();
    const auto seen = collector.seen();
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(hashOf(seen[k].frame), hashOf(seen[k + 10].frame)) << k;
        EXPECT_EQ(hashOf(seen[k].frame), hashOf(seen[k + 20].frame)) << k;
    }
    const auto seeks = sound->seekList();
    ASSERT_GE(seeks.size(), 3u);
    for (std::int64_t s : seeks) EXPECT_EQ(s, 0);
}

TEST_F(VideoFileSourceTest, OverduePicturesAreHandedOverTogetherAfterAStall) {
    Collector collector;
    VideoFileSource source(at("clip.mp4"));
    // A plain bool is enough, because just the callback touches it.
    bool stalled = false;
    ASSERT_TRUE(source
                    .start([&](Frame f) {
                        collector.add(std::move(f));
                        if (!stalled) {
                            stalled = true;
                            // The callback runs on the thread that paces the pictures, so sleeping
                            // in it holds all of them up. After 0.7 s the pictures due at 0.1 to
                            // 0.6 s are overdue.
                            std::this_thread::sleep_for(std::chrono::milliseconds(700));
                        }
                    })
                    .ok());
    ASSERT_TRUE(collector.waitFor(8));
    source.stop();
    const auto seen = collector.seen();
    // Pictures 1 to 6 fell due during the stall; paced they would span half a second.
    EXPECT_LT(seen[6].time - seen[1].time, 0.3);
}

TEST_F(VideoFileSourceTest, FirstPictureIsDueAtOnceWhateverItsTime) {
    Collector collector;
    VideoFileSource source(at("late.mp4"));
    const double began = mediaTime();
    ASSERT_TRUE(source.start([&](Frame f) { collector.add(std::move(f)); }).ok());
    // The file's times start at 10 s. A source that waited for that time would deliver nothing
    // within these 8 seconds.
    ASSERT_TRUE(collector.waitFor(3, 8));
    source.stop();
    EXPECT_LT(collector.seen()[0].time - began, 5.0);
}

TEST_F(VideoFileSourceTest, RotatedRecordingIsTurnedUprightAndSaysSo) {
    const std::vector<std::uint8_t> reference = referencePicture("turned.mp4");
    // Width and height have changed places against the clip. This also catches an ffmpeg run that
    // failed and left nothing.
    ASSERT_EQ(reference.size(), 36u * 64u * 4u);

    Log::enable();
    ::testing::internal::CaptureStdout();
    Collector collector;
    VideoFileSource source(at("turned.mp4"));
    // The results are stored first and asserted after the capture has ended, because an ASSERT
    // that failed in between would leave the output captured.
    const bool started = source.start([&](Frame f) { collector.add(std::move(f)); }).ok();
    const bool got = started && collector.waitFor(1);
    source.stop();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(got);
    EXPECT_NE(out.find("video turned.mp4: turned upright as recorded"), std::string::npos) << out;

    const Frame frame = collector.seen()[0].frame;
    ASSERT_EQ(frame.width(), 36);
    ASSERT_EQ(frame.height(), 64);
    double difference = 0;
    for (int y = 0; y < 64; ++y) {
        for (int i = 0; i < 36 * 4; ++i)
            difference += std::abs(int(frame.pixelBuffer->row(y)[i]) - int(reference[y * 36 * 4 + i]));
    }
    // The mean difference over all 9216 bytes. Exact equality is not asked for, as two conversions
    // from YUV may round differently.
    EXPECT_LT(difference / (36 * 64 * 4), 4.0);
}

TEST_F(VideoFileSourceTest, FileThatDecodesNothingStopsItself) {
    Log::enable();
    ::testing::internal::CaptureStdout();
    auto sound = std::make_shared<FakeSound>(false);
    Collector collector;
    VideoFileSource source(at("wiped.mkv"), sound);
    const bool started = source.start([&](Frame f) { collector.add(std::move(f)); }).ok();
    // Nothing here calls stop, so the sound can be stopped by the source alone. This happens even
    // though the sound never loaded.
    const bool stopped = started && sound->waitStopped();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started);
    ASSERT_TRUE(stopped) << "the self-stop runs the stop action";
    EXPECT_TRUE(collector.seen().empty());
    const std::string head = "video wiped.mkv stopped reading: ";
    const std::size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    // Cuts out the one log line, from its known beginning to the end of the line.
    const std::string line = out.substr(at, out.find('\n', at) - at);
    // Longer than beginning and ending together, so some reason must stand between them. The
    // ending is nine characters long.
    EXPECT_GT(line.size(), head.size() + std::string("; stopped").size());
    EXPECT_EQ(line.substr(line.size() - 9), "; stopped");
    source.stop();
    // The stop above comes after the source has stopped itself and must not run the action a
    // second time.
    EXPECT_EQ(sound->stopCount(), 1);
}

TEST_F(VideoFileSourceTest, StopBeforeStartFinishesCancelsAtArming) {
    auto sound = std::make_shared<FakeSound>(true);
    Collector collector;
    VideoFileSource source(at("clip.mp4"), sound);
    source.stop();
    ASSERT_TRUE(source.start([&](Frame f) { collector.add(std::move(f)); }).ok());
    // Checked without waiting: the early stop is remembered, and start itself runs the action as
    // soon as it arms it.
    EXPECT_EQ(sound->stopCount(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(collector.seen().size(), 1u);
}

// What the frame path relies on to end a source before its consumer: a picture under way
// still arrives after `stop`, and letting the source go waits until that callback is done.
TEST_F(VideoFileSourceTest, LettingGoWaitsForAPictureStillUnderWayAfterStop) {
    std::promise<void> entered;
    std::promise<void> released;
    // Shared, so that the callback can wait on it without using it up.
    std::shared_future<void> release = released.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> callbackDone{false};
    auto source = std::make_unique<VideoFileSource>(at("clip.mp4"));
    ASSERT_TRUE(source
                    ->start([&](Frame) {
                        // Later calls leave at once. Setting the promise a second time would throw
                        // on the source's thread.
                        if (calls++ > 0) return;
                        entered.set_value();
                        release.wait();
                        callbackDone = true;
                    })
                    .ok());
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    source->stop();  // returns while the picture is still in the callback

    std::atomic<bool> gone{false};
    // Plain, because it is read just after the join. The flag above is atomic because it is read
    // while the thread still runs.
    bool doneWhenGone = false;
    // Letting go blocks until the callback is done, and the callback waits for this test to
    // release it. On the test's own thread the two would wait for each other for ever.
    std::thread letGo([&] {
        source.reset();
        doneWhenGone = callbackDone;
        gone = true;
    });
    // Gives a source that does not wait the time to disappear and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(gone) << "the source went while its callback was still running";
    // Must come before the join, which could not finish while the callback is held.
    released.set_value();
    letGo.join();
    EXPECT_TRUE(doneWhenGone);
    EXPECT_EQ(calls, 1) << "no picture after the stop but the one under way";
}

}  // namespace
}  // namespace orvane
