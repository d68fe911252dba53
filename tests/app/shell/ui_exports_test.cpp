#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/model/app_screen.h"
#include "app/model/record_settings.h"
#include "platform/defaults/json_file_defaults.h"
#include "tests/support/app_process.h"
#include "tests/support/program_on_x.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orvane::testing::readAll;
using orvane::testing::ScratchFolder;

// Every regular file under `dir`, by path.
std::set<fs::path> filesUnder(const fs::path& dir) {
    std::set<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.insert(it->path());
    return files;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// A run of the program in a home of its own: its settings, data, cache, runtime and temporary
// folders in the scratch folder, its current directory `work`, standard output and error apart.
class ExportRun {
public:
    ExportRun() {
        for (const char* dir : {"config/Orvane", "data", "cache", "tmp", "runtime", "work"})
            fs::create_directories(scratch_.dir / dir);
        fs::permissions(scratch_.dir / "runtime", fs::perms::owner_all);
        // The settings an earlier run left: the stage screen settled, a take set up.
        orvane::JsonFileDefaults defaults(settingsFile());
        orvane::RecordSettings take;
        take.countdown = 5;
        take.save(defaults);
        defaults.set(orvane::AppScreen::kStageDisplayKey, std::string("output-screen"));
        defaults.set("onboardingDone", true);
        defaults.synchronize();
    }

    fs::path work() const { return scratch_.dir / "work"; }
    fs::path settingsFile() const { return scratch_.dir / "config" / "Orvane" / "defaults.json"; }
    fs::path temporary() const { return scratch_.dir / "tmp"; }
    // The files of the user's settings and data: an export adds and changes none.
    std::set<fs::path> homeFiles() const {
        std::set<fs::path> files = filesUnder(scratch_.dir / "config");
        files.merge(filesUnder(scratch_.dir / "data"));
        return files;
    }

    struct Ended {
        std::optional<int> status;
        std::string out;
        std::string err;
    };

    // With `terminateAfter`, the run is sent SIGTERM that many seconds after it started catching it:
    // before that (seconds, for an instrumented build on a loaded machine) the signal ends it as it
    // would any program.
    Ended run(std::vector<std::string> arguments, std::optional<double> terminateAfter = std::nullopt) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_", 0) == 0 || entry.rfind("ORVANE_", 0) == 0 ||
                entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
                entry.rfind("MESA_SHADER_CACHE_DIR=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        for (const auto& [name, dir] : {std::pair{"XDG_CONFIG_HOME", "config"},
                                        {"XDG_DATA_HOME", "data"},
                                        {"XDG_CACHE_HOME", "cache"},
                                        {"XDG_RUNTIME_DIR", "runtime"},
                                        {"TMPDIR", "tmp"}})
            env.push_back(std::string(name) + "=" + (scratch_.dir / dir).string());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back(orvane::testing::sharedShaderCache());

        arguments.insert(arguments.begin(), orvane::testing::orvaneBinary().string());
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const fs::path out = scratch_.dir / "out.log", err = scratch_.dir / "err.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, work().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        Ended ended;
        if (pid > 0 && terminateAfter) {
            orvane::testing::poll([&] { return catchesTermination(pid); }, 60);
            std::this_thread::sleep_for(std::chrono::duration<double>(*terminateAfter));
            ::kill(pid, SIGTERM);
        }
        // The exports end by themselves; the limit only catches a run that never would.
        if (pid > 0) ended.status = orvane::testing::waitForExit(pid, 120);
        ended.out = readAll(out);
        ended.err = readAll(err);
        return ended;
    }

private:
    // Whether the process has its own handler of SIGTERM (its caught-signals mask in /proc).
    static bool catchesTermination(pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:"))
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1U;
        return false;
    }

    ScratchFolder scratch_;
};

class UiExportsTest : public orvane::testing::ProgramOnXTest {};

