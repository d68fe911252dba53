#include "app/recording/movie_writer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/model/record_settings.h"
#include "movie_probe.h"
#include "platform/pixels/pixel_buffer.h"
#include "tests/support/app_process.h"
#include "tests/support/eventually.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::MovieProbe;
using testing::probeMovie;

// The encoders report every take on the log; only errors matter here.
const int quietLibraries = (av_log_set_level(AV_LOG_ERROR), 0);
using Codec = MovieWriter::Codec;
using Track = MovieWriter::SoundTrack;

class TempFolder {
public:
    TempFolder() {
        std::string name = (fs::temp_directory_path() / "orvane-movie-XXXXXX").string();
        path_ = ::mkdtemp(name.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
        return out;
    }

private:
    fs::path path_;
};

// A band that moves down one step per frame over a gradient; with `alpha`, the left third is fully
// transparent, the middle third half transparent and the rest opaque.
QImage pattern(int w, int h, int frame, bool alpha) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    const int bar = (frame * 7) % h;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int a = 255;
            if (alpha) a = x < w / 3 ? 0 : x < 2 * w / 3 ? 128 : 255;
            const bool onBar = y >= bar && y < bar + 12;
            const int r = onBar ? 250 : (x * 200) / w;
            const int g = onBar ? 40 : (y * 200) / h;
            const int b = onBar ? 40 : 90;
            row[x] = qRgba(r * a / 255, g * a / 255, b * a / 255, a);
        }
    }
    return image;
}

QImage flat(int w, int h, int grey) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(grey, grey, grey, 255));
    return image;
}

// `seconds` of a sine at `level` from `start`, in 10 ms stereo chunks stamped with their start.
void feedTone(MovieWriter& writer, Track track, double start, double seconds, double level) {
    constexpr int kRate = 48000;
    constexpr int kChunk = 480;
    const int chunks = static_cast<int>(seconds * kRate / kChunk);
    std::vector<float> chunk(kChunk * 2);
    for (int c = 0; c < chunks; ++c) {
        for (int i = 0; i < kChunk; ++i) {
            const double t = static_cast<double>(c * kChunk + i) / kRate;
            const auto v = static_cast<float>(level * std::sin(2 * std::numbers::pi * 440 * t));
            chunk[2 * i] = chunk[2 * i + 1] = v;
        }
        // Stamps jitter by a few samples the way a capture's do.
        const double jitter = (c % 3 - 1) * 0.0002;
        ASSERT_TRUE(writer.appendSound(track, chunk, 2, kRate, start + c * 0.01 + jitter));
    }
}

MovieProbe readMovie(const fs::path& file) {
    MovieProbe m = probeMovie(file);
    if (!m.opened) ADD_FAILURE() << "cannot open " << file;
    return m;
}

MovieWriter::Settings small(Codec codec, int w, int h, std::vector<Track> sound = {}) {
    MovieWriter::Settings s;
    s.codec = codec;
    s.width = w;
    s.height = h;
    s.fps = 30;
    s.bitrate = 2'000'000;
    s.sound = std::move(sound);
    s.threads = 2;
    return s;
}

TEST(MovieWriterTest, ChoosesTheCodecAndBitRateOfATake) {
    struct Case {
        int w, h;
        bool alpha;
        Codec codec;
        std::int64_t bitrate;
    } cases[] = {
        {1920, 1080, false, Codec::h264, 9'953'280},
        {1080, 1920, false, Codec::h264, 9'953'280},
        {1922, 1082, false, Codec::hevc, videoBitrate(1922 * 1082, 30, true)},
        {640, 360, false, Codec::h264, 4'000'000},
        {3840, 2160, true, Codec::prores4444, 0},
    };
    for (const auto& c : cases) {
        const auto s = MovieWriter::settingsFor(c.w, c.h, 30, c.alpha, {Track::system});
        EXPECT_EQ(s.codec, c.codec) << c.w << "x" << c.h;
        EXPECT_EQ(s.bitrate, c.bitrate) << c.w << "x" << c.h;
        EXPECT_EQ(s.sound, std::vector{Track::system});
    }
}

struct CodecCase {
    const char* name;
    Codec codec;
    int width, height;
    const char* decoder;
    const char* profile;      // as libavcodec names it
    const char* pixelFormat;  // as the decoder gives it
    std::uint32_t tag;        // 0: not checked
};

