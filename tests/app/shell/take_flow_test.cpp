extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/model/record_settings.h"
#include "app/shell/options.h"
#include "app/shell/take_countdown.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/app/shell/movie_probe.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"
#include "tests/support/eventually.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"
#include "tests/support/x_desktop.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orvane::RecordSettings;
using orvane::TakeCountdown;
using orvane::testing::pressKeys;
using orvane::testing::ScratchFolder;

// ---------------------------------------------------------------------------------------------
// The countdown's timing, on a clock of the test's own.

// Holds scheduled work until the test runs it, as a late or punctual main queue would.
struct FakeSchedule {
    std::vector<std::pair<double, std::function<void()>>> due;
    TakeCountdown::Schedule schedule() {
        return [this](double at, std::function<void()> work) { due.emplace_back(at, std::move(work)); };
    }
    // Runs the oldest work; false when nothing waits.
    bool runNext() {
        if (due.empty()) return false;
        auto work = std::move(due.front().second);
        due.erase(due.begin());
        work();
        return true;
    }
};

TEST(TakeCountdownTest, ShowsEachNumberAtAWholeSecondFromTheStartAndEndsASecondAfterTheOne) {
    struct Case {
        std::int64_t from;
        std::vector<int> shown;
        std::vector<double> deadlines;  // of every scheduled step, the start included
    };
    const double t0 = 100.25;
    for (const Case& c : {Case{3, {3, 2, 1}, {t0, t0 + 1, t0 + 2, t0 + 3}}, Case{1, {1}, {t0, t0 + 1}},
                          Case{0, {}, {t0}}, Case{-2, {}, {t0}}}) {
        FakeSchedule fake;
        std::vector<int> shown;
        int done = 0;
        TakeCountdown countdown(
            c.from, t0, fake.schedule(), [&](int n) { shown.push_back(n); }, [&] { ++done; });
        countdown.start();
        std::vector<double> deadlines;
        // Every step runs late; the next deadline still counts from the start.
        while (!fake.due.empty()) {
            deadlines.push_back(fake.due.front().first);
            fake.runNext();
        }
        EXPECT_EQ(shown, c.shown) << "from " << c.from;
        EXPECT_EQ(deadlines, c.deadlines) << "from " << c.from;
        EXPECT_EQ(done, 1) << "from " << c.from;
        EXPECT_FALSE(countdown.running());
    }
}

TEST(TakeCountdownTest, CancelledCountdownShowsNothingMoreAndNeverEnds) {
    FakeSchedule fake;
    std::vector<int> shown;
    int done = 0;
    TakeCountdown countdown(
        3, 0, fake.schedule(), [&](int n) { shown.push_back(n); }, [&] { ++done; });
    countdown.start();
    ASSERT_TRUE(fake.runNext());
    EXPECT_TRUE(countdown.running());
    countdown.cancel();
    while (fake.runNext()) {
    }
    EXPECT_EQ(shown, std::vector<int>{3});
    EXPECT_EQ(done, 0);
}

TEST(TakeCountdownTest, DoneMayDestroyTheCountdown) {
    FakeSchedule fake;
    std::unique_ptr<TakeCountdown> countdown;
    countdown = std::make_unique<TakeCountdown>(1, 0, fake.schedule(), nullptr, [&] { countdown.reset(); });
    countdown->start();
    while (fake.runNext()) {
    }
    EXPECT_EQ(countdown, nullptr);
}

