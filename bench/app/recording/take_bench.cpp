// Whole takes through the recorder on a private 1920 x 1080 X server (Xvfb) whose windows
// change all the time: an H.264 take of the screen (with the system sound) and a transparent
// (ProRes 4444) take of the application's own windows, each `ORVANE_BENCH_TAKE_SECONDS` long
// (10 by default), and, side by side, FFmpeg's own screen capture (x11grab) of the same screen
// at the same rate into H.264 and into ProRes 4444 as the peers.
//   kept / expected   frames holding a picture of their own slot, of the slots of the time
//                     the take ran (`kept_pct` the share);
//   length_s, wall_s  the movie's length as ffprobe reads it, and the time the take ran;
//   sound_ms          (H.264) the sound against the picture: a square flashes in a corner of
//                     the screen once a second with a click in the system sound at the same
//                     moment, and this is the worst gap, in milliseconds, between a click and
//                     its flash in the file (positive: the sound is late);
//   load1             the load average when the take ended, since the figures follow what
//                     else the machine runs.
// With ORVANE_BENCH_TAKE_LOG set, the recorder's log (the cost of each step, what was lost
// where) goes to the output.
// Run it alone and beside `stress-ng --cpu 8` (bench/app/recording/takes_under_load.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/record_settings.h"
#include "app/recording/recorder.h"
#include "platform/audio/audio_system_fake.h"
#include "platform/log/log.h"
#include "platform/screens/screens.h"
#include "tests/support/display_server.h"
#include "tests/support/x_application.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

double takeSeconds() {
    const char* text = std::getenv("ORVANE_BENCH_TAKE_SECONDS");
    const double v = text ? std::atof(text) : 0;
    return v > 0 ? v : 10;
}

double load1() {
    std::ifstream in("/proc/loadavg");
    double v = 0;
    in >> v;
    return v;
}

// One private server for the whole run, with the application on it.
testing::XvfbServer& server() {
    static testing::XvfbServer s(1920, 1080);
    return s;
}

// A window whose picture and place change at the display's pace, as the stage's do.
class BusyWindow : public QWidget {
public:
    explicit BusyWindow(int n) : n_(n) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(100 + (n % 3) * 600, 120 + (n / 3) * 450, 480, 320);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++step_;
            move(100 + (n_ % 3) * 600 + (step_ * 3) % 60, y());
            update();
        });
        timer_.start(16);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int y = 0; y < height(); y += 16)
            p.fillRect(0, y, width(), 16, QColor::fromHsv((y + step_ * 5 + n_ * 40) % 360, 200, 220));
        p.setPen(Qt::black);
        p.drawText(rect(), Qt::AlignCenter, QString::number(step_));
    }

private:
    int n_;
    int step_ = 0;
    QTimer timer_;
};

void runEvents(double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The private screen with its six changing windows; none when there is no virtual display.
std::optional<std::vector<std::unique_ptr<BusyWindow>>> busyScreen(benchmark::State& state) {
    if (!server().ok()) {
        state.SkipWithError(("no virtual display (Xvfb): " + server().error()).c_str());
        return std::nullopt;
    }
    ::setenv("DISPLAY", server().display().c_str(), 1);
    testing::xApplication();
    std::vector<std::unique_ptr<BusyWindow>> windows;
    for (int n = 0; n < 6; ++n) windows.push_back(std::make_unique<BusyWindow>(n));
    testing::settle();
    return windows;
}

// What a command printed on its standard output.
std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    ::pclose(pipe);
    return text;
}

std::string quoted(const fs::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

// The movie's length in seconds as ffprobe reads it; 0 when it cannot.
double movieLength(const fs::path& movie) {
    return std::atof(
        output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(movie)).c_str());
}

// The clapperboard's square, in the screen's top-left corner where no window stands.
constexpr int kFlashSide = 48;
constexpr int kSoundRate = 48000;
constexpr int kChunkFrames = kSoundRate / 100;

