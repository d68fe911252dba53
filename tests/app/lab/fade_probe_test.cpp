// The fade probe with stand-in windows, clock and capture, and once for real on a private X
// server. Qt picks its platform once per process, so the X run is a child process of this
// same binary.

#include "app/lab/fade_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/capture/screen_capture_fake.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/stage/stage_window_fakes.h"
#include "tests/support/app_process.h"
#include "tests/support/display_server.h"

extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Tells parent and child apart: the parent test skips when this is set and the child test skips
// when it is not, so a child never starts another child.
constexpr const char* kChildVariable = "ORVANE_FADE_PROBE_X_CHILD";

// A file that cannot be opened reads as an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    // A line break at the very end adds no empty last line, and empty text gives no lines.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Only names a folder, without making it; the random number keeps runs at the same time apart.
fs::path scratchFolder() {
    std::random_device rd;
    return fs::temp_directory_path() / ("orvane-fade-probe-" + std::to_string(rd()));
}

TEST(FadeProbeSettings, FadesAndLoadFromTheEnvironment) {
    // The fades used when the text is unset or holds no usable duration.
    const std::vector<double> standard{0.1, 0.4};
    struct FadeCase {
        std::optional<std::string> text;
        std::vector<double> fades;
    };
    // Each part between commas stands alone: in "0.2,,x,0.3," the empty parts and "x" drop out and
    // two fades remain. 1e400 is too large for a double and drops out like inf.
    for (const FadeCase& c : std::vector<FadeCase>{
             {std::nullopt, standard},
             {"0.25", {0.25}},
             {"0.2,,x,0.3,", {0.2, 0.3}},
             // Durations that never end a fade are passed over.
             {"nan,inf,-inf,0,-0.2,1e400,0.5", {0.5}},
             {"nan", standard},
             {"", standard},
         })
        EXPECT_EQ(FadeProbe::fadesFrom(c.text), c.fades) << c.text.value_or("(unset)");

    struct LoadCase {
        std::optional<std::string> text;
        int load;
    };
    // The whole text must be an integer, so "3.5" gives 0 and not 3; a plus sign is accepted, and
    // a negative count becomes 0.
    for (const LoadCase& c : std::vector<LoadCase>{
             {std::nullopt, 0}, {"25", 25}, {"+3", 3}, {"-4", 0}, {"3.5", 0}, {"x", 0}, {"", 0}, {"-", 0}})
        EXPECT_EQ(FadeProbe::loadFrom(c.text), c.load) << c.text.value_or("(unset)");
}

TEST(FadeProbeSettings, LoadWindowRangesAreClosedOnSmallScreens) {
    EXPECT_EQ(FadeProbe::probeRect(Rect(0, 0, 1440, 900)), Rect(160, 330, 480, 300));
    // The window sits 160 points from the left and 30 below the vertical centre, here from (170.5,
    // 180.5) to (650.5, 480.5). Edges are rounded outward to whole points, giving 170 to 651 and
    // 180 to 481, hence 481 × 301.
    EXPECT_EQ(FadeProbe::probeRect(Rect(10.5, 0, 800, 601)), Rect(170, 180, 481, 301));

    // The last two screens leave little or no room for a load window, which is where a range could
    // turn inside out.
    for (const Rect& screen : {Rect(0, 0, 1440, 900), Rect(0, 0, 320, 200), Rect(-300, 50, 100, 80)}) {
        for (bool high : {false, true}) {
            std::vector<std::pair<double, double>> asked;
            // Records each range asked for and answers with one of its ends, so the two passes
            // reach both extremes of the placement.
            const FadeProbe::Uniform uniform = [&](double lo, double hi) {
                asked.push_back({lo, hi});
                return high ? hi : lo;
            };
            const Rect f = FadeProbe::loadFrame(screen, uniform);
            // std::uniform_real_distribution requires its lower bound not to exceed the upper one.
            for (const auto& [lo, hi] : asked) EXPECT_LE(lo, hi);
            // The floor allows for frames whose edges are rounded outward, as with the probe
            // window.
            EXPECT_GE(f.minX(), std::floor(screen.midX() + 40));
            EXPECT_GE(f.minY(), std::floor(screen.minY() + 10));
            EXPECT_GE(f.width(), 80);
            EXPECT_LE(f.width(), 261);
        }
    }
}