// A timed take's length that gives no stop time means the default.
TEST(TakeOptionsTest, RecordSecondsOutsideTheRangeMeanTheDefault) {
    const std::map<std::string, double> cases = {{"0", 6.0},    {"nan", 6.0},  {"inf", 6.0}, {"-3", 6.0},
                                                 {"-inf", 6.0}, {"word", 6.0}, {"2.5", 2.5}};
    for (const auto& [text, seconds] : cases) {
        const std::vector<std::string> args = {"orvane", "--record", text};
        const auto parsed = orvane::Options::parse(args);
        ASSERT_TRUE(parsed.options.recordSeconds.has_value()) << text;
        EXPECT_EQ(*parsed.options.recordSeconds, seconds) << text;
        EXPECT_TRUE(parsed.options.background) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Takes of the running program.

const fs::path kTakeBinary = orvane::testing::orvaneBinary();
constexpr int kScreenWidth = 960;
constexpr int kScreenHeight = 540;

std::string readTakeFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a movie holds, read back with libavformat.
struct Movie {
    std::string codec;
    std::string pixelFormat;
    int width = 0;
    int height = 0;
    double seconds = 0;
    int soundTracks = 0;
    // The colour at the centre of the middle frame.
    std::optional<std::array<int, 3>> centre;
};

std::optional<Movie> probe(const fs::path& file) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    avformat_find_stream_info(fmt, nullptr);
    Movie m;
    int videoIndex = -1;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* p = fmt->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO) ++m.soundTracks;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO || videoIndex >= 0) continue;
        videoIndex = static_cast<int>(i);
        m.codec = avcodec_get_name(p->codec_id);
        if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format)))
            m.pixelFormat = name;
        m.width = p->width;
        m.height = p->height;
        const AVStream* st = fmt->streams[i];
        m.seconds = st->duration > 0 ? static_cast<double>(st->duration) * av_q2d(st->time_base)
                                     : static_cast<double>(fmt->duration) / AV_TIME_BASE;
    }
    if (videoIndex < 0) {
        avformat_close_input(&fmt);
        return m;
    }
    const AVCodecParameters* p = fmt->streams[videoIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, p);
    avcodec_open2(c, codec, nullptr);
    std::vector<AVFrame*> frames;
    AVPacket* packet = av_packet_alloc();
    const auto receive = [&] {
        for (;;) {
            AVFrame* f = av_frame_alloc();
            if (avcodec_receive_frame(c, f) != 0) {
                av_frame_free(&f);
                return;
            }
            frames.push_back(f);
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == videoIndex) {
            avcodec_send_packet(c, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(c, nullptr);
    receive();
    if (!frames.empty()) {
        m.centre = orvane::testing::centreOf(frames[frames.size() / 2]);
    }
    for (AVFrame* f : frames) av_frame_free(&f);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    return m;
}

// A run of the program with its own settings, data and videos folder in a scratch folder.
class TakeRun {
public:
    // `videos`: the videos folder, in the scratch folder unless given.
    TakeRun(const ScratchFolder& scratch, int countdown, std::optional<fs::path> videos = std::nullopt)
        : scratch_(scratch), videos_(videos.value_or(scratch.dir / "videos")) {
        fs::create_directories(scratch.dir / "config" / "Orvane");
        std::ofstream(scratch.dir / "config" / "user-dirs.dirs")
            << "XDG_VIDEOS_DIR=\"" << videos_.string() << "\"\n";
        orvane::JsonFileDefaults defaults(scratch.dir / "config" / "Orvane" / "defaults.json");
        RecordSettings settings;
        settings.countdown = countdown;
        settings.save(defaults);
        defaults.set("onboardingDone", true);
        defaults.synchronize();
    }

    fs::path folder() const { return videos_ / "Orvane"; }
    fs::path output() const { return scratch_.dir / "out.log"; }
    std::string out() const { return readTakeFile(output()); }

    bool start(std::vector<std::string> arguments) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_", 0) == 0 || entry.rfind("ORVANE_", 0) == 0 ||
                entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("MESA_SHADER_CACHE_DIR=", 0) == 0 ||
                entry.rfind("HOME=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + scratch_.dir.string());
        env.push_back("XDG_CONFIG_HOME=" + (scratch_.dir / "config").string());
        env.push_back("XDG_DATA_HOME=" + (scratch_.dir / "data").string());
        env.push_back("XDG_CACHE_HOME=" + (scratch_.dir / "cache").string());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back(orvane::testing::sharedShaderCache());
        env.push_back(orvane::testing::privateRuntimeVariable());
        arguments.insert(arguments.begin(), kTakeBinary.string());
        arguments.push_back("--log");
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = output().string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid_ > 0;
    }

    // Waits until the output holds `text` or the program ended; true when the text came.
    bool waitFor(const std::string& text, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (out().find(text) != std::string::npos) return true;
            if (ended()) return out().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The exit status once the program ended by itself within `seconds`; killed otherwise.
    std::optional<int> exitWithin(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!ended()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return std::nullopt;
        }
        return status_;
    }

    void terminate() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    // Ends the program at once, as a crash or a power cut would.
    void killOutright() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }

    std::vector<fs::path> movies() const {
        std::vector<fs::path> out;
        std::error_code ec;
        if (!fs::is_directory(folder(), ec)) return out;
        for (const auto& entry : fs::directory_iterator(folder())) out.push_back(entry.path());
        return out;
    }

    ~TakeRun() {
        if (pid_ > 0 && !ended()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    bool ended() {
        if (status_) return true;
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    const ScratchFolder& scratch_;
    fs::path videos_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class TakeFlowTest : public orvane::testing::ProgramOnXTest {
protected:
    TakeFlowTest() : ProgramOnXTest(kScreenWidth, kScreenHeight) {}
    void SetUp() override {
        ProgramOnXTest::SetUp();
        if (IsSkipped()) return;
        pulse_ = std::make_unique<orvane::testing::PulseServer>();
        if (!pulse_->ok()) GTEST_SKIP() << "no PulseAudio: " << pulse_->error();
    }
    std::unique_ptr<orvane::testing::PulseServer> pulse_;
    ScratchFolder scratch_;
};

struct LookCase {
    std::string name;
    std::string stage;
    std::vector<std::string> arguments;
    std::string codec;
    // How the pixel format's name begins (a transparent take keeps an alpha plane).
    std::string pixelFormat;
    // The colour the whole paused stage shows, when the look fixes it.
    std::optional<std::array<int, 3>> colour;
    std::string frame = "full";
    // The file's size: the screen's, or a framed take's raised to 1080 pixels.
    int width = kScreenWidth;
    int height = kScreenHeight;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class TakeLookTest : public TakeFlowTest, public ::testing::WithParamInterface<LookCase> {};

// A two-second take after a one-second countdown, in the screen's own pixels: the file holds the
// look's codec, the screen's size, about two seconds, and (for a backdrop) the backdrop.
TEST_P(TakeLookTest, TimedTakeWritesTheLooksMovieAndEndsTheRun) {
    const LookCase& c = GetParam();
    TakeRun run(scratch_, 1);
    std::vector<std::string> args = {"--source",         "test",   "--record",       "2",
                                     "--record-quality", "native", "--record-sound", "system"};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_TRUE(run.start(args));
    const auto status = run.exitWithin(90);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << "the timed take did not end the run\n" << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_NE(out.find("record: toggle (recording false, counting false)"), std::string::npos) << out;
    EXPECT_NE(out.find("record: starting " + c.stage + " " + c.frame + ", "), std::string::npos) << out;
    EXPECT_NE(out.find(" windows off the screen\n"), std::string::npos) << out;

    const auto movies = run.movies();
    ASSERT_EQ(movies.size(), 1u) << out;
    EXPECT_EQ(movies[0].extension(), ".mov");
    EXPECT_EQ(movies[0].filename().string().rfind("Orvane ", 0), 0u) << movies[0];
    const auto movie = probe(movies[0]);
    ASSERT_TRUE(movie.has_value()) << movies[0];
    EXPECT_EQ(movie->codec, c.codec);
    EXPECT_EQ(movie->pixelFormat.rfind(c.pixelFormat, 0), 0u) << movie->pixelFormat;
    EXPECT_EQ(movie->width, c.width);
    EXPECT_EQ(movie->height, c.height);
    EXPECT_GT(movie->seconds, 1.4) << out;
    EXPECT_LT(movie->seconds, 3.5) << out;
    EXPECT_EQ(movie->soundTracks, 1);
    if (c.colour) {
        ASSERT_TRUE(movie->centre.has_value());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*movie->centre)[i], (*c.colour)[i], 12) << "channel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, TakeLookTest,
    ::testing::Values(
        LookCase{"desktop", "desktop", {}, "h264", "", std::nullopt},
        LookCase{"tidy", "tidy", {"--record-stage", "tidy"}, "h264", "", std::nullopt},
        // Paused at once, the stage shows no windows: the backdrop is all there is.
        LookCase{"backdrop",
                 "backdrop",
                 {"--record-stage", "backdrop", "--record-color", "00B140", "--pause-after", "0"},
                 "h264",
                 "",
                 std::array<int, 3>{0, 177, 64}},
        // The on-air guide around the square leaves the recorded part uncovered.
        LookCase{"framedBackdrop",
                 "backdrop",
                 {"--record-stage", "backdrop", "--record-color", "0047BB", "--pause-after", "0",
                  "--record-frame", "square"},
                 "h264",
                 "",
                 std::array<int, 3>{0, 71, 187},
                 "square",
                 1080,
                 1080},
        // A 9 : 16 strip of the screen is rounded to 304 whole points, so its file is 1080 × 1918.
        LookCase{"vertical",
                 "backdrop",
                 {"--record-stage", "backdrop", "--record-color", "0047BB", "--pause-after", "0",
                  "--record-frame", "vertical"},
                 "h264",
                 "",
                 std::array<int, 3>{0, 71, 187},
                 "vertical",
                 1080,
                 1918},
        LookCase{"alpha", "alpha", {"--record-stage", "alpha"}, "prores", "yuva444", std::nullopt}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return info.param.name; });

// A picture as 8-bit straight RGBA, row after row.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// Every picture of a movie's video track, in the file's own matrix and range.
std::vector<Rgba> decodePictures(const fs::path& file) {
    std::vector<Rgba> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&fmt);
        return out;
    }
    const AVCodecParameters* p = fmt->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, p);
    avcodec_open2(c, codec, nullptr);
    AVFrame* f = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(c, f) == 0) {
            SwsContext* sws =
                sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                               f->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
            const int matrix = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
            sws_setColorspaceDetails(sws, sws_getCoefficients(matrix),
                                     f->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            Rgba picture{f->width, f->height, {}};
            // The scaler may write a little past the end.
            picture.pixels.resize(static_cast<std::size_t>(f->width) * f->height * 4 + 64);
            std::uint8_t* planes[1] = {picture.pixels.data()};
            const int strides[1] = {f->width * 4};
            sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
            sws_freeContext(sws);
            out.push_back(std::move(picture));
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(c, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(c, nullptr);
    receive();
    av_frame_free(&f);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&fmt);
    return out;
}

// What the X screen shows now, opaque.
std::optional<Rgba> screenshot() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* image = xcb_get_image_reply(c,
                                      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                    screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                      nullptr);
    std::optional<Rgba> out;
    const std::size_t count = static_cast<std::size_t>(screen->width_in_pixels) * screen->height_in_pixels;
    if (image && xcb_get_image_data_length(image) >= static_cast<int>(count * 4)) {
        const std::uint8_t* bgrx = xcb_get_image_data(image);
        out = Rgba{screen->width_in_pixels, screen->height_in_pixels, std::vector<std::uint8_t>(count * 4)};
        for (std::size_t i = 0; i < count; ++i) {
            out->pixels[i * 4] = bgrx[i * 4 + 2];
            out->pixels[i * 4 + 1] = bgrx[i * 4 + 1];
            out->pixels[i * 4 + 2] = bgrx[i * 4];
            out->pixels[i * 4 + 3] = 255;
        }
    }
    free(image);
    xcb_disconnect(c);
    return out;
}

// How a transparent picture and the screen at one moment agree: the share of the picture's
// opaque pixels the screen shows in another colour (the screen shows a window where the
// picture holds one, not a backdrop, and the picture holds nothing the screen lacks).
struct Agreement {
    int opaque = 0;
    int clear = 0;
    double mismatched = 1;
};

Agreement agreement(const Rgba& picture, const Rgba& shot) {
    Agreement a;
    if (picture.width != shot.width || picture.height != shot.height) return a;
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            if (p[3] == 0) ++a.clear;
            if (p[3] != 255) continue;
            ++a.opaque;
            const std::uint8_t* q = shot.at(x, y);
            if (std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])}) > 40) ++wrong;
        }
    a.mismatched = a.opaque ? static_cast<double>(wrong) / a.opaque : 0;
    return a;
}