// Each export writes its pictures in order, says so for each when logging is on and nothing at
// all when it is off, ends with status 0, and leaves the user's settings, data and the temporary
// folder as they were. A relative folder is taken from the current directory; an existing
// folder keeps its other files and a picture of the same name is replaced.
TEST_F(UiExportsTest, ExportsWriteTheirPicturesAndLeaveTheUsersFilesAlone) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;  // without the folder
        bool relative;
        bool log;
        std::vector<std::string> pictures;
    };
    const std::vector<Case> cases = {
        {"record",
         {"--snapshot-record"},
         true,
         true,
         {"setup-cards", "light-cards", "sound-cards", "style-cards"}},
        {"language", {"--snapshot-language"}, false, false, {"language"}},
        {"stickers", {"--snapshot-stickers"}, false, true, {"stickers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRun run;
        const fs::path folder = run.work() / "shots" / c.name;
        fs::create_directories(folder);
        std::ofstream(folder / "keep.txt") << "kept";
        std::ofstream(folder / (c.pictures.front() + ".png")) << "an older picture";
        const std::string settings = readAll(run.settingsFile());
        const auto homeFiles = run.homeFiles();

        auto arguments = c.arguments;
        arguments.push_back(c.relative ? "shots/" + c.name : folder.string());
        arguments.insert(arguments.end(), {"--source", "test"});
        if (c.log) arguments.push_back("--log");
        const ExportRun::Ended ended = run.run(arguments);

        ASSERT_TRUE(ended.status.has_value()) << ended.out << ended.err;
        EXPECT_EQ(*ended.status, 0) << ended.out << ended.err;
        EXPECT_EQ(ended.err, "");
        std::vector<std::string> expectedLines;
        fs::file_time_type previous = fs::file_time_type::min();
        for (const std::string& picture : c.pictures) {
            const fs::path file = folder / (picture + ".png");
            EXPECT_FALSE(QImage(QString::fromStdString(file.string())).isNull()) << file;
            if (fs::exists(file)) {
                EXPECT_GE(fs::last_write_time(file), previous)
                    << picture << " written before the one listed before";
                previous = fs::last_write_time(file);
            }
            if (c.log) expectedLines.push_back(picture + " snapshot in " + folder.string());
        }
        if (c.log)
            EXPECT_EQ(linesWith(ended.out, " snapshot in "), expectedLines) << ended.out;
        else
            EXPECT_EQ(ended.out, "");
        EXPECT_EQ(readAll(folder / "keep.txt"), "kept");
        EXPECT_EQ(readAll(run.settingsFile()), settings);
        EXPECT_EQ(run.homeFiles(), homeFiles);
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(run.temporary()))
            left.push_back(entry.path().string());
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    }
}

// The sound export shows the panel for eight seconds and draws it with the test signal's
// accuracy block, then the About window and the who-plays panel, at their widths; the panel's
// showing is not stored. Until the who-plays picture exists the run names it as missing.
TEST_F(UiExportsTest, SoundExportDrawsThePanelsWithoutStoringThePanel) {
    ExportRun run;
    const fs::path folder = run.work() / "sound";
    const std::string settings = readAll(run.settingsFile());
    const ExportRun::Ended ended = run.run({"--source", "test", "--mode", "sound", "--signal", "drums",
                                            "--mute", "--snapshot-sound", folder.string(), "--log"});
    ASSERT_TRUE(ended.status.has_value()) << ended.out << ended.err;
    const QImage panel(QString::fromStdString((folder / "sound-panel.png").string()));
    const QImage about(QString::fromStdString((folder / "about.png").string()));
    EXPECT_EQ(panel.width(), 400);
    EXPECT_EQ(about.width(), 440);
    EXPECT_EQ(linesWith(ended.out, "sound panel snapshot in "),
              std::vector<std::string>{"sound panel snapshot in " + (folder / "sound-panel.png").string()});
    const QImage whoPlays(QString::fromStdString((folder / "who-plays.png").string()));
    if (whoPlays.isNull()) {
        EXPECT_EQ(*ended.status, 1);
        EXPECT_NE(ended.err.find("who-plays.png"), std::string::npos) << ended.err;
    } else {
        EXPECT_EQ(*ended.status, 0) << ended.err;
        EXPECT_EQ(whoPlays.width(), 500);
    }
    EXPECT_EQ(readAll(run.settingsFile()), settings);
}

