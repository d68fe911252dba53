#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orvane {

class AppModel;
class ScreenPicker;
class SnapshotWriter;
struct Options;

// The screen picker's developer runs: `--snapshot-picker FOLDER` writes the picker's named
// pictures ("picker-alive.png" …), one per turn of the main queue, at 1440 × 900 points, then
// ends the process (status 1 when a picture is missing); `--preview-picker SECONDS` shows the
// stage choice's picture on the stage screen that long, then ends the process. Main thread only.
class PickerExport {
public:
    PickerExport(const Options& options, AppModel& model, ScreenPicker& picker);
    ~PickerExport();
    PickerExport(const PickerExport&) = delete;
    PickerExport& operator=(const PickerExport&) = delete;

    // Starts what the command line asks for; returns at once.
    void start();

    // Writes every picture through `writer`, one per turn of the main queue, and calls `end`
    // with the writer's status after the last (with logging on, "picker snapshots in " and the
    // folder first).
    static void snapshots(AppModel& model, SnapshotWriter& writer, std::function<void(int status)> end);

private:
    const Options& options_;
    AppModel& model_;
    std::unique_ptr<SnapshotWriter> writer_;
    ScreenPicker& picker_;
};

}  // namespace orvane