class AlphaTakeTest : public TakeFlowTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// A transparent take leaves the screen as it was (no backdrop colour covers it) and holds the
// stage's windows as the screen shows them, opaque, with nothing around them: each screenshot
// taken during the take agrees with one of the take's pictures wherever that picture is opaque.
TEST_P(AlphaTakeTest, PicturesHoldTheWindowsTheScreenShows) {
    TakeRun run(scratch_, 1);
    std::vector<std::string> args = {"--source",         "test",   "--record",       "4",
                                     "--record-quality", "native", "--record-stage", "alpha"};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    ASSERT_TRUE(run.start(args));
    ASSERT_TRUE(run.waitFor("record: alpha full ", 90)) << run.out();
    std::vector<Rgba> shots;
    for (int n = 0; n < 3; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        if (auto shot = screenshot()) shots.push_back(std::move(*shot));
    }
    const auto status = run.exitWithin(90);
    ASSERT_TRUE(status.has_value()) << run.out();
    EXPECT_EQ(*status, 0) << run.out();
    const auto movies = run.movies();
    ASSERT_EQ(movies.size(), 1u) << run.out();
    const auto pictures = decodePictures(movies[0]);
    ASSERT_FALSE(pictures.empty());
    ASSERT_EQ(shots.size(), 3u);

    // The keying colour of earlier takes never covers the screen.
    const std::array<int, 3> cream{0xF2, 0xE8, 0xD8};
    for (const Rgba& shot : shots) {
        std::size_t creamy = 0;
        for (std::size_t i = 0; i + 3 < shot.pixels.size(); i += 4)
            if (std::abs(shot.pixels[i] - cream[0]) < 8 && std::abs(shot.pixels[i + 1] - cream[1]) < 8 &&
                std::abs(shot.pixels[i + 2] - cream[2]) < 8)
                ++creamy;
        EXPECT_LT(creamy, shot.pixels.size() / 4 / 100);
    }
    // A picture of one moment may fall between two changes of the screen, and on a busy machine
    // the take may repeat a picture where the screen went on (a late tick fills the slots it
    // missed with the look before them, so a take that kept every slot may still lack a moment
    // the screen showed): most shots agree closely, and the closest one agrees all but exactly.
    // None shows another scene unless the take says it dropped pictures, or at most one does
    // where it kept them all.
    const std::string out = run.out();
    const std::smatch dropped = [&] {
        std::smatch m;
        std::regex_search(out, m, std::regex(R"(record: \d+ frames \((\d+) dropped\) → )"));
        return m;
    }();
    ASSERT_FALSE(dropped.empty()) << out;
    const bool keptEveryPicture = dropped[1] == "0";
    double closest = 1;
    int close = 0;
    int compared = 0;
    int far = 0;
    for (const Rgba& shot : shots) {
        Agreement best;
        for (const Rgba& picture : pictures) {
            const Agreement a = agreement(picture, shot);
            if (a.opaque >= 500 && a.mismatched < best.mismatched) best = a;
        }
        if (best.opaque == 0) continue;  // no window in the take at all
        ++compared;
        closest = std::min(closest, best.mismatched);
        if (best.mismatched < 0.1) ++close;
        if (best.mismatched >= 0.4) ++far;
        // Around the windows the picture is clear.
        EXPECT_GT(best.clear, kScreenWidth * kScreenHeight / 2);
    }
    if (keptEveryPicture) {
        EXPECT_LE(far, 1) << far << " shots show another scene\n" << out;
    }
    EXPECT_GE(close * 2, compared + 1) << close << " of " << compared << " shots agree closely\n" << out;
    EXPECT_LT(closest, 0.01) << out;
}

