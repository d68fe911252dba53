/*
 * Starts programs for tests and watches them until they end. spawnOrvane builds a filtered
 * environment around a ScratchFolder and hands it to spawnInto, which does the posix_spawn;
 * ChildProcess uses spawnInto too, but with the test's environment as it is. The pid is then
 * polled with exitStatus or waitForExit, which also reap it, or measured with cpuSeconds. The
 * ScratchFolder must outlive the program that uses it. runTestChild stands apart: it runs this
 * very test binary again.
 */
#include "tests/support/app_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/wait_scale.h"

extern char** environ;

namespace orvane::testing {

namespace fs = std::filesystem;

fs::path orvaneBinary() { return fs::path(ORVANE_BINARY_DIR) / "orvane"; }

// mkdtemp fills in the X's and makes the folder. When it fails, dir stays empty and the destructor
// removes nothing.
ScratchFolder::ScratchFolder() {
    char pattern[] = "/tmp/orvane-app-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) dir = made;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
}

// One runtime folder per test process for the programs it starts. The instance lock is named by
// display, and Xvfb hands out the lowest free number: a display freed by one test is soon taken by
// another test's server while the first test's program may still be quitting and holding its lock.
std::string privateRuntimeVariable() {
    static const struct Folder {
        fs::path dir;
        Folder() {
            char pattern[] = "/tmp/orvane-runtime-XXXXXX";
            if (const char* made = ::mkdtemp(pattern)) dir = made;
        }
        ~Folder() {
            std::error_code ec;
            if (!dir.empty()) fs::remove_all(dir, ec);
        }
    } folder;
    return "XDG_RUNTIME_DIR=" + folder.dir.string();
}

std::string sharedShaderCache() {
    return "MESA_SHADER_CACHE_DIR=" + (fs::path(ORVANE_BINARY_DIR) / "mesa-shader-cache").string();
}

pid_t spawnOrvane(const ScratchFolder& scratch, std::vector<std::string> arguments, const fs::path& output,
                  const fs::path& binary, const std::vector<std::string>& variables) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The platform too: a test that made an offscreen application of its own has set it,
        // and the first of a repeated variable is the one the child reads.
        if (entry.rfind("XDG_", 0) == 0 || entry.rfind("ORVANE_", 0) == 0 ||
            entry.rfind("MESA_SHADER_CACHE_DIR=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        // A variable the test gives (a PATH of its own) replaces the inherited one.
        const auto named = [&](const std::string& v) {
            // The prefix includes the '=', so PATH= does not match PATHEXT=. Each entry of
            // `variables` needs one: without it npos + 1 wraps to 0, the prefix is empty and every
            // inherited entry is dropped.
            return entry.rfind(v.substr(0, v.find('=') + 1), 0) == 0;
        };
        if (std::any_of(variables.begin(), variables.end(), named)) continue;
        env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + (scratch.dir / "config").string());
    env.push_back("XDG_DATA_HOME=" + (scratch.dir / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (scratch.dir / "cache").string());
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back(sharedShaderCache());
    // `variables` go in last and the first of a repeated name is read, so the default runtime
    // folder has to stay out when the test brings its own.
    const bool ownRuntime = std::any_of(variables.begin(), variables.end(),
                                        [](const std::string& v) { return v.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
    if (!ownRuntime) env.push_back(privateRuntimeVariable());
    env.insert(env.end(), variables.begin(), variables.end());
    return spawnInto(binary.empty() ? orvaneBinary() : binary, std::move(arguments), std::move(env), output);
}

pid_t spawnInto(const fs::path& binary, std::vector<std::string> arguments, std::vector<std::string> env,
                const fs::path& output) {
    arguments.insert(arguments.begin(), binary.string());
    // The pointers refer into `arguments` and `env`, so neither vector may change from here until
    // the spawn; the program's name has to be inserted before this.
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Output is opened as descriptor 1 first and then copied to 2, so both streams share one file
    // offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The call that sees the end also reaps the process, so the status is given once and later calls
// return none. A program killed by SIGKILL (9) gives 137.
std::optional<int> exitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls every 50 ms against a deadline stretched by kWaitScale. A process still running then is
// killed and reaped, and the result is none rather than 137.
std::optional<int> waitForExit(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kWaitScale);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto status = exitStatus(pid)) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

std::optional<double> statSeconds(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name in parentheses may itself hold spaces and brackets, so the fields are
    // counted from the last ')'. With 250 and 50 ticks at 100 a second the result is 3.0.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields from the state on: utime and stime are the 12th and 13th.
    std::vector<std::string> all;
    while (fields >> field) all.push_back(field);
    if (all.size() < 13) return std::nullopt;
    return (std::stod(all[11]) + std::stod(all[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<double> cpuSeconds(pid_t pid) { return statSeconds("/proc/" + std::to_string(pid) + "/stat"); }

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::pair<int, std::string> runTestChild(const std::string& filter, const char* childVariable) {
    char outPath[] = "/tmp/orvane-test-child-XXXXXX";
    const int out = mkstemp(outPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    const std::string filterArg = "--gtest_filter=" + filter;
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(filterArg.c_str()), nullptr};
    ::setenv(childVariable, "1", 1);
    pid_t pid = -1;
    // The variable is set just around the spawn: the child takes a copy of the environment, and
    // this process must not take itself for the child afterwards.
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    ::unsetenv(childVariable);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    int status = -1;
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int code = 0;
        while ((code = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Still running after 120 s. The -1 replaces the signal status of the kill; a child that
        // died by a signal of its own or did not start gives -1 too, unlike exitStatus.
        if (code == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
        } else {
            status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    std::ifstream in(outPath);
    std::stringstream text;
    text << in.rdbuf();
    unlink(outPath);
    return {status, text.str()};
}

ChildProcess::ChildProcess(const std::filesystem::path& binary, std::vector<std::string> arguments,
                           const std::filesystem::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    pid_ = spawnInto(binary, std::move(arguments), std::move(env), output);
}

ChildProcess::~ChildProcess() {
    // Without the check a failed start would send the signal to pid -1, which means every process
    // the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitForExit(pid_, 10);
    }
}

}  // namespace orvane::testing
