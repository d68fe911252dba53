/*
 * Keeps launch times as differences between readings of one clock and turns them into a single
 * summary line. Named steps arrive either from consecutive checkpoints or from separately measured
 * pieces of work, and the first frame closes the record by formatting whatever has been gathered
 * so far.
 */
#include "platform/log/launch.h"

#include <charconv>

#include "platform/log/log.h"

namespace orvane {

namespace {

// Whole milliseconds as "%.0f" prints them, but independent of the process's locale.
void appendMilliseconds(std::string& out, double seconds) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds * 1000.0, std::chars_format::fixed, 0);
    if (ec == std::errc()) out.append(buffer, end);
    out.append("ms");
}

}  // namespace

// Holds a reference to `clock`, which must outlive the record. `began_` has to stay declared
// before `lastCheckpoint_`, which is initialised from it.
Launch::Launch(const Clock& clock) : clock_(clock), began_(clock.mediaTime()), lastCheckpoint_(began_) {}

Launch& Launch::shared() {
    static Launch launch(systemClock());
    return launch;
}

void Launch::begin() {
    began_ = clock_.mediaTime();
    lastCheckpoint_ = began_;
}

void Launch::checkpoint(std::string name) {
    const double now = clock_.mediaTime();
    steps_.push_back(Step{std::move(name), now - lastCheckpoint_});
    lastCheckpoint_ = now;
}

// Measured work also counts in the checkpoint interval around it: 30 ms measured inside a 100 ms
// interval gives steps of 30 and 100, so steps need not add up to the total.
void Launch::addStep(std::string name, double seconds) { steps_.push_back(Step{std::move(name), seconds}); }

void Launch::markReady() { ready_ = clock_.mediaTime(); }

std::optional<std::string> Launch::noteFirstFrame() {
    if (firstFrame_) return std::nullopt;
    firstFrame_ = clock_.mediaTime();
    std::string line = summaryLine(began_, ready_, *firstFrame_, steps_);
    Log::print(line);
    return line;
}

std::string Launch::summaryLine(double began, std::optional<double> ready, double firstFrame,
                                std::span<const Step> steps) {
    std::string line = "launch: ready=";
    if (ready) {
        appendMilliseconds(line, *ready - began);
    } else {
        // The first frame may come before `markReady`.
        line.push_back('?');
    }
    line.append(" firstFrame=");
    appendMilliseconds(line, firstFrame - began);
    line.push_back(' ');
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) line.push_back(' ');
        line.append(steps[i].name);
        line.push_back('=');
        appendMilliseconds(line, steps[i].seconds);
    }
    return line;
}

}  // namespace orvane
