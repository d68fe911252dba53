// The program's OpenCV code, built as a module the program opens the first time it analyses a
// picture or a sound (app/sources/vision_kit.h). It holds the vision code and the few core
// sources it needs; its log lines go to the program's log.
#include <mutex>
#include <string_view>

#include "app/sources/vision_kit.h"
#include "app/vision/vision_net.h"
#include "platform/log/log.h"

namespace {

const orvane::VisionHost* host = nullptr;

}  // namespace

namespace orvane {

// The program's log, through the table it gave.
bool Log::enabled() { return host && host->logEnabled(); }

void Log::print(std::string_view line) {
    if (host) host->log(line.data(), line.size());
}

}  // namespace orvane

extern "C" __attribute__((visibility("default"))) orvane::VisionKit* orvane_vision_kit(
    const orvane::VisionHost* given) {
    static std::once_flag once;
    std::call_once(once, [given] {
        host = given;
        orvane::boundVisionThreads();
    });
    return &orvane::linkedVisionKit();
}
