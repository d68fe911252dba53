#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/lab/swarm.h"
#include "app/shell/app_info.h"
#include "app/shell/options.h"
#include "tests/app/sound/tiny_yamnet.h"
#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kAppBinary = orvane::testing::orvaneBinary();
using orvane::testing::ScratchFolder;

struct Child {
    pid_t pid = -1;
    fs::path output;
};

Child spawn(const ScratchFolder& scratch, std::vector<std::string> arguments) {
    Child child;
    child.output = scratch.dir / "out.log";
    child.pid = orvane::testing::spawnOrvane(scratch, std::move(arguments), child.output);
    return child;
}

// The exit status, or none when the process did not end within `seconds` (it is then killed).
std::optional<int> waitFor(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

std::vector<std::string> logLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// What an orderly stop (a termination signal) leaves: the exit status and the output lines,
// also joined for failure messages.
struct Stopped {
    std::optional<int> status;
    std::vector<std::string> out;
    std::string all;
};

Stopped stopOrderly(const Child& child) {
    ::kill(child.pid, SIGTERM);
    Stopped stopped;
    stopped.status = waitFor(child.pid, 60);
    stopped.out = logLines(child.output);
    for (const auto& l : stopped.out) stopped.all += l + "\n";
    return stopped;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the program as `spawnOrvane` does, with standard output and error apart in the scratch
// folder ("out.log", "err.log"), without DISPLAY and QT_QPA_PLATFORM unless `environment` sets
// them, and with the given variables.
pid_t spawnWith(const ScratchFolder& scratch, std::vector<std::string> arguments,
                const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_", 0) == 0 || entry.rfind("ORVANE_", 0) == 0 ||
            entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            entry.rfind("MESA_SHADER_CACHE_DIR=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back(orvane::testing::sharedShaderCache());
    env.push_back("XDG_CONFIG_HOME=" + (scratch.dir / "config").string());
    env.push_back("XDG_DATA_HOME=" + (scratch.dir / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (scratch.dir / "cache").string());
    if (std::none_of(environment.begin(), environment.end(),
                     [](const auto& variable) { return variable.first == "XDG_RUNTIME_DIR"; }))
        env.push_back(orvane::testing::privateRuntimeVariable());
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    arguments.insert(arguments.begin(), kAppBinary.string());
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (scratch.dir / "out.log").string(), err = (scratch.dir / "err.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Ended {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// A run expected to end by itself within `seconds`; with the test's display unless
// `environment` says otherwise.
Ended runToEnd(const ScratchFolder& scratch, const std::vector<std::string>& arguments,
               std::vector<std::pair<std::string, std::string>> environment, double seconds) {
    Ended run;
    const pid_t pid = spawnWith(scratch, arguments, environment);
    if (pid <= 0) return run;
    run.status = waitFor(pid, seconds);
    run.out = contents(scratch.dir / "out.log");
    run.err = contents(scratch.dir / "err.log");
    return run;
}

class AppRunTest : public orvane::testing::ProgramOnXTest {
protected:
    ScratchFolder scratch_;
};

TEST_F(AppRunTest, TestPictureRunsPausesResumesAndQuits) {
    const Child child =
        spawn(scratch_, {"--source", "test", "--log", "--pause-after", "3", "--resume-after", "2"});
    ASSERT_GT(child.pid, 0);
    // The launch, the pause, the resume and a few seconds of windows; a loaded machine
    // launches slower, so wait for what the run prints rather than for a fixed time.
    const std::regex anyStatus(R"(^mode=motion windows=\d+ )");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end && !orvane::testing::exitStatus(child.pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        int afterResume = -1;
        for (const auto& l : logLines(child.output)) {
            if (l == "resumed") afterResume = 0;
            if (afterResume >= 0 && std::regex_search(l, anyStatus)) ++afterResume;
        }
        if (afterResume >= 3) break;
    }
    const Stopped stopped = stopOrderly(child);
    const auto& out = stopped.out;
    const auto& all = stopped.all;
    ASSERT_TRUE(stopped.status.has_value()) << all;
    EXPECT_EQ(*stopped.status, 0) << all;

    int launchLines = 0, statusLines = 0, maxWindows = 0;
    std::optional<std::size_t> paused, resumed;
    const std::regex statusLine(R"(^mode=motion windows=(\d+) display=[0-9.]+fps update=)");
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& l = out[i];
        if (l.rfind("launch: ready=", 0) == 0 && l.find(" firstFrame=") != std::string::npos) ++launchLines;
        std::smatch m;
        if (std::regex_search(l, m, statusLine)) {
            ++statusLines;
            maxWindows = std::max(maxWindows, std::stoi(m[1]));
        }
        if (l == "paused" && !paused) paused = i;
        if (l == "resumed" && !resumed) resumed = i;
    }
    EXPECT_EQ(launchLines, 1) << all;
    EXPECT_GE(statusLines, 3) << all;
    EXPECT_GT(maxWindows, 0) << all;
    ASSERT_TRUE(paused && resumed) << all;
    EXPECT_LT(*paused, *resumed);

    // The tick keeps reporting through the two seconds of the pause, and the first report after
    // the resume counts running time only: its rate is not dragged down by the pause.
    const std::regex rates(R"(^mode=motion windows=\d+ display=([0-9.]+)fps )");
    int duringPause = 0;
    std::optional<double> firstRate;
    for (std::size_t i = *paused + 1; i < out.size(); ++i) {
        std::smatch m;
        if (!std::regex_search(out[i], m, rates)) continue;
        if (i < *resumed) {
            ++duringPause;
        } else if (!firstRate) {
            firstRate = std::stod(m[1]);
            break;
        }
    }
    EXPECT_GE(duringPause, 1) << all;
    ASSERT_TRUE(firstRate) << all;
    EXPECT_GT(*firstRate, 25) << all;
}

TEST_F(AppRunTest, StressBenchPrintsItsTableAndEnds) {
    const Child child = spawn(scratch_, {"--mode", "stress", "--bench", "2", "--bench-counts", "0,50",
                                         "--log", "--source", "test"});
    ASSERT_GT(child.pid, 0);
    const auto status = waitFor(child.pid, 150);
    const auto out = logLines(child.output);
    std::string all;
    for (const auto& l : out) all += l + "\n";
    ASSERT_TRUE(status.has_value()) << all;
    EXPECT_EQ(*status, 0) << all;
    const auto header = std::find(out.begin(), out.end(),
                                  "windows | display fps | update ms avg | update ms max | hitches/s");
    ASSERT_NE(header, out.end()) << all;
    ASSERT_GE(out.end() - header, 3) << all;
    EXPECT_EQ(header[-1], "");
    const std::regex row(R"(^ +(\d+) \| +[0-9.]+ \| +[0-9.]+ \| +[0-9.]+ \| +[0-9.]+$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(header[1], m, row)) << header[1];
    EXPECT_EQ(m[1], "0");
    ASSERT_TRUE(std::regex_match(header[2], m, row)) << header[2];
    EXPECT_EQ(m[1], "50");
}

// The sound benches are offline runs: they need no display, print to standard output and end.
TEST_F(AppRunTest, SoundBenchesRunWithoutADisplay) {
    fs::create_directories(scratch_.dir / "empty");
    const std::string empty = (scratch_.dir / "empty").string();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{
             {{"--clap-bench", empty}, 0, "\n"},
             {{"--sound-bench-tracks", empty}, 0, "no audio files at " + empty + "\n"},
             {{"--sound-kit-check", empty},
              1,
              "reference kit check failed: cannot read " + empty + "/labels.json\n"},
             {{"--sound-kit", "/dev/null/kit"},
              1,
              "reference kit failed: cannot create /dev/null/kit: Not a directory\n"},
         }) {
        const Ended run = runToEnd(scratch_, c.arguments, {{"DISPLAY", ""}}, 30);
        ASSERT_TRUE(run.status.has_value()) << c.arguments[0];
        EXPECT_EQ(*run.status, c.status) << c.arguments[0] << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.arguments[0];
    }
}

// The track bench's default choice, `macos`, has no built-in classifier to run here and takes
// the installed YAMNet, as the live listener does: the second analysis hears instruments.
TEST_F(AppRunTest, TrackBenchHearsInstrumentsWithTheInstalledYAMNetByDefault) {
    const fs::path track = scratch_.dir / "noise.wav";
    orvane::tiny_yamnet::writeWav(track, orvane::tiny_yamnet::risingNoise(48000 * 3), 48000);
    std::string said;
    const auto heard = [&] {
        const Ended run =
            runToEnd(scratch_, {"--sound-bench-tracks", track.string(), "--log"}, {{"DISPLAY", ""}}, 60);
        EXPECT_EQ(run.status, 0) << run.err;
        said = run.out;
        const std::string label = "звучит: ";
        std::vector<std::string> out;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);)
            if (const auto at = line.find(label); at != std::string::npos)
                out.push_back(line.substr(at + label.size()));
        return out;
    };
    EXPECT_EQ(heard(), (std::vector<std::string>{"—", "—"})) << "no model installed";

    const fs::path models = scratch_.dir / "data" / "Orvane" / "Models";
    fs::create_directories(models);
    orvane::tiny_onnx::write(models / "YAMNet.onnx", orvane::tiny_yamnet::bandMeanModel());
    orvane::tiny_yamnet::writeNames(models / "YAMNet.json", orvane::tiny_yamnet::classNames(521));
    const auto installed = heard();
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0], "—") << "the first analysis runs no classifier";
    EXPECT_NE(installed[1].find("voice"), std::string::npos) << installed[1];

    // A model of another shape is refused, and the log says why.
    orvane::tiny_onnx::write(models / "YAMNet.onnx", orvane::tiny_onnx::meanOverAxisOne(
                                                         "patch", {1, 64, 96}, "scores", {1, 96}, false));
    EXPECT_EQ(heard(), (std::vector<std::string>{"—", "—"}));
    EXPECT_NE(
        said.find("YAMNet failed to load: the model's input \"patch\" is 1 × 64 × 96, not 1 × 96 × 64\n"),
        std::string::npos)
        << said;

    // So is one that declares 521 scores and gives every value of the patch.
    orvane::tiny_onnx::write(
        models / "YAMNet.onnx",
        orvane::tiny_onnx::graphModel({orvane::tiny_onnx::node("Flatten", {"patch"}, {"scores"},
                                                               {orvane::tiny_onnx::intAttribute("axis", 1)})},
                                      {}, "patch", {1, 96, 64}, "scores", {1, 521}));
    EXPECT_EQ(heard(), (std::vector<std::string>{"—", "—"}));
    EXPECT_NE(said.find("YAMNet failed to load: the model gives 6144 scores for a patch, not 521\n"),
              std::string::npos)
        << said;
}

// A fade probe that has nowhere to keep its tables ends at once with status 1 and says why.
TEST_F(AppRunTest, FadeProbeWithoutItsFolderFails) {
    std::ofstream(scratch_.dir / "plain") << "x";
    const fs::path folder = scratch_.dir / "plain" / "probe";
    const Ended run = runToEnd(scratch_, {"--fade-probe", folder.string(), "--source", "test"},
                               {{"DISPLAY", server_->display()}, {"QT_QPA_PLATFORM", "xcb"}}, 30);
    ASSERT_TRUE(run.status.has_value()) << run.err;
    EXPECT_EQ(*run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("fade probe: cannot make the folder " + folder.string()), std::string::npos)
        << run.err;
}

// The icon sheet is written into a folder it makes and the run ends; a folder that cannot be
// made ends it with status 1 and says which file was not written.
TEST_F(AppRunTest, IconSheetIsWrittenOrItsFailureSaid) {
    const std::vector<std::pair<std::string, std::string>> environment{{"DISPLAY", server_->display()},
                                                                       {"QT_QPA_PLATFORM", "xcb"}};
    const fs::path folder = scratch_.dir / "sheets" / "new";
    const Ended made =
        runToEnd(scratch_, {"--icon-sheet", folder.string(), "--source", "test"}, environment, 120);
    ASSERT_TRUE(made.status.has_value()) << made.err;
    EXPECT_EQ(*made.status, 0) << made.out << made.err;
    const QImage sheet(QString::fromStdString((folder / "icons.png").string()));
    EXPECT_EQ(sheet.size(), QSize(4752, 624));

    std::ofstream(scratch_.dir / "plain") << "x";
    const fs::path blocked = scratch_.dir / "plain" / "sheets";
    const Ended failed =
        runToEnd(scratch_, {"--icon-sheet", blocked.string(), "--source", "test"}, environment, 120);
    ASSERT_TRUE(failed.status.has_value()) << failed.err;
    EXPECT_EQ(*failed.status, 1) << failed.out << failed.err;
    EXPECT_NE(failed.err.find("icon sheet: cannot write " + (blocked / "icons.png").string()),
              std::string::npos)
        << failed.err;
}

// Mistakes on the command line are said on standard error, one line each, with the log off,
// and the run goes on as the switches' defaults say.
TEST_F(AppRunTest, MistakesAreSaidOnStandardErrorAndTheRunGoesOn) {
    const fs::path folder = scratch_.dir / "sheet";
    // A runtime folder of its own keeps Qt from noting its absence.
    const fs::path runtime = scratch_.dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const Ended run = runToEnd(
        scratch_,
        {"--efect", "dither", "--effect", "Dither", "--mode", "foo", "--count", "abc", "--record-stage",
         "nope", "--icon-sheet", folder.string(), "--source", "test"},
        {{"DISPLAY", server_->display()}, {"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", runtime.string()}},
        60);
    ASSERT_TRUE(run.status.has_value()) << run.err;
    EXPECT_EQ(*run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(folder / "icons.png"));
    EXPECT_EQ(run.err,
              "unknown switch --efect; did you mean --effect? (orvane --help lists every switch)\n"
              "--effect: invalid value \"Dither\"; one of: none, nightVision, dither, crt, blob, receipt, "
              "datamosh, "
              "depth, datamosh2, cctv, slice, glyphs, collage, specimen, blobScene\n"
              "--mode: invalid value \"foo\"; one of: motion, preview, stress, glyphs, collage, sound, lab\n"
              "--count: invalid value \"abc\"; expects a whole number\n"
              "--record-stage: invalid value \"nope\"; one of: desktop, tidy, backdrop, alpha\n");
    EXPECT_EQ(run.out, "") << "the log stays off";
}

// A dump that cannot be written is a failure: said on standard error, status 1, and the log
// counts only what was written.
TEST_F(AppRunTest, ADumpThatWritesNothingFails) {
    const Ended run =
        runToEnd(scratch_, {"--dump", "/proc/orvane-dump", "--dump-frame", "5", "--source", "test", "--log"},
                 {{"DISPLAY", server_->display()}, {"QT_QPA_PLATFORM", "xcb"}}, 90);
    ASSERT_TRUE(run.status.has_value()) << run.err;
    EXPECT_EQ(*run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("dump: cannot write /proc/orvane-dump/original.png\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("dumped 0 frames to /proc/orvane-dump\n"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists("/proc/orvane-dump"));
}

// `--style ERA` names a desktop era; Qt must not take it for its widget style and warn.
TEST_F(AppRunTest, TheEraStyleIsNotTakenForQtsWidgetStyle) {
    const Ended run = runToEnd(
        scratch_,
        {"--icon-sheet", (scratch_.dir / "sheet").string(), "--style", "office98", "--source", "test"},
        {{"DISPLAY", server_->display()}, {"QT_QPA_PLATFORM", "xcb"}}, 120);
    ASSERT_TRUE(run.status.has_value()) << run.err;
    EXPECT_EQ(*run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("style override"), std::string::npos) << run.err;
}

// More windows than the swarm makes at once stall the main thread into the watchdog (the swarm
// holds to its most, see its tests); a rate past the fastest tick only spins it. Both are
// brought down with a log line and the run goes on. The screen's own rate, counted beside,
// follows what the stage draws and never passes the counter's 240 checks a second.
TEST_F(AppRunTest, CountsAndRatesPastTheLimitsAreClampedAndTheRunGoesOn) {
    const Child child = spawn(scratch_, {"--count", "5000", "--fps", "9223372036854775807", "--screen-fps",
                                         "--log", "--source", "test"});
    ASSERT_GT(child.pid, 0);
    const std::regex statusLine(R"(^mode=motion windows=\d+ display=([0-9.]+)fps )");
    int statusLines = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (statusLines < 4 && std::chrono::steady_clock::now() < end &&
           !orvane::testing::exitStatus(child.pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        statusLines = 0;
        for (const auto& l : logLines(child.output)) statusLines += std::regex_search(l, statusLine) ? 1 : 0;
    }
    const Stopped stopped = stopOrderly(child);
    const auto& out = stopped.out;
    const auto& all = stopped.all;
    ASSERT_TRUE(stopped.status.has_value()) << all;
    EXPECT_EQ(*stopped.status, 0) << all;
    const std::string most = std::to_string(orvane::Swarm::mostWindows(orvane::WindowKind::layers));
    EXPECT_EQ(std::count(out.begin(), out.end(),
                         "--count 5000 clamped to " + most +
                             ", the most layer windows the stress swarm makes at once"),
              1)
        << all;
    EXPECT_EQ(
        std::count(out.begin(), out.end(), "--fps 9223372036854775807 clamped to 240, the fastest tick"), 1)
        << all;
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string& l) { return l.starts_with("screen fps: counting on "); }),
              1)
        << all;
    const std::regex screenPart(R"( screen=([0-9.]+)fps layers=[01](?: |$))");
    int seen = 0;
    int drawn = 0;
    for (const auto& l : out) {
        std::smatch m;
        if (!std::regex_search(l, m, statusLine)) continue;
        ++seen;
        // The timer's whole milliseconds give at most 250 ticks a second.
        EXPECT_LE(std::stod(m[1]), 255.0) << l;
        std::smatch screen;
        if (!std::regex_search(l, screen, screenPart)) {
            ADD_FAILURE() << "no screen part: " << l;
            continue;
        }
        // One count a check at most; a report period a hair short of a second may hold one more.
        EXPECT_LE(std::stod(screen[1]), 242.0) << l;
        drawn += std::stod(screen[1]) > 0 ? 1 : 0;
    }
    EXPECT_GE(seen, 4) << all;
    EXPECT_GE(drawn, 1) << "the moving stage drew on the screen\n" << all;
}

// ---- Process entry, without a display server of the test's own

class AppEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kAppBinary)) GTEST_SKIP() << "build the orvane target first: " << kAppBinary;
    }
    ScratchFolder scratch_;
};

