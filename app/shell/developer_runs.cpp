#include "app/shell/developer_runs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/lab/fade_probe.h"
#include "app/lab/layer_calibration.h"
#include "app/lab/layer_snapshot.h"
#include "app/sources/frame_dump.h"

namespace orvane {

std::optional<int> DeveloperRuns::start(const ScreenInfo& screen) {
    const DeskScreen desk{screen.frame, screen.scale, screen.name, std::nullopt};
    // The runs whose tools this build lacks were refused at the start of the launch.
    if (options_.snapshotLayers) LayerSnapshot::run(desk, *options_.snapshotLayers);
    if (options_.calibrateLayers) LayerCalibration::run(desk, *options_.calibrateLayers);
    if (options_.fadeProbe)
        FadeProbe::run(desk, *options_.fadeProbe, options_.windowKind,
                       options_.layerTiming.value_or(LayerTiming::likeReal));
    return std::nullopt;
}

void DeveloperRuns::frame(const FrameDelivery::Delivery& delivery, const ModeRunner::Frames& frames,
                          std::int64_t number) {
    const Options& o = options_;
    if (o.annotateFolder && number % std::max<std::int64_t>(1, o.annotateEvery) == 0)
        DetectionDump::write(delivery.frame, delivery.motion, number, *o.annotateFolder);
    if (!o.dumpFolder) return;
    if (!o.dumpEvery) {
        if (!didDump_ && number == o.dumpFrame) {
            didDump_ = true;
            FrameDump::write(delivery.frame, frames, *o.dumpFolder);
        }
    } else if (number % std::max<std::int64_t>(1, *o.dumpEvery) == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05lld", static_cast<long long>(number));
        FrameDump::write(delivery.frame, frames, (std::filesystem::path(*o.dumpFolder) / name).string());
    }
}

}  // namespace orvane
