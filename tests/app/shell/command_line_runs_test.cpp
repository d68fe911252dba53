#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::readAll;
using orvane::testing::waitForExit;
using orvane::testing::ScratchFolder;
using orvane::testing::spawnOrvane;

struct AppRun {
    std::string output;
    bool seen = false;     // the awaited text was printed
    bool running = false;  // and the process was still running then
};

// Runs the program until it prints `awaited` (or ends, or a minute passes), then ends it in
// order.
AppRun runUntil(const ScratchFolder& scratch, std::vector<std::string> arguments,
                const std::string& awaited) {
    const fs::path output = scratch.dir / "out.log";
    AppRun run;
    const pid_t pid = orvane::testing::spawnOrvane(scratch, std::move(arguments), output);
    if (pid <= 0) return run;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!run.seen && std::chrono::steady_clock::now() < end) {
        const bool ended = orvane::testing::exitStatus(pid).has_value();
        run.seen = readAll(output).find(awaited) != std::string::npos;
        run.running = !ended;
        if (ended) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (run.running) {
        ::kill(pid, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 200 && !(ended = orvane::testing::exitStatus(pid).has_value()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    run.output = readAll(output);
    return run;
}

// A viewable window titled `title` (its UTF-8 window-manager name).
bool windowTitled(const std::string& title) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const char kName[] = "_NET_WM_NAME";
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
        for (const orvane::testing::XWindow& w : orvane::testing::windowTree()) {
            if (found || !atom) break;
            const auto id = static_cast<xcb_window_t>(std::stoul(w.id, nullptr, 16));
            auto* name = xcb_get_property_reply(
                c, xcb_get_property(c, 0, id, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
            found = name && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                    std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                static_cast<std::size_t>(xcb_get_property_value_length(name))) == title;
            std::free(name);
            std::free(attributes);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return found;
}

class CommandLineRunTest : public orvane::testing::ProgramOnXTest {};

// What the command line sets is for the run: the user's stored choices survive it.
TEST_F(CommandLineRunTest, StoredChoicesSurviveRunsThatOverrideThem) {
    const std::vector<std::vector<std::string>> runs = {
        {"--defaults"},
        {"--sound-input", "auto"},
        {"--stems", "/nonexistent-stems"},
    };
    const nlohmann::json stored = {{"soundInput", "system"}, {"hudLevel", "detailed"}, {"vibe", "office98"}};
    for (const auto& run : runs) {
        ScratchFolder scratch;
        const fs::path file = scratch.dir / "config" / "Orvane" / "defaults.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << stored.dump();

        auto arguments = run;
        arguments.insert(arguments.end(), {"--log", "--source", "test"});
        const AppRun done = runUntil(scratch, arguments, "source: ");
        ASSERT_TRUE(done.seen && done.running) << run[0] << "\n" << done.output;
        const auto after = nlohmann::json::parse(readAll(file), nullptr, false);
        ASSERT_TRUE(after.is_object()) << run[0] << ": " << readAll(file);
        for (const auto& [key, value] : stored.items())
            EXPECT_EQ(after.value(key, nlohmann::json()), value) << run[0] << " changed " << key;
    }
}

// Runs that store nothing leave the settings file as it was, the first launch's stage screen
// included: the default look's run, developer runs that end on their own, and a refused run.
TEST_F(CommandLineRunTest, RunsThatStoreNothingLeaveTheSettingsFileAsItIs) {
    struct Case {
        std::vector<std::string> arguments;
        std::string awaited;  // printed while the run goes on; empty: the run ends on its own
    };
    const std::vector<Case> cases = {
        {{"--defaults"}, "source: "},
        {{"--preset", "/nonexistent-preset"}, ""},
        {{"--snapshot-picker", "FOLDER"}, ""},
        {{"--calibrate-layers", "FOLDER"}, ""},
    };
    const std::string stored = R"({"onboardingDone":true,"vibe":"office98"})";
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const fs::path file = scratch.dir / "config" / "Orvane" / "defaults.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << stored;

        auto arguments = c.arguments;
        for (auto& argument : arguments)
            if (argument == "FOLDER") argument = (scratch.dir / "out").string();
        arguments.insert(arguments.end(), {"--log", "--source", "test"});
        const AppRun done = runUntil(scratch, arguments, c.awaited.empty() ? "\n\n\n" : c.awaited);
        if (c.awaited.empty())
            EXPECT_FALSE(done.running) << c.arguments[0] << " did not end\n" << done.output;
        else
            EXPECT_TRUE(done.seen && done.running) << c.arguments[0] << "\n" << done.output;
        EXPECT_EQ(readAll(file), stored) << c.arguments[0] << "\n" << done.output;
    }
}

// A video path that is a FIFO is refused with a message; the launch is not held up until the
// watchdog ends the run.
TEST_F(CommandLineRunTest, VideoThatIsNoRegularFileIsRefusedWithoutStalling) {
    ScratchFolder scratch;
    const fs::path fifo = scratch.dir / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const AppRun done = runUntil(scratch, {"--video", fifo.string(), "--log"}, "source error: ");
    EXPECT_TRUE(done.seen && done.running) << done.output;
    EXPECT_NE(done.output.find("source error: cannot read " + fifo.string() + ": not a regular file"),
              std::string::npos)
        << done.output;
    EXPECT_EQ(done.output.find("watchdog"), std::string::npos) << done.output;
}

// A video that is not there is said on standard error with the log off, and the settings window
// shows the error on its camera page, where the source is chosen.
TEST_F(CommandLineRunTest, AMissingVideoIsSaidAndShown) {
    ScratchFolder scratch;
    const fs::path missing = scratch.dir / "no" / "such.mp4";
    const fs::path output = scratch.dir / "out.log";
    const pid_t pid = orvane::testing::spawnOrvane(scratch, {"--video", missing.string()}, output);
    ASSERT_GT(pid, 0);
    const std::string said = "source error: cannot read " + missing.string() + ": no such file\n";
    EXPECT_TRUE(orvane::testing::poll([&] { return readAll(output).find(said) != std::string::npos; }, 60))
        << readAll(output);
    EXPECT_TRUE(orvane::testing::poll([] { return windowTitled("Камера и экран"); }, 30)) << readAll(output);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid, 30), 0) << readAll(output);
    // The log is off: the line is the error stream's, once.
    const std::string out = readAll(output);
    EXPECT_EQ(out.find(said), out.rfind(said)) << out;
}

// A --preset that names no built-in look and no readable file ends the launch with status 1,
// saying which when the log is on.
TEST_F(CommandLineRunTest, ARefusedPresetEndsTheLaunchWithStatusOne) {
    ScratchFolder scratch;
    const fs::path broken = scratch.dir / "broken.json";
    std::ofstream(broken) << "{not json";
    struct Case {
        std::string preset;
        bool log;
    };
    const std::vector<Case> cases = {
        {"nosuch", true},
        {(scratch.dir / "missing.json").string(), true},
        {broken.string(), true},
        {"nosuch", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset + (c.log ? ", log on" : ", log off"));
        const fs::path output = scratch.dir / "out.log";
        std::vector<std::string> arguments = {"--preset", c.preset, "--source", "test"};
        if (c.log) arguments.push_back("--log");
        const pid_t pid = spawnOrvane(scratch, arguments, output);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitForExit(pid, 90), 1) << readAll(output);
        const std::string said = "preset not found or unreadable: " + c.preset + "\n";
        EXPECT_EQ(readAll(output).find(said) != std::string::npos, c.log) << readAll(output);
    }
}