TEST_F(AppEntryTest, HelpAndVersionNeedNoDisplay) {
    const std::string help = orvane::Options::help();
    // A run that ends by itself says when.
    const std::string openSetup =
        "  --open-setup" + std::string(22, ' ') + "open the take setup at 2 s; the run ends at 12 s\n";
    EXPECT_NE(help.find(openSetup), std::string::npos) << help;
    const std::string signal =
        "unknown test signal; one of: [\"metronome\", \"drums\", \"sweep\", \"swell\", \"speech\", "
        "\"bursts\", \"noise\", \"song\", \"quiet\"]\n";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--help"}, {}, help, ""},
        {{"-h", "--log"}, {}, help, ""},
        {{"--version"}, {}, "Orvane " + std::string(orvane::appVersion()) + "\n", ""},
        // The unknown signal is a log line when the log is already on, else said on standard error.
        {{"--signal", "nope", "--help"}, {}, help, signal},
        {{"--signal", "nope", "--help"}, {{"ORVANE_LOG", "1"}}, signal + help, ""},
    };
    for (const Case& c : cases) {
        const Ended run = runToEnd(scratch_, c.arguments, c.environment, 20);
        ASSERT_TRUE(run.status.has_value()) << c.arguments[0];
        EXPECT_EQ(*run.status, 0) << c.arguments[0] << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << c.arguments[0];
        EXPECT_EQ(run.err, c.err) << c.arguments[0];
    }
}