INSTANTIATE_TEST_SUITE_P(Looks, AlphaTakeTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--style", "office98"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             return info.param.empty() ? std::string("today") : info.param.back();
                         });

using orvane::testing::kAltL;
using orvane::testing::kControlL;
using orvane::testing::kEscape;

TEST_F(TakeFlowTest, EscapeDuringTheCountdownCancelsAndWritesNothing) {
    TakeRun run(scratch_, 5);
    ASSERT_TRUE(run.start({"--source", "test", "--record", "2", "--record-quality", "native"}));
    ASSERT_TRUE(run.waitFor("countdown: beat at ", 60)) << run.out();
    ASSERT_TRUE(pressKeys({kEscape}));
    ASSERT_TRUE(run.waitFor("record: countdown cancelled\n", 10)) << run.out();
    // Past the moment the take would have started.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    run.terminate();
    const auto status = run.exitWithin(30);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_EQ(out.find("record: starting "), std::string::npos) << out;
    EXPECT_TRUE(run.movies().empty()) << out;
}

TEST_F(TakeFlowTest, TimedTakeThatCannotStartSaysWhyAndEndsTheRunWithStatusOne) {
    // The videos folder lies under a plain file, so the recordings folder cannot be made.
    const fs::path blocker = scratch_.dir / "blocker";
    std::ofstream(blocker) << "a file";
    TakeRun run(scratch_, 0, blocker / "videos");
    ASSERT_TRUE(run.start({"--source", "test", "--record", "2", "--record-quality", "native"}));
    const auto status = run.exitWithin(60);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 1) << out;
    EXPECT_NE(out.find("\nrecord error: "), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(blocker));
}

