#pragma once

#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"

namespace orvane {

// Start-up timing: named steps recorded during launch and one summary line at the first
// delivered frame. Times are seconds on the media clock. Main thread only.
class Launch {
public:
    struct Step {
        std::string name;
        double seconds = 0;
        bool operator==(const Step&) const = default;
    };

    explicit Launch(const Clock& clock = systemClock());
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // The process's launch record.
    static Launch& shared();

    // Restarts the record's time at process entry: `began` and `lastCheckpoint` = now.
    void begin();

    // Records a step lasting from the previous checkpoint (or `began`) until now.
    void checkpoint(std::string name);

    // Records a step with a length measured around one piece of work; the checkpoint time
    // does not move.
    void addStep(std::string name, double seconds);

    // Runs `work`, records its length as a step, and gives back what it returned.
    template <class F>
    decltype(auto) measure(std::string name, F&& work) {
        const double start = clock_.mediaTime();
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::forward<F>(work)();
            addStep(std::move(name), clock_.mediaTime() - start);
        } else {
            auto result = std::forward<F>(work)();
            addStep(std::move(name), clock_.mediaTime() - start);
            return result;
        }
    }

    // The launch sequence has finished.
    void markReady();

    // Called for every delivered frame; only the first call acts: it notes the time, prints
    // the summary line when logging is on, and gives that line back. Later calls give none.
    std::optional<std::string> noteFirstFrame();

    // "launch: ready=…ms firstFrame=…ms name=…ms …", milliseconds since `began`.
    static std::string summaryLine(double began, std::optional<double> ready, double firstFrame,
                                   std::span<const Step> steps);

    double began() const { return began_; }
    double lastCheckpoint() const { return lastCheckpoint_; }
    const std::vector<Step>& steps() const { return steps_; }
    std::optional<double> ready() const { return ready_; }
    std::optional<double> firstFrame() const { return firstFrame_; }

private:
    const Clock& clock_;
    double began_;
    double lastCheckpoint_;
    std::vector<Step> steps_;
    std::optional<double> ready_;
    std::optional<double> firstFrame_;
};

}  // namespace orvane