// Once a second: a white square in the corner of the screen and, from the moment the X
// server has drawn it, a tenth of a second of a loud tone in the system sound; silence and
// black between. The sound comes in chunks of 10 ms, each handed over when its last sample
// is due, as a sound server hands it.
class Clapper {
public:
    Clapper(const std::string& display, std::shared_ptr<FakeAudioSystem> audio, std::string source)
        : audio_(std::move(audio)), source_(std::move(source)) {
        thread_ = std::thread([this, display] { run(display); });
    }
    ~Clapper() {
        stop_ = true;
        thread_.join();
    }

private:
    void run(const std::string& display) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, screen->root, 0, nullptr);
        auto fill = [&](std::uint32_t colour) {
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t square{0, 0, kFlashSide, kFlashSide};
            xcb_poly_fill_rectangle(c, screen->root, gc, 1, &square);
            // A round trip: the square is drawn when the reply comes.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        };
        fill(screen->black_pixel);
        const auto begun = std::chrono::steady_clock::now();
        auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(); };
        std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * 2);
        double flashAt = -1;  // seconds since `begun`
        for (std::int64_t k = 1; !stop_; ++k) {
            std::this_thread::sleep_until(begun + std::chrono::milliseconds(10 * k));
            // This chunk holds the 10 ms before its time.
            for (int i = 0; i < kChunkFrames; ++i) {
                const double t = static_cast<double>(k - 1) / 100 + static_cast<double>(i) / kSoundRate - flashAt;
                const bool loud = flashAt >= 0 && t >= 0 && t < 0.1;
                const auto v = static_cast<float>(loud ? 0.8 * std::sin(2 * M_PI * 1000 * t) : 0.0);
                chunk[2 * static_cast<std::size_t>(i)] = chunk[2 * static_cast<std::size_t>(i) + 1] = v;
            }
            audio_->push(source_, chunk);
            if (k % 100 == 0) {
                fill(screen->white_pixel);
                flashAt = since();
            }
            if (k % 100 == 10) fill(screen->black_pixel);
        }
        xcb_free_gc(c, gc);
        xcb_disconnect(c);
    }

    std::shared_ptr<FakeAudioSystem> audio_;
    std::string source_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Seconds of the movie at which each flash of the clapperboard's square begins.
std::vector<double> flashes(const fs::path& movie) {
    const std::string text =
        output("ffmpeg -nostdin -v error -i " + quoted(movie) + " -map 0:v:0 -vf 'crop=" +
               std::to_string(kFlashSide / 2) + ":" + std::to_string(kFlashSide / 2) + ":" +
               std::to_string(kFlashSide / 4) + ":" + std::to_string(kFlashSide / 4) +
               ",signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-' -f null - 2>/dev/null");
    std::vector<double> at;
    std::istringstream lines(text);
    double time = 0;
    bool lit = false;
    for (std::string line; std::getline(lines, line);) {
        if (const auto p = line.find("pts_time:"); p != std::string::npos) time = std::atof(line.c_str() + p + 9);
        if (const auto p = line.find("YAVG="); p != std::string::npos) {
            const bool bright = std::atof(line.c_str() + p + 5) > 128;
            if (bright && !lit) at.push_back(time);
            lit = bright;
        }
    }
    return at;
}

// Seconds of the movie at which each burst of tone in its first sound track begins.
std::vector<double> clicks(const fs::path& movie) {
    const double start = std::atof(output("ffprobe -v error -select_streams a:0 -show_entries stream=start_time "
                                          "-of csv=p=0 " +
                                          quoted(movie))
                                       .c_str());
    const std::string raw = output("ffmpeg -nostdin -v error -i " + quoted(movie) +
                                   " -map 0:a:0 -ac 1 -ar " + std::to_string(kSoundRate) + " -f f32le -");
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    std::vector<double> at;
    std::size_t quietSince = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < 0.2f) continue;
        // A burst after at least half a second of quiet.
        if (at.empty() || i - quietSince > kSoundRate / 2) at.push_back(start + static_cast<double>(i) / kSoundRate);
        quietSince = i;
    }
    return at;
}

// The worst gap, in milliseconds, between a flash and the click nearest it (positive: the
// sound is late); none when the movie holds no pair.
std::optional<double> soundOffset(const fs::path& movie) {
    const auto seen = flashes(movie);
    const auto heard = clicks(movie);
    std::optional<double> worst;
    for (double f : seen) {
        const auto near = std::min_element(heard.begin(), heard.end(),
                                           [f](double a, double b) { return std::fabs(a - f) < std::fabs(b - f); });
        if (near == heard.end() || std::fabs(*near - f) > 0.5) continue;
        const double ms = (*near - f) * 1000;
        if (!worst || std::fabs(ms) > std::fabs(*worst)) worst = ms;
    }
    return worst;
}

void report(benchmark::State& state, double kept, double seconds, double length, double load) {
    const double expected = std::round(seconds * 30);
    state.counters["kept"] = kept;
    state.counters["expected"] = expected;
    state.counters["kept_pct"] = expected > 0 ? 100.0 * kept / expected : 0;
    state.counters["length_s"] = length;
    state.counters["wall_s"] = seconds;
    state.counters["load1"] = load;
}

