// A transparent take set up on the stage card of the take setup, over a looping film with sound
// under the "Дискета" era, while busy threads share the program's cores: every press of the
// record key counts, the first one after the countdown stops the take.
#include <gtest/gtest.h>
#include <sched.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/model/desk_style.h"
#include "app/model/record_settings.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/app/shell/movie_probe.h"
#include "tests/support/key_presses.h"
#include "tests/support/program_on_x.h"

namespace orvane::busy_take_setup {
namespace {

namespace fs = std::filesystem;
using testing::kAltL;
using testing::kControlL;
using testing::kReturn;
using testing::pressKeys;

// Threads that spin on the cores the program is held to, as other work on a busy machine does.
class BusyCores {
public:
    // The set is captured by value, so each thread keeps its own copy after the constructor
    // returns. Pid 0 means the calling thread, so every spinner pins itself and leaves the rest of
    // the test process free to run elsewhere.
    BusyCores(const cpu_set_t& cores, int threads) {
        for (int i = 0; i < threads; ++i)
            spinners_.emplace_back([this, cores] {
                ::sched_setaffinity(0, sizeof cores, &cores);
                // The body is empty on purpose: a sleep or yield would give the core back. Relaxed
                // order is enough because the flag guards no other data.
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    // The flag has to be set before the joins, since a spinner has no other way out and join would
    // wait forever.
    ~BusyCores() {
        stop_ = true;
        for (auto& t : spinners_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

// Holds every thread the process has now to `cores`; threads it starts later inherit them.
void holdTo(pid_t pid, const cpu_set_t& cores) {
    // With an error code, a process that is already gone yields an empty loop instead of an
    // exception from opening the directory.
    std::error_code ec;
    // On Linux affinity belongs to a thread, not to the process, so setting it for the pid alone
    // would leave the other threads unbound. The entries under task are named by thread id, which
    // is what the call takes.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        ::sched_setaffinity(std::stoi(task.path().filename().string()), sizeof cores, &cores);
}

// The last two cores this test may run on.
cpu_set_t twoCores() {
    // Starts from the cores the test itself is allowed, as a container or taskset may have
    // withheld some of them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    // Counts down from the highest number: with cores 0 to 7 allowed it takes 7, then 6. If just
    // one core is allowed, the set holds that one.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < 2; --cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    return two;
}

// Parameters: the desk (the bare server, openbox, openbox with the picom compositor); the take
// started with a click on "Начать" or with Return.
class BusyTakeSetupRun : public testing::RunningProgramOnXTest,
                         public ::testing::WithParamInterface<std::tuple<testing::Desk, bool>> {
protected:
    BusyTakeSetupRun() : RunningProgramOnXTest(1280, 720) {}

    void SetUp() override {
        session_ = std::make_unique<testing::AccessibleSession>();
        if (!session_->ok()) GTEST_SKIP() << session_->error();
        RunningProgramOnXTest::SetUp();
        // A skip inside the base SetUp returns from that function alone, so it has to be checked
        // here before going on.
        if (IsSkipped()) return;
        const testing::Desk desk = std::get<0>(GetParam());
        // The picom desk needs openbox too, so the window manager starts for everything but the
        // bare server.
        if (desk != testing::Desk::bare) {
            openbox_ = std::make_unique<testing::WindowManagerProcess>();
            if (!openbox_->ok()) GTEST_SKIP() << "no openbox: " << openbox_->error();
        }
        if (desk == testing::Desk::picom) {
            const auto picom = testing::onPath("picom");
            if (!picom) GTEST_SKIP() << "no picom (Debian package picom)";
            picom_ = std::make_unique<testing::ChildProcess>(
                *picom, std::vector<std::string>{"--backend", "xrender"}, scratch_.dir / "picom.log");
            ASSERT_TRUE(picom_->ok());
            // A started process does not yet mean compositing is on, so the wait is for the
            // compositor itself.
            ASSERT_TRUE(testing::poll([] { return testing::compositorRuns(); }, 30))
                << testing::readAll(scratch_.dir / "picom.log");
        }
        pulse_ = std::make_unique<testing::PulseServer>();
        if (!pulse_->ok()) GTEST_SKIP() << "no PulseAudio: " << pulse_->error();
        // A tray, whose pill counts the take.
        const auto trayer = testing::onPath("trayer");
        if (!trayer) GTEST_SKIP() << "no trayer (Debian package trayer)";
        tray_ = std::make_unique<testing::ChildProcess>(
            *trayer, std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request",
                                              "--height", "24", "--SetDockType", "false"},
            scratch_.dir / "trayer.log");
        film_ = scratch_.dir / "film.mp4";
        // Four seconds at 30 frames a second, so 120 frames with a 440 Hz tone. The path is in
        // single quotes because the whole line goes through the shell.
        const std::string make =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=30:duration=4 "
            "-f lavfi -i sine=frequency=440:duration=4 -c:v mpeg4 -q:v 5 -pix_fmt yuv420p -c:a aac "
            "-shortest '" +
            film_.string() + "'";
        if (std::system(make.c_str()) != 0 || !fs::exists(film_)) GTEST_SKIP() << "no ffmpeg to make a film";
        // Points the videos folder into the scratch directory, where the test later looks for the
        // finished movie.
        std::ofstream(scratch_.dir / "config" / "user-dirs.dirs")
            << "XDG_VIDEOS_DIR=\"" << (scratch_.dir / "videos").string() << "\"\n";
        // Stored before startBusy launches the program. The era set here must be the one the test
        // builds the chip's name from.
        JsonFileDefaults defaults(defaultsFile());
        RecordSettings settings;
        settings.countdown = 3;
        settings.save(defaults);
        defaults.set("vibe", std::string("office98"));
        defaults.synchronize();
    }
    // The spinners go first so that the program does not shut down under load, and the desk's
    // helpers outlive the program. After a skip some pointers are still null, and resetting those
    // does nothing.
    void TearDown() override {
        busy_.reset();
        RunningProgramOnXTest::TearDown();
        tray_.reset();
        pulse_.reset();
        session_.reset();
        picom_.reset();
        openbox_.reset();
    }

    // Starts the program on the film (not the test picture) and loads its cores.
    void startBusy() {
        runs_ += 1;
        output_ = scratch_.dir / ("out" + std::to_string(runs_) + ".log");
        pid_ = testing::spawnOrvane(scratch_,
                                    {"--video", film_.string(), "--background", "--record-quality", "native",
                                     "--log"},
                                    output_);
        ASSERT_GT(pid_, 0);
        // The cores are loaded once the program is ready, so the launch itself is not slowed.
        ASSERT_TRUE(waitFor("launch: ready=", 120)) << out();
        const cpu_set_t cores = twoCores();
        holdTo(pid_, cores);
        // Four spinners on two cores put two on each, competing with the program's own threads.
        busy_ = std::make_unique<BusyCores>(cores, 4);
    }

    // Clicks the middle of the program's control with this accessible name, moved by (dx, dy).
    bool clickNamed(const std::string& name, int dx = 0, int dy = 0) {
        testing::AccessibilityBus bus;
        if (!bus.ok()) return false;
        std::optional<testing::AccessibilityBus::Extents> where;
        // Polls until the control has a width, as it may be listed before it is laid out. Success
        // implies that the extents are set, so reading them below is sound.
        const bool found = testing::poll(
            [&] {
                const auto node = bus.find(name);
                if (node) where = bus.extents(*node);
                return where && where->width > 0;
            },
            60);
        return found && testing::clickAt(where->x + where->width / 2 + dx, where->y + where->height / 2 + dy);
    }

    std::size_t count(const std::string& part) const {
        const std::string text = out();
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<testing::AccessibleSession> session_;
    std::unique_ptr<testing::WindowManagerProcess> openbox_;
    std::unique_ptr<testing::ChildProcess> picom_;
    std::unique_ptr<testing::PulseServer> pulse_;
    std::unique_ptr<testing::ChildProcess> tray_;
    std::unique_ptr<BusyCores> busy_;
    fs::path film_;
};

TEST_P(BusyTakeSetupRun, TheFirstStopPressEndsATransparentTakeStartedUnderTheStageCard) {
    startBusy();
    const DeskStyle& era = DeskStyle::named(DeskStyle::ID::office98);
    // QString does the lowering because it handles letters outside ASCII, which a bytewise tolower
    // would not.
    const std::string chip =
        era.shortName + " · " +
        QString::fromStdString(title(RecordSettings::Stage::desktop, true)).toLower().toStdString();

    // The same keys open the setup here and stop the take further down; the log line waited for
    // tells the two apart.
    ASSERT_TRUE(pressKeys({kControlL, kAltL, 'r'}));
    ASSERT_TRUE(waitFor("record setup: open on ", 60)) << out();
    ASSERT_TRUE(clickNamed(chip)) << "no stage chip " << chip << "\n" << out();
    // The card opens above the chip; its last tile is "Прозрачно".
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The offset runs from the chip's centre, 129 pixels right and 126 up, so it depends on the
    // card's layout.
    ASSERT_TRUE(clickNamed(chip, 129, -126)) << out();
    testing::screenshot("busy-card");
    // The file is read afresh on each try because another process writes it. This proves the click
    // hit the tile before the take is started.
    ASSERT_TRUE(testing::poll(
        [&] {
            JsonFileDefaults stored(defaultsFile());
            return RecordSettings::load(stored).stage == RecordSettings::Stage::alpha;
        },
        30))
        << "the transparent stage was not chosen\n"
        << out();
    // With the card still open, Return (as the setup's hint says) or one click on "Начать"
    // starts the take.
    if (std::get<1>(GetParam()))
        ASSERT_TRUE(clickNamed("Начать")) << out();
    else
        ASSERT_TRUE(pressKeys({kReturn}));
    ASSERT_TRUE(waitFor("record setup: take on ", 60)) << "the start was lost under the open card\n" << out();
    ASSERT_TRUE(waitFor("record: alpha full ", 120)) << out();
    // Gives the take some length before the stop press.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    ASSERT_TRUE(pressKeys({kControlL, kAltL, 'r'}));
    ASSERT_TRUE(waitFor("record: toggle (recording true", 30)) << "the stop press was lost\n" << out();
    // Waited for while the spinners still run, so the take is also finished under load.
    ASSERT_TRUE(waitFor(" dropped) → ", 120)) << out();
    busy_.reset();
    const auto status = stop();
    ASSERT_TRUE(status.has_value()) << out();
    EXPECT_EQ(*status, 0) << out();
    // One press must give one toggle; a second line would mean it was acted on twice.
    EXPECT_EQ(count("record: toggle (recording true"), 1u) << out();
    std::vector<fs::path> movies;
    std::error_code ec;
    // A missing folder leaves the list empty, so the size check fails with the log instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(scratch_.dir / "videos" / "Orvane", ec))
        movies.push_back(entry.path());
    ASSERT_EQ(movies.size(), 1u) << out();
    const auto played = testing::playMovie(movies[0]);
    ASSERT_TRUE(played.has_value()) << movies[0];
    // The take ran about three seconds before the press, so the limit leaves room for a slow
    // reaction but not for a lost stop.
    EXPECT_LT(played->seconds, 15) << "the take ran on\n" << out();
}

// Three desks times two ways to start make six cases, with true standing for the click and false
// for Return.
INSTANTIATE_TEST_SUITE_P(WindowManager, BusyTakeSetupRun,
                         ::testing::Combine(::testing::Values(testing::Desk::bare, testing::Desk::openbox,
                                                              testing::Desk::picom),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<testing::Desk, bool>>& info) {
                             return testing::deskName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_click" : "_return");
                         });

}  // namespace
}  // namespace orvane::busy_take_setup