// A frame of the area around a window 480 × 300 points, 60 points in from every side.
struct Picture {
    // 480 + 2 × 60 and 300 + 2 × 60.
    static constexpr int kWidth = 600, kHeight = 420;
    // Each byte starts at 128, so whatever is not painted over is mid grey.
    std::vector<std::uint8_t> bgra = std::vector<std::uint8_t>(kWidth * kHeight * 4, 128);

    // There is no clipping: the rectangle must lie inside the picture.
    void fill(int x, int y, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) {
                // Bytes run blue, green, red; the fourth is left alone.
                std::uint8_t* p = &bgra[(row * kWidth + col) * 4];
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
    }
    // The frame points into this picture's own buffer, so the picture must outlive it, and later
    // fills show through.
    CaptureFrame frame(double t) const {
        CaptureFrame f;
        f.status = CaptureFrame::Status::complete;
        f.time = t;
        f.pixels = bgra.data();
        f.width = kWidth;
        f.height = kHeight;
        f.bytesPerRow = kWidth * 4;
        return f;
    }
};

TEST(ProbeCaptureRows, SamplesOfPictureBarShadowAndGround) {
    const Rect region(0, 0, 600, 420), window(60, 60, 480, 300);
    Picture pic;
    // The window's centre is (300, 210); this block covers x 270 to 329 and starts right at the
    // centre line.
    pic.fill(270, 210, 60, 40, 255, 128, 0);  // below the window's centre
    pic.fill(150, 66, 50, 14, 10, 20, 30);    // in the title bar
    pic.fill(250, 364, 100, 10, 40, 40, 40);  // under the window
    // Half white and half black average to 127.5, which shows that the sample is a mean over its
    // area and not a single pixel.
    pic.fill(2, 2, 10, 20, 255, 255, 255);    // the ground sample, half white, half black
    pic.fill(12, 2, 10, 20, 0, 0, 0);
    EXPECT_EQ(
        ProbeCapture::completeRow(pic.frame(12.5), window, region, 1),
        "12.500000,complete,255.00,128.00,0.00,10.00,20.00,30.00,40.00,40.00,40.00,127.50,127.50,127.50");

    // Cut short at the bottom: the shadow sample is off the image.
    CaptureFrame cut = pic.frame(1);
    // The shadow block starts at row 364, beyond the 300 rows left, so its three values become nan
    // while the others stay as they were.
    cut.height = 300;
    EXPECT_EQ(ProbeCapture::completeRow(cut, window, region, 1),
              "1.000000,complete,255.00,128.00,0.00,10.00,20.00,30.00,nan,nan,nan,127.50,127.50,127.50");

    // An image that starts inside the asked area (its left part was off the screen).
    CaptureFrame shifted = pic.frame(1);
    // The first 30 columns are dropped by moving the pointer and the width together; bytesPerRow
    // keeps the full stride, so rows still line up. The ground block ends at x = 21 and is lost.
    shifted.offsetX = 30;
    shifted.pixels += 30 * 4;
    shifted.width -= 30;
    EXPECT_EQ(ProbeCapture::completeRow(shifted, window, region, 1),
              "1.000000,complete,255.00,128.00,0.00,10.00,20.00,30.00,40.00,40.00,40.00,nan,nan,nan");

    // At scale 2 a half-size picture has its samples cut to whole pixels.
    EXPECT_EQ(ProbeCapture::completeRow(pic.frame(1), window, Rect(0, 0, 300, 210), 0.5).substr(0, 29),
              "1.000000,complete,128.00,128.");
}

struct ProbeRun {
    FakeClock clock{100};
    FakeScreenCapture* capture = nullptr;
    // Empty until the probe reports its end, which is what the tick loop waits for.
    std::optional<int> status;
    fs::path folder = scratchFolder();
    std::unique_ptr<FadeProbe> probe;