class MovieCodecTest : public ::testing::TestWithParam<CodecCase> {};

// A 1 s take of a moving pattern with a tone on the system track and a quieter one on the
// microphone track that starts half way in.
TEST_P(MovieCodecTest, WritesADecodableTakeWithItsSound) {
    const CodecCase& c = GetParam();
    const bool alpha = c.codec == Codec::prores4444;
    TempFolder folder;
    auto opened = MovieWriter::open(folder.path() / "take.mov",
                                    small(c.codec, c.width, c.height, {Track::system, Track::microphone}));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    auto& writer = **opened;
    feedTone(writer, Track::system, 0, 1.0, 0.5);
    feedTone(writer, Track::microphone, 0.5, 0.5, 0.1);
    for (int i = 0; i < 30; ++i) {
        const QImage image = pattern(c.width, c.height, i, alpha);
        if (alpha) {
            // Pixel buffers and images take the same road; ProRes takes get the buffers.
            auto buffer = PixelBuffer::create(c.width, c.height);
            for (int y = 0; y < c.height; ++y)
                std::memcpy(buffer->row(y), image.constScanLine(y), static_cast<std::size_t>(c.width) * 4);
            ASSERT_TRUE(writer.appendVideo(buffer, i / 30.0));
        } else {
            ASSERT_TRUE(writer.appendVideo(image, i / 30.0));
        }
    }
    auto done = writer.finish();
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_EQ(done->frames, 30);
    EXPECT_EQ(done->dropped, 0);
    EXPECT_EQ(folder.files(), std::vector<fs::path>{"take.mov"});

    const MovieProbe m = readMovie(done->path);
    EXPECT_EQ(m.videoCodec, c.decoder);
    EXPECT_EQ(m.profile, c.profile);
    EXPECT_EQ(m.pixelFormat, c.pixelFormat);
    if (c.tag) {
        EXPECT_EQ(m.codecTag, c.tag);
    }
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
    EXPECT_DOUBLE_EQ(m.fps, 30);
    EXPECT_NEAR(m.seconds, 1.0, 1e-6);
    EXPECT_EQ(m.frames, 30);
    EXPECT_EQ(m.pictures.size(), 30u) << "frames should differ over time";
    EXPECT_EQ(m.clearAlpha, alpha);
    EXPECT_EQ(m.opaqueAlpha, alpha);

    ASSERT_EQ(m.sound.size(), 2u);
    EXPECT_EQ(m.sound[0].handler, "system sound");
    EXPECT_EQ(m.sound[1].handler, "microphone");
    for (const auto& s : m.sound) {
        EXPECT_EQ(s.rate, 48000);
        EXPECT_EQ(s.channels, 2);
    }
    // A sine of amplitude a has a level of a / sqrt 2.
    EXPECT_NEAR(m.level(0, 0.1, 0.9), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(m.level(1, 0.05, 0.45), 0.005);
    EXPECT_NEAR(m.level(1, 0.6, 0.9), 0.1 / std::sqrt(2.0), 0.01);
    // The microphone's tone begins at 0.5 s, as the picture's clock has it, to a few samples.
    std::size_t onset = 0;
    while (onset < m.sound[1].left.size() && std::abs(m.sound[1].left[onset]) < 0.02) ++onset;
    EXPECT_NEAR(static_cast<double>(onset) / 48000, 0.5, 0.002);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieCodecTest,
                         ::testing::Values(CodecCase{"h264", Codec::h264, 320, 180, "h264", "High", "yuv420p",
                                                     0},
                                           CodecCase{"hevc", Codec::hevc, 320, 180, "hevc", "Main", "yuv420p",
                                                     MKTAG('h', 'v', 'c', '1')},
                                           CodecCase{"prores", Codec::prores4444, 180, 320, "prores", "4444",
                                                     "yuva444p12le", MKTAG('a', 'p', '4', 'h')}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames sit on the grid of the frame rate: jitter keeps its slot, a second frame in one slot is
// refused, and a gap stays a gap whose empty slots count as dropped. A picture of another size
// is scaled, and a sound track that never got sound is silence as long as the picture.
TEST(MovieWriterTest, PlacesFramesOnTheFrameGrid) {
    TempFolder folder;
    auto opened =
        MovieWriter::open(folder.path() / "grid.mov", small(Codec::h264, 64, 64, {Track::microphone}));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    auto& writer = **opened;
    const double tick = 1 / 30.0;
    EXPECT_TRUE(writer.appendVideo(flat(64, 64, 20), 0));
    EXPECT_TRUE(writer.appendVideo(flat(64, 64, 60), tick + 0.01));
    EXPECT_TRUE(writer.appendVideo(flat(64, 64, 100), 2 * tick - 0.004));
    EXPECT_FALSE(writer.appendVideo(flat(64, 64, 110), 2 * tick + 0.005));
    EXPECT_FALSE(writer.appendVideo(flat(64, 64, 110), -0.5));
    EXPECT_TRUE(writer.appendVideo(flat(128, 96, 140), 5 * tick));
    EXPECT_EQ(writer.dropped(), 2);
    auto done = writer.finish();
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_EQ(done->frames, 4);
    EXPECT_EQ(done->dropped, 2);
    const MovieProbe m = readMovie(done->path);
    EXPECT_EQ(m.framePositions(), (std::vector<std::int64_t>{0, 1, 2, 5}));
    ASSERT_EQ(m.lumaMeans.size(), 4u);
    // Full-range 140 in limited-range luma.
    EXPECT_NEAR(m.lumaMeans[3], 16 + 140 * 219 / 255.0, 3);
    ASSERT_EQ(m.sound.size(), 1u);
    EXPECT_NEAR(static_cast<double>(m.sound[0].left.size()) / 48000, 6 / 30.0, 0.03);
    EXPECT_EQ(m.level(0, 0, 1), 0);
}

// With no room in memory, frames wait in the spill file and come out complete and in order
// while the take finishes, with progress.
TEST(MovieWriterTest, SpilledFramesAreWrittenInOrderAtTheEnd) {
    TempFolder folder;
    auto settings = small(Codec::h264, 160, 90);
    settings.queueBytes = 0;
    settings.threads = 1;
    auto opened = MovieWriter::open(folder.path() / "spill.mov", settings);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    auto& writer = **opened;
    constexpr int kFrames = 40;
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(writer.appendVideo(flat(160, 90, 20 + i * 5), i / 30.0));
    EXPECT_GT(writer.spilled(), 0);
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
    auto done = writer.finish([&](std::int64_t d, std::int64_t t) { steps.emplace_back(d, t); });
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_EQ(done->frames, kFrames);
    EXPECT_EQ(done->dropped, 0);
    EXPECT_GT(done->spilled, 0);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().first, steps.back().second);
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i - 1].first, steps[i].first);
    EXPECT_EQ(folder.files(), std::vector<fs::path>{"spill.mov"}) << "the spill file is gone";

    const MovieProbe m = readMovie(done->path);
    ASSERT_EQ(m.lumaMeans.size(), static_cast<std::size_t>(kFrames));
    for (int i = 1; i < kFrames; ++i) EXPECT_GT(m.lumaMeans[i], m.lumaMeans[i - 1] + 2) << "frame " << i;
}

