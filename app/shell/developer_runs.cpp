/*
 * Carries out the runs that the command line options ask for. start comes first: the icon sheet
 * hands back an exit status and nothing else begins, while the microphone and light checks queue
 * timed steps on the main queue and end by quitting the application. frame then looks at each
 * delivered picture and writes detections or pictures when its number fits the options. The
 * outcome of a picture dump returns through the main queue, where a failure stops further dumps
 * and ends the run.
 */
#include "app/shell/developer_runs.h"

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/desktop/artwork/skin_scene.h"
#include "app/lab/fade_probe.h"
#include "app/lab/layer_calibration.h"
#include "app/lab/layer_snapshot.h"
#include "app/light/screen_light.h"
#include "app/model/app_screen.h"
#include "app/sources/frame_dump.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// The sheet of every program icon in every era, as FOLDER/icons.png; the run ends here.
int writeIconSheet(const std::string& folder) {
    const std::filesystem::path file = std::filesystem::path(folder) / "icons.png";
    std::error_code ignored;
    // The error is dropped because a folder that could not be made shows up just below as a failed
    // save, with a message and status 1.
    std::filesystem::create_directories(folder, ignored);
    const std::optional<QImage> sheet = SkinScene::iconSheet();
    if (!sheet || !sheet->save(QString::fromStdString(file.string()), "PNG")) {
        std::fprintf(stderr, "icon sheet: cannot write %s\n", file.string().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

std::optional<int> DeveloperRuns::start(const ScreenInfo& screen) {
    const DeskScreen desk{screen.frame, screen.scale, screen.name, std::nullopt};
    // The runs whose tools this build lacks were refused at the start of the launch.
    if (options_.iconSheet) return writeIconSheet(*options_.iconSheet);
    if (options_.snapshotLayers) LayerSnapshot::run(desk, *options_.snapshotLayers);
    if (options_.calibrateLayers) LayerCalibration::run(desk, *options_.calibrateLayers);
    if (options_.fadeProbe)
        FadeProbe::run(desk, *options_.fadeProbe, options_.windowKind,
                       options_.layerTiming.value_or(LayerTiming::likeReal));
    if (options_.lightCheck) {
        // Any other text starts no check.
        if (*options_.lightCheck == "ring") startLightCheck(LightSettings::Shape::ring);
        if (*options_.lightCheck == "fill") startLightCheck(LightSettings::Shape::fill);
    }
    if (options_.micLevelCheck) startMicLevelCheck();
    return std::nullopt;
}

void DeveloperRuns::startMicLevelCheck() {
    micLevel_ = std::make_unique<MicLevel>(AudioSystem::system());
    if (Log::enabled())
        Log::print(std::string("mic level: allowed ") + (micLevel_->allowed() ? "true" : "false"));
    micLevel_->start(std::nullopt);
    // Queues all eight readings at once, at 0.5, 1.0 and so on to 4.0 s. They capture this, so the
    // object has to outlive them. The last one stops the microphone and quits even when the log is
    // off.
    for (int k = 1; k <= 8; ++k)
        MainQueue::postAfter(k * 0.5, [this, k] {
            if (Log::enabled()) {
                char line[32];
                // "mic level: 0.50" takes 15 characters; a longer text would be cut to the 31 that
                // fit before the ending zero.
                std::snprintf(line, sizeof line, "mic level: %.2f", micLevel_->level());
                Log::print(line);
            }
            if (k < 8) return;
            micLevel_->stop();
            QCoreApplication::quit();
        });
}

void DeveloperRuns::startLightCheck(LightSettings::Shape shape) {
    // Without a light the quit below is not queued either, so the run simply goes on.
    if (!light_) return;
    LightSettings settings;
    settings.on = true;
    settings.shape = shape;
    settings.setLevel(1.0);
    // The settings are captured by copy, and the current screen is asked for when the timer fires,
    // not now.
    MainQueue::postAfter(1.5, [this, settings] { light_->apply(settings, AppScreen::current()); });
    MainQueue::postAfter(5.5, [] { QCoreApplication::quit(); });
}

void DeveloperRuns::frame(const FrameDelivery::Delivery& delivery, const ModeRunner::Frames& frames,
                          std::int64_t number) {
    const Options& o = options_;
    // The step is held to at least 1, since a remainder by zero is undefined. A step of 3 writes
    // frames 3, 6, 9.
    if (o.annotateFolder && number % std::max<std::int64_t>(1, o.annotateEvery) == 0)
        DetectionDump::write(delivery.frame, delivery.motion, number, *o.annotateFolder);
    if (!o.dumpFolder || dumpFailed_) return;
    // Without a step a single picture is dumped, the one whose number equals dumpFrame, straight
    // into the folder. With a step of 30 each dump gets its own name under it: frame-00030,
    // frame-00060.
    if (!o.dumpEvery) {
        if (!didDump_ && number == o.dumpFrame) {
            didDump_ = true;
            dumpLater(delivery.frame, frames, *o.dumpFolder);
        }
    } else if (number % std::max<std::int64_t>(1, *o.dumpEvery) == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05lld", static_cast<long long>(number));
        dumpLater(delivery.frame, frames, (std::filesystem::path(*o.dumpFolder) / name).string());
    }
}

void DeveloperRuns::dumpLater(const Frame& frame, const std::map<EffectKind, Frame>& effects,
                              std::string folder) {
    FrameDump::writeLater(frame, effects, std::move(folder), [this](FrameDump::Outcome outcome) {
        // Posted so that dumped sets dumpFailed_ on the main thread, where frame reads it.
        MainQueue::post([this, outcome = std::move(outcome)] { dumped(outcome); });
    });
}

void DeveloperRuns::dumped(const FrameDump::Outcome& outcome) {
    if (outcome.failed.empty()) return;
    // A dump that writes nothing is no dump: the run ends with a failure, once.
    dumpFailed_ = true;
    std::fprintf(stderr, "dump: cannot write %s\n", outcome.failed.front().string().c_str());
    // exit rather than quit, which would end the event loop with status 0.
    QCoreApplication::exit(1);
}

}  // namespace orvane