TEST_F(TakeFlowTest, TerminationDuringATakeLeavesAPlayableMovie) {
    TakeRun run(scratch_, 0);
    ASSERT_TRUE(run.start({"--source", "test", "--record", "60", "--record-quality", "native"}));
    ASSERT_TRUE(run.waitFor("record: desktop full ", 60)) << run.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run.terminate();
    const auto status = run.exitWithin(30);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 0) << out;
    const auto movies = run.movies();
    ASSERT_EQ(movies.size(), 1u) << out;
    const auto movie = probe(movies[0]);
    ASSERT_TRUE(movie.has_value()) << out;
    EXPECT_EQ(movie->codec, "h264");
    EXPECT_GT(movie->seconds, 0.5) << out;
    EXPECT_TRUE(movie->centre.has_value()) << "no frame decodes";
}

// Killed outright during a take, the program leaves the movie up to its last fragment,
// playable; the next launch removes what a take killed in its first second leaves.
TEST_F(TakeFlowTest, AKilledTakeLeavesAPlayableMovieAndTheNextLaunchTidiesUp) {
    TakeRun run(scratch_, 0);
    ASSERT_TRUE(run.start({"--source", "test", "--record", "60", "--record-quality", "native"}));
    ASSERT_TRUE(run.waitFor("record: desktop full ", 60)) << run.out();
    // The movie takes its name with its first fragment, a second of picture; a busy machine
    // may take many seconds to encode it. The kill comes into the next one.
    const auto named = [&] {
        const auto movies = run.movies();
        return movies.size() == 1 && movies[0].filename().string().front() != '.';
    };
    ASSERT_TRUE(orvane::testing::eventually(named, std::chrono::seconds(90))) << run.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run.killOutright();
    ASSERT_TRUE(run.exitWithin(30).has_value());
    const auto movies = run.movies();
    ASSERT_EQ(movies.size(), 1u) << run.out();
    EXPECT_NE(movies[0].filename().string().front(), '.') << movies[0];
    const auto movie = probe(movies[0]);
    ASSERT_TRUE(movie.has_value());
    EXPECT_EQ(movie->codec, "h264");
    EXPECT_GE(movie->seconds, 0.9);
    EXPECT_TRUE(movie->centre.has_value()) << "no frame decodes";

    const fs::path leftover = run.folder() / ".Orvane 2026-01-01 at 10.00.00.mov.recording";
    std::ofstream(leftover) << "a take killed in its first second";
    TakeRun next(scratch_, 0);
    ASSERT_TRUE(next.start({"--source", "test"}));
    ASSERT_TRUE(next.waitFor("launch: ready=", 60)) << next.out();
    EXPECT_FALSE(fs::exists(leftover)) << next.out();
    EXPECT_EQ(next.movies(), movies);
    next.terminate();
    EXPECT_EQ(next.exitWithin(30), 0) << next.out();
}