// Straight colour goes beside the alpha: a half transparent grey shows as bright as an opaque
// one of the same colour.
TEST(MovieWriterTest, TransparentTakesKeepStraightColour) {
    TempFolder folder;
    auto opened = MovieWriter::open(folder.path() / "alpha.mov", small(Codec::prores4444, 64, 64));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, x < 32 ? qRgba(100, 100, 100, 128) : qRgba(200, 200, 200, 255));
    ASSERT_TRUE((*opened)->appendVideo(image, 0));
    auto done = (*opened)->finish();
    ASSERT_TRUE(done.ok()) << done.error().message();
    const MovieProbe m = readMovie(done->path);
    ASSERT_EQ(m.firstLuma.size(), 64u * 64u);
    const double half = m.firstLuma[32 * 64 + 8];
    const double opaque = m.firstLuma[32 * 64 + 56];
    EXPECT_NEAR(opaque, 16 + 200 * 219 / 255.0, 2);
    EXPECT_NEAR(half, opaque, 2);
}

// The same buffer handed in again is the same picture: it is neither kept again nor spilled
// again, and the file shows it again, in memory or through the spill file, for every codec.
TEST(MovieWriterTest, TheSameBufferAgainShowsThePictureAgain) {
    const auto buffer = [](int grey) {
        PixelBufferRef b = PixelBuffer::create(160, 90);
        b->view().fill(qRgba(grey, grey, grey, 255));
        return b;
    };
    for (Codec codec : {Codec::h264, Codec::prores4444}) {
        for (std::size_t queueBytes : {std::size_t{64} << 20, std::size_t{0}}) {
            const std::string name = std::string(codec == Codec::h264 ? "h264" : "prores") +
                                     (queueBytes ? " in memory" : " through the spill file");
            TempFolder folder;
            auto settings = small(codec, 160, 90);
            settings.queueBytes = queueBytes;
            auto opened = MovieWriter::open(folder.path() / "again.mov", settings);
            ASSERT_TRUE(opened.ok()) << opened.error().message();
            auto& writer = **opened;
            const PixelBufferRef dark = buffer(40), light = buffer(200), mid = buffer(120);
            const PixelBufferRef order[] = {dark, dark, light, light, light, mid, dark};
            for (int i = 0; i < 7; ++i) EXPECT_TRUE(writer.appendVideo(order[i], i / 30.0)) << name << " " << i;
            EXPECT_EQ(writer.costs().repeated, 3) << name;
            auto done = writer.finish();
            ASSERT_TRUE(done.ok()) << name << ": " << done.error().message();
            EXPECT_EQ(done->frames, 7) << name;
            EXPECT_EQ(done->dropped, 0) << name;
            const MovieProbe m = readMovie(done->path);
            ASSERT_EQ(m.lumaMeans.size(), 7u) << name;
            const int greys[] = {40, 40, 200, 200, 200, 120, 40};
            // ProRes decodes to 12 bits.
            const double unit = codec == Codec::h264 ? 1 : 16;
            for (int i = 0; i < 7; ++i)
                EXPECT_NEAR(m.lumaMeans[i] / unit, 16 + greys[i] * 219 / 255.0, 3) << name << " " << i;
            EXPECT_EQ(m.framePositions(), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6})) << name;
        }
    }
}

