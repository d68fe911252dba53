// Whole takes through the recorder on a private 1920 x 1080 X server (Xvfb) whose windows
// change all the time: an H.264 take of the screen and a transparent (ProRes 4444) take of
// the application's own windows, each `ORVANE_BENCH_TAKE_SECONDS` long (10 by default), and,
// side by side, FFmpeg's own screen capture (x11grab into H.264 at the same rate) as the peer.
// `kept` counts frames that held a picture of their own slot, `slots` the frames of the take's
// length, `kept_pct` the share; `load1` is the load average when the take ended, since the
// figures follow what else the machine runs. `length_s` is the movie's length by its frames.
// Run it alone and beside `stress-ng --cpu 8` (bench/app/recording/takes_under_load.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/model/record_settings.h"
#include "app/recording/recorder.h"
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

void BM_Take(benchmark::State& state, bool alpha) {
    const auto windows = busyScreen(state);
    if (!windows) return;
    const auto screens = Screens::shared().list();
    if (screens.empty()) {
        state.SkipWithError("no screen");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / "orvane-take-bench";
    const double seconds = takeSeconds();
    for (auto _ : state) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        RecordSettings settings;
        settings.folderPath = folder.string();
        settings.quality = RecordSettings::Quality::native;
        settings.frame = RecordSettings::Frame::full;
        settings.sound = RecordSettings::Sound::none;
        settings.stage = alpha ? RecordSettings::Stage::alpha : RecordSettings::Stage::desktop;
        settings.fps = 30;
        Recorder recorder;
        const auto started =
            recorder.start(settings, screens.front(), {}, alpha, std::nullopt, false, seconds);
        if (!started.ok()) {
            state.SkipWithError(started.error().c_str());
            return;
        }
        runEvents(seconds + 0.1);
        const double load = load1();
        const auto take = recorder.stopAndWait();
        if (!take) {
            state.SkipWithError("the take was not finished");
            return;
        }
        const double total = static_cast<double>(take->frames + take->dropped);
        state.counters["kept"] = static_cast<double>(take->frames);
        state.counters["slots"] = total;
        state.counters["kept_pct"] = total > 0 ? 100.0 * static_cast<double>(take->frames) / total : 0;
        state.counters["length_s"] = total / 30;
        state.counters["load1"] = load;
    }
    fs::remove_all(folder);
}

// FFmpeg's capture of the same screen into H.264 at 30 frames a second: its frames less the
// ones it repeated to fill slots it missed are the ones it kept.
void BM_TakePeer(benchmark::State& state) {
    const auto windows = busyScreen(state);
    if (!windows) return;
    const fs::path out = fs::temp_directory_path() / "orvane-take-bench-peer.mp4";
    const double seconds = takeSeconds();
    for (auto _ : state) {
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -stats -y -f x11grab -framerate 30 "
            "-video_size 1920x1080 -i " +
            server().display() + " -t " + std::to_string(seconds) +
            " -c:v libx264 -preset veryfast -pix_fmt yuv420p -r 30 " + out.string() + " 2>&1";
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
        ::pclose(pipe);
        std::smatch m;
        const std::regex stats(R"(frame=\s*(\d+)[\s\S]*?dup=(\d+)\s+drop=(\d+))");
        double frames = 0, dup = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), stats); it != std::sregex_iterator();
             ++it) {
            frames = std::stod((*it)[1]);
            dup = std::stod((*it)[2]);
        }
        if (frames <= 0) {
            state.SkipWithError(("no frames from ffmpeg: " + text.substr(0, 200)).c_str());
            return;
        }
        state.counters["kept"] = frames - dup;
        state.counters["slots"] = frames;
        state.counters["kept_pct"] = 100.0 * (frames - dup) / frames;
        state.counters["length_s"] = frames / 30;
        state.counters["load1"] = load;
    }
    fs::remove(out);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_Take/h264/1920x1080", BM_Take, false)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_Take/alpha/1920x1080", BM_Take, true)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_Take/ffmpeg_x11grab_h264/1920x1080", BM_TakePeer)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace
}  // namespace orvane