// The control bar's export: the four status pictures at four pixels a point, then the bar's
// states, all of one height, the flights each a different moment; the era caption is the one
// picture it says it wrote, and its closing line comes last. A narrower screen narrows the bar.
TEST_F(UiExportsTest, BarExportWritesItsStatesAndANarrowScreenNarrowsTheBar) {
    const std::vector<std::string> status = {"menubar-paused", "menubar-running", "menubar-recording",
                                             "menubar-countdown"};
    std::vector<std::string> bar = {"idle",     "camera", "gap",    "preset", "close",
                                    "settings", "ink",    "record", "light"};
    for (const char* flight : {"flight-40", "flight-80", "flight-120", "flight-180", "flight-300"})
        bar.push_back(flight);
    for (const char* face : {"setup", "eras", "eras-hover", "eras-first"}) bar.push_back(face);

    const auto load = [](const fs::path& folder, const std::string& name) {
        return QImage(QString::fromStdString((folder / (name + ".png")).string()));
    };
    std::optional<int> wideIdle;
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "700 points wide" : "the screen's width");
        ExportRun run;
        const fs::path folder = run.work() / "bar";
        std::vector<std::string> arguments = {"--source", "test", "--snapshot-bar", folder.string(), "--log"};
        if (narrow) arguments.insert(arguments.end(), {"--bar-screen-width", "700"});
        const std::string settings = readAll(run.settingsFile());
        const ExportRun::Ended ended = run.run(arguments);
        EXPECT_EQ(readAll(run.settingsFile()), settings) << "the export moved the bar for good";

        ASSERT_TRUE(ended.status.has_value()) << ended.out << ended.err;
        EXPECT_EQ(*ended.status, 0) << ended.out << ended.err;
        EXPECT_EQ(linesWith(ended.out, " snapshot"),
                  (std::vector<std::string>{"eras-caption snapshot in " + folder.string(),
                                            "bar snapshots in " + folder.string()}))
            << ended.out;
        EXPECT_TRUE(ended.out.ends_with("\nbar snapshots in " + folder.string() + "\n")) << ended.out;

        std::set<fs::path> expected;
        for (const std::vector<std::string>* names : {&status, &std::as_const(bar)})
            for (const std::string& name : *names) expected.insert(folder / (name + ".png"));
        expected.insert(folder / "eras-caption.png");
        EXPECT_EQ(filesUnder(folder), expected);
        EXPECT_EQ(expected.size(), 23u);

        // The icons are 15 points high and the pills 22.
        for (const auto& [name, points] : std::vector<std::pair<std::string, int>>{{"menubar-paused", 15},
                                                                                   {"menubar-running", 15},
                                                                                   {"menubar-recording", 22},
                                                                                   {"menubar-countdown", 22}})
            EXPECT_EQ(load(folder, name).height(), 4 * points) << name;

        const QImage idle = load(folder, "idle");
        ASSERT_FALSE(idle.isNull());
        // One height; the panel is as wide as the bar's widest face, rounded to whole points on
        // both sides.
        for (const std::string& name : bar) {
            const QImage picture = load(folder, name);
            EXPECT_EQ(picture.height(), idle.height()) << name;
            EXPECT_EQ(picture.width() % 2, 0) << name;
        }
        for (std::size_t i = 9; i < 14; ++i)
            for (std::size_t j = i + 1; j < 14; ++j)
                EXPECT_NE(load(folder, bar[i]), load(folder, bar[j])) << bar[i] << " and " << bar[j];
        if (narrow)
            EXPECT_LT(idle.width(), wideIdle.value_or(0));
        else
            wideIdle = idle.width();
    }
}