// The writer's threads called `name`, by thread id.
std::vector<pid_t> threadsNamed(const std::string& name) {
    std::vector<pid_t> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) out.push_back(std::stoi(task.path().filename().string()));
    }
    return out;
}

// A thread runs only on time nothing else wants.
bool onSpareTime(pid_t tid) {
    errno = 0;
    const int policy = ::sched_getscheduler(tid);
    return policy == SCHED_IDLE || (policy == SCHED_OTHER && ::getpriority(PRIO_PROCESS, tid) == 19);
}

// The take came out whole: `frames` frames, none dropped, each brighter than the one before.
void expectWholeAndInOrder(const MovieWriter::Summary& summary, int frames) {
    EXPECT_EQ(summary.frames, frames);
    EXPECT_EQ(summary.dropped, 0);
    const MovieProbe m = readMovie(summary.path);
    ASSERT_EQ(m.lumaMeans.size(), static_cast<std::size_t>(frames));
    for (int i = 1; i < frames; ++i) EXPECT_GT(m.lumaMeans[i], m.lumaMeans[i - 1] + 2) << "frame " << i;
}

// Runs `body` on one core that a busy thread shares, as do the threads it starts (a thread
// takes the core of the thread that starts it).
void onOneBusyCore(const std::function<void()>& body) {
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(::sched_getcpu(), 0), &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        std::atomic<bool> spin{true};
        std::thread busy([&] {
            while (spin) {
            }
        });
        body();
        spin = false;
        busy.join();
    });
    pinned.join();
}

