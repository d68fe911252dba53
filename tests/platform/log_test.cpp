/*
 * Tests the log switch, the launch timing line and the machine description. The switch's rule is
 * checked in process, its real first read in child processes. A Launch runs on a FakeClock, so its
 * steps and its line come out as known times. The machine checks feed brand strings, byte counts
 * and cpuinfo text to Machine's static functions and end with one read of the real machine.
 */
#include "platform/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock/fake_clock.h"
#include "platform/log/launch.h"
#include "platform/log/machine.h"

namespace orvane {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(LogTest, SwitchRule) {
    EXPECT_TRUE(Log::decide(true, false));
    EXPECT_TRUE(Log::decide(true, true));
    EXPECT_TRUE(Log::decide(false, true));
    EXPECT_FALSE(Log::decide(false, false));
}

// The first read settles the switch from the real process state, so each case runs in a
// fresh child process with standard output sent to a file.
void exitWithLogState(const char* logVariable, bool enable) {
    // Standard output on /dev/null is not a terminal, so only the variable and the switch can turn
    // the log on here.
    const int fd = open("/dev/null", O_WRONLY);
    dup2(fd, STDOUT_FILENO);
    // Only the presence of a value is passed on, so "" and "0" both arrive as true and null as
    // false. It has to come before enabled() settles the answer.
    Log::setLogVariable(logVariable != nullptr);
    if (enable) Log::enable();
    // The exit code carries the answer to the parent, 1 for on. _Exit skips atexit handlers and
    // static destructors, so nothing else of the test program runs in the child.
    std::_Exit(Log::enabled() ? 1 : 0);
}

TEST(LogTest, FirstReadFollowsTerminalEnvironmentAndSwitch) {
    // The threadsafe style starts the test binary again for each child instead of only forking, so
    // a switch already settled in the parent is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithLogState(nullptr, false), ::testing::ExitedWithCode(0), "")
        << "redirected, no variable";
    EXPECT_EXIT(exitWithLogState("", false), ::testing::ExitedWithCode(1), "") << "empty variable counts";
    EXPECT_EXIT(exitWithLogState("0", false), ::testing::ExitedWithCode(1), "") << "any value counts";
    EXPECT_EXIT(exitWithLogState(nullptr, true), ::testing::ExitedWithCode(1), "") << "--log";
}

std::string printfMilliseconds(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0fms", seconds * 1000.0);
    return buffer;
}

TEST(LaunchTest, SummaryLineText) {
    const std::vector<Launch::Step> steps = {{"shaders", 0.1234}, {"toMenu", 0.0025}, {"source", 0.0}};
    EXPECT_EQ(Launch::summaryLine(10.0, 10.5, 10.75, steps),
              "launch: ready=500ms firstFrame=750ms shaders=123ms toMenu=2ms source=0ms");
    EXPECT_EQ(Launch::summaryLine(10.0, std::nullopt, 10.02, steps),
              "launch: ready=? firstFrame=20ms shaders=123ms toMenu=2ms source=0ms");
    // With no steps the line keeps the space that would lead them.
    EXPECT_EQ(Launch::summaryLine(0.0, 1.0, 2.0, {}), "launch: ready=1000ms firstFrame=2000ms ");

    // Milliseconds round exactly as "%.0f" does, ties and negatives included.
    for (double seconds : {0.0005, 0.0015, 0.0025, 0.0125, 1.2345678, -0.0004, 3600.0}) {
        // -0.0004 s is -0.4 ms, which printf writes as "-0", so the sign has to survive rounding
        // to zero.
        const std::vector<Launch::Step> one = {{"x", seconds}};
        EXPECT_EQ(Launch::summaryLine(0, 0, 0, one),
                  "launch: ready=0ms firstFrame=0ms x=" + printfMilliseconds(seconds))
            << seconds;
    }
}

// Media time runs from 100 at begin to 100.2 after shaders, 100.25 at toMenu, 100.375 at objects,
// 100.875 after warmUp, 100.975 at ready and 101 at the first frame; the expected steps and totals
// are differences of these.
TEST(LaunchTest, CheckpointsMeasuredStepsAndFirstFrame) {
    FakeClock clock(5.0);
    Launch launch(clock);
    clock.setMediaTime(100.0);
    launch.begin();
    EXPECT_EQ(launch.began(), 100.0);

    const int made = launch.measure("shaders", [&] {
        clock.advance(0.2);
        return 7;
    });
    EXPECT_EQ(made, 7);
    EXPECT_EQ(launch.lastCheckpoint(), 100.0) << "a measured step does not move the checkpoint";
    clock.advance(0.05);
    launch.checkpoint("toMenu");  // counts from `began`, so it includes the measured work
    clock.advance(0.125);
    launch.checkpoint("objects");
    launch.measure("warmUp", [&] { clock.advance(0.5); });

    EXPECT_EQ(launch.steps().size(), 4u);
    EXPECT_EQ(launch.steps()[0].name, "shaders");
    EXPECT_NEAR(launch.steps()[0].seconds, 0.2, 1e-9);
    EXPECT_NEAR(launch.steps()[1].seconds, 0.25, 1e-9);
    EXPECT_NEAR(launch.steps()[2].seconds, 0.125, 1e-9);
    EXPECT_NEAR(launch.steps()[3].seconds, 0.5, 1e-9);
    EXPECT_NEAR(launch.lastCheckpoint(), 100.375, 1e-9);

    clock.advance(0.1);
    EXPECT_FALSE(launch.ready());
    launch.markReady();
    clock.advance(0.025);
    const auto line = launch.noteFirstFrame();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              "launch: ready=975ms firstFrame=1000ms shaders=200ms toMenu=250ms objects=125ms warmUp=500ms");