void BM_Take(benchmark::State& state, bool alpha) {
    const auto windows = busyScreen(state);
    if (!windows) return;
    const auto screens = Screens::shared().list();
    if (screens.empty()) {
        state.SkipWithError("no screen");
        return;
    }
    if (std::getenv("ORVANE_BENCH_TAKE_LOG")) Log::enable();
    const fs::path folder = fs::temp_directory_path() / "orvane-take-bench";
    const double seconds = takeSeconds();
    // The system sound of the H.264 take: a sink whose monitor the clapperboard plays into.
    auto audio = std::make_shared<FakeAudioSystem>();
    AudioDevice speakers;
    speakers.name = "speakers";
    speakers.channels = 2;
    speakers.sampleRate = kSoundRate;
    audio->addSink(speakers);
    audio->setDefaults(std::nullopt, "speakers");
    for (auto _ : state) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        RecordSettings settings;
        settings.folderPath = folder.string();
        settings.quality = RecordSettings::Quality::native;
        settings.frame = RecordSettings::Frame::full;
        settings.sound = alpha ? RecordSettings::Sound::none : RecordSettings::Sound::system;
        settings.stage = alpha ? RecordSettings::Stage::alpha : RecordSettings::Stage::desktop;
        settings.fps = 30;
        Recorder::Services services;
        services.audio = audio;
        Recorder recorder(services);
        std::optional<Clapper> clapper;
        if (!alpha) clapper.emplace(server().display(), audio, "speakers.monitor");
        // A take stopped by hand: its length follows the time it ran.
        const auto started = recorder.start(settings, screens.front(), {}, alpha, std::nullopt, false);
        if (!started.ok()) {
            state.SkipWithError(started.error().c_str());
            return;
        }
        QElapsedTimer ran;
        ran.start();
        runEvents(seconds);
        const double wall = static_cast<double>(ran.nsecsElapsed()) / 1e9;
        const double load = load1();
        const auto take = recorder.stopAndWait();
        clapper.reset();
        if (!take) {
            state.SkipWithError("the take was not finished");
            return;
        }
        report(state, static_cast<double>(take->frames), wall, movieLength(take->url), load);
        if (!alpha) {
            if (const auto offset = soundOffset(take->url))
                state.counters["sound_ms"] = *offset;
            else
                state.SkipWithError("no flash with its click in the take");
        }
    }
    fs::remove_all(folder);
}

// Slots of the frame rate, within the first `seconds`, that hold a picture of the movie's
// first picture track.
double slotsWithAPicture(const fs::path& movie, double seconds) {
    const std::string text = output("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " +
                                    quoted(movie));
    std::vector<long long> filled;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const long long slot = std::llround(std::atof(line.c_str()) * 30);
        if (slot >= 0 && slot < std::llround(seconds * 30)) filled.push_back(slot);
    }
    std::sort(filled.begin(), filled.end());
    return static_cast<double>(std::unique(filled.begin(), filled.end()) - filled.begin());
}

// FFmpeg's capture of the same screen at 30 frames a second into `codec` (its arguments).
// Each grab keeps its own time (no frames repeated to fill the rate), so the slots that hold
// a picture are the frames it kept.
void BM_TakePeer(benchmark::State& state, const std::string& codec, const std::string& extension) {
    const auto windows = busyScreen(state);
    if (!windows) return;
    const fs::path out = fs::temp_directory_path() / ("orvane-take-bench-peer." + extension);
    const double seconds = takeSeconds();
    for (auto _ : state) {
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -framerate 30 -video_size 1920x1080 -i " +
            server().display() + " -t " + std::to_string(seconds) + " " + codec + " -fps_mode passthrough " +
            out.string() + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("ffmpeg could not be started");
            return;
        }
        // The peer runs in its own process; this one keeps the windows changing meanwhile.
        std::string text;
        QElapsedTimer clock;
        clock.start();
        int fd = ::fileno(pipe);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (;;) {
            char chunk[512];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
            if (n == 0) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (clock.elapsed() > (seconds + 120) * 1000) break;
        }
        const double load = load1();
        const int status = ::pclose(pipe);
        if (status != 0 || !fs::exists(out)) {
            state.SkipWithError(("ffmpeg failed: " + text.substr(0, 200)).c_str());
            return;
        }
        report(state, slotsWithAPicture(out, seconds), seconds, movieLength(out), load);
    }
    fs::remove(out);
}

const bool takeBenchesRegistered = [] {
    auto add = [](const char* name, auto&&... args) {
        benchmark::RegisterBenchmark(name, args...)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    };
    add("BM_Take/h264/1920x1080", BM_Take, false);
    add("BM_Take/ffmpeg_x11grab_h264/1920x1080", BM_TakePeer,
        std::string("-c:v libx264 -preset veryfast -pix_fmt yuv420p"), std::string("mp4"));
    add("BM_Take/alpha/1920x1080", BM_Take, true);
    add("BM_Take/ffmpeg_x11grab_prores4444/1920x1080", BM_TakePeer,
        std::string("-c:v prores_ks -profile:v 4444 -vendor apl0 -qscale:v 2 -pix_fmt yuva444p10le"),
        std::string("mov"));
    return true;
}();

}  // namespace
}  // namespace orvane