// A transparent take its encoders cannot keep up with: the pictures in memory, those with the
// encoders included, stay within the writer's bound however far they fall behind; the rest
// wait on disk, and none is lost.
TEST(MovieWriterTest, FramesBeyondTheMemoryBoundWaitOnDisk) {
    constexpr int kFrames = 40;
    constexpr int kWidth = 640;
    constexpr int kHeight = 360;
    constexpr int kInMemory = 4;
    std::optional<MovieWriter::Summary> summary;
    std::string failure;
    TempFolder folder;
    onOneBusyCore([&] {
        auto settings = small(Codec::prores4444, kWidth, kHeight);
        settings.threads = 3;
        settings.queueBytes = std::size_t{kInMemory} * kWidth * kHeight * 4;
        auto opened = MovieWriter::open(folder.path() / "bound.mov", settings);
        if (!opened.ok()) {
            failure = opened.error().message();
            return;
        }
        auto& writer = **opened;
        for (int i = 0; i < kFrames; ++i)
            EXPECT_TRUE(writer.appendVideo(flat(kWidth, kHeight, 20 + i * 5), i / 30.0)) << i;
        // Once the disk has what it was handed (the count of frames on it stays put a while),
        // every frame beyond the bound that no encoder has finished is there.
        std::int64_t seen = -1;
        auto since = std::chrono::steady_clock::now();
        EXPECT_TRUE(testing::eventually([&] {
            if (writer.spilled() != seen) {
                seen = writer.spilled();
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
        }));
        EXPECT_GE(writer.spilled() + writer.frames(), kFrames - kInMemory)
            << writer.spilled() << " spilled, " << writer.frames() << " encoded";
        auto done = writer.finish();
        if (done.ok())
            summary = *done;
        else
            failure = done.error().message();
    });
    ASSERT_TRUE(summary) << failure;
    expectWholeAndInOrder(*summary, kFrames);
    // The take's encoder, let go in the middle of a frame, ends once it gets the core: the
    // tests after this one count the encoders there are.
    EXPECT_TRUE(testing::eventually([] { return threadsNamed("orvane.encode").empty(); }));
}

// A transparent take on one core that a busy thread shares: during the take its one encoder
// runs on spare time only, so nearly everything waits on disk; the take's end hands the backlog to
// encoders of the caller's priority (the frames the starved ones were holding included), and
// the file comes out whole and in order.
TEST(MovieWriterTest, TransparentTakesEncodeOnSpareTimeAndFinishAtTheCallersPriority) {
    constexpr int kFrames = 24;
    std::optional<MovieWriter::Summary> summary;
    std::string failure;
    std::vector<bool> finishThreadsNormal;
    TempFolder folder;
    onOneBusyCore([&] {
        auto settings = small(Codec::prores4444, 1280, 720);
        settings.queueBytes = 2 * 1280 * 720 * 4;
        auto opened = MovieWriter::open(folder.path() / "spare.mov", settings);
        if (!opened.ok()) {
            failure = opened.error().message();
            return;
        }
        auto& writer = **opened;
        EXPECT_TRUE(testing::eventually([&] {
            const auto take = threadsNamed("orvane.encode");
            return take.size() == 1 && std::all_of(take.begin(), take.end(), onSpareTime);
        }));
        for (int i = 0; i < kFrames; ++i)
            EXPECT_TRUE(writer.appendVideo(flat(1280, 720, 20 + i * 8), i / 30.0)) << i;
        // A lane that gets no time adds no other: it would only hold more memory.
        EXPECT_EQ(threadsNamed("orvane.encode").size(), 1u);
        auto done = writer.finish([&](std::int64_t, std::int64_t) {
            for (pid_t tid : threadsNamed("orvane.finish"))
                finishThreadsNormal.push_back(::sched_getscheduler(tid) == SCHED_OTHER &&
                                              ::getpriority(PRIO_PROCESS, tid) == 0);
        });
        if (done.ok())
            summary = *done;
        else
            failure = done.error().message();
    });
    ASSERT_TRUE(summary) << failure;
    EXPECT_GT(summary->spilled, 0);
    ASSERT_FALSE(finishThreadsNormal.empty());
    EXPECT_TRUE(std::all_of(finishThreadsNormal.begin(), finishThreadsNormal.end(), [](bool b) { return b; }));
    expectWholeAndInOrder(*summary, kFrames);
    // A take encoder let go in the middle of a frame ends by itself once it gets the core.
    EXPECT_TRUE(testing::eventually([] { return threadsNamed("orvane.encode").empty(); }));
}

TEST(MovieWriterTest, TakesThatEndBadlyLeaveNoFile) {
    struct Case {
        const char* name;
        std::function<void(MovieWriter&)> end;
    } cases[] = {
        {"cancelled", [](MovieWriter& w) { w.cancel(); }},
        {"finished without frames",
         [](MovieWriter& w) {
             auto done = w.finish();
             ASSERT_FALSE(done.ok());
             EXPECT_EQ(done.error().kind, MovieWriter::Error::Kind::noFrames);
         }},
        {"dropped unfinished", [](MovieWriter&) {}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        {
            auto opened =
                MovieWriter::open(folder.path() / "gone.mov", small(Codec::h264, 64, 64, {Track::system}));
            ASSERT_TRUE(opened.ok()) << opened.error().message();
            if (std::string(c.name) != "finished without frames") {
                for (int i = 0; i < 5; ++i) (*opened)->appendVideo(pattern(64, 64, i, false), i / 30.0);
                feedTone(**opened, Track::system, 0, 0.1, 0.5);
            }
            c.end(**opened);
        }
        EXPECT_TRUE(folder.files().empty()) << c.name;
    }
}

TEST(MovieWriterTest, OpeningRefusesBadSettingsAndNeverOverwrites) {
    TempFolder folder;
    const fs::path file = folder.path() / "take.mov";
    auto odd = MovieWriter::open(file, small(Codec::h264, 63, 64));
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().kind, MovieWriter::Error::Kind::badSettings);
    auto nowhere = MovieWriter::open(folder.path() / "missing" / "take.mov", small(Codec::h264, 64, 64));
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().kind, MovieWriter::Error::Kind::cannotCreate);
    EXPECT_TRUE(folder.files().empty());

    auto first = MovieWriter::open(file, small(Codec::h264, 64, 64));
    auto second = MovieWriter::open(file, small(Codec::h264, 64, 64));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ((*first)->path(), file);
    EXPECT_EQ((*second)->path(), folder.path() / "take 2.mov");
    ASSERT_TRUE((*first)->appendVideo(flat(64, 64, 200), 0));
    ASSERT_TRUE((*second)->appendVideo(flat(64, 64, 30), 0));
    ASSERT_TRUE((*first)->finish().ok());
    ASSERT_TRUE((*second)->finish().ok());
    EXPECT_GT(readMovie(file).lumaMeans.at(0), readMovie(folder.path() / "take 2.mov").lumaMeans.at(0));
}