// A full disk stops the take at once: the run says why and ends with status 1, and the movie
// keeps what was written before, playable.
TEST_F(TakeFlowTest, AFullDiskStopsTheTakeAndKeepsWhatWasWritten) {
    const fs::path videos = scratch_.dir / "small-disk";
    fs::create_directories(videos);
    // A still test picture fills a megabyte in some seconds; a larger disk only makes the wait longer.
    if (::mount("tmpfs", videos.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{videos};
    TakeRun run(scratch_, 0, videos);
    ASSERT_TRUE(run.start({"--source", "test", "--record", "60", "--record-quality", "native"}));
    const auto status = run.exitWithin(50);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << "the take ran on past the full disk\n" << out;
    EXPECT_EQ(*status, 1) << out;
    EXPECT_NE(out.find("record: writing the take failed: "), std::string::npos) << out;
    EXPECT_NE(out.find("record error: "), std::string::npos) << out;
    EXPECT_NE(out.find("record: the take was cut short"), std::string::npos) << out;
    const auto movies = run.movies();
    ASSERT_EQ(movies.size(), 1u) << out;
    const auto movie = probe(movies[0]);
    ASSERT_TRUE(movie.has_value());
    EXPECT_GE(movie->seconds, 0.9);
    EXPECT_TRUE(movie->centre.has_value()) << "no frame decodes";
}

// ---------------------------------------------------------------------------------------------
// The take setup of the running program: the screen picker takes the keyboard, so it works with
// a window manager and without one.

using orvane::testing::kReturn;

std::size_t countIn(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The stored take settings, as the settings file holds them.
RecordSettings storedRecordSettings(const ScratchFolder& scratch) {
    orvane::JsonFileDefaults defaults(scratch.dir / "config" / "Orvane" / "defaults.json");
    return RecordSettings::load(defaults);
}

// A window of the program over the whole screen is up: the picker's panel.
bool pickerShown() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    bool shown = false;
    for (const auto& w : orvane::testing::windowTree()) {
        if (w.x != 0 || w.y != 0 || w.width != kScreenWidth || w.height != kScreenHeight ||
            w.line.find("orvane") == std::string::npos)
            continue;
        const auto id = static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16));
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        shown = shown || (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE);
        std::free(attributes);
    }
    xcb_disconnect(c);
    return shown;
}