// Both exports start; the language sample ends the run first, and the take cards' scratch
// folder goes with it.
TEST_F(UiExportsTest, TheFirstExportToEndEndsTheRunAndLeavesNoScratch) {
    ExportRun run;
    const fs::path folder = run.work() / "shots";
    const ExportRun::Ended ended = run.run(
        {"--snapshot-language", folder.string(), "--snapshot-record", folder.string(), "--source", "test"});
    ASSERT_TRUE(ended.status.has_value()) << ended.err;
    EXPECT_EQ(*ended.status, 0) << ended.out << ended.err;
    EXPECT_TRUE(fs::exists(folder / "language.png"));
    EXPECT_FALSE(fs::exists(folder / "style-cards.png"));
    EXPECT_TRUE(fs::is_empty(run.temporary()));
}

// A run told to quit while its exports are under way ends in order, whenever the signal comes:
// no crash, status 1 with each picture that is missing named, or 0 when every export was done,
// and nothing left of the exports' scratch state. The settings export alone crashed this way.
TEST_F(UiExportsTest, ATerminationSignalEndsEveryExportInOrder) {
    // The exports still under way seconds in (the panel, picker and language exports end
    // sooner, and the first to end ends the run).
    const std::vector<std::string> all = {"--snapshot-bar",   "--snapshot-hud",   "--snapshot-record",
                                          "--snapshot-stickers", "--snapshot-sound", "--snapshot-settings",
                                          "--snapshot-onboarding"};
    struct Case {
        std::vector<std::string> exports;
        double after;
    };
    const std::vector<Case> cases = {
        {{"--snapshot-settings"}, 2.0}, {{"--snapshot-settings"}, 3.5}, {{"--snapshot-settings"}, 5.0},
        {all, 2.5},                     {all, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.exports) + " " + std::to_string(c.after));
        ExportRun run;
        const auto homeFiles = run.homeFiles();
        const std::string settings = readAll(run.settingsFile());
        std::vector<std::string> arguments;
        for (const std::string& e : c.exports) arguments.insert(arguments.end(), {e, (run.work() / "shots").string()});
        arguments.insert(arguments.end(), {"--source", "test"});
        const ExportRun::Ended ended = run.run(arguments, c.after);
        ASSERT_TRUE(ended.status.has_value()) << ended.err;
        EXPECT_TRUE(*ended.status == 0 || *ended.status == 1) << *ended.status << "\n" << ended.err;
        EXPECT_EQ(*ended.status == 1, ended.err.find("snapshot: missing ") != std::string::npos) << ended.err;
        EXPECT_EQ(readAll(run.settingsFile()), settings);
        EXPECT_EQ(run.homeFiles(), homeFiles);
        EXPECT_TRUE(fs::is_empty(run.temporary()));
    }
}

// A folder that cannot be made: the export says so on standard error, names the pictures that
// are missing and ends with status 1.
TEST_F(UiExportsTest, FolderThatCannotBeWrittenFailsWithAMessage) {
    ExportRun run;
    std::ofstream(run.work() / "plain") << "x";
    const fs::path folder = run.work() / "plain" / "shots";
    const ExportRun::Ended ended = run.run({"--snapshot-language", folder.string(), "--source", "test"});
    ASSERT_TRUE(ended.status.has_value()) << ended.err;
    EXPECT_EQ(*ended.status, 1) << ended.out << ended.err;
    EXPECT_NE(ended.err.find("snapshot: cannot create folder " + folder.string()), std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("snapshot: missing " + (folder / "language.png").string()), std::string::npos)
        << ended.err;
    EXPECT_EQ(ended.out, "");
    EXPECT_TRUE(fs::is_empty(run.temporary()));
}

}  // namespace
