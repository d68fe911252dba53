#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

// The built program, beside the test binaries' build folder.
std::filesystem::path orvaneBinary();

// A private home for a child's settings, data and output, removed afterwards.
struct ScratchFolder {
    std::filesystem::path dir;
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// "MESA_SHADER_CACHE_DIR=…": one shader cache in the build folder for every program a test
// starts, so only the first start after a build compiles the effect kernels.
std::string sharedShaderCache();
// "XDG_RUNTIME_DIR=" a folder private to this test process, where its programs keep their
// instance locks apart from other tests' programs.
std::string privateRuntimeVariable();

// Starts the program on the X11 platform with the scratch folder as its XDG config, data and
// cache homes (no ORVANE_ or XDG_ variable of the test leaks in), standard output and error
// into `output`; `binary` is another build of the program when given, `variables` ("NAME=value")
// are added to its environment (replacing inherited ones of the same name). -1 when it could
// not be started.
pid_t spawnOrvane(const ScratchFolder& scratch, std::vector<std::string> arguments,
                  const std::filesystem::path& output, const std::filesystem::path& binary = {},
                  const std::vector<std::string>& variables = {});

// Starts `binary` with `arguments` and exactly the environment `env`, standard output and error
// into `output`. -1 when it could not be started.
pid_t spawnInto(const std::filesystem::path& binary, std::vector<std::string> arguments,
                std::vector<std::string> env, const std::filesystem::path& output);

// A helper program (a tray, a compositor) started with this process's environment, its output
// into `output`, and stopped (SIGTERM) when the object goes.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& binary, std::vector<std::string> arguments,
                 const std::filesystem::path& output);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool ok() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Runs this test binary again on the tests `filter` names, with `childVariable` set to "1" so
// the child knows it is one; gives its exit status (-1 when it had to be stopped after 120 s)
// and its output.
std::pair<int, std::string> runTestChild(const std::string& filter, const char* childVariable);

// The exit status once the process ended (128 + signal when killed), none while it runs.
std::optional<int> exitStatus(pid_t pid);

// The exit status once the process ended within `seconds`; else it is killed and none.
std::optional<int> waitForExit(pid_t pid, double seconds);

// The processor time a process used so far (user and system), in seconds; none once it is gone.
std::optional<double> cpuSeconds(pid_t pid);
// The same from a stat file of /proc (a process's or one thread's).
std::optional<double> statSeconds(const std::string& path);

// A file's whole text; empty when it cannot be read.
std::string readAll(const std::filesystem::path& file);

}  // namespace orvane::testing
