#include "app/sound/sound_classifier.h"

#include <utility>

#include "platform/log/log.h"

namespace orvane {

InstrumentClassifier::InstrumentClassifier(SoundHeard heard, Report report)
    : heard_(std::move(heard)), report_(std::move(report)) {}

void InstrumentClassifier::feed(std::vector<float>, double) {
    // Every hop feeds the classifier; the log would fill with the same line otherwise.
    if (reported_.exchange(true)) return;
    constexpr std::string_view line =
        "instrument classifier failed: no built-in sound classifier on this system";
    if (report_)
        report_(line);
    else if (Log::enabled())
        Log::print(line);
}

}  // namespace orvane