TEST_F(AppEntryTest, WithoutADisplayItSaysWhatIsMissing) {
    // A display number nobody serves: the test servers listen on no TCP port.
    int unused = 250;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
    const std::string nobody = std::string(":").append(std::to_string(unused));
    const std::string hint = "run scripts/run, which starts a virtual one\n";
    struct Case {
        std::vector<std::pair<std::string, std::string>> environment;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, "no X display: set DISPLAY, or " + hint},
        {{{"DISPLAY", ""}}, "no X display: set DISPLAY, or " + hint},
        {{{"QT_QPA_PLATFORM", "xcb"}}, "no X display: set DISPLAY, or " + hint},
        {{{"DISPLAY", nobody}},
         "cannot open the X display " + nobody + ": set DISPLAY to a running X server, or " + hint},
    };
    for (const Case& c : cases) {
        const Ended run = runToEnd(scratch_, {"--source", "test", "--log"}, c.environment, 20);
        ASSERT_TRUE(run.status.has_value()) << c.err;
        EXPECT_EQ(*run.status, 1) << c.err << run.out;
        EXPECT_EQ(run.err, c.err);
    }
}

// A platform the user chose needs no X display.
TEST_F(AppEntryTest, OffscreenRunsWithoutADisplay) {
    const pid_t pid = spawnWith(scratch_, {"--source", "test", "--log"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_GT(pid, 0);
    bool ready = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready && std::chrono::steady_clock::now() < end && !orvane::testing::exitStatus(pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const auto& l : logLines(scratch_.dir / "out.log"))
            ready = ready || l.rfind("launch: ready=", 0) == 0;
    }
    ::kill(pid, SIGTERM);
    const auto status = waitFor(pid, 20);
    std::string err;
    for (const auto& l : logLines(scratch_.dir / "err.log")) err += l + "\n";
    EXPECT_TRUE(ready) << err;
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << err;
    EXPECT_EQ(err.find("X display"), std::string::npos) << err;
}

// ---- Effects in a whole run

// A driver below OpenGL 4.3 leaves the program without effects, said once, and it runs on.
TEST_F(AppRunTest, WithoutOpenGl43TheRunGoesOnWithoutEffects) {
    const pid_t pid = spawnWith(scratch_, {"--source", "test", "--log", "--effect", "dither"},
                                {{"DISPLAY", server_->display()},
                                 {"MESA_GL_VERSION_OVERRIDE", "4.2"},
                                 {"MESA_GLSL_VERSION_OVERRIDE", "420"}});
    ASSERT_GT(pid, 0);
    const std::regex statusLine(R"(^mode=motion .* effects=-1\.00ms )");
    bool sawStatus = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!sawStatus && std::chrono::steady_clock::now() < end && !orvane::testing::exitStatus(pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const auto& l : logLines(scratch_.dir / "out.log"))
            sawStatus = sawStatus || std::regex_search(l, statusLine);
    }
    ::kill(pid, SIGTERM);
    const auto status = waitFor(pid, 20);
    const auto out = logLines(scratch_.dir / "out.log");
    std::string all;
    for (const auto& l : out) all += l + "\n";
    EXPECT_TRUE(sawStatus) << all;
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string& l) { return l.rfind("effects unavailable: ", 0) == 0; }),
              1)
        << all;
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << all;
}