    ~ProbeRun() {
        // The probe goes first, while the clock it points to still exists and before its output
        // folder is removed. The error_code overload keeps the destructor from throwing.
        probe.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    void make(WindowKind kind = WindowKind::real, LayerTiming timing = LayerTiming::likeReal,
              std::optional<std::string> failure = std::nullopt,
              std::optional<std::string> load = std::nullopt) {
        FadeProbe::Services s;
        s.makeWindow = [] { return std::make_shared<testing::FakeStageWindow>(); };
        // Keeps a plain pointer before ownership moves to the caller, so tests can inspect the
        // request and deliver frames.
        s.capture = [this, failure] {
            auto fake = std::make_unique<FakeScreenCapture>();
            fake->failure = failure;
            capture = fake.get();
            return fake;
        };
        s.toQt = [](const Rect& r) { return r; };
        s.clock = &clock;
        // The middle of every range, so load windows land in the same place on each run.
        s.uniform = [](double lo, double hi) { return (lo + hi) / 2; };
        s.finish = [this](int code) { status = code; };
        // With backdrop and link off, the tests move the probe on by calling tick() themselves.
        s.backdrop = false;
        s.link = false;
        // Two cycles of a single 0.1 s fade keep the expected tables short.
        s.cycles = 2;
        s.fades = "0.1";
        s.load = std::move(load);
        probe = std::make_unique<FadeProbe>(DeskScreen{Rect(0, 0, 1440, 900), 1, "A", std::nullopt},
                                            folder.string(), kind, timing, std::move(s));
    }

    // Ticks at 60 a second until the probe finishes; a frame now and then.
    void tickToEnd() {
        // At most 20 s of fake time, so a probe that does not finish fails the status check
        // instead of hanging the test.
        for (int i = 0; i < 60 * 20 && !status; ++i) {
            // The clock moves before the tick, so each tick sees a new time.
            clock.setMediaTime(clock.mediaTime() + 1.0 / 60);
            // The one frame delivered, at about 100.18 s; it becomes the single data row of
            // frames.csv.
            if (i == 10) capture->deliver(CaptureFrame{CaptureFrame::Status::idle, clock.mediaTime()});
            probe->tick();
        }
    }
};

// Drives two full cycles on the fake clock, then parses events.csv row by row: times may not go
// back, alphas must fall within a fade, and each cycle must read show, fade, out.
TEST(FadeProbeRun, RealWindowsWriteBothTablesAndEnd) {
    ::testing::internal::CaptureStderr();
    ProbeRun run;
    run.make();
    EXPECT_FALSE(run.probe->hasLag());
    run.probe->start();
    EXPECT_EQ(run.probe->phase(), FadeProbe::Phase::gone);
    ASSERT_NE(run.capture, nullptr);
    ASSERT_TRUE(run.capture->request());
    // The probe window at (160, 330), 480 × 300, widened by 60 points on each side.
    EXPECT_EQ(run.capture->request()->area, (CaptureArea{100, 270, 600, 420}));
    EXPECT_EQ(run.capture->request()->queue, "orvane.fade-probe");
    EXPECT_EQ(run.probe->probe()->title(), "motion#1");
    EXPECT_EQ(run.probe->probe()->level(), WindowLevel{4});
    EXPECT_FALSE(run.probe->probe()->isVisible()) << "not before the first rest";

    run.tickToEnd();
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(run.capture->running());
    EXPECT_FALSE(run.probe->probe()->isVisible());

    const std::string events = contents(run.folder / "events.csv");
    // The last row has no line break after it.
    EXPECT_NE(events.back(), '\n');
    const auto rows = lines(events);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "t,cycle,fade,event,alpha");
    // Captures time, cycle, event name and alpha; the fade column is fixed, as there is one fade
    // length.
    const std::regex row(R"(^(\d+\.\d{6}),(\d+),0\.10,(show|fade|alpha|out),(\d\.\d{3})$)");
    std::vector<std::string> names;
    std::vector<int> alphas;  // per cycle
    double lastT = 0, lastAlpha = 1;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(rows[i], m, row)) << rows[i];
        EXPECT_GE(std::stod(m[1]), lastT);
        lastT = std::stod(m[1]);
        const std::string name = m[3];
        const double alpha = std::stod(m[4]);
        // "show" opens a cycle, so the number of entries less one is the cycle number each row
        // must carry.
        if (name == "show") alphas.push_back(0);
        if (name == "alpha") {
            ++alphas.back();
            EXPECT_LT(alpha, lastAlpha) << "each alpha is noted once, going down";
            // Alphas move in steps of 1/20: 0.85 × 20 = 17, a whole number.
            EXPECT_NEAR(std::fmod(alpha * 20, 1.0), 0, 1e-9);
        }
        // Showing or starting a fade resets the comparison to full opacity, so the next cycle's
        // first alpha is not measured against the end of the last one.
        lastAlpha = name == "show" || name == "fade" ? 1 : alpha;
        // "out" still carries the cycle it ends.
        EXPECT_EQ(std::stoi(m[2]), int(alphas.size()) - 1) << rows[i];
        if (name != "alpha") names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"show", "fade", "out", "show", "fade", "out"}));
    // A 0.1 s fade spans about six ticks at 60 a second, so it cannot note more than about that
    // many alphas.
    for (int n : alphas) {
        EXPECT_GE(n, 4);
        EXPECT_LE(n, 6);
    }

    const auto frames = lines(contents(run.folder / "frames.csv"));
    // The heading and the one idle frame.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], ProbeCapture::kHeader);
    EXPECT_TRUE(std::regex_match(frames[1], std::regex(R"(^100\.\d{6},idle$)"))) << frames[1];
}