// Pictures that hardly compress, so a little time makes many bytes.
QImage noise(int w, int h, int seed) {
    std::mt19937 random(static_cast<std::uint32_t>(seed));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = 0xff000000u | (random() & 0xffffffu);
    }
    return image;
}

constexpr const char* kChildVariable = "ORVANE_MOVIE_WRITER_CHILD";
constexpr const char* kFolderVariable = "ORVANE_MOVIE_WRITER_FOLDER";
constexpr const char* kFramesVariable = "ORVANE_MOVIE_WRITER_FRAMES";

// A take killed outright keeps the fragments it wrote under its own name; killed before its
// first fragment it leaves only a hidden file, which the next launch removes.
TEST(MovieWriterTest, AKilledTakeIsAPlayablePrefixOrNothing) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the parent";
    struct Case {
        int frames;       // appended before the kill
        int keptAtLeast;  // pictures the file shows afterwards; 0: no movie at all
    } cases[] = {{100, 30}, {5, 0}};
    for (const auto& c : cases) {
        TempFolder folder;
        ::setenv(kFolderVariable, folder.path().c_str(), 1);
        ::setenv(kFramesVariable, std::to_string(c.frames).c_str(), 1);
        const auto [status, output] = testing::runTestChild("MovieWriterChild.KilledMidTake", kChildVariable);
        ::unsetenv(kFolderVariable);
        ::unsetenv(kFramesVariable);
        ASSERT_NE(output.find("killing the take"), std::string::npos) << output;
        EXPECT_EQ(status, -1) << "killed by a signal";
        const fs::path movie = folder.path() / "killed.mov";
        if (c.keptAtLeast > 0) {
            EXPECT_EQ(folder.files(), std::vector<fs::path>{"killed.mov"});
            const MovieProbe m = readMovie(movie);
            EXPECT_EQ(m.videoCodec, "h264");
            EXPECT_GE(m.frames, c.keptAtLeast);
            EXPECT_LE(m.frames, c.frames);
            ASSERT_EQ(m.sound.size(), 1u);
        } else {
            EXPECT_EQ(folder.files(), std::vector<fs::path>{".killed.mov.recording"});
        }
        EXPECT_EQ(MovieWriter::removeLeftovers(folder.path()), c.keptAtLeast > 0 ? 0 : 1);
        EXPECT_EQ(fs::exists(movie), c.keptAtLeast > 0);
        EXPECT_EQ(folder.files().size(), c.keptAtLeast > 0 ? 1u : 0u);
    }
}

