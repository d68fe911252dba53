#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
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

}  // namespace