// Lag needs both layer windows and the likeReal timing; dropping either one turns it off. Each
// case also carries 25 load windows and must still end normally.
TEST(FadeProbeRun, LayerWindowsLagOnlyWithLikeRealTiming) {
    struct Case {
        WindowKind kind;
        LayerTiming timing;
        bool lag;
    };
    for (const Case& c : {Case{WindowKind::layers, LayerTiming::likeReal, true},
                          Case{WindowKind::layers, LayerTiming::exact, false},
                          Case{WindowKind::real, LayerTiming::likeReal, false}}) {
        ProbeRun run;
        run.make(c.kind, c.timing, std::nullopt, "25");
        EXPECT_EQ(run.probe->hasLag(), c.lag);
        run.probe->start();
        ASSERT_EQ(run.probe->load().size(), 25u);
        // Load windows are numbered from 100, well apart from the probe's own motion#1, so 25 of
        // them end at 124.
        EXPECT_EQ(run.probe->load().front()->title(), "motion#100");
        EXPECT_EQ(run.probe->load().back()->title(), "motion#124");
        for (const auto& w : run.probe->load()) EXPECT_TRUE(w->isVisible());
        run.tickToEnd();
        EXPECT_EQ(run.status, 0);
        const auto rows = lines(contents(run.folder / "events.csv"));
        // One "out" for each of the two cycles: neither lag nor load windows add or swallow an
        // end.
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [](const std::string& r) { return r.find(",out,") != std::string::npos; }),
                  2);
    }
}

// Covers three moments of failure: the capture refuses to start, the folder cannot be made, and
// the files cannot be written at the end. Each must end with status 1 and a message on stderr.
TEST(FadeProbeRun, FailuresSayWhyAndEndWithStatusOne) {
    {
        ::testing::internal::CaptureStderr();
        ProbeRun run;
        run.make(WindowKind::real, LayerTiming::likeReal, "not allowed to record the screen");
        run.probe->start();
        // The finish callback has already run inside start(); no tick is needed.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "fade probe: no capture (not allowed to record the screen)\n");
    }
    {
        // The folder cannot be made under a plain file.
        const fs::path file = scratchFolder();
        // A plain file where a parent folder is needed makes creation fail whatever the
        // permissions.
        std::ofstream(file) << "x";
        ::testing::internal::CaptureStderr();
        ProbeRun run;
        run.folder = file / "out";
        run.make();
        run.probe->start();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.capture->running(), false);
        // rfind with position 0 matches at the start alone, so the system's own reason may follow
        // the path.
        EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                      "fade probe: cannot make the folder " + run.folder.string(), 0),
                  0u);
        // This file lies above run.folder, so the run's own clean-up does not reach it.
        fs::remove(file);
    }
    {
        // The folder turns into a file while the probe measures: nothing can be written.
        ::testing::internal::CaptureStderr();
        ProbeRun run;
        run.make();
        run.probe->start();
        // start() has already made the folder, so the swap affects just the writing at the end.
        fs::remove_all(run.folder);
        std::ofstream(run.folder) << "x";
        run.tickToEnd();
        EXPECT_EQ(run.status, 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("fade probe: cannot write " + (run.folder / "events.csv").string()),
                  std::string::npos)
            << err;
        // Both messages must appear: failing on the first table does not keep the second from
        // being tried.
        EXPECT_NE(err.find("fade probe: cannot write " + (run.folder / "frames.csv").string()),
                  std::string::npos)
            << err;
        fs::remove(run.folder);
    }
}