// --annotate writes every Nth delivered frame, counted from the first, as a JPEG named by its
// number into a folder it makes: the test picture at its size with the label band on top, a
// dark strip with yellow text.
TEST_F(CommandLineRunTest, AnnotatedFramesAreWrittenEveryNthFrame) {
    ScratchFolder scratch;
    const fs::path folder = scratch.dir / "notes" / "run";
    const fs::path output = scratch.dir / "out.log";
    const auto file = [&](int n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.jpg", n);
        return folder / name;
    };
    const pid_t pid = spawnOrvane(
        scratch, {"--source", "test", "--annotate", folder.string(), "--annotate-every", "5", "--log"},
        output);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(orvane::testing::poll([&] { return fs::exists(file(15)); }, 90)) << readAll(output);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid, 30), 0) << readAll(output);

    // 5, 10, 15 and on without a gap, nothing else.
    std::set<int> numbers;
    static const std::regex named(R"(frame-(\d{5,})\.jpg)");
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (entry.path().extension() != ".jpg") continue;
        ASSERT_TRUE(std::regex_match(name, m, named)) << name;
        numbers.insert(std::stoi(m[1]));
    }
    ASSERT_GE(numbers.size(), 3u);
    int expected = 5;
    for (const int n : numbers) {
        EXPECT_EQ(n, expected);
        expected += 5;
    }

    for (const int n : {5, 10, 15}) {
        SCOPED_TRACE(n);
        const QImage picture(QString::fromStdString(file(n).string()), "JPEG");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(1920, 1080));
        // The band's 40 rows (1080 rows make the scale 1): the picture darkened, or yellow text;
        // hardly a pixel of either light kind.
        int yellow = 0;
        int other = 0;
        for (int y = 2; y < 38; ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 180 && c.green() > 180 && c.blue() < 110)
                    ++yellow;
                else if (std::max({c.red(), c.green(), c.blue()}) > 125 &&
                         c.blue() > std::min(c.red(), c.green()) - 40)
                    ++other;
            }
        EXPECT_GT(yellow, 1000);
        EXPECT_LT(other, picture.width() * 36 / 100);
    }
}

}  // namespace