class TakeSetupTest : public TakeFlowTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TakeFlowTest::SetUp();
        if (IsSkipped() || !GetParam()) return;
        openbox_ = std::make_unique<orvane::testing::WindowManagerProcess>();
        if (!openbox_->ok()) GTEST_SKIP() << "no openbox: " << openbox_->error();
    }

    // Waits for the `n`th opening of the setup and for its panel, then `settle` milliseconds; the
    // keyboard grab follows the panel's mapping.
    static bool setupOpen(TakeRun& run, std::size_t n, int settle = 1000) {
        const bool logged =
            orvane::testing::poll([&] { return countIn(run.out(), "record setup: open on ") >= n; }, 60);
        if (!logged || !orvane::testing::poll(pickerShown, 30)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(settle));
        return true;
    }

    std::unique_ptr<orvane::testing::WindowManagerProcess> openbox_;
};

// `--open-setup`, then "2" and Return typed soon after the panel shows, as a person who types at
// once does: the take records the square preset, and the run's settings are never stored.
TEST_P(TakeSetupTest, OpenSetupRecordsTheSquarePresetChosenWithItsKey) {
    TakeRun run(scratch_, 1);
    const auto stored = storedRecordSettings(scratch_);
    ASSERT_TRUE(run.start({"--source", "test", "--open-setup", "--record-quality", "native"}));
    ASSERT_TRUE(setupOpen(run, 1, 800)) << run.out();
    ASSERT_TRUE(pressKeys({'2'}));
    ASSERT_TRUE(pressKeys({kReturn}));
    ASSERT_TRUE(run.waitFor("record: desktop square ", 60)) << run.out();
    // The run ends by itself, finishing the take, and says so.
    const auto status = run.exitWithin(60);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_NE(out.find("record setup: take on "), std::string::npos) << out;
    EXPECT_NE(out.find("record setup: the --open-setup run ends 12 s after launch; the take is finished\n"),
              std::string::npos)
        << out;
    const auto movies = run.movies();
    ASSERT_EQ(movies.size(), 1u) << out;
    const auto movie = probe(movies[0]);
    ASSERT_TRUE(movie.has_value());
    EXPECT_EQ(movie->codec, "h264");
    EXPECT_GT(movie->width, 0);
    EXPECT_EQ(movie->width, movie->height) << out;
    EXPECT_EQ(storedRecordSettings(scratch_), stored);
}

// The same with the 16:9 frame stored, as a user leaves the setup after choosing it: the setup
// opens on that area and takes "2" and Return as soon as it shows.
TEST_P(TakeSetupTest, OpenSetupOnAStoredAreaTakesItsKeys) {
    TakeRun run(scratch_, 1);
    {
        orvane::JsonFileDefaults defaults(scratch_.dir / "config" / "Orvane" / "defaults.json");
        RecordSettings settings = RecordSettings::load(defaults);
        settings.setFrame(RecordSettings::Frame::wide);
        settings.save(defaults);
        defaults.synchronize();
    }
    ASSERT_EQ(storedRecordSettings(scratch_).frame, RecordSettings::Frame::wide);
    ASSERT_EQ(storedRecordSettings(scratch_).areaFrame, RecordSettings::Frame::wide);
    ASSERT_TRUE(run.start({"--source", "test", "--open-setup", "--record-quality", "native"}));
    ASSERT_TRUE(setupOpen(run, 1, 800)) << run.out();
    ASSERT_TRUE(pressKeys({'2'}));
    ASSERT_TRUE(pressKeys({kReturn}));
    ASSERT_TRUE(run.waitFor("record: desktop square ", 60)) << "the keys were not taken\n" << run.out();
    const auto status = run.exitWithin(60);
    ASSERT_TRUE(status.has_value()) << run.out();
    EXPECT_EQ(*status, 0) << run.out();
}