    clock.advance(1.0);
    EXPECT_FALSE(launch.noteFirstFrame()) << "only the first frame reports";
    // The clock stands at 102 by now, but the stored time stays that of the first call.
    EXPECT_NEAR(*launch.firstFrame(), 101.0, 1e-9);
}

TEST(LaunchTest, FirstFrameBeforeReadyReportsUnknownReady) {
    FakeClock clock(1.0);
    Launch launch(clock);
    // begin() is not called: the time at construction serves as the start, so 0.3 s later gives
    // 300ms.
    clock.advance(0.3);
    EXPECT_EQ(launch.noteFirstFrame().value_or(""), "launch: ready=? firstFrame=300ms ");
}

TEST(MachineTest, ChipName) {
    struct Case {
        std::string brand;
        std::string chip;
    };
    // Text after a NUL is dropped, and blanks are trimmed before a leading "Apple " is removed; a
    // brand containing Intel becomes just that word. Each stray byte that is not valid UTF-8 turns
    // into U+FFFD (EF BF BD). The explicit length 13 keeps the NUL and "junk" inside the test
    // string.
    const std::vector<Case> cases = {
        {"Apple M2 Pro", "M2 Pro"},
        {"  Apple M1\n", "M1"},
        {"Apple ", "Apple"},  // trimmed first, so no "Apple " prefix is left
        {"AppleM1", "AppleM1"},
        {"Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz", "Intel"},
        {"Genuine Intel(R) CPU 0000 @ 2.00GHz", "Intel"},
        {" AMD Ryzen 7 5800X 8-Core Processor \t", "AMD Ryzen 7 5800X 8-Core Processor"},
        {"", ""},
        {std::string("Apple M3\0junk", 13), "M3"},
        {"Vendor \xFF\xC3 X", "Vendor \xEF\xBF\xBD\xEF\xBF\xBD X"},
        {"Проц\xD0", "Проц\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(Machine::chipName(c.brand), c.chip) << c.brand;
}

TEST(MachineTest, MemoryRules) {
    EXPECT_TRUE(Machine::isWeakMemory(8 * kGiB));
    EXPECT_FALSE(Machine::isWeakMemory(8 * kGiB + 1));
    EXPECT_FALSE(Machine::isWeakMemory(16 * kGiB));
    EXPECT_TRUE(Machine::isWeakMemory(0)) << "unknown memory picks the lighter defaults";

    EXPECT_EQ(Machine::memoryGigabytes(16 * kGiB), 16);
    EXPECT_EQ(Machine::memoryGigabytes(15 * kGiB + kGiB / 2), 16);  // halves away from zero
    EXPECT_EQ(Machine::memoryGigabytes(15 * kGiB + kGiB / 2 - 4096), 15);
    // 2^64 - 1 bytes is about 2^34 GiB, more than an int holds, so the result stops at the int
    // maximum.
    EXPECT_EQ(Machine::memoryGigabytes(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<int>::max());

    // Pages times page size: 2^22 * 2^12 = 2^34 bytes. A negative factor, as sysconf returns on
    // failure, gives 0, which isWeakMemory counts as weak; a product beyond 64 bits stops at the
    // maximum.
    EXPECT_EQ(Machine::physicalMemoryBytes(4 * 1024 * 1024, 4096), 16 * kGiB);
    EXPECT_EQ(Machine::physicalMemoryBytes(-1, 4096), 0u);
    EXPECT_EQ(Machine::physicalMemoryBytes(1000, -1), 0u);
    EXPECT_EQ(Machine::physicalMemoryBytes(std::numeric_limits<long>::max(), 4096),
              std::numeric_limits<std::uint64_t>::max());

    EXPECT_EQ(Machine::fromFacts("Apple M1", 8 * kGiB), (Machine{true, "M1", 8}));
}

TEST(MachineTest, BrandFromCpuinfo) {
    const std::string cpuinfo =
        "processor\t: 0\n"
        "vendor_id\t: GenuineIntel\n"
        "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
        "flags\t\t: fpu model name\n"
        "\n"
        "processor\t: 1\n"
        "model name\t: Second\n";
    // The first processor's line wins over "Second", and the blank after the colon stays; chipName
    // trims such blanks.
    EXPECT_EQ(Machine::brandFromCpuinfo(cpuinfo), " Intel(R) Xeon(R) CPU @ 2.20GHz");
    EXPECT_EQ(Machine::brandFromCpuinfo("processor : 0\nBogoMIPS : 48.00\n"), "");

    EXPECT_GT(Machine::shared().memoryGB, 0) << "this machine's memory is read";
}

}  // namespace
}  // namespace orvane