// ---------------------------------------------------------------------------------------
// On a private X server

std::pair<int, std::string> runChild(const std::string& filter) {
    return orvane::testing::runTestChild(filter, kChildVariable);
}

TEST(FadeProbeOnX, ShortRun) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the run is in the child";
    // The server object lives until the test returns, and so outlasts the child that draws on it.
    orvane::testing::XvfbServer x(1280, 800);
    ASSERT_TRUE(x.ok()) << x.error();
    const auto [status, output] = runChild("FadeProbeChild.ShortRun");
    EXPECT_EQ(status, 0) << output;
    // A skipped test also exits with status 0; this line proves that the child really ran its
    // test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(FadeProbeChild, ShortRun) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by FadeProbeOnX";
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QApplication keeps a reference to argc and the argv pointers. The platform variable is set
    // before it is built, because Qt reads it then.
    static int argc = 1;
    static char name[] = "orvane_app_lab_tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const fs::path folder = scratchFolder();
    auto services = FadeProbe::Services::current(WindowKind::real);
    services.cycles = 2;
    // Short hold and rest times keep this real-time run brief.
    services.hold = 0.3;
    services.rest = 0.3;
    services.fades = "0.2";
    services.load = "3";
    std::optional<int> status;
    // Runs at the probe's end: stores the status for the checks below and stops the event loop.
    services.finish = [&](int code) {
        status = code;
        QCoreApplication::quit();
    };
    // The screen given here has the size of the parent's X server, 1280 × 800.
    FadeProbe probe(DeskScreen{Rect(0, 0, 1280, 800), 1, "A", std::nullopt}, folder.string(),
                    WindowKind::real, LayerTiming::exact, std::move(services));
    probe.start();
    // A failure inside start() reports before the loop runs, where quit() has no effect; entering
    // exec() then would wait forever.
    if (!status) app.exec();
    ASSERT_EQ(status, 0);

    const auto events = lines(contents(folder / "events.csv"));
    // A heading, show, fade and out for two cycles, and at least two alpha rows. Real timing makes
    // the exact number vary.
    ASSERT_GE(events.size(), 9u);
    EXPECT_EQ(events[0], FadeProbe::kEventsHeader);

    const auto frames = lines(contents(folder / "frames.csv"));
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], ProbeCapture::kHeader);
    const std::regex idle(R"(^\d+\.\d{6},idle$)");
    // A mean with two decimals, or nan where the sample lies off the image.
    const std::string n = R"((\d+\.\d{2}|nan))";
    const std::regex complete("^(\\d+\\.\\d{6}),complete," + n + "," + n + "," + n + "," + n + "," + n + "," +
                              n + "," + n + "," + n + "," + n + "," + n + "," + n + "," + n + "$");
    int idles = 0, orange = 0, grey = 0;
    double lastT = 0;
    std::pair<double, double> lastGround;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        std::smatch m;
        if (std::regex_match(frames[i], idle)) {
            ++idles;
            continue;
        }
        ASSERT_TRUE(std::regex_match(frames[i], m, complete)) << frames[i];
        EXPECT_GE(std::stod(m[1]), lastT);
        lastT = std::stod(m[1]);
        // Group 1 is the time; then follow red, green and blue for the picture, the title bar, the
        // shadow and the ground. Groups 11 and 13 are the ground's red and blue, and the last
        // complete row is the one kept.
        lastGround = {std::stod(m[11]), std::stod(m[13])};
        // Strong red with almost no blue in the picture sample is the probe window's orange. A nan
        // fails both comparisons and is not counted.
        if (std::stod(m[2]) > 240 && std::stod(m[4]) < 15) ++orange;
        // Red near 128 means the grey backdrop is seen where the window was.
        if (std::abs(std::stod(m[2]) - 128) < 2) ++grey;
    }
    // The backdrop in the corner, once drawn, is mid grey.
    EXPECT_NEAR(lastGround.first, 128, 1.5);
    EXPECT_NEAR(lastGround.second, 128, 1.5);
    EXPECT_GT(idles, 0) << "nothing drawn between most grabs";
    EXPECT_GT(orange, 0) << "the probe window was seen at full alpha";
    EXPECT_GT(grey, 0) << "and gone";
    fs::remove_all(folder);
}

}  // namespace
}  // namespace orvane