TEST(MovieWriterChild, KilledMidTake) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by AKilledTakeIsAPlayablePrefixOrNothing";
    const int frames = std::atoi(std::getenv(kFramesVariable));
    auto opened = MovieWriter::open(fs::path(std::getenv(kFolderVariable)) / "killed.mov",
                                    small(Codec::h264, 160, 90, {Track::system}));
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    auto& writer = **opened;
    feedTone(writer, Track::system, 0, frames / 30.0, 0.3);
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(writer.appendVideo(pattern(160, 90, i, false), i / 30.0));
    // The encoder has caught up, but for the few frames it holds back.
    ASSERT_TRUE(testing::eventually([&] { return frames < 40 || writer.frames() >= frames - 40; }));
    std::printf("killing the take\n");
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

constexpr const char* kLimitedChildVariable = "ORVANE_MOVIE_WRITER_LIMITED";

// The disk fills during the take: the first failed write is reported at once, nothing more is
// taken, and the file keeps the fragments written before it, playable.
TEST(MovieWriterTest, AFullDiskStopsTheTakeAndKeepsWhatWasWritten) {
    if (std::getenv(kLimitedChildVariable)) GTEST_SKIP() << "runs in the parent";
    TempFolder folder;
    ::setenv(kFolderVariable, folder.path().c_str(), 1);
    const auto [status, output] =
        testing::runTestChild("MovieWriterChild.WritesIntoAFullDisk", kLimitedChildVariable);
    ::unsetenv(kFolderVariable);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(MovieWriterChild, WritesIntoAFullDisk) {
    if (!std::getenv(kLimitedChildVariable)) GTEST_SKIP() << "started by AFullDiskStopsTheTake…";
    // No file of this process may grow past 6 MB: writes beyond fail as on a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{6'000'000, 6'000'000};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto settings = small(Codec::h264, 320, 180, {Track::microphone});
    settings.bitrate = 20'000'000;
    auto opened = MovieWriter::open(fs::path(std::getenv(kFolderVariable)) / "full.mov", settings);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    auto& writer = **opened;
    std::atomic<int> reported{0};
    std::string reason;
    writer.setFailureHandler([&](const MovieWriter::Error& e) {
        reason = e.message();
        ++reported;
    });
    int appended = 0;
    std::vector<float> tone(1600);
    for (int i = 0; i < 600 && reported == 0; ++i) {
        for (int k = 0; k < 1600; ++k)
            tone[k] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * (i * 1600 + k) / 48000));
        writer.appendSound(Track::microphone, tone, 1, 48000, i / 30.0);
        if (writer.appendVideo(noise(320, 180, i), i / 30.0)) ++appended;
        if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(testing::eventually([&] { return reported > 0; }));
    EXPECT_EQ(reported, 1);
    EXPECT_NE(reason.find("Не удалось записать файл"), std::string::npos) << reason;
    EXPECT_LT(appended, 600) << "the take stopped taking pictures";
    EXPECT_FALSE(writer.appendVideo(noise(320, 180, 9999), 100));

    auto done = writer.finish();
    ASSERT_TRUE(done.ok()) << done.error().message();
    ASSERT_TRUE(done->cutShort);
    EXPECT_EQ(done->cutShort->kind, MovieWriter::Error::Kind::writeFailed);
    EXPECT_GE(done->frames, 30);
    EXPECT_LT(done->frames, appended);
    EXPECT_LE(fs::file_size(done->path), 6'000'000u);
    const MovieProbe m = readMovie(done->path);
    EXPECT_EQ(m.frames, done->frames);
    ASSERT_EQ(m.sound.size(), 1u);
    EXPECT_GT(m.level(0, 0.1, 0.9), 0.1);
}

}  // namespace
}  // namespace orvane