// `--mix --dump` writes the source frame and one picture per effect, each plainly that effect.
TEST_F(AppRunTest, MixDumpWritesEveryEffectsPicture) {
    const fs::path folder = scratch_.dir / "dump";
    // Every effect of the mix renders each frame, which takes seconds a frame on a busy machine
    // without a graphics card: an early frame, and a generous wait for it.
    const Child child =
        spawn(scratch_, {"--source", "test", "--mix", "--dump", folder.string(), "--dump-frame", "5"});
    ASSERT_GT(child.pid, 0);
    const std::vector<std::string> names{"original", "nightVision", "dither", "receipt", "slice"};
    const auto written = [&] {
        for (const auto& n : names)
            if (!fs::exists(folder / (n + ".png"))) return false;
        return true;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!written() && std::chrono::steady_clock::now() < end && !orvane::testing::exitStatus(child.pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last file finished
    const Stopped stopped = stopOrderly(child);
    ASSERT_TRUE(written()) << stopped.all;

    const QImage original(QString::fromStdString((folder / "original.png").string()));
    ASSERT_FALSE(original.isNull());
    std::map<std::string, QImage> images;
    for (const auto& n : names) {
        images[n] = QImage(QString::fromStdString((folder / (n + ".png")).string()))
                        .convertToFormat(QImage::Format_RGB32);
        // Effects may render at a smaller working size; the picture keeps its shape.
        ASSERT_FALSE(images[n].isNull()) << n;
        EXPECT_NEAR(double(images[n].width()) / images[n].height(),
                    double(original.width()) / original.height(), 0.01)
            << n;
    }
    // Dither: its two inks only. Night vision: green above red and blue. Slice and receipt:
    // not the picture itself.
    std::set<QRgb> inks;
    double red = 0, green = 0, blue = 0;
    const QImage& nv = images["nightVision"];
    const QImage& dither = images["dither"];
    for (int y = 0; y < dither.height(); y += 3) {
        for (int x = 0; x < dither.width(); x += 3) inks.insert(dither.pixel(x, y) & 0xffffff);
    }
    for (int y = 0; y < nv.height(); y += 3) {
        for (int x = 0; x < nv.width(); x += 3) {
            const QRgb c = nv.pixel(x, y);
            red += qRed(c);
            green += qGreen(c);
            blue += qBlue(c);
        }
    }
    EXPECT_LE(inks.size(), 2u);
    EXPECT_GT(green, 1.2 * red);
    EXPECT_GT(green, 1.2 * blue);
    const QImage plain = original.convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(images["slice"], plain.scaled(images["slice"].size()));
    EXPECT_NE(images["receipt"], plain.scaled(images["receipt"].size()));
}

}  // namespace