// The run's end at 12 s also comes in the middle of the countdown it started: it says so, and
// leaves no take.
TEST_P(TakeSetupTest, OpenSetupEndsInItsCountdownAndSaysSo) {
    TakeRun run(scratch_, 60);
    ASSERT_TRUE(run.start({"--source", "test", "--open-setup"}));
    ASSERT_TRUE(setupOpen(run, 1, 800)) << run.out();
    ASSERT_TRUE(pressKeys({kReturn}));
    const auto status = run.exitWithin(60);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_NE(out.find("record setup: take on "), std::string::npos) << out;
    const std::string said =
        "record setup: the --open-setup run ends 12 s after launch; the countdown is dropped\n";
    EXPECT_NE(out.find(said), std::string::npos) << out;
    EXPECT_EQ(out.find("record: starting "), std::string::npos) << out;
    EXPECT_TRUE(run.movies().empty()) << out;
}

// Three openings, each cancelled 1.5 s later: no take, and the run ends with status 0.
TEST_P(TakeSetupTest, MorphLoopOpensAndCancelsTheSetupThreeTimes) {
    TakeRun run(scratch_, 0);
    ASSERT_TRUE(run.start({"--source", "test", "--morph-loop"}));
    const auto status = run.exitWithin(90);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_EQ(countIn(out, "record setup: open on "), 3u) << out;
    EXPECT_EQ(countIn(out, "record setup: cancelled\n"), 3u) << out;
    EXPECT_EQ(out.find("record: starting "), std::string::npos) << out;
    EXPECT_TRUE(run.movies().empty()) << out;
}

// Control+Alt+R opens the setup; Return chooses the screen and counts down; Escape in that
// countdown goes back to the setup; Return again, and the take runs until the hot key stops it.
TEST_P(TakeSetupTest, RecordHotKeyOpensTheSetupAndEscapeInItsCountdownGoesBack) {
    TakeRun run(scratch_, 3);
    ASSERT_TRUE(run.start({"--source", "test", "--background", "--record-quality", "native"}));
    ASSERT_TRUE(run.waitFor("launch: ready=", 60)) << run.out();
    ASSERT_TRUE(pressKeys({kControlL, kAltL, 'r'}));
    ASSERT_TRUE(setupOpen(run, 1)) << run.out();
    ASSERT_TRUE(pressKeys({kReturn}));
    ASSERT_TRUE(run.waitFor("countdown: beat at ", 30)) << run.out();
    ASSERT_TRUE(pressKeys({kEscape}));
    ASSERT_TRUE(run.waitFor("record: countdown cancelled\n", 10)) << run.out();
    ASSERT_TRUE(setupOpen(run, 2)) << run.out();
    ASSERT_TRUE(pressKeys({kReturn}));
    ASSERT_TRUE(run.waitFor("record: desktop full ", 60)) << run.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(pressKeys({kControlL, kAltL, 'r'}));
    ASSERT_TRUE(run.waitFor(" dropped) → ", 30)) << run.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.terminate();
    const auto status = run.exitWithin(30);
    const std::string out = run.out();
    ASSERT_TRUE(status.has_value()) << out;
    EXPECT_EQ(*status, 0) << out;
    EXPECT_EQ(countIn(out, "record setup: take on "), 2u) << out;
    EXPECT_EQ(countIn(out, "record: starting "), 1u) << out;
    EXPECT_NE(out.find("record: toggle (recording true, counting false)\n"), std::string::npos) << out;
    const auto movies = run.movies();
    ASSERT_EQ(movies.size(), 1u) << out;
    const auto movie = probe(movies[0]);
    ASSERT_TRUE(movie.has_value());
    EXPECT_EQ(movie->codec, "h264");
    EXPECT_GT(movie->seconds, 0.8) << out;
}

INSTANTIATE_TEST_SUITE_P(WindowManager, TakeSetupTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("openbox") : std::string("bare");
                         });

}  // namespace
