#pragma once

#include <functional>

namespace orvane {

class AppModel;
class SnapshotWriter;

// The screen picker's pictures for `--snapshot-picker`: every named state ("picker-alive.png" …)
// at 1440 × 900 points, one per turn of the main queue, through `writer`; after the last (with
// logging on, "picker snapshots in " and the folder first) `end` runs. Main thread only.
void snapshotPicker(AppModel& model, SnapshotWriter& writer, std::function<void()> end);

}  // namespace orvane
